/*
 * Joins, splits and compares host paths purely as text, without asking the disk, so "..", letter
 * case and doubled separators stay as given.
 */
#include "nativepath.h"

#include <algorithm>

namespace {

bool endsInSeparator(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'));
}

} // namespace

QString joinHostPath(const QString &folder, QStringView name)
{
    QString path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (!endsInSeparator(folder))
        path += kHostSeparator;
    path += name;
    return path;
}

std::pair<QString, QString> splitHostPath(const QString &path)
{
    const qsizetype cut = path.lastIndexOf(kHostSeparator);
    if (cut < 0)
        return {QString(), path};
#ifdef Q_OS_WIN
    // A drive's root keeps its separator: "C:\x" lies in "C:\".
    if (cut == 2 && path.at(1) == QLatin1Char(':'))
        return {path.left(3), path.mid(3)};
#endif
    // A cut at 0 keeps the separator: "/x" gives "/" and "x", not an empty folder.
    return {path.left(std::max<qsizetype>(cut, 1)), path.mid(cut + 1)};
}

QString parentHostFolder(const QString &path)
{
    const QString folder = splitHostPath(path).first;
    // Empty for a path right below the root: "/x" splits to "/", which ends in a separator.
    return endsInSeparator(folder) ? QString() : folder;
}

bool isInHostFolder(const QString &folder, const QString &path)
{
    if (!path.startsWith(folder))
        return false;
    if (path.size() == folder.size() || endsInSeparator(folder))
        return true;
    // A shared beginning is not enough: "/a/bc" starts with "/a/b", but "c" follows, so it lies
    // outside.
    const QChar next = path.at(folder.size());
    return next == QLatin1Char('/') || next == QLatin1Char('\\');
}
