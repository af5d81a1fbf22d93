#include "inventorysearch.h"

#include "apperror.h"
#include "boolean.h"
#include "numbers.h"
#include "windowspath.h"

#include <utility>

namespace {

// A folder the walk cannot read: access refused (lost+found at the root of a Linux disk), gone
// (moved away by another program, alone or with its parent), or out of the host's reach (a
// path too long, a read error). The walk passes it over and goes on; what it could read it
// still lists in full.
bool isUnreadableFolder(const AppError &error)
{
    return error.number() == ErrorNumber::PermissionDenied || error.number() == ErrorNumber::PathNotFound
        || error.number() == ErrorNumber::PathFileAccess;
}

} // namespace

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
        bool gone = false;
        const int abandon = visitFolders(asFolder, &gone);
        if (abandon == kFalse) {
            // A folder gone before its subfolders were all visited has no files left to list,
            // and the folder shown is another one.
            if (!gone && listFiles() == kTrue) {
                m_onPath.removeLast();
                return kTrue;
            }
            // The parent gone meanwhile: the folder shown stays this one, which the parent's
            // step learns from the flag.
            if (!asBackUp.isEmpty() && !moveTo(asBackUp))
                m_backFailed = true;
        }
        m_onPath.removeLast();
        return abandon;
    } catch (...) {
        m_onPath.removeLast();
        throw;
    }
}

bool InventorySearch::moveTo(const QString &path)
{
    try {
        m_listing.moveFolder(path);
        return true;
    } catch (const AppError &error) {
        if (!isUnreadableFolder(error))
            throw;
        return false;
    }
}

int InventorySearch::visitFolders(const QString &asFolder, bool *gone)
{
    for (int n = m_listing.folderCount(); n > 0 && m_searchActive == kTrue; --n) {
        const QString saved = m_listing.folderPath();
        if (!moveTo(asFolder)) {
            *gone = true;
            return kFalse;
        }
        // The listing is read afresh at every step; when the tree has lost folders since the
        // count was taken, entry n - 1 may be gone and the step visits nothing.
        if (n - 1 >= m_listing.folderCount())
            continue;
        // A subfolder gone between that listing and the move, or one that cannot be read, is
        // skipped like an entry that is missing.
        if (!moveTo(m_listing.folderEntry(n - 1)))
            continue;
        // A folder that holds no folders cannot lead the walk round in a circle.
        if (m_listing.folderCount() > 0 && m_onPath.contains(m_listing.folderKey())) {
            moveTo(saved);
            continue;
        }
        const QString child = m_listing.folderPath();
        if (SearchFolder(child, saved) == kTrue)
            return kTrue;
        if (std::exchange(m_backFailed, false)) {
            *gone = true;
            return kFalse;
        }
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
