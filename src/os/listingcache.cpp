#include "listingcache.h"

#include "nativepath.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace {

constexpr int kCacheSize = 64;
constexpr int kUnusedWatchLimit = 1024;
constexpr qsizetype kAncestorLimit = 4096;

// Settle margins: well beyond the tick of the kernel's coarse clock (a few ms) where a disk
// keeps its times to the nanosecond or the 100 ns of NTFS; beyond FAT's 2-second steps, and
// the whole seconds of SFTP, everywhere else.
constexpr qint64 kFineMargin = 100'000'000; // ns
constexpr qint64 kCoarseMargin = 2'500'000'000;

// statfs's f_type of the file systems named below (linux/magic.h and the drivers).
constexpr qint64 kExt = 0xEF53; // ext2, ext3 and ext4 alike
constexpr qint64 kXfs = 0x58465342;
constexpr qint64 kBtrfs = 0x9123683E;
constexpr qint64 kF2fs = 0xF2F52010;
constexpr qint64 kTmpfs = 0x01021994;
constexpr qint64 kFat = 0x4D44; // vfat and msdos
constexpr qint64 kExfat = 0x2011BAB0;
constexpr qint64 kNtfs3 = 0x7366746E;
constexpr qint64 kFuse = 0x65735546;

// The folder a host path lies in; empty for a path right below the root, whose move no watch
// could report.
QString parentPath(const QString &hostPath)
{
    const qsizetype cut = std::max(hostPath.lastIndexOf(QLatin1Char('/')), hostPath.lastIndexOf(QLatin1Char('\\')));
    return cut > 0 ? hostPath.left(cut) : QString();
}

} // namespace

ListingCache::ListingCache(Host &host) : ListingCache(std::shared_ptr<Host>(std::shared_ptr<Host>(), &host)) {}

ListingCache::ListingCache(std::shared_ptr<Host> host)
    : m_owner(std::move(host)), m_host(*m_owner), m_watcher(m_host.createWatcher())
{
    listenToWatcher();
}

ListingCache::~ListingCache() = default;

ListingCache::DiskRule ListingCache::diskRule(qint64 fileSystemType, bool blockDevice)
{
    switch (fileSystemType) {
    // Disks whose only writer is this machine's kernel: every change passes through it and is
    // reported to the watches of the folder it changes. Local block devices and memory:
    case kExt:
    case kXfs:
    case kBtrfs:
    case kF2fs:
    case kTmpfs:
    case kNtfs3:
        return {true, kFineMargin, true, true};
    // FAT and exFAT drives mounted by the kernel; FAT keeps its times in 2-second steps.
    case kFat:
    case kExfat:
        return {true, kCoarseMargin, true, false};
    case kFuse:
        // FUSE on a block device (fuseblk: exfat-fuse, ntfs-3g): the daemon holds the device
        // and changes it only for requests that come through this machine's kernel; its disks
        // hold no folder links, so each folder has one path and one key. Other FUSE mounts
        // (sshfs, bindfs and the like) show a far side that changes unreported, and may number
        // its folders by path.
        return {blockDevice, kCoarseMargin, blockDevice, false};
    default:
        // NFS, SMB, 9p, overlay and anything unknown: a far side, or layers below, that change
        // unreported; their change times tell. Their keys are taken as the far side gives
        // them, which may follow the path.
        return {false, kCoarseMargin, false, false};
    }
}

void ListingCache::beginTurn(TurnStart start)
{
    ++m_turn;
    m_checkedThisTurn = start == TurnStart::AfterEvents && m_notifier && !m_reportsWaiting;
}

void ListingCache::listenToWatcher()
{
    // The event loop watches the descriptor, so that a turn with no reports waiting costs no
    // read. The notifier is off from its first signal until the reports are read, or it would
    // signal at every round of the loop.
    m_notifier.reset();
    m_reportsWaiting = true;
    if (!m_watcher || m_watcher->descriptor() < 0 || !QCoreApplication::instance())
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_watcher->descriptor(), QSocketNotifier::Read);
    m_notifier->setEnabled(false);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        m_reportsWaiting = true;
        m_notifier->setEnabled(false);
    });
}

void ListingCache::beginWalk(const QString &hostStart)
{
    m_walkView.clear();
    m_readAhead = std::make_unique<ReadAhead>(m_owner, hostStart);
}

void ListingCache::endWalk()
{
    m_readAhead.reset();
    m_walkView.clear();
}

bool ListingCache::walkHas(const QString &hostPath)
{
    return !m_readAhead || m_walkView.contains(hostPath) || m_readAhead->want(hostPath);
}

std::shared_ptr<const FolderListing> ListingCache::fromWalk(const QString &hostPath, int *error)
{
    if (m_walkCheckedTurn != m_turn) {
        m_walkCheckedTurn = m_turn;
        bool everything = false;
        const QStringList changed = m_readAhead->dropChanged(&everything);
        if (everything)
            m_walkView.clear();
        for (const QString &path : changed)
            m_walkView.remove(path);
    }
    const auto viewed = m_walkView.constFind(hostPath);
    if (viewed != m_walkView.constEnd()) {
        *error = viewed->error;
        return viewed->listing;
    }
    ReadAhead::Read read;
    if (!m_readAhead->take(hostPath, &read))
        return {};
    // A folder that could not be read stays so for the walk: asked again, as the lookup of
    // its spelling does, it gives the same error without a second wait on its disk.
    *error = read.error;
    // The walk goes on below this folder, or back to one above it: what lies elsewhere it has
    // done with.
    for (auto it = m_walkView.begin(); it != m_walkView.end();) {
        if (isInHostFolder(it.key(), hostPath)) {
            ++it;
        } else {
            m_readAhead->release(it->watch);
            it = m_walkView.erase(it);
        }
    }
    auto listing = read.listing;
    m_walkView.insert(hostPath, std::move(read));
    return listing;
}

std::shared_ptr<const FolderListing> ListingCache::listFolder(const QString &hostPath, int *error)
{
    *error = 0;
    if (m_readAhead) {
        if (auto listing = fromWalk(hostPath, error))
            return listing;
        if (*error != 0)
            return {};
    }
    if (!m_checkedThisTurn) {
        dropChanged();
        m_checkedThisTurn = true;
    }
    int watch = -1;
    bool lookedAtBefore = false;
    const auto unstamped = m_unstamped.find(hostPath);
    if (unstamped != m_unstamped.end()) {
        if (unstamped->turn == m_turn)
            return unstamped->listing;
        lookedAtBefore = true;
        m_unstamped.erase(unstamped);
    }
    const auto known = m_cache.find(hostPath);
    if (known != m_cache.end()) {
        if (known->checkedTurn == m_turn) {
            known->lastUse = ++m_useCount;
            return known->listing;
        }
        if (known->watch >= 0 && known->knowsRule && known->rule.reported
            && known->pathCheckedAt == m_moves) {
            known->lastUse = ++m_useCount;
            known->checkedTurn = m_turn;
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
    const qint64 readAt = m_host.now();
    FolderFacts facts;
    // A folder looked at again is stamped, so that its listing can be kept.
    const auto stamp = lookedAtBefore ? Host::Stamp::Always : Host::Stamp::IfItHoldsFolders;
    auto listing = m_host.readFolder(hostPath, stamp, &facts, error);
    if (!listing) {
        forgetWatch(watch);
        return {};
    }
    if (!facts.stamped) {
        // Only a second look makes use of these, so when they fill up they all go at once.
        if (m_unstamped.size() >= kCacheSize)
            m_unstamped.clear();
        m_unstamped.insert(hostPath, {m_turn, listing});
        return listing;
    }
    remember(hostPath, watch, facts, readAt, listing);
    return listing;
}

std::shared_ptr<const FolderListing> ListingCache::confirm(const QString &hostPath, Cached &known,
                                                          int *watch, bool *lookedAtBefore, int *error)
{
    // Change times confirm a listing when they are those the folder had before the read, and
    // lay far enough in the past then for the clock to have ticked on: had anything changed
    // since, they would have moved. On a disk that reports every change, the watch that goes
    // on here, before the look at the times, keeps the listing current from then on.
    const DiskRule rule = ruleOf(hostPath, known);
    const FolderStamp &stamp = known.facts.stamp;
    const bool settled = std::max(stamp.modified, stamp.statusChanged) < known.readAt - rule.settleMargin;
    if (known.watch < 0 && settled && m_watcher)
        *watch = m_watcher->watch(hostPath);
    FolderStamp now;
    const int failure = m_host.stampFolder(hostPath, &now);
    // The path may lead to another folder now, one moved into its place.
    const bool sameFolder = failure == 0 && stamp.key == now.key;
    const bool timesHeld = sameFolder && settled && stamp == now;
    if (sameFolder && ((rule.reported && known.watch >= 0) || timesHeld)) {
        if (known.watch < 0 && *watch >= 0) {
            known.watch = *watch;
            m_pathsOfWatch[*watch].append(hostPath);
        }
        if (rule.reported && known.watch >= 0)
            known.pathCheckedAt = watchAncestors(hostPath) ? m_moves : 0;
        known.lastUse = ++m_useCount;
        known.checkedTurn = m_turn;
        return known.listing;
    }
    *lookedAtBefore = sameFolder;
    drop(hostPath);
    if (failure != 0) {
        *watch = forgetWatch(*watch);
        *error = failure;
    }
    return {};
}

ListingCache::DiskRule ListingCache::diskRuleOf(const QString &hostPath)
{
    const auto viewed = m_walkView.constFind(hostPath);
    if (viewed != m_walkView.constEnd() && viewed->fileSystemType >= 0)
        return diskRule(viewed->fileSystemType, viewed->facts.stableDevice);
    const auto known = m_cache.find(hostPath);
    if (known != m_cache.end())
        return ruleOf(hostPath, *known);
    return diskRule(m_host.fileSystemType(hostPath), false);
}

ListingCache::DiskRule ListingCache::ruleOf(const QString &hostPath, Cached &known)
{
    if (known.knowsRule)
        return known.rule;
    // A block device keeps its file system while it is mounted; the numbers of other file
    // systems (tmpfs, btrfs, FUSE, network shares) are reused by the next mount, so those are
    // asked for each folder.
    const bool stable = known.facts.stableDevice;
    const quint64 device = known.facts.stamp.key.device;
    const auto found = stable ? m_deviceRules.constFind(device) : m_deviceRules.constEnd();
    if (found != m_deviceRules.constEnd()) {
        known.rule = *found;
    } else {
        known.rule = diskRule(m_host.fileSystemType(hostPath), stable);
        if (stable)
            m_deviceRules.insert(device, known.rule);
    }
    known.knowsRule = true;
    return known.rule;
}

bool ListingCache::watchAncestors(const QString &hostPath)
{
    // The folders not yet watched, from the nearest up to one that is, whose own folders
    // above are then watched too; they are watched from the top down, so that every folder in
    // m_ancestors has all of its own watched whatever fails.
    QStringList missing;
    for (QString above = parentPath(hostPath); !above.isEmpty() && !m_ancestors.contains(above);
         above = parentPath(above))
        missing.append(above);
    if (m_ancestors.size() + missing.size() > kAncestorLimit)
        return false;
    for (auto it = missing.crbegin(); it != missing.crend(); ++it) {
        const int watch = m_watcher->watchMoves(*it);
        if (watch < 0)
            return false;
        m_ancestors.insert(*it, watch);
        m_ancestorWatches.insert(watch);
    }
    return true;
}

void ListingCache::forgetAncestors()
{
    // Watches follow folders, not paths: after a move they no longer watch the folders above
    // a path. They are left in place, to go with the others at the next restart.
    m_unusedWatches += int(m_ancestorWatches.size());
    m_ancestors.clear();
    m_ancestorWatches.clear();
}

int ListingCache::forgetWatch(int watch)
{
    if (watch >= 0 && !m_pathsOfWatch.contains(watch) && !m_ancestorWatches.contains(watch))
        m_watcher->unwatch(watch);
    return -1;
}

QStringList ListingCache::changedPaths(const FolderWatcher::Reports &reports) const
{
    if (reports.overflow)
        return m_cache.keys();
    QStringList paths;
    for (const int watch : reports.watches)
        paths.append(m_pathsOfWatch.value(watch));
    return paths;
}

void ListingCache::forget(const QString &hostPath)
{
    m_unstamped.remove(hostPath);
    drop(hostPath);
}

void ListingCache::dropChanged()
{
    if (!m_watcher || m_cache.isEmpty())
        return;
    FolderWatcher::Reports reports;
    m_watcher->takeReports(&reports);
    m_reportsWaiting = false;
    if (m_notifier)
        m_notifier->setEnabled(true);
    if (reports.foldersMoved) {
        ++m_moves;
        forgetAncestors();
    }
    for (const QString &path : changedPaths(reports))
        drop(path);
}

void ListingCache::drop(const QString &path)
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

void ListingCache::restartWatcher()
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
    FolderWatcher::Reports reports;
    if (m_watcher)
        m_watcher->takeReports(&reports);
    const QStringList changed = changedPaths(reports);
    // The folders above kept listings are watched anew as each listing is next checked.
    m_ancestors.clear();
    m_ancestorWatches.clear();
    ++m_moves;
    m_watcher = std::move(fresh);
    listenToWatcher();
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        it->watch = newWatches.value(it.key(), -1);
    m_pathsOfWatch = std::move(pathsOfWatch);
    m_unusedWatches = 0;
    for (const QString &path : changed)
        drop(path);
}

void ListingCache::remember(const QString &hostPath, int watch, const FolderFacts &facts,
                           qint64 readAt, std::shared_ptr<const FolderListing> listing)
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
    Cached cached;
    cached.watch = watch;
    cached.facts = facts;
    cached.readAt = readAt;
    cached.lastUse = ++m_useCount;
    cached.checkedTurn = m_turn;
    cached.listing = std::move(listing);
    m_cache.insert(hostPath, std::move(cached));
    if (watch >= 0)
        m_pathsOfWatch[watch].append(hostPath);
}
