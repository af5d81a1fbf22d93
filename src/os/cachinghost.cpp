#include "cachinghost.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kCacheSize = 64;
constexpr int kUnusedWatchLimit = 1024;

// How far in the past a folder's change times must lie for a change to be sure to move them:
// well beyond the tick of the kernel's coarse clock, which stamps them.
constexpr qint64 kSettled = 100'000'000; // ns

// statfs's f_type of the file systems that report every change of a folder's names to
// inotify (linux/magic.h).
constexpr qint64 kExt = 0xEF53; // ext2, ext3 and ext4 alike
constexpr qint64 kXfs = 0x58465342;
constexpr qint64 kBtrfs = 0x9123683E;
constexpr qint64 kF2fs = 0xF2F52010;
constexpr qint64 kTmpfs = 0x01021994;

} // namespace

CachingHost::CachingHost(Host &host) : m_host(host), m_watcher(host.createWatcher()) {}

CachingHost::~CachingHost() = default;

bool CachingHost::reportsEveryChange(qint64 fileSystemType)
{
    switch (fileSystemType) {
    case kExt:
    case kXfs:
    case kBtrfs:
    case kF2fs:
    case kTmpfs:
        return true;
    default:
        return false; // FUSE, NFS, SMB, 9p, overlay and anything unknown
    }
}

void CachingHost::beginTurn()
{
    ++m_turn;
    m_checkedThisTurn = false;
}

std::shared_ptr<const FolderListing> CachingHost::listFolder(const QString &hostPath, int *error)
{
    *error = 0;
    if (!m_checkedThisTurn) {
        dropChanged();
        m_checkedThisTurn = true;
    }
    int watch = -1;
    bool lookedAtBefore = false;
    const auto known = m_cache.find(hostPath);
    if (known != m_cache.end()) {
        if (known->checkedTurn == m_turn) {
            known->lastUse = ++m_useCount;
            return known->listing;
        }
        if (auto listing = confirm(hostPath, *known, &watch, &lookedAtBefore, error))
            return listing;
        if (*error != 0)
            return {};
    }

    // A folder gets a watch only when it is looked at again in a later turn. Most folders, the
    // leaves of a search above all, are read in one turn and never again, and for them a watch
    // costs more than the read. The watch goes on before the folder is read, so a change made
    // while it is read is reported and drops the listing at the next look.
    if (lookedAtBefore && watch < 0 && m_watcher)
        watch = m_watcher->watch(hostPath);
    else if (!lookedAtBefore)
        watch = forgetWatch(watch);
    // The clock is read before the folder: the settle margin counts from no later than the
    // stamp the read takes.
    const qint64 before = m_host.now();
    FolderFacts facts;
    auto listing = m_host.readFolder(hostPath, &facts, error);
    if (!listing) {
        forgetWatch(watch);
        return {};
    }
    ReadFacts read;
    read.local = isLocal(hostPath, facts);
    read.stamp = facts.stamp;
    read.settled = std::max(facts.stamp.modified, facts.stamp.statusChanged) < before - kSettled;
    remember(hostPath, watch, read, listing);
    return listing;
}

std::shared_ptr<const FolderListing> CachingHost::confirm(const QString &hostPath, Cached &known,
                                                          int *watch, bool *lookedAtBefore, int *error)
{
    // A listing kept without a watch is still current when, with a watch now on, the folder's
    // change times are those it had before the read: had anything changed since, they would
    // have moved, as long as they lay far enough in the past for the clock to have ticked on.
    // Then the folder need not be read again, and the watch keeps it current from here on.
    const bool confirmable = known.watch < 0 && known.facts.local && known.facts.settled;
    if (confirmable && m_watcher)
        *watch = m_watcher->watch(hostPath);
    FolderStamp now;
    const int failure = m_host.stampFolder(hostPath, &now);
    const bool sameFolder = failure == 0 && known.facts.stamp.key == now.key;
    const bool unchanged = sameFolder && *watch >= 0 && known.facts.stamp == now;
    if (sameFolder && (known.watch >= 0 || unchanged)) {
        if (known.watch < 0) {
            known.watch = *watch;
            m_pathsOfWatch[*watch].append(hostPath);
        }
        known.lastUse = ++m_useCount;
        known.checkedTurn = m_turn;
        return known.listing;
    }
    *lookedAtBefore = sameFolder && known.facts.local;
    drop(hostPath);
    if (failure != 0) {
        *watch = forgetWatch(*watch);
        *error = failure;
    }
    return {};
}

bool CachingHost::isLocal(const QString &hostPath, const FolderFacts &facts)
{
    // A block device keeps its file system while it is mounted; the numbers of other file
    // systems (tmpfs, btrfs, FUSE, network shares) are reused by the next mount, so those are
    // asked every time.
    const quint64 device = facts.stamp.key.device;
    if (facts.stableDevice) {
        const auto found = m_localDevices.constFind(device);
        if (found != m_localDevices.constEnd())
            return *found;
    }
    const bool local = reportsEveryChange(m_host.fileSystemType(hostPath));
    if (facts.stableDevice)
        m_localDevices.insert(device, local);
    return local;
}

int CachingHost::forgetWatch(int watch)
{
    if (watch >= 0 && !m_pathsOfWatch.contains(watch))
        m_watcher->unwatch(watch);
    return -1;
}

QStringList CachingHost::changedPaths(FolderWatcher &watcher) const
{
    std::vector<int> watches;
    bool overflow = false;
    watcher.takeReports(&watches, &overflow);
    if (overflow)
        return m_cache.keys();
    QStringList paths;
    for (const int watch : watches)
        paths.append(m_pathsOfWatch.value(watch));
    return paths;
}

void CachingHost::dropChanged()
{
    if (!m_watcher || m_cache.isEmpty())
        return;
    const QStringList paths = changedPaths(*m_watcher);
    for (const QString &path : paths)
        drop(path);
}

void CachingHost::drop(const QString &path)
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
    // once enough have gathered they all go at once with the watcher.
    m_pathsOfWatch.remove(watch);
    if (++m_unusedWatches >= kUnusedWatchLimit)
        restartWatcher();
}

void CachingHost::restartWatcher()
{
    // The kept listings stay: a new watcher watches their folders before the old one's last
    // reports are read and it goes, so no change between the two goes unreported.
    std::unique_ptr<FolderWatcher> fresh = m_host.createWatcher();
    QHash<QString, int> newWatches;
    QHash<int, QStringList> pathsOfWatch;
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it) {
        if (it->watch < 0)
            continue;
        const int watch = fresh ? fresh->watch(it.key()) : -1;
        newWatches.insert(it.key(), watch);
        if (watch >= 0)
            pathsOfWatch[watch].append(it.key());
    }
    const QStringList changed = m_watcher ? changedPaths(*m_watcher) : QStringList();
    m_watcher = std::move(fresh);
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        it->watch = newWatches.value(it.key(), -1);
    m_pathsOfWatch = std::move(pathsOfWatch);
    m_unusedWatches = 0;
    for (const QString &path : changed)
        drop(path);
}

void CachingHost::remember(const QString &hostPath, int watch, const ReadFacts &facts,
                           std::shared_ptr<const FolderListing> listing)
{
    // Only a listing read without a watch can make the cache grow: one read with a watch
    // replaces its own entry. So no restart of the watcher can fall between taking a watch
    // and remembering it here.
    if (m_cache.size() >= kCacheSize) {
        // The least recently used half makes way, all at once.
        std::vector<std::pair<quint64, QString>> byUse;
        byUse.reserve(size_t(m_cache.size()));
        for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it)
            byUse.emplace_back(it->lastUse, it.key());
        std::sort(byUse.begin(), byUse.end());
        for (size_t i = 0; i < byUse.size() / 2; ++i)
            drop(byUse[i].second);
    }
    m_cache.insert(hostPath, {watch, facts, ++m_useCount, m_turn, std::move(listing)});
    if (watch >= 0)
        m_pathsOfWatch[watch].append(hostPath);
}
