// The listing cache's view of the disk during a walk: the folders read ahead of the walk, and
// those on its way from the start down to where it stands.

#include "listingcache.h"

#include "nativepath.h"

#include <QCoreApplication>

#include <algorithm>

void ListingCache::beginWalk(const QString &hostStart)
{
    clearWalkView();
    m_walkNotifier.reset();
    m_walkReportsWaiting = true;
    // The start folder is most often kept already, shown by the windows' lists.
    ReadAhead::Kept start;
    if (const auto kept = m_cache.constFind(hostStart); kept != m_cache.constEnd())
        start = {kept->listing, kept->facts, kept->readAt};
    m_readAhead = std::make_unique<ReadAhead>(m_owner, hostStart, std::move(start));
}

void ListingCache::endWalk()
{
    m_walkNotifier.reset();
    m_readAhead.reset();
    clearWalkView();
}

void ListingCache::listenToWalk()
{
    // Once the readers have set their watches up, the event loop watches for their reports,
    // so that a step with none waiting reads none.
    const int descriptor = m_readAhead->descriptor();
    if (descriptor < 0 || !QCoreApplication::instance())
        return;
    m_walkNotifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    m_walkNotifier->setEnabled(false);
    QObject::connect(m_walkNotifier.get(), &QSocketNotifier::activated, m_walkNotifier.get(), [this] {
        m_walkReportsWaiting = true;
        m_walkNotifier->setEnabled(false);
    });
}

void ListingCache::clearWalkView()
{
    // The spellings of folders in the view's listings go with them; those kept with the
    // cache's own listings are found again at once.
    if (!m_walkView.empty())
        m_spellings.clear();
    m_walkView.clear();
}

bool ListingCache::readsWithoutWaiting(const QString &hostPath)
{
    return !m_readAhead || viewed(hostPath) || m_readAhead->readsWithoutWaiting(hostPath);
}

const ReadAhead::Read *ListingCache::viewed(const QString &hostPath) const
{
    // The folder taken last is the one most asked for.
    for (auto it = m_walkView.crbegin(); it != m_walkView.crend(); ++it) {
        if (it->path == hostPath)
            return &it->read;
    }
    return nullptr;
}

std::shared_ptr<const FolderListing> ListingCache::fromWalk(const QString &hostPath, int *error)
{
    if (m_walkCheckedTurn != m_turn && !(m_turnAfterEvents && m_walkNotifier && !m_walkReportsWaiting)) {
        m_walkCheckedTurn = m_turn;
        if (!m_walkNotifier)
            listenToWalk();
        // Read from here on: a report that comes later turns the descriptor readable again.
        m_walkReportsWaiting = false;
        if (m_walkNotifier)
            m_walkNotifier->setEnabled(true);
        bool everything = false;
        const QStringList changed = m_readAhead->dropChanged(&everything);
        if (everything)
            clearWalkView();
        for (const QString &path : changed) {
            m_walkView.erase(std::remove_if(m_walkView.begin(), m_walkView.end(),
                                            [&](const Viewed &entry) { return entry.path == path; }),
                             m_walkView.end());
            m_spellings.dropBelow(path);
        }
    }
    if (const ReadAhead::Read *const known = viewed(hostPath)) {
        *error = known->error;
        return known->listing;
    }
    ReadAhead::Read read;
    if (!m_readAhead->take(hostPath, &read))
        return {};
    // A folder that could not be read stays so for the walk: asked again, as the lookup of
    // its spelling does, it gives the same error without a second wait on its disk.
    *error = read.error;
    // The walk goes on below this folder, or back to one above it: what lies elsewhere it has
    // done with.
    const auto done = std::remove_if(m_walkView.begin(), m_walkView.end(), [&](Viewed &entry) {
        if (isInHostFolder(entry.path, hostPath))
            return false;
        m_readAhead->release(entry.read.watch);
        // Spellings lie only in the view's folders that hold folders (rememberSpelling), and
        // are kept only of folders that hold folders (FileSystem::readSubfolder). The walk
        // comes back to no folder it has left: the folder's own spelling goes too, or the
        // start folder's listing, which the walk keeps, would keep one for every folder below.
        const auto &listing = entry.read.listing;
        if (listing && !listing->folders.isEmpty()) {
            if (m_cache.contains(entry.path))
                m_spellings.dropFolder(entry.path);
            else
                m_spellings.dropWithBelow(entry.path);
        }
        return true;
    });
    m_walkView.erase(done, m_walkView.end());
    auto listing = read.listing;
    m_walkView.push_back({hostPath, std::move(read)});
    return listing;
}
