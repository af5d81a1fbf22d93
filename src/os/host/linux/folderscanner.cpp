/*
 * Reads a folder from its raw directory records and, apart from that, answers single questions
 * about a path: its kind, its stamp, its file system. The reader opens the folder once and takes
 * names, link targets and stamp through that descriptor, so they describe the same folder even if
 * its path is renamed meanwhile. Names and kinds grow in step, are sorted by position and go to
 * fillListing. A failure sets the error and returns null.
 */
#include "folderscanner.h"

#include "direntries.h"
#include "hostnames.h"
#include "longpath.h"
#include "names.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr size_t kListingBufferSize = 128 * 1024;

qint64 nanoseconds(const struct timespec &time)
{
    // 2 s and 5 ns give 2'000'000'005; the cast comes first so that the product is formed in 64
    // bits.
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FolderStamp stampOf(const struct stat &folder)
{
    return {{static_cast<quint64>(folder.st_dev), static_cast<quint64>(folder.st_ino)},
            nanoseconds(folder.st_mtim), nanoseconds(folder.st_ctim)};
}

} // namespace

EntryKind hostEntryKind(const QString &hostPath)
{
    struct stat st;
    // Any failed lookup counts as Missing, a refused permission as much as an absent name.
    if (statLongPath(encodeHostName(hostPath).constData(), &st) != 0)
        return EntryKind::Missing;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    return EntryKind::Other;
}

std::shared_ptr<const FolderListing> FolderScanner::read(const QString &hostPath, Host::Stamp stamp,
                                                      FolderFacts *facts, int *error)
{
    *error = 0;
    const QByteArray path = encodeHostName(hostPath);
    const int fd = openLongPath(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return {};
    }
    auto listing = std::make_shared<FolderListing>();
    // Sized at the first read only; getdents64 overwrites it on later rounds and reads.
    if (m_buffer.empty())
        m_buffer.resize(kListingBufferSize);
    QStringList names;
    std::vector<EntryKind> kinds; // Other for hidden ones
    bool holdsFolders = false;
    for (;;) {
        const long length = ::syscall(SYS_getdents64, fd, m_buffer.data(), m_buffer.size());
        if (length < 0) {
            // A listing cut short would hide files: a failure half-way fails the whole read.
            *error = errno;
            ::close(fd);
            return {};
        }
        if (length == 0)
            break;
        forEachDirectoryEntry(m_buffer.data(), length, [&](const char *raw, unsigned char type) {
            if (isDotOrDotDot(raw))
                return;
            names.append(decodeHostName(raw));
            // Pushed before the hidden test so that kinds keeps one element per name: .git and
            // a.txt give Other, File.
            kinds.push_back(EntryKind::Other);
            if (isHiddenEntry(raw))
                return;
            type = resolvedEntryType(fd, raw, type);
            kinds.back() = type == DT_DIR ? EntryKind::Folder : type == DT_REG ? EntryKind::File : EntryKind::Other;
            // Hidden folders never reach this line, so a folder holding only those goes unstamped
            // under IfItHoldsFolders.
            holdsFolders = holdsFolders || type == DT_DIR;
        });
    }
    // The stamp comes after the names: a change made meanwhile leaves times no older than the
    // clock read before the read, which the caching layer never takes for settled.
    facts->stamped = stamp == Host::Stamp::Always || holdsFolders;
    if (facts->stamped) {
        struct stat folderStat;
        if (::fstat(fd, &folderStat) != 0) {
            *error = errno;
            ::close(fd);
            return {};
        }
        facts->stamp = stampOf(folderStat);
        // Linux gives major number 0 to mounts without a block device of their own.
        facts->stableDevice = major(folderStat.st_dev) != 0;
        listing->key = facts->stamp.key;
        listing->modified = facts->stamp.modified;
        listing->statusChanged = facts->stamp.statusChanged;
    }
    ::close(fd);
    // One sort puts all three lists in order.
    const std::vector<qsizetype> order = sortedOrder(names);
    // The order holds positions in names, so it is computed before names is moved away.
    fillListing(listing.get(), std::move(names), order, kinds);
    return listing;
}

int stampHostFolder(const QString &hostPath, FolderStamp *stamp)
{
    struct stat folder;
    if (statLongPath(encodeHostName(hostPath).constData(), &folder) != 0)
        return errno;
    if (!S_ISDIR(folder.st_mode))
        return ENOTDIR;
    *stamp = stampOf(folder);
    return 0;
}

qint64 fileSystemTypeOf(const QString &hostPath)
{
    struct statfs fileSystem;
    if (::statfs(encodeHostName(hostPath).constData(), &fileSystem) != 0)
        return -1;
    return static_cast<qint64>(fileSystem.f_type);
}
