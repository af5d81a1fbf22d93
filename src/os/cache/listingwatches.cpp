// The listing cache's watches: the kernel's change reports for kept listings and the folders
// above them, read once a turn, and the watcher renewed when unused watches pile up.

#include "listingcache.h"

#include "nativepath.h"

#include <QCoreApplication>

namespace {

constexpr qsizetype kAncestorLimit = 4096;

} // namespace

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

bool ListingCache::watchAncestors(const QString &hostPath)
{
    // The folders not yet watched, from the nearest up to one that is, whose own folders
    // above are then watched too; they are watched from the top down, so that every folder in
    // m_ancestors has all of its own watched whatever fails.
    QStringList missing;
    for (QString above = parentHostFolder(hostPath); !above.isEmpty() && !m_ancestors.contains(above);
         above = parentHostFolder(above))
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
