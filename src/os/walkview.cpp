// The listing cache's view of the disk during a walk: the folders read ahead of the walk, and
// those on its way from the start down to where it stands.

#include "listingcache.h"

#include "nativepath.h"

void ListingCache::beginWalk(const QString &hostStart)
{
    clearWalkView();
    m_readAhead = std::make_unique<ReadAhead>(m_owner, hostStart);
}

void ListingCache::endWalk()
{
    m_readAhead.reset();
    clearWalkView();
}

void ListingCache::clearWalkView()
{
    // The spellings of folders in the view's listings go with them; those kept with the
    // cache's own listings are found again at once.
    if (!m_walkView.isEmpty())
        m_spellings.clear();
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
            clearWalkView();
        for (const QString &path : changed) {
            m_walkView.remove(path);
            m_spellings.dropBelow(path);
        }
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
            // Spellings lie only in the view's folders that hold folders (rememberSpelling).
            if (it->listing && !it->listing->folders.isEmpty() && !m_cache.contains(it.key()))
                m_spellings.dropBelow(it.key());
            it = m_walkView.erase(it);
        }
    }
    auto listing = read.listing;
    m_walkView.insert(hostPath, std::move(read));
    return listing;
}
