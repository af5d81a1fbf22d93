#include "inventorysearch.h"

#include "apperror.h"
#include "boolean.h"
#include "numbers.h"
#include "windowspath.h"

InventorySearch::InventorySearch(InventoryListing &listing, int &searchActive)
    : m_listing(listing), m_searchActive(searchActive)
{
}

int InventorySearch::SearchFolder(const QString &asFolder, const QString &asBackUp)
{
    m_searchActive = kTrue;
    m_listing.processEvents();
    if (m_searchActive == kFalse)
        return kTrue;

    m_onPath.append(m_listing.folderKey());
    try {
        const int abandon = visitFolders(asFolder);
        if (abandon == kFalse) {
            if (listFiles() == kTrue) {
                m_onPath.removeLast();
                return kTrue;
            }
            if (!asBackUp.isEmpty())
                m_listing.moveFolder(asBackUp);
        }
        m_onPath.removeLast();
        return abandon;
    } catch (...) {
        m_onPath.removeLast();
        throw;
    }
}

int InventorySearch::visitFolders(const QString &asFolder)
{
    for (int n = m_listing.folderCount(); n > 0 && m_searchActive == kTrue; --n) {
        const QString saved = m_listing.folderPath();
        m_listing.moveFolder(asFolder);
        // The listing is read afresh at every step; when the tree has lost folders since the
        // count was taken, entry n - 1 may be gone and the step visits nothing.
        if (n - 1 >= m_listing.folderCount())
            continue;
        try {
            m_listing.moveFolder(m_listing.folderEntry(n - 1));
        } catch (const AppError &error) {
            // Gone between that listing and the move: skipped like an entry that is missing.
            if (error.number() != ErrorNumber::PathNotFound)
                throw;
            continue;
        }
        if (m_onPath.contains(m_listing.folderKey())) {
            m_listing.moveFolder(saved);
            continue;
        }
        const QString child = m_listing.folderPath();
        if (SearchFolder(child, saved) == kTrue)
            return kTrue;
    }
    return kFalse;
}

int InventorySearch::listFiles()
{
    const int count = m_listing.fileCount();
    if (count == 0)
        return kFalse;
    const QString folder = m_listing.folderPath();
    try {
        for (int i = 0; i < count; ++i) {
            m_listing.addEntry(joinWindowsPath(folder, m_listing.fileEntry(i)));
            m_listing.setCountText(numberText(numberAtStart(m_listing.countText()) + 1));
        }
    } catch (const AppError &error) {
        if (error.number() != ErrorNumber::ListFull)
            throw;
        m_listing.showMessage(kListFullMessage);
        return kTrue;
    }
    return kFalse;
}
