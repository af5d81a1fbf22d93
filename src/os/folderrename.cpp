#include "folderrename.h"

#include "hostnames.h"
#include "listingcache.h"
#include "longpath.h"
#include "names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Files compared byte for byte only up to this size; a larger one is never taken for proved.
constexpr off_t kLargestCompared = 64 * 1024 * 1024;

int resultOf(int returned) { return returned == 0 ? 0 : errno; }

FolderKey keyOf(const struct stat &entry)
{
    return {static_cast<quint64>(entry.st_dev), static_cast<quint64>(entry.st_ino)};
}

// A descriptor closed when the object goes.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Whether two names of a folder hold the same bytes: ordinary files of equal size and content.
bool sameBytes(int folder, const char *a, const char *b)
{
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const Descriptor first(::openat(folder, a, flags));
    const Descriptor second(::openat(folder, b, flags));
    struct stat one, two;
    if (first.get() < 0 || second.get() < 0 || ::fstat(first.get(), &one) != 0
        || ::fstat(second.get(), &two) != 0 || !S_ISREG(one.st_mode) || !S_ISREG(two.st_mode)
        || one.st_size != two.st_size || one.st_size > kLargestCompared)
        return false;
    static constexpr size_t kBlock = 64 * 1024;
    std::vector<char> left(kBlock), right(kBlock);
    for (off_t at = 0; at < one.st_size;) {
        const ssize_t got = ::pread(first.get(), left.data(), kBlock, at);
        if (got <= 0 || ::pread(second.get(), right.data(), size_t(got), at) != got
            || std::memcmp(left.data(), right.data(), size_t(got)) != 0)
            return false;
        at += got;
    }
    return true;
}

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

// A rename that falls back on a hard link: the link is made under the new name, and the old
// name then has to go without ever removing a file that is not the one linked.
class LinkedRename
{
public:
    LinkedRename(RenameCalls &calls, int folder, const char *oldName, const char *newName,
                 const struct stat &source)
        : m_calls(calls), m_folder(folder), m_old(oldName), m_new(newName), m_source(source)
    {
    }

    // With the new link made: removes the old name. On failure the old name stands again
    // (or, after another program's file took its place, that file does) and the new link
    // goes again if it is still the file linked.
    int removeOldName()
    {
        struct stat linked;
        if (const int error = m_calls.stat(m_folder, m_new, &linked)) {
            removeNewLink(true);
            return error;
        }
        // A disk whose inode numbers name files shows both names as one file; sshfs and other
        // FUSE disks that number files by path show two, and the proof is then by content.
        m_oneInode = keyOf(linked) == keyOf(m_source);

        // Moved to a name of our own first: whatever stands at the old name from here on, no
        // other program can put a file at that name, so what is removed is what is checked.
        char aside[64];
        int error = setAside(m_old, aside);
        if (error != 0) {
            removeNewLink(true);
            return error;
        }
        if (!isTheFileLinked(aside)) {
            // Another program put its file at the old name after the link (an editor saving,
            // a folder restored): it goes back there, and the file renamed keeps the new name.
            putBack(aside, m_old, true);
            return EBUSY;
        }
        error = m_calls.unlink(m_folder, aside);
        if (error != 0) {
            // The folder refuses removals after all: the steps back need none.
            putBack(aside, m_old, false);
            removeNewLink(false);
        }
        return error;
    }

    // Removes the new link again, but only once it is proved to still be the file linked:
    // another program may have put its own file there since.
    void removeNewLink(bool unlinkWorks)
    {
        char aside[64];
        if (setAside(m_new, aside) != 0)
            return;
        // Proved by identity, or by the same bytes as the old name, which then keeps them.
        struct stat moved;
        const bool linked = m_calls.stat(m_folder, aside, &moved) == 0
            && ((keyOf(moved) == keyOf(m_source) && moved.st_nlink >= 2)
                || sameBytes(m_folder, aside, m_old));
        if (!linked)
            putBack(aside, m_new, unlinkWorks);
        else if (m_calls.unlink(m_folder, aside) != 0)
            putBack(aside, m_new, false);
    }

private:
    // Renames a name to a new random hidden name of the folder's, which no other program can
    // know or take.
    int setAside(const char *name, char (&aside)[64])
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            unsigned char random[16];
            if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
                return EIO;
            int at = std::snprintf(aside, sizeof aside, ".stowbay-");
            for (const unsigned char byte : random)
                at += std::snprintf(aside + at, sizeof aside - size_t(at), "%02x", byte);
            struct stat taken;
            if (::fstatat(m_folder, aside, &taken, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            if (errno != ENOENT)
                return errno;
            return m_calls.rename(m_folder, name, aside);
        }
        return EEXIST;
    }

    // Whether the name set aside is the file linked under the new name: the same inode, still
    // linked elsewhere (the new name), on disks that show links as one file; the same bytes as
    // the new name on the others.
    bool isTheFileLinked(const char *aside)
    {
        struct stat moved, linked;
        if (m_calls.stat(m_folder, aside, &moved) != 0)
            return false;
        if (!m_oneInode)
            return sameBytes(m_folder, aside, m_new);
        return keyOf(moved) == keyOf(m_source) && moved.st_nlink >= 2
            && m_calls.stat(m_folder, m_new, &linked) == 0 && keyOf(linked) == keyOf(m_source);
    }

    // Puts a file set aside back under its name without replacing anything: as a link, which
    // fails when the name is taken, and the hidden name then goes (both are one file). Where
    // removals fail, or links cannot be made, a plain rename while the name is absent. Where
    // the name was taken meanwhile, the file stays under the hidden name, never lost.
    void putBack(const char *aside, const char *name, bool unlinkWorks)
    {
        if (unlinkWorks && m_calls.link(m_folder, aside, name) == 0) {
            m_calls.unlink(m_folder, aside);
            return;
        }
        struct stat taken;
        if (::fstatat(m_folder, name, &taken, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            m_calls.rename(m_folder, aside, name);
    }

    RenameCalls &m_calls;
    int m_folder;
    const char *m_old;
    const char *m_new;
    struct stat m_source;
    bool m_oneInode = true;
};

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

int renameInFolder(RenameCalls &calls, const QByteArray &hostFolder, const QByteArray &oldName,
                   const QByteArray &newName, const FileChoice &choice)
{
    // Read, not only searched: the removal check reads the folder's flags through it.
    const Descriptor folder(openLongPath(hostFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return errno;
    const char *from = oldName.constData();
    const char *to = newName.constData();
    struct stat folderStat, source;
    if (::fstat(folder.get(), &folderStat) != 0)
        return errno;
    if (choice.isKnown() && keyOf(folderStat) != choice.folder)
        return ENOTDIR;
    if (const int error = calls.stat(folder.get(), from, &source))
        return error;
    // A file saved in the chosen one's place keeps its name; a twin in other letter case, or
    // another file moved in, has neither.
    if (choice.isKnown() && keyOf(source) != choice.file && decodeHostName(oldName) != choice.name)
        return ENOENT;

    int error = calls.renameNoReplace(folder.get(), from, to);
    if (!isOneOf(error, {EINVAL, ENOSYS, EOPNOTSUPP}))
        return error;

    // The file system cannot rename without replacing (ntfs-3g, bindfs, sshfs and other FUSE
    // disks). A hard link under the new name fails when the name is taken. Whatever keeps the
    // old name from going would keep the new link too: no link unless the old name may go.
    // What remains is another program changing the folder's permissions or flags between this
    // check and the removal, which then fails and the link goes again.
    error = calls.removable(folder.get(), from);
    if (error != 0)
        return error;
    error = calls.link(folder.get(), from, to);
    if (error == 0)
        return LinkedRename(calls, folder.get(), from, to, source).removeOldName();
    if (!isOneOf(error, {EPERM, EOPNOTSUPP, EMLINK, ENOSYS}))
        return error;

    // Nor can it make hard links (FAT and exFAT through FUSE, many network shares): a plain
    // rename, once the new name is seen to be absent in every letter case, and looked up once
    // more right before the rename, which keeps the window as short as one lookup. Another
    // program that creates the name within it would lose its file: the window `mv -n` leaves
    // on such file systems too.
    if (holdsNameLike(folder.get(), decodeHostName(newName), from))
        return EEXIST;
    struct stat taken;
    error = calls.stat(folder.get(), to, &taken);
    if (error != ENOENT)
        return error == 0 ? EEXIST : error;
    return calls.rename(folder.get(), from, to);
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
    if (identifiesFiles(folder.get(), folderStat))
        *choice = {keyOf(folderStat), keyOf(file), decodeHostName(name)};
    return 0;
}
