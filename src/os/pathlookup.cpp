// How the file system finds a Windows folder path on the host: taken letter for letter where
// it is spelled as stored, the usual case, and else looked up component by component in the
// listings, ignoring letter case.

#include "filesystem.h"

#include "apperror.h"
#include "hosterror.h"
#include "hostnames.h"
#include "names.h"
#include "nativepath.h"
#include "windowspath.h"

#include <algorithm>
#include <cerrno>

FileSystem::Resolved FileSystem::resolveFolder(const QString &folder)
{
    const DriveRoot &drive = m_drives.driveFor(folder);

    // A path spelled as stored, the usual case, is one look on the host: every component is
    // then found by its exact spelling, which comes first anyway.
    const Resolved exact = exactFolder(folder);
    if (!exact.host.isEmpty() && m_host->entryKind(exact.host) == EntryKind::Folder
        && spelledAsStored(exact))
        return exact;

    int error = 0;
    if (!m_listings.listFolder(drive.hostRoot, &error))
        throw AppError(ErrorNumber::DiskNotReady,
                       QStringLiteral("Disk not ready: drive %1: cannot be read").arg(drive.letter));

    // Host paths of the folders walked so far, the root first, so that ".." can step back.
    QStringList hostPaths{drive.hostRoot};
    QStringList windowsParts;
    const QStringList components = folder.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString &component : components) {
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            if (!windowsParts.isEmpty()) {
                windowsParts.removeLast();
                hostPaths.removeLast();
            }
            continue;
        }
        const QString &parent = hostPaths.last();
        // The spelling as stored: a disk that ignores letter case opens a folder in any
        // spelling, so the listing has the say. A folder that the listing, read earlier in
        // the turn, does not hold or that cannot be listed is entered as spelled.
        const auto names = m_listings.listFolder(parent, &error);
        if (!names && isDiskGone(error))
            throw fileError(error, folder);
        const bool opens = windowsPathCanHold(component)
            && m_host->entryKind(joinHostPath(parent, component)) == EntryKind::Folder;
        QString stored = opens && names && holdsName(names->names, component) ? component : QString();
        if (stored.isEmpty() && names)
            stored = storedName(names->folders, component);
        if (stored.isEmpty() && opens)
            stored = component;
        if (stored.isEmpty())
            throw AppError(ErrorNumber::PathNotFound, QStringLiteral("Path not found: %1").arg(folder));
        hostPaths.append(joinHostPath(parent, stored));
        windowsParts.append(stored);
    }
    return {hostPaths.last(),
            joinWindowsPath(driveRootPath(drive.letter), windowsParts.join(QLatin1Char('\\')))};
}

FileSystem::Resolved FileSystem::exactFolder(const QString &folder) const
{
    if (folder.size() < 3)
        return {};
    // Without empty components, "." or "..", the path is the drive's root and the rest with
    // its separators turned; anything else, a malformed path included, takes the long way.
    const QStringView rest = QStringView(folder).mid(3);
    if (!windowsPathCanHold(rest))
        return {};
    qsizetype componentStart = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        const char16_t c = i < rest.size() ? rest[i].unicode() : u'\\';
        if (c == u'/' || c == 0)
            return {};
        if (c != u'\\')
            continue;
        const QStringView component = rest.sliced(componentStart, i - componentStart);
        if ((component.isEmpty() && !rest.isEmpty()) || component == u"." || component == u"..")
            return {};
        componentStart = i + 1;
    }
    const DriveRoot &drive = m_drives.driveFor(folder.left(3));
    QString host = drive.hostRoot;
    if (!rest.isEmpty()) {
        host = joinHostPath(drive.hostRoot, rest);
        std::replace(host.end() - rest.size(), host.end(), QChar(u'\\'), kHostSeparator);
    }
    QString windows = folder;
    if (windows.at(0) != drive.letter)
        windows[0] = drive.letter;
    return {host, windows};
}

bool FileSystem::spelledAsStored(const Resolved &exact)
{
    // A path that opened letter for letter may still be spelled otherwise than stored: a disk
    // that ignores letter case opens it in any case. Each component is looked up in its
    // parent's listing, by a binary search; the parent of a folder being walked was read just
    // before and is known to be spelled as stored.
    const QString &windows = exact.windows;
    if (windows.size() <= 3 || m_listings.spelling(windows))
        return true;
    const auto [windowsParent, name] = splitWindowsPath(windows);
    const QString hostParent = splitHostPath(exact.host).first;
    if (hostParent.isEmpty())
        return false;
    const Resolved parent{hostParent, windowsParent};
    int error = 0;
    const auto listing = m_listings.listFolder(parent.host, &error);
    return listing && holdsName(listing->names, name) && spelledAsStored(parent);
}

QString FileSystem::hostFolder(const QString &folder)
{
    if (const Spellings::Spelling *remembered = m_listings.spelling(folder))
        return remembered->host;
    const QString exact = exactFolder(folder).host;
    return exact.isEmpty() ? resolveFolder(folder).host : exact;
}
