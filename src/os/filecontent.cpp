#include "filecontent.h"

#include "descriptor.h"
#include "host.h"

#include <QCryptographicHash>
#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr size_t kBlock = 256 * 1024;
// Never blocks on a FIFO or device put where a file was, and follows no link.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Reads up to size bytes at an offset, retrying when a signal cuts the read short.
ssize_t readAt(int fd, char *into, size_t size, off_t at)
{
    ssize_t got;
    do
        got = ::pread(fd, into, size, at);
    while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

int FileContent::read(int folder, const char *name, FileContent *content)
{
    *content = {};
    const Descriptor file(::openat(folder, name, kOpenFlags));
    if (file.get() < 0)
        return errno == ELOOP ? HostError::NotAFile : errno;
    // Asked of the disk, past the attribute cache of FUSE and network clients.
    struct statx fresh;
    if (::statx(file.get(), "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh) != 0)
        return errno;
    if (!S_ISREG(fresh.stx_mode))
        return HostError::NotAFile;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> block(kBlock);
    for (off_t at = 0;;) {
        const ssize_t got = readAt(file.get(), block.data(), kBlock, at);
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        hash.addData(QByteArrayView(block.data(), got));
        at += got;
    }
    content->size = qint64(fresh.stx_size);
    content->modified = qint64(fresh.stx_mtime.tv_sec) * 1000000000 + fresh.stx_mtime.tv_nsec;
    content->digest = hash.result();
    return 0;
}

bool sameBytes(int folder, const char *a, const char *b)
{
    const Descriptor first(::openat(folder, a, kOpenFlags));
    const Descriptor second(::openat(folder, b, kOpenFlags));
    struct stat one, two;
    if (first.get() < 0 || second.get() < 0 || ::fstat(first.get(), &one) != 0
        || ::fstat(second.get(), &two) != 0 || !S_ISREG(one.st_mode) || !S_ISREG(two.st_mode)
        || one.st_size != two.st_size)
        return false;
    std::vector<char> left(kBlock), right(kBlock);
    for (off_t at = 0;;) {
        const ssize_t got = readAt(first.get(), left.data(), kBlock, at);
        if (got < 0)
            return false;
        // Both end together, or the files differ.
        if (got == 0)
            return readAt(second.get(), right.data(), 1, at) == 0;
        ssize_t matched = 0;
        while (matched < got) {
            const ssize_t more = readAt(second.get(), right.data() + matched, size_t(got - matched), at + matched);
            if (more <= 0)
                return false;
            matched += more;
        }
        if (std::memcmp(left.data(), right.data(), size_t(got)) != 0)
            return false;
        at += got;
    }
}
