#include "linuxhost.h"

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
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr int kCacheSize = 64;
constexpr int kUnusedWatchLimit = 1024;
constexpr size_t kListingBufferSize = 128 * 1024;
// Changes of the names a folder holds. Not IN_ATTRIB: reading a subfolder updates its access
// time, which the parent's watch would report, and a search reads every subfolder.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

QByteArray encoded(const QString &path) { return encodeHostName(path); }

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
    return decodeHostName(QByteArrayView(buffer, length));
}

// Where getdents64 puts the fields of an entry: the inode and offset numbers (8 bytes each),
// the entry's length (2 bytes), its type (1 byte) and its name, ended by a zero byte.
constexpr size_t kEntryLength = 16;
constexpr size_t kEntryType = 18;
constexpr size_t kEntryName = 19;

// How far in the past a folder's change times must lie for a change to be sure to move them:
// well beyond the tick of the kernel's coarse clock, which stamps them.
constexpr qint64 kSettled = 100'000'000; // ns

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

int resultOf(int returned) { return returned == 0 ? 0 : errno; }

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder and the name of a host path.
std::pair<QByteArray, QByteArray> splitHostPath(const QByteArray &path)
{
    const qsizetype cut = path.lastIndexOf('/');
    if (cut < 0)
        return {QByteArrayLiteral("."), path};
    return {cut == 0 ? QByteArrayLiteral("/") : path.left(cut), path.mid(cut + 1)};
}

} // namespace

std::unique_ptr<Host> Host::createNative() { return std::make_unique<LinuxHost>(); }

int RenameCalls::renameNoReplace(const char *from, const char *to)
{
    return resultOf(::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

int RenameCalls::link(const char *from, const char *to) { return resultOf(::link(from, to)); }

int RenameCalls::unlink(const char *path) { return resultOf(::unlink(path)); }

int RenameCalls::rename(const char *from, const char *to) { return resultOf(::rename(from, to)); }

LinuxHost::LinuxHost(QString prefix, std::unique_ptr<RenameCalls> calls)
    : m_calls(std::move(calls)), m_prefix(std::move(prefix)),
      m_notify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

LinuxHost::~LinuxHost()
{
    if (m_notify >= 0)
        ::close(m_notify);
}

QString LinuxHost::defaultPrefix()
{
    const QString fromEnvironment = qEnvironmentVariable("WINEPREFIX");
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
        if (root.isEmpty())
            root = entry;
        QString label = root == QLatin1String("/") ? root : root.section(QLatin1Char('/'), -1);
        drives.append({QChar::fromLatin1(static_cast<char>(letter - 'a' + 'A')), root, label});
    }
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
    if (statLongPath(encoded(hostPath).constData(), &st) != 0)
        return EntryKind::Missing;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    return EntryKind::Other;
}

QStringList LinuxHost::changedPaths(int notify) const
{
    QStringList paths;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(notify, buffer, sizeof buffer);
        if (length <= 0)
            return paths;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW)
                paths.append(m_cache.keys());
            else
                paths.append(m_pathsOfWatch.value(event->wd));
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
}

void LinuxHost::dropChanged()
{
    if (m_notify < 0 || m_cache.isEmpty())
        return;
    const QStringList paths = changedPaths(m_notify);
    for (const QString &path : paths)
        drop(path);
}

void LinuxHost::drop(const QString &path)
{
    // A copy: the caller may pass a key of the cache itself, which the erase below destroys.
    const QString hostPath = path;
    const auto found = m_cache.constFind(hostPath);
    if (found == m_cache.constEnd())
        return;
    const int watch = found->watch;
    m_cache.erase(found);
    if (watch < 0)
        return;
    QStringList &paths = m_pathsOfWatch[watch];
    paths.removeAll(hostPath);
    if (!paths.isEmpty())
        return;
    // Removing a watch makes the kernel wait for its readers, which costs more than reading
    // a small folder; a watch no listing needs is left in place and its reports ignored, and
    // once enough have gathered they all go at once with the inotify instance.
    m_pathsOfWatch.remove(watch);
    if (++m_unusedWatches >= kUnusedWatchLimit)
        restartNotify();
}

void LinuxHost::restartNotify()
{
    // The kept listings stay: a new instance watches their folders before the old one's last
    // reports are read and it goes, so no change between the two goes unreported.
    const int fresh = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QHash<QString, int> newWatches;
    QHash<int, QStringList> pathsOfWatch;
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it) {
        if (it->watch < 0)
            continue;
        const int watch = fresh < 0 ? -1 : watchLongPath(fresh, encoded(it.key()).constData(), kWatchMask);
        newWatches.insert(it.key(), watch);
        if (watch >= 0)
            pathsOfWatch[watch].append(it.key());
    }
    const QStringList changed = m_notify >= 0 ? changedPaths(m_notify) : QStringList();
    if (m_notify >= 0)
        ::close(m_notify);
    m_notify = fresh;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        it->watch = newWatches.value(it.key(), -1);
    m_pathsOfWatch = std::move(pathsOfWatch);
    m_unusedWatches = 0;
    for (const QString &path : changed)
        drop(path);
}

void LinuxHost::remember(const QString &hostPath, const FolderKey &key, int watch,
                         const ReadFacts &facts, std::shared_ptr<const FolderListing> listing)
{
    // Only a listing read without a watch can make the cache grow: one read with a watch
    // replaces its own entry. So no bulk clearing of watches can fall between taking a watch
    // and remembering it here.
    if (m_cache.size() >= kCacheSize) {
        // The least recently used half makes way, all at once.
        std::vector<std::pair<quint64, QString>> byUse;
        byUse.reserve(m_cache.size());
        for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it)
            byUse.emplace_back(it->lastUse, it.key());
        std::sort(byUse.begin(), byUse.end());
        for (size_t i = 0; i < byUse.size() / 2; ++i)
            drop(byUse[i].second);
    }
    m_cache.insert(hostPath, {key, watch, facts, ++m_useCount, m_turn, std::move(listing)});
    if (watch >= 0)
        m_pathsOfWatch[watch].append(hostPath);
}

std::shared_ptr<const FolderListing> LinuxHost::listFolder(const QString &hostPath, int *error)
{
    *error = 0;
    if (!m_checkedThisTurn) {
        dropChanged();
        m_checkedThisTurn = true;
    }
    const auto known = m_cache.find(hostPath);
    if (known != m_cache.end() && known->checkedTurn == m_turn) {
        known->lastUse = ++m_useCount;
        return known->listing;
    }
    const QByteArray path = encoded(hostPath);

    // A folder gets a watch only when it is looked at again in a later turn. Most folders, the
    // leaves of a search above all, are read in one turn and never again, and for them a watch
    // costs more than the read. Only a folder on a local file system, whose every change the
    // kernel reports, is watched.
    //
    // The watch goes on before the folder is read, so a change made while it is read is
    // reported and drops the listing at the next look. A listing read without one is still
    // current when, with the watch on, the folder's change times are those it had before the
    // read: had anything changed since, they would have moved, as long as they lay far enough
    // in the past for the clock to have ticked on. Then the folder need not be read again.
    int watch = -1;
    bool lookedAtBefore = false;
    if (known != m_cache.end()) {
        const bool confirmable = known->watch < 0 && known->facts.local && known->facts.settled;
        if (confirmable && m_notify >= 0)
            watch = watchLongPath(m_notify, path.constData(), kWatchMask);
        struct stat folderStat;
        const int failure = statLongPath(path.constData(), &folderStat) != 0 ? errno
            : S_ISDIR(folderStat.st_mode)                             ? 0
                                                                      : ENOTDIR;
        const FolderKey key = failure != 0 ? FolderKey{}
                                           : FolderKey{static_cast<quint64>(folderStat.st_dev),
                                                       static_cast<quint64>(folderStat.st_ino)};
        const bool sameFolder = failure == 0 && known->key == key;
        const bool unchanged = sameFolder && watch >= 0
            && known->facts.modified == nanoseconds(folderStat.st_mtim)
            && known->facts.statusChanged == nanoseconds(folderStat.st_ctim);
        if (sameFolder && (known->watch >= 0 || unchanged)) {
            if (known->watch < 0) {
                known->watch = watch;
                m_pathsOfWatch[watch].append(hostPath);
            }
            known->lastUse = ++m_useCount;
            known->checkedTurn = m_turn;
            return known->listing;
        }
        lookedAtBefore = sameFolder && known->facts.local;
        drop(hostPath);
        if (failure != 0) {
            forgetWatch(watch);
            *error = failure;
            return {};
        }
    }
    if (lookedAtBefore && watch < 0 && m_notify >= 0)
        watch = watchLongPath(m_notify, path.constData(), kWatchMask);
    else if (!lookedAtBefore)
        watch = forgetWatch(watch);
    ReadFacts facts;
    auto listing = readListing(path, &facts, error);
    if (!listing) {
        forgetWatch(watch);
        return {};
    }
    remember(hostPath, listing->key, watch, facts, listing);
    return listing;
}

int LinuxHost::forgetWatch(int watch)
{
    if (watch >= 0 && !m_pathsOfWatch.contains(watch))
        ::inotify_rm_watch(m_notify, watch);
    return -1;
}

std::shared_ptr<FolderListing> LinuxHost::readListing(const QByteArray &path, ReadFacts *facts, int *error)
{
    const int fd = openLongPath(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return {};
    }
    struct stat folderStat;
    if (::fstat(fd, &folderStat) != 0) {
        *error = errno;
        ::close(fd);
        return {};
    }
    auto listing = std::make_shared<FolderListing>();
    listing->key = {static_cast<quint64>(folderStat.st_dev), static_cast<quint64>(folderStat.st_ino)};
    facts->local = isLocal(fd, folderStat.st_dev);
    facts->modified = nanoseconds(folderStat.st_mtim);
    facts->statusChanged = nanoseconds(folderStat.st_ctim);
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    facts->settled = std::max(facts->modified, facts->statusChanged) < nanoseconds(now) - kSettled;

    if (m_buffer.empty())
        m_buffer.resize(kListingBufferSize);
    QStringList names;
    std::vector<unsigned char> kinds; // the type of each name, DT_UNKNOWN for hidden ones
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
        for (long at = 0; at < length;) {
            const char *entry = m_buffer.data() + at;
            unsigned short entryLength;
            std::memcpy(&entryLength, entry + kEntryLength, sizeof entryLength);
            at += entryLength;
            const char *raw = entry + kEntryName;
            if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
                continue;
            names.append(decodeHostName(raw));
            kinds.push_back(DT_UNKNOWN);
            if (raw[0] == '.')
                continue; // hidden
            auto type = static_cast<unsigned char>(entry[kEntryType]);
            if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat target;
                if (::fstatat(fd, raw, &target, 0) != 0)
                    type = DT_UNKNOWN;
                else
                    type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            kinds.back() = type;
        }
    }
    ::close(fd);
    // One sort puts all three lists in order.
    for (const qsizetype i : sortedOrder(names)) {
        listing->names.append(names.at(i));
        if (kinds[size_t(i)] == DT_DIR)
            listing->folders.append(names.at(i));
        else if (kinds[size_t(i)] == DT_REG)
            listing->files.append(names.at(i));
    }
    return listing;
}

bool LinuxHost::isLocal(int fd, dev_t device)
{
    // A block device keeps its file system while it is mounted; the numbers of other file
    // systems (tmpfs, btrfs, FUSE, network shares) are reused by the next mount, so those are
    // asked every time.
    const bool stable = major(device) != 0;
    if (stable) {
        const auto known = m_localDevices.constFind(device);
        if (known != m_localDevices.constEnd())
            return *known;
    }
    struct statfs fileSystem;
    const bool local = ::fstatfs(fd, &fileSystem) == 0
        && reportsEveryChange(static_cast<qint64>(fileSystem.f_type));
    if (stable)
        m_localDevices.insert(device, local);
    return local;
}

void LinuxHost::beginTurn()
{
    ++m_turn;
    m_checkedThisTurn = false;
}

bool LinuxHost::reportsEveryChange(qint64 fileSystemType)
{
    switch (fileSystemType) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false; // FUSE, NFS, SMB, 9p, overlay and anything unknown
    }
}

bool LinuxHost::holdsNameLike(const QByteArray &folder, const QString &name, const QByteArray &except)
{
    DIR *entries = ::opendir(folder.constData());
    if (!entries)
        return false;
    bool found = false;
    while (const struct dirent *entry = ::readdir(entries)) {
        if (entry->d_name != except
            && decodeHostName(entry->d_name).compare(name, Qt::CaseInsensitive) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(entries);
    return found;
}

int LinuxHost::renameNoReplace(const QString &fromPath, const QString &toPath)
{
    // A folder past the longest path the kernel takes is reached through its descriptor.
    const ShortPath shortFrom(encoded(fromPath).constData());
    const ShortPath shortTo(encoded(toPath).constData());
    const QByteArray from(shortFrom.c_str());
    const QByteArray to(shortTo.c_str());
    int error = m_calls->renameNoReplace(from.constData(), to.constData());
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;

    // The file system cannot rename without replacing. A hard link under the new name fails
    // when the name is taken, and only then is the old name removed.
    struct stat source;
    if (::lstat(from.constData(), &source) != 0)
        return errno;
    // Whatever keeps the old name from going would keep the new link too, and two names would
    // stay: no link is made unless the old name may go. What remains is a race: another
    // program that changes the folder's permissions or flags, or the file's owner, between
    // this check and the unlinks below.
    error = m_calls->removable(from.constData());
    if (error != 0)
        return error;
    error = m_calls->link(from.constData(), to.constData());
    if (error == 0) {
        error = m_calls->unlink(from.constData());
        if (error != 0) {
            // Two names must never stay. The new one goes again, but only while it is still
            // the file just linked: another program may have put its own file there since.
            struct stat linked;
            if (::lstat(to.constData(), &linked) == 0 && sameFile(linked, source))
                m_calls->unlink(to.constData());
        }
        return error;
    }
    if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS)
        return error;

    // Nor can it make hard links (FAT, exFAT and NTFS through FUSE, many network shares): a
    // plain rename, once the new name is seen to be absent in every letter case. Another
    // program that creates the name between that look and the rename would lose its file;
    // that window is the one `mv -n` accepts on such file systems, and the only one left.
    const auto [folder, oldName] = splitHostPath(from);
    if (holdsNameLike(folder, decodeHostName(splitHostPath(to).second), oldName))
        return EEXIST;
    return m_calls->rename(from.constData(), to.constData());
}

std::unique_ptr<QIODevice> LinuxHost::openFile(const QString &hostPath, int *error)
{
    *error = 0;
    const QByteArray path = encoded(hostPath);
    struct stat before;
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
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = EIO;
        return {};
    }
    return file;
}
