#include "filesystem.h"

#include "apperror.h"
#include "hosterror.h"
#include "hostnames.h"
#include "names.h"
#include "nativepath.h"
#include "windowspath.h"

#include <cerrno>

namespace {

// A handle the server no longer knows (NFS); Windows has no such error.
bool isStaleHandle(int error)
{
#ifdef ESTALE
    return error == ESTALE;
#else
    Q_UNUSED(error);
    return false;
#endif
}

} // namespace

FileSystem::FileSystem(std::unique_ptr<Host> host)
    : m_host(std::move(host)), m_listings(m_host), m_drives(m_host->driveRoots(), m_host->currentFolder())
{
}

void FileSystem::beginTurn(ListingCache::TurnStart start)
{
    m_listings.beginTurn(start);
}

FileSystem::Folder FileSystem::readFolder(const QString &folder)
{
    int error = 0;
    // A path spelled as stored, the usual case, is read at once; only when that fails is it
    // looked up component by component. Which host path a spelling stands for depends on the
    // text alone, so it is worked out once.
    if (const Spellings::Spelling *remembered = m_listings.spelling(folder)) {
        const Spellings::Spelling known = *remembered;
        if (auto listing = m_listings.listFolder(known.host, &error))
            return {known.windows, std::move(listing), known.host};
    } else {
        const Resolved exact = exactFolder(folder);
        if (!exact.host.isEmpty()) {
            auto listing = m_listings.listFolder(exact.host, &error);
            if (listing && spelledAsStored(exact)) {
                m_listings.rememberSpelling(folder, {exact.host, exact.windows});
                return {exact.windows, std::move(listing), exact.host};
            }
        }
    }
    // A disk that has gone is no spelling to look up: the lookup would read the folders above
    // and report the folder as missing.
    if (isDiskGone(error))
        throw fileError(error, folder);
    Resolved resolved;
    try {
        resolved = resolveFolder(folder);
    } catch (const AppError &lookup) {
        // A folder above that cannot be read either (a read error, access refused) leaves the
        // lookup nothing to find; the folder's own error says why, where it is not absence.
        if (lookup.number() == ErrorNumber::PathNotFound && error != 0 && error != ENOENT && error != ENOTDIR)
            throw fileError(error, folder);
        throw;
    }
    auto listing = m_listings.listFolder(resolved.host, &error);
    if (!listing && resolved.windows.size() == 3)
        throw AppError(ErrorNumber::DiskNotReady,
                       QStringLiteral("Disk not ready: drive %1 cannot be read").arg(resolved.windows.left(2)));
    if (!listing)
        throw fileError(error == ENOENT ? ENOTDIR : error, folder);
    return {resolved.windows, std::move(listing), resolved.host};
}

QString FileSystem::subfolderHost(const Folder &parent, const QString &name)
{
    // As exactFolder takes a component; a name that it would not is read the long way.
    if (parent.host.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/')) || !windowsPathCanHold(name))
        return {};
    return joinHostPath(parent.host, name);
}

FileSystem::Folder FileSystem::readSubfolder(const Folder &parent, const QString &name)
{
    const QString path = joinWindowsPath(parent.path, name);
    const QString host = subfolderHost(parent, name);
    if (host.isEmpty())
        return readFolder(path);
    int error = 0;
    auto listing = m_listings.listFolder(host, &error);
    // Errors are named as ever, and a folder renamed meanwhile in another letter case found.
    if (!listing)
        return readFolder(path);
    // Only a folder that holds folders is come back to by its path.
    if (!listing->folders.isEmpty())
        m_listings.rememberSpelling(path, {host, path});
    return {path, std::move(listing), host};
}

void FileSystem::checkDisk(const QString &folder)
{
    const QString host = hostFolder(folder);
    // Read from the disk, not from the listings kept: a disk whose every change is reported
    // keeps serving them after it has gone, since its going is no change.
    FolderFacts facts;
    int error = 0;
    if (m_host->readFolder(host, Host::Stamp::IfItHoldsFolders, &facts, &error))
        return;
    // A read error here too, or a stale handle (NFS), is the disk's, not one folder's.
    if (error == EIO || isStaleHandle(error) || isDiskGone(error))
        throw AppError(ErrorNumber::DiskNotReady, QStringLiteral("Disk not ready: %1 cannot be read").arg(folder));
}

void FileSystem::beginWalk(const QString &folder)
{
    m_listings.beginWalk(hostFolder(folder));
}

void FileSystem::endWalk()
{
    m_listings.endWalk();
}

bool FileSystem::readsWithoutWaiting(const QString &folder)
{
    // A path that needs looking up is looked up as ever, when it is read.
    const Spellings::Spelling *remembered = m_listings.spelling(folder);
    const QString host = remembered ? remembered->host : exactFolder(folder).host;
    return host.isEmpty() || m_listings.readsWithoutWaiting(host);
}

bool FileSystem::subfolderReadsWithoutWaiting(const Folder &parent, const QString &name)
{
    const QString host = subfolderHost(parent, name);
    return host.isEmpty() ? readsWithoutWaiting(joinWindowsPath(parent.path, name)) : m_listings.readsWithoutWaiting(host);
}

bool FileSystem::keysIdentifyFolders(const Folder &folder)
{
    return m_listings.diskRuleOf(hostFolder(folder.path)).keysIdentify;
}

std::pair<QString, QString> FileSystem::splitFile(const QString &path) const
{
    m_drives.driveFor(path);
    return splitWindowsPath(path);
}

QString FileSystem::findFile(const QString &path)
{
    const auto [folderPath, name] = splitFile(path);
    if (name.isEmpty())
        return {};
    Resolved folder;
    try {
        folder = resolveFolder(folderPath);
    } catch (const AppError &error) {
        if (error.number() == ErrorNumber::PathNotFound)
            return {}; // a missing folder holds no file
        throw;
    }
    int error = 0;
    const auto names = m_listings.listFolder(folder.host, &error);
    if (!names)
        throw fileError(error, folderPath);
    return storedName(names->files, name);
}

QString FileSystem::hostFile(const QString &path)
{
    const auto [folderPath, name] = splitFile(path);
    // "." and ".." name folders: resolved as a folder path is, never above the drive's root.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return resolveFolder(path).host;
    const Resolved folder = resolveFolder(folderPath);
    // A character no Windows name holds names no host entry: taken as it is, it would reach
    // the entry that holds the byte it stands for under another spelling.
    if (!windowsPathCanHold(name))
        throw fileError(ENOENT, path);
    if (m_host->entryKind(joinHostPath(folder.host, name)) != EntryKind::Missing)
        return joinHostPath(folder.host, name);
    int error = 0;
    const auto names = m_listings.listFolder(folder.host, &error);
    const QString stored = names ? storedName(names->names, name) : QString();
    return joinHostPath(folder.host, stored.isEmpty() ? name : stored);
}

std::unique_ptr<QIODevice> FileSystem::openFile(const QString &path)
{
    int error = 0;
    auto file = m_host->openFile(hostFile(path), &error);
    if (!file)
        throw fileError(error, path);
    return file;
}

FileChoice FileSystem::chooseFile(const QString &folder, const QString &name)
{
    FileChoice choice;
    try {
        const QString host = resolveFolder(folder).host;
        int error = 0;
        const auto names = m_listings.listFolder(host, &error);
        const QString stored = names ? storedName(names->names, name) : QString();
        if (!stored.isEmpty())
            m_host->identify(host, stored, &choice);
    } catch (const AppError &) {
        // A folder that cannot be found holds nothing to choose: the rename reports it.
    }
    return choice;
}

void FileSystem::rename(const QString &folder, const QString &oldName, const QString &newName,
                        const FileChoice &choice)
{
    const QString host = resolveFolder(folder).host;
    int error = 0;
    const auto names = m_listings.listFolder(host, &error);
    if (!names)
        throw fileError(error, folder);
    const QString oldStored = storedName(names->names, oldName);
    if (oldStored.isEmpty())
        throw fileError(ENOENT, joinWindowsPath(folder, oldName));
    const QString taken = storedName(names->names, newName);
    if (!taken.isEmpty() && taken != oldStored)
        throw fileError(EEXIST, joinWindowsPath(folder, taken));
    error = m_host->renameInFolder(host, oldStored, newName, choice);
    m_listings.forget(host);
    beginTurn();
    if (error == EEXIST || error == ENOTEMPTY)
        throw fileError(error, joinWindowsPath(folder, newName));
    if (error == ENOTDIR)
        throw fileError(error, folder);
    if (error != 0)
        throw fileError(error, joinWindowsPath(folder, oldStored));
}
