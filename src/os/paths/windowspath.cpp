/*
 * Takes Windows paths apart and joins them as plain text, by the fixed width of the drive's root.
 */
#include "windowspath.h"

#include <algorithm>

QChar driveLetterOf(QStringView path)
{
    if (path.size() < 2 || path[0].unicode() >= 128 || !path[0].isLetter() || path[1] != QLatin1Char(':')
        || (path.size() > 2 && path[2] != QLatin1Char('\\')))
        return {};
    return path[0].toUpper();
}

QChar driveOfDriveText(QStringView text)
{
    // Checked before the cut to two characters, which would let "D:\FS98" pass as "D:".
    if (text.size() > 2 && text[2] == QLatin1Char('\\'))
        return {};
    return driveLetterOf(text.left(2));
}

QString driveRootPath(QChar letter)
{
    return QString(letter) + QStringLiteral(":\\");
}

QString joinWindowsPath(const QString &folder, const QString &name)
{
    if (folder.size() > 3)
        return folder + QLatin1Char('\\') + name;
    return folder + name;
}

QString lastComponent(const QString &path)
{
    // With no backslash the index is -1, so the whole text is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

std::pair<QString, QString> splitWindowsPath(const QString &path)
{
    const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
    if (cut < 2)
        return {path.left(2) + QLatin1Char('\\'), QString()};
    // For "C:\CUB" the cut is 2, yet three characters stay, so the root keeps its backslash.
    return {path.left(std::max<qsizetype>(cut, 3)), path.mid(cut + 1)};
}
