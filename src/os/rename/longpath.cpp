#include "longpath.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Opens, as an O_PATH descriptor, the deepest folder of a long path whose path fits, and
// then each following piece that fits from the one before; leaves in *rest the part of the
// path still to go, which fits. -1 with errno when a piece cannot be opened.
int openAncestor(const char *path, const char **rest)
{
    int folder = AT_FDCWD;
    const char *at = path;
    while (std::strlen(at) >= PATH_MAX) {
        // Cut at the last slash that leaves a piece shorter than PATH_MAX; a name is never
        // longer than NAME_MAX, so there is one.
        const char *cut = nullptr;
        for (const char *p = at + PATH_MAX - 1; p > at; --p) {
            if (*p == '/') {
                cut = p;
                break;
            }
        }
        if (!cut) {
            if (folder != AT_FDCWD)
                ::close(folder);
            errno = ENAMETOOLONG;
            return -1;
        }
        const std::string piece(at, size_t(cut - at));
        const int next = ::openat(folder, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        if (folder != AT_FDCWD)
            ::close(folder);
        if (next < 0) {
            errno = error;
            return -1;
        }
        folder = next;
        at = cut + 1;
        while (*at == '/')
            ++at;
    }
    *rest = *at ? at : ".";
    return folder;
}

} // namespace

int openLongPath(const char *path, int flags)
{
    if (std::strlen(path) < PATH_MAX)
        return ::open(path, flags);
    const char *rest = nullptr;
    const int folder = openAncestor(path, &rest);
    if (folder < 0)
        return -1;
    const int fd = ::openat(folder, rest, flags);
    const int error = errno;
    ::close(folder);
    errno = error;
    return fd;
}

int statLongPath(const char *path, struct stat *result)
{
    if (std::strlen(path) < PATH_MAX)
        return ::stat(path, result);
    const char *rest = nullptr;
    const int folder = openAncestor(path, &rest);
    if (folder < 0)
        return -1;
    const int returned = ::fstatat(folder, rest, result, 0);
    const int error = errno;
    ::close(folder);
    errno = error;
    return returned;
}

int watchLongPath(int notify, const char *path, unsigned int mask)
{
    if (std::strlen(path) < PATH_MAX)
        return ::inotify_add_watch(notify, path, mask);
    const int fd = openLongPath(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const int watch = ::inotify_add_watch(notify, link, mask);
    const int error = errno;
    ::close(fd);
    errno = error;
    return watch;
}
