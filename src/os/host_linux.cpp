/*
 * Implements the host on Linux with direct system calls: drives from the links in a Wine prefix,
 * folder listings and stamps, renames, opening of files, and a watcher built on inotify. Paths
 * turn into bytes through encoded and come back through decodeHostName, so that names which are
 * not valid UTF-8 survive the trip. readFolder and stampFolder both build their stamps with
 * stampOf, which makes the two comparable. The buffer for listings belongs to the host and is used
 * again by the next read.
 */
#include "linuxhost.h"

#include "direntries.h"
#include "hostnames.h"
#include "longpath.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr size_t kListingBufferSize = 128 * 1024;

QByteArray encoded(const QString &path) { return encodeHostName(path); }

// Resolves links and relative parts to an absolute path; empty when the path cannot be resolved,
// which callers must expect.
QString canonical(const QString &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(encoded(path).constData(), buffer))
        return {};
    return decodeHostName(buffer);
}

QString linkTarget(const QString &path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(encoded(path).constData(), buffer, sizeof buffer);
    if (length <= 0)
        return {};
    // readlink writes no closing zero byte, so the length must bound the text.
    return decodeHostName(QByteArrayView(buffer, length));
}

qint64 nanoseconds(const struct timespec &time)
{
    // 2 s and 5 ns give 2,000,000,005. Widened before the product, which would overflow a 32-bit
    // time.
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Device and inode together tell which folder it is, whatever path led to it; the two times tell
// whether it changed.
FolderStamp stampOf(const struct stat &folder)
{
    return {{static_cast<quint64>(folder.st_dev), static_cast<quint64>(folder.st_ino)},
            nanoseconds(folder.st_mtim), nanoseconds(folder.st_ctim)};
}

// Changes of the names a folder holds, as inotify reports them.
class InotifyWatcher : public FolderWatcher
{
public:
    // Not blocking, because takeReports reads until nothing is left and would otherwise wait there
    // for the next change.
    InotifyWatcher() : m_notify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~InotifyWatcher() override
    {
        // Closing the descriptor ends all its watches too.
        if (m_notify >= 0)
            ::close(m_notify);
    }
    InotifyWatcher(const InotifyWatcher &) = delete;
    InotifyWatcher &operator=(const InotifyWatcher &) = delete;

    bool isOpen() const { return m_notify >= 0; }

    int watch(const QString &hostPath) override
    {
        // inotify keeps one watch for each folder, so asking again replaces the mask. After
        // watchMoves that loses nothing, as this mask holds its events too.
        return watchLongPath(m_notify, encoded(hostPath).constData(), kWatchMask);
    }

    int watchMoves(const QString &hostPath) override
    {
        // Added to what a full watch of the same folder asks, never narrowing it.
        return watchLongPath(m_notify, encoded(hostPath).constData(),
                                   IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_MASK_ADD);
    }

    // The kernel answers a removal with a last event (IN_IGNORED) for the same number, so
    // takeReports may still name a watch after this call.
    void unwatch(int watch) override { ::inotify_rm_watch(m_notify, watch); }

    int descriptor() const override { return m_notify; }

    void takeReports(Reports *reports) override
    {
        // Aligned because the events are read in place. The kernel hands over whole events only,
        // so none is split between two reads.
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t length = ::read(m_notify, buffer, sizeof buffer);
            // The usual way out: with the queue empty, the read fails with EAGAIN.
            if (length <= 0)
                return;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                const uint32_t mask = event->mask;
                // An overflow event belongs to no watch (its number is -1), so it sets the flag
                // instead of joining the list.
                if (mask & IN_Q_OVERFLOW)
                    reports->overflow = true;
                else
                    reports->watches.push_back(event->wd);
                // Set when the folder itself moved, went or was unmounted, and when a subfolder
                // was moved in, moved out or deleted. A subfolder newly created is only reported
                // as a change. After an overflow the lost events may have been any of these, so it
                // counts too.
                if ((mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT | IN_Q_OVERFLOW))
                    || ((mask & IN_ISDIR) && (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE))))
                    reports->foldersMoved = true;
                // The name after the header is padded and len counts the padding: a name of five
                // letters takes 16 bytes, so the next event starts 32 bytes on.
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
    }

private:
    // Changes of the names a folder holds. Not IN_ATTRIB: reading a subfolder updates its
    // access time, which the parent's watch would report, and a search reads every subfolder.
    static constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
        | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    int m_notify;
};

} // namespace

std::unique_ptr<Host> Host::createNative() { return std::make_unique<LinuxHost>(); }

LinuxHost::LinuxHost(QString prefix, std::unique_ptr<RenameCalls> calls)
    : m_calls(std::move(calls)), m_prefix(std::move(prefix))
{
}

LinuxHost::~LinuxHost() = default;

QString LinuxHost::defaultPrefix()
{
    const QString fromEnvironment = qEnvironmentVariable("WINEPREFIX");
    // A variable that is set but empty counts as not set.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir::homePath() + QStringLiteral("/.wine");
}

QList<DriveRoot> LinuxHost::driveRoots() const
{
    QList<DriveRoot> drives;
    const QString devices = m_prefix + QStringLiteral("/dosdevices");
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const QString entry = devices + QLatin1Char('/') + QLatin1Char(letter) + QLatin1Char(':');
        struct stat linkStat;
        // lstat looks at the link itself, so a link whose target is gone is still found here; stat
        // below then follows it.
        if (::lstat(encoded(entry).constData(), &linkStat) != 0)
            continue;
        struct stat targetStat;
        QString root;
        if (::stat(encoded(entry).constData(), &targetStat) == 0) {
            if (!S_ISDIR(targetStat.st_mode))
                continue; // a device or a file: not a drive
            root = canonical(entry);
        } else if (S_ISLNK(linkStat.st_mode)) {
            // A link to a folder that is not there (a disc not inserted, a share not
            // mounted): still a drive, but not ready.
            root = linkTarget(entry);
            if (!root.startsWith(QLatin1Char('/')))
                root = QDir::cleanPath(devices + QLatin1Char('/') + root);
        } else {
            continue;
        }
        // canonical can still fail although stat succeeded, for instance when the link changed in
        // between; the entry's own path then stands in.
        if (root.isEmpty())
            root = entry;
        // The last part of the path: "/mnt/data" shows as "data". The root has no last part and
        // keeps its slash.
        QString label = root == QLatin1String("/") ? root : root.section(QLatin1Char('/'), -1);
        drives.append({QChar::fromLatin1(static_cast<char>(letter - 'a' + 'A')), root, label});
    }
    // With no usable link the whole file system becomes drive Z, as in Wine's own default, so the
    // list is never empty.
    if (drives.isEmpty())
        drives.append({QLatin1Char('Z'), QStringLiteral("/"), QStringLiteral("/")});
    return drives;
}

QString LinuxHost::currentFolder() const
{
    return canonical(QStringLiteral("."));
}

EntryKind LinuxHost::entryKind(const QString &hostPath) const
{
    struct stat st;
    // Any failure reads as Missing, a refused access included.
    if (statLongPath(encoded(hostPath).constData(), &st) != 0)
        return EntryKind::Missing;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    return EntryKind::Other;
}

std::shared_ptr<const FolderListing> LinuxHost::readFolder(const QString &hostPath, Stamp stamp,
                                                           FolderFacts *facts, int *error)
{
    *error = 0;
    const QByteArray path = encoded(hostPath);
    const int fd = openLongPath(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return {};
    }
    auto listing = std::make_shared<FolderListing>();
    // Sized at the first read and kept. As it is shared, two reads on the same host must not
    // overlap.
    if (m_buffer.empty())
        m_buffer.resize(kListingBufferSize);
    QStringList names;
    std::vector<unsigned char> kinds; // the type of each name, DT_UNKNOWN for hidden ones
    bool holdsFolders = false;
    for (;;) {
        // Called directly to choose the size of the buffer, so a large folder takes few calls. It
        // gives whole entries, and 0 at the end.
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
            // names and kinds grow together and share their index. A hidden name keeps this kind,
            // so it ends up in listing->names but in neither of the other two lists.
            kinds.push_back(DT_UNKNOWN);
            if (isHiddenName(names.last()))
                return;
            // Links, and entries whose type the file system does not tell, need a stat that
            // follows them. It goes through fd, so it looks in the folder being read even if the
            // path now leads elsewhere. A link to nothing stays unknown.
            if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat target;
                if (::fstatat(fd, raw, &target, 0) != 0)
                    type = DT_UNKNOWN;
                else
                    type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            kinds.back() = type;
            holdsFolders = holdsFolders || type == DT_DIR;
        });
    }
    // The stamp comes after the names: a change made meanwhile leaves times no older than the
    // clock read before the read, which the caching layer never takes for settled.
    facts->stamped = stamp == Stamp::Always || holdsFolders;
    if (facts->stamped) {
        struct stat folderStat;
        // Asked of the open descriptor, so the stamp is that of the folder whose names were read.
        if (::fstat(fd, &folderStat) != 0) {
            *error = errno;
            ::close(fd);
            return {};
        }
        facts->stamp = stampOf(folderStat);
        // Major number 0 marks file systems with no block device of their own, such as tmpfs or
        // network shares; the kernel hands out their numbers at mount time, so they can differ at
        // the next mount.
        facts->stableDevice = major(folderStat.st_dev) != 0;
        listing->key = facts->stamp.key;
        listing->modified = facts->stamp.modified;
        listing->statusChanged = facts->stamp.statusChanged;
    }
    ::close(fd);
    // One sort puts all three lists in order.
    const auto folders = std::count(kinds.cbegin(), kinds.cend(), DT_DIR);
    const auto files = std::count(kinds.cbegin(), kinds.cend(), DT_REG);
    listing->names.reserve(names.size());
    listing->folders.reserve(folders);
    listing->files.reserve(files);
    for (const qsizetype i : sortedOrder(names)) {
        if (kinds[size_t(i)] == DT_DIR)
            listing->folders.append(names.at(i));
        else if (kinds[size_t(i)] == DT_REG)
            listing->files.append(names.at(i));
        // Moved last, because the lines above still copy from the same name.
        listing->names.append(std::move(names[i]));
    }
    return listing;
}

int LinuxHost::stampFolder(const QString &hostPath, FolderStamp *stamp) const
{
    struct stat folder;
    if (statLongPath(encoded(hostPath).constData(), &folder) != 0)
        return errno;
    if (!S_ISDIR(folder.st_mode))
        return ENOTDIR;
    *stamp = stampOf(folder);
    return 0;
}

qint64 LinuxHost::fileSystemType(const QString &hostPath) const
{
    struct statfs fileSystem;
    // -1 stands for a file system that could not be asked.
    if (::statfs(encoded(hostPath).constData(), &fileSystem) != 0)
        return -1;
    return static_cast<qint64>(fileSystem.f_type);
}

qint64 LinuxHost::now() const
{
    // The real-time clock, since the result is to be compared with the times of files; a monotonic
    // clock has another starting point.
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

std::unique_ptr<FolderWatcher> LinuxHost::createWatcher()
{
    auto watcher = std::make_unique<InotifyWatcher>();
    // Fails, for example, when the user's limit of inotify instances is reached; callers must cope
    // with null.
    if (!watcher->isOpen())
        return nullptr;
    return watcher;
}

int LinuxHost::renameInFolder(const QString &hostFolder, const QString &oldName,
                              const QString &newName, const FileChoice &choice)
{
    // The leading colons pick the free function; without them the name would mean this method.
    return ::renameInFolder(*m_calls, encoded(hostFolder), encoded(oldName), encoded(newName), choice);
}

int LinuxHost::identify(const QString &hostFolder, const QString &name, FileChoice *choice) const
{
    return identifyInFolder(encoded(hostFolder), encoded(name), choice);
}

std::unique_ptr<QIODevice> LinuxHost::openFile(const QString &hostPath, int *error)
{
    *error = 0;
    const QByteArray path = encoded(hostPath);
    struct stat before;
    // Looked at before opening, because opening a device can itself have effects.
    if (statLongPath(path.constData(), &before) != 0) {
        *error = errno;
        return {};
    }
    if (S_ISDIR(before.st_mode)) {
        *error = EISDIR;
        return {};
    }
    if (!S_ISREG(before.st_mode)) {
        *error = HostError::NotAFile;
        return {};
    }
    // Not blocking, and checked again once open: a FIFO or device put in the file's place
    // after the look above would otherwise block the read, and the program with it.
    const int fd = openLongPath(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return {};
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        *error = HostError::NotAFile;
        ::close(fd);
        return {};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    // From a successful open on, the QFile owns the descriptor and closes it; after a failed one
    // it must be closed here.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = EIO;
        return {};
    }
    return file;
}
