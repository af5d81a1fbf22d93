// The listing cache's listings and turns; the walk's view (walkview.cpp), the disks' rules
// (diskrules.cpp) and the watches (listingwatches.cpp) are its other parts.

#include "listingcache.h"

#include "nativepath.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kCacheSize = 64;
constexpr int kUnusedWatchLimit = 1024;

} // namespace

ListingCache::ListingCache(Host &host) : ListingCache(std::shared_ptr<Host>(std::shared_ptr<Host>(), &host)) {}

ListingCache::ListingCache(std::shared_ptr<Host> host)
    : m_owner(std::move(host)), m_host(*m_owner), m_watcher(m_host.createWatcher())
{
    listenToWatcher();
}

ListingCache::~ListingCache() = default;

void ListingCache::beginTurn(TurnStart start)
{
    ++m_turn;
    m_checkedThisTurn = start == TurnStart::AfterEvents && m_notifier && !m_reportsWaiting;
    m_turnAfterEvents = start == TurnStart::AfterEvents;
}

void ListingCache::rememberSpelling(const QString &given, const Spellings::Spelling &spelling)
{
    const QString folder = parentHostFolder(spelling.host);
    // A spelling of a folder lies in a listing that holds folders: one of the walk's view that
    // holds none has none to drop when it goes.
    const ReadAhead::Read *const viewed = this->viewed(folder);
    if (m_cache.contains(folder) || (viewed && viewed->listing && !viewed->listing->folders.isEmpty()))
        m_spellings.remember(given, spelling);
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
    auto known = m_cache.find(hostPath);
    if (known == m_cache.end() && !lookedAtBefore)
        known = takeEarlyRead(hostPath);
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

QHash<QString, ListingCache::Cached>::iterator ListingCache::takeEarlyRead(const QString &hostPath)
{
    KeptListing early;
    if (!m_host.takeEarlyRead(hostPath, &early) || !early.facts.stamped)
        return m_cache.end();
    remember(hostPath, -1, early.facts, early.readAt, std::move(early.listing));
    const auto known = m_cache.find(hostPath);
    // Read before this turn began: it stands only as confirm() finds it, as a listing kept
    // from an earlier turn.
    known->checkedTurn = m_turn - 1;
    return known;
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

void ListingCache::forget(const QString &hostPath)
{
    m_unstamped.remove(hostPath);
    drop(hostPath);
}

void ListingCache::drop(const QString &path)
{
    // A copy: the caller may pass a key of the cache itself, which the erase below destroys.
    const QString hostPath = path;
    m_spellings.dropBelow(hostPath);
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
