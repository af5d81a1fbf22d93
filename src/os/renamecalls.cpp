#include "linuxhost.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flags of the entry an open descriptor refers to, or 0 where the file system keeps none.
int entryFlags(int fd)
{
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

} // namespace

int RenameCalls::removable(const char *path)
{
    // The rules by which unlink refuses a name in a folder where a link could just be made:
    // write and search permission on the folder, the folder's append-only flag, and the sticky
    // bit, under which only the owner of the file or of the folder (or the superuser) may
    // remove it. Under all of them the new link could not be removed either.
    const char *slash = std::strrchr(path, '/');
    const std::string folder = !slash ? std::string(".") : slash == path ? std::string("/")
                                                                         : std::string(path, slash);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    struct stat folderStat;
    if (::stat(folder.c_str(), &folderStat) != 0)
        return errno;
    // The flags need the folder open for reading; a folder that may be written but not
    // listed keeps its flags to itself, and the unlinks below then have the last word.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        const int flags = entryFlags(fd);
        ::close(fd);
        if (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL))
            return EPERM;
    }
    const uid_t user = ::geteuid();
    if ((folderStat.st_mode & S_ISVTX) && user != 0 && user != folderStat.st_uid) {
        struct stat fileStat;
        if (::lstat(path, &fileStat) != 0)
            return errno;
        if (user != fileStat.st_uid)
            return EPERM;
    }
    return 0;
}
