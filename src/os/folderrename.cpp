#include "folderrename.h"

#include "apperror.h"
#include "descriptor.h"
#include "hostnames.h"
#include "linkedrename.h"
#include "listingcache.h"
#include "longpath.h"
#include "names.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

int resultOf(int returned) { return returned == 0 ? 0 : errno; }

// Whether the folder holds a name that matches the given one ignoring letter case, other than
// the exact name "except"; the folder is read afresh.
bool holdsNameLike(int folder, const QString &name, const char *except)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *entries = ::fdopendir(fd);
    if (!entries) {
        ::close(fd);
        return false;
    }
    bool found = false;
    while (const struct dirent *entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, except) != 0
            && sameIgnoringCase(decodeHostName(entry->d_name), name)) {
            found = true;
            break;
        }
    }
    ::closedir(entries);
    return found;
}

bool isOneOf(int error, std::initializer_list<int> errors)
{
    for (const int e : errors) {
        if (error == e)
            return true;
    }
    return false;
}

// Whether inode numbers on the folder's disk name one file for good, so that a choice made now
// still names the file when the user clicks later: local disks that keep the numbers on the disk.
// FAT and exFAT number a file anew when it is read in again, FUSE mounts and network disks as
// their daemons please.
bool identifiesFiles(int folder, const struct stat &folderStat)
{
    struct statfs fileSystem;
    if (::fstatfs(folder, &fileSystem) != 0)
        return false;
    return ListingCache::diskRule(static_cast<qint64>(fileSystem.f_type),
                                 major(folderStat.st_dev) != 0)
        .numbersStored;
}

// The error to report for a step that failed: the disk's own where it no longer answers, which
// the step may have met as another error (a request cut off half-way, a comparison that could
// not read).
int failure(int folder, int error)
{
    struct statx probe;
    if (::statx(folder, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_TYPE, &probe) != 0
        && isDiskGone(errno))
        return errno;
    return error;
}

// Whether the file read now is the one chosen: the same size, modification time and bytes.
bool isChosen(const FileContent &now, const FileChoice &choice)
{
    return now == choice.content;
}

// The steps of a rename that never replaces a file (renameInFolder).
int renameSteps(RenameCalls &calls, int folder, const char *from, const char *to,
                const FileChoice &choice, RenameTrace &trace)
{
    struct stat source;
    if (const int error = calls.stat(folder, from, &source))
        return error;
    // A file saved in the chosen one's place keeps its name; a twin in other letter case, or
    // another file moved in, has neither.
    if (choice.isKnown() && keyOf(source) != choice.file && decodeHostName(QByteArray(from)) != choice.name)
        return ENOENT;

    int error = calls.renameNoReplace(folder, from, to);
    if (!isOneOf(error, {EINVAL, ENOSYS, EOPNOTSUPP}))
        return error;

    // The file system cannot rename without replacing (ntfs-3g, bindfs, sshfs and other FUSE
    // disks). A hard link under the new name fails when the name is taken. Whatever keeps the
    // old name from going would keep the new link too: no link unless the old name may go.
    // What remains is another program changing the folder's permissions or flags between this
    // check and the removal, which then fails and the link goes again.
    error = calls.removable(folder, from);
    if (error != 0)
        return error;
    error = calls.link(folder, from, to);
    // FUSE servers look the new link up after making it, and report that lookup's failure:
    // a link may stand where the call failed so, or where the answer was lost.
    trace.linked = error == 0 || error == ENOENT || error == EIO || isDiskGone(error);
    if (error == 0)
        return LinkedRename(calls, folder, from, to, source, &trace).removeOldName();
    if (!isOneOf(error, {EPERM, EOPNOTSUPP, EMLINK, ENOSYS}))
        return error;

    // Nor can it make hard links (FAT and exFAT through FUSE, many network shares): a plain
    // rename, once the new name is seen to be absent in every letter case, and looked up once
    // more right before the rename, which keeps the window as short as one lookup. Another
    // program that creates the name within it would lose its file: the window `mv -n` leaves
    // on such file systems too.
    if (holdsNameLike(folder, decodeHostName(QByteArray(to)), from))
        return EEXIST;
    struct stat taken;
    error = calls.stat(folder, to, &taken);
    if (error != ENOENT)
        return error == 0 ? EEXIST : error;
    return calls.rename(folder, from, to);
}

// One look through the folders of parent for what a rename left half-way: a folder that holds
// a hidden name of the rename's, or the chosen file under the new name. True when one held it.
bool undoInFolderBeside(RenameCalls &calls, int parent, const char *from, const char *to,
                        const FileChoice &choice, const RenameTrace &trace)
{
    const int listed = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return false;
    }
    bool undone = false;
    while (const struct dirent *entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0
            || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN))
            continue;
        const Descriptor folder(::openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0)
            continue;
        struct stat found;
        bool here = false;
        for (const QByteArray &aside : trace.asides)
            here = here || ::fstatat(folder.get(), aside.constData(), &found, AT_SYMLINK_NOFOLLOW) == 0;
        FileContent linked;
        if (!here && (::fstatat(folder.get(), to, &found, AT_SYMLINK_NOFOLLOW) != 0
                      || FileContent::read(folder.get(), to, &linked) != 0 || !isChosen(linked, choice)))
            continue;
        struct stat source{};
        calls.stat(folder.get(), to, &source);
        undone = LinkedRename(calls, folder.get(), from, to, source).undoLeftHalfWay(trace) || undone;
    }
    ::closedir(entries);
    return undone;
}

// Where linked steps failed or were not proved on a disk that names by path, the folder they
// worked in may have been moved on the far side meanwhile, and their steps back reached another
// folder. It is looked for among the folders beside the path (a folder renamed or swapped within
// its parent), and what the rename left there is undone.
void undoInMovedFolder(RenameCalls &calls, const QByteArray &hostFolder, const char *from,
                       const char *to, const FileChoice &choice, const RenameTrace &trace)
{
    const qsizetype slash = hostFolder.lastIndexOf('/');
    if (!trace.linked || slash < 0)
        return;
    const Descriptor parent(openLongPath(slash == 0 ? "/" : hostFolder.left(slash).constData(),
                                         O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A move seen half-way (a swap is three renames) is looked for again.
    for (int pass = 0; pass < 3 && parent.get() >= 0; ++pass) {
        if (undoInFolderBeside(calls, parent.get(), from, to, choice, trace))
            return;
    }
}

// The rename of a file known by what it holds: proved to be the file chosen before the first
// step, and the file under the new name proved to be it after the last one. A file renamed that
// is not the one chosen, where the folder at the path was another between the two proofs, goes
// back to its old name, itself proved by what it holds.
int renameProved(RenameCalls &calls, const QByteArray &hostFolder, int folder, const char *from,
                 const char *to, const FileChoice &choice, bool mayGoBack)
{
    FileContent before;
    int error = calls.content(folder, from, &before);
    if (error == HostError::NotAFile || (error == 0 && !isChosen(before, choice)))
        return ENOENT;
    if (error != 0)
        return error;
    RenameTrace trace;
    error = renameSteps(calls, folder, from, to, {}, trace);
    if (error != 0) {
        undoInMovedFolder(calls, hostFolder, from, to, choice, trace);
        return error;
    }
    FileChoice renamed;
    error = calls.content(folder, to, &renamed.content);
    if (error == 0 && isChosen(renamed.content, choice))
        return 0;
    // The file under the new name is another, or none: nothing proves the rename.
    if (error == 0 && mayGoBack)
        renameProved(calls, hostFolder, folder, to, from, renamed, false);
    else if (error != 0)
        undoInMovedFolder(calls, hostFolder, from, to, choice, trace);
    return error == 0 || error == HostError::NotAFile ? ENOENT : error;
}

} // namespace

int RenameCalls::renameNoReplace(int folder, const char *from, const char *to)
{
    return resultOf(::renameat2(folder, from, folder, to, RENAME_NOREPLACE));
}

int RenameCalls::link(int folder, const char *from, const char *to)
{
    return resultOf(::linkat(folder, from, folder, to, 0));
}

int RenameCalls::unlink(int folder, const char *name) { return resultOf(::unlinkat(folder, name, 0)); }

int RenameCalls::rename(int folder, const char *from, const char *to)
{
    return resultOf(::renameat(folder, from, folder, to));
}

int RenameCalls::stat(int folder, const char *name, struct stat *result)
{
    // Forced past the attribute cache of FUSE and network clients: a link count or inode that
    // a client cached before the link would prove nothing.
    struct statx fresh;
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh) != 0)
        return errno;
    *result = {};
    result->st_dev = makedev(fresh.stx_dev_major, fresh.stx_dev_minor);
    result->st_ino = fresh.stx_ino;
    result->st_mode = fresh.stx_mode;
    result->st_nlink = fresh.stx_nlink;
    result->st_uid = fresh.stx_uid;
    result->st_size = off_t(fresh.stx_size);
    return 0;
}

int RenameCalls::removable(int folder, const char *name)
{
    // The rules by which unlink refuses a name in a folder where a link could just be made:
    // write and search permission on the folder, the folder's append-only flag, and the sticky
    // bit, under which only the owner of the file or of the folder (or the superuser) may
    // remove it. Under all of them the new link could not be removed either.
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    struct stat folderStat;
    if (::fstat(folder, &folderStat) != 0)
        return errno;
    int flags = 0;
    if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)))
        return EPERM;
    const uid_t user = ::geteuid();
    if ((folderStat.st_mode & S_ISVTX) && user != 0 && user != folderStat.st_uid) {
        struct stat fileStat;
        if (::fstatat(folder, name, &fileStat, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (user != fileStat.st_uid)
            return EPERM;
    }
    return 0;
}

int RenameCalls::content(int folder, const char *name, FileContent *result)
{
    return FileContent::read(folder, name, result);
}

int renameInFolder(RenameCalls &calls, const QByteArray &hostFolder, const QByteArray &oldName,
                   const QByteArray &newName, const FileChoice &choice)
{
    // Read, not only searched: the removal check reads the folder's flags through it.
    const Descriptor folder(openLongPath(hostFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return errno;
    struct stat folderStat;
    if (::fstat(folder.get(), &folderStat) != 0)
        return errno;
    if (choice.isKnown() && keyOf(folderStat) != choice.folder)
        return ENOTDIR;
    const char *from = oldName.constData();
    const char *to = newName.constData();
    RenameTrace trace;
    const int error = choice.isKnownByContent()
        ? renameProved(calls, hostFolder, folder.get(), from, to, choice, true)
        : renameSteps(calls, folder.get(), from, to, choice, trace);
    return error == 0 ? 0 : failure(folder.get(), error);
}

int identifyInFolder(const QByteArray &hostFolder, const QByteArray &name, FileChoice *choice)
{
    *choice = {};
    const Descriptor folder(openLongPath(hostFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return errno;
    struct stat folderStat, file;
    if (::fstat(folder.get(), &folderStat) != 0
        || ::fstatat(folder.get(), name.constData(), &file, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (identifiesFiles(folder.get(), folderStat)) {
        *choice = {keyOf(folderStat), keyOf(file), decodeHostName(name), {}};
        return 0;
    }
    FileContent content;
    const int error = FileContent::read(folder.get(), name.constData(), &content);
    if (error == 0)
        *choice = {{}, {}, decodeHostName(name), content};
    return error;
}
