/*
 * Translates between the host's folders and the lettered drives of Windows paths. The constructor
 * turns the host folder into the current folder through windowsPath, and the drive list and
 * current folder stay fixed afterwards in the code here. Letter lookups go through find, whose
 * null result becomes a null QChar, a bare letter or an AppError, depending on the caller.
 */
#include "drives.h"

#include "apperror.h"
#include "nativepath.h"
#include "windowspath.h"

#include <utility>

Drives::Drives(QList<DriveRoot> roots, const QString &hostFolder) : m_roots(std::move(roots))
{
    m_currentFolder = windowsPath(hostFolder);
    // On no drive, the first one stands in, so the list must not be empty here.
    if (m_currentFolder.isEmpty())
        m_currentFolder = driveRootPath(m_roots.first().letter);
    m_currentDrive = driveLetterOf(m_currentFolder);
}

const DriveRoot *Drives::find(QChar letter) const
{
    // Only the argument is raised to upper case: the roots must hold capital letters to be found.
    letter = letter.toUpper();
    for (const DriveRoot &drive : m_roots) {
        if (drive.letter == letter)
            return &drive;
    }
    return nullptr;
}

QString Drives::driveText(QChar letter) const
{
    // A volume without a label (a Windows drive never named) shows as its letter alone.
    if (const DriveRoot *drive = find(letter); drive && !drive->label.isEmpty())
        return QString(drive->letter.toLower()) + QStringLiteral(": [") + drive->label + QLatin1Char(']');
    return QString(letter.toLower()) + QLatin1Char(':');
}

QChar Drives::driveOf(const QString &text) const
{
    const DriveRoot *drive = text.isEmpty() ? nullptr : find(text.at(0));
    return drive ? drive->letter : QChar();
}

QString Drives::currentFolder(QChar drive) const
{
    drive = drive.toUpper();
    return drive == m_currentDrive ? m_currentFolder : driveRootPath(drive);
}

const DriveRoot &Drives::driveFor(const QString &path) const
{
    const QChar letter = driveLetterOf(path);
    // A slash or a zero character would reach the host as a separator or the end of its path.
    if (letter.isNull() || path.contains(QLatin1Char('/')) || path.contains(QChar(0)))
        throw AppError(ErrorNumber::PathNotFound, QStringLiteral("Path not found: %1").arg(path));
    if (const DriveRoot *drive = find(letter))
        return *drive;
    throw AppError(ErrorNumber::DeviceUnavailable,
                   QStringLiteral("Device unavailable: drive %1:").arg(letter));
}

QString Drives::windowsPath(const QString &hostPath) const
{
    const DriveRoot *best = nullptr;
    for (const DriveRoot &drive : m_roots) {
        // Strictly longer, so the earlier drive wins a tie; with roots / and /data, /data/a goes
        // to the second.
        if (isInHostFolder(drive.hostRoot, hostPath)
            && (!best || drive.hostRoot.size() > best->hostRoot.size()))
            best = &drive;
    }
    if (!best)
        return {};
    QString rest = hostPath.mid(best->hostRoot.size());
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Root /data leaves \a\b of /data/a/b, while root / leaves a\b; both must join as a\b.
    while (rest.startsWith(QLatin1Char('\\')))
        rest.remove(0, 1);
    return joinWindowsPath(driveRootPath(best->letter), rest);
}
