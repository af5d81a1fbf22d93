#include "inventorysearch.h"

#include "apperror.h"
#include "boolean.h"
#include "walkorder.h"
#include "windowspath.h"

#include <utility>

namespace {

// A folder the walk cannot read: access refused (lost+found at the root of a Linux disk), gone
// (moved away by another program, alone or with its parent), or out of the host's reach (a
// path too long, a read error). The walk passes it over and goes on; what it could read it
// still lists in full. A disk that has gone (71) is no such folder: passed over, its folders
// would leave a count that looks complete.
bool isUnreadableFolder(const AppError &error)
{
    return error.number() == ErrorNumber::PermissionDenied || error.number() == ErrorNumber::PathNotFound
        || error.number() == ErrorNumber::PathFileAccess;
}

// Whether two listings show the same folder contents: the same names and change times, on one
// device.
bool sameContents(const FolderListing &a, const FolderListing &b)
{
    return a.key.device == b.key.device && a.modified == b.modified && a.statusChanged == b.statusChanged
        && a.names == b.names;
}

} // namespace

InventorySearch::InventorySearch(SearchControls &controls, int &searchActive)
    : m_controls(controls), m_searchActive(searchActive)
{
}

int InventorySearch::SearchFolder(const QString &asFolder, const QString &asBackUp)
{
    const bool outermost = m_onPath.isEmpty();
    m_searchActive = kTrue;
    m_movedTo.clear();
    m_controls.processEvents();
    if (m_searchActive == kFalse)
        return kTrue;

    m_onPath.append({asFolder, m_controls.folderListing()});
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
    } catch (const Stopped &) {
        m_onPath.removeLast();
        if (!outermost)
            throw;
        return kTrue;
    } catch (...) {
        m_onPath.removeLast();
        throw;
    }
}

bool InventorySearch::moveTo(const QString &path)
{
    // Back in a folder from its subfolder, the step to the next subfolder moves there again:
    // within one round of events the folder reads as it did.
    if (path == m_movedTo)
        return true;
    m_movedTo.clear();
    if (!m_controls.awaitFolder(path))
        throw Stopped{};
    return moveTo(path, [&] { m_controls.moveFolder(path); });
}

bool InventorySearch::moveToEntry(int index)
{
    m_movedTo.clear();
    if (!m_controls.awaitEntry(index))
        throw Stopped{};
    return moveTo(QString(), [&] { m_controls.moveToEntry(index); });
}

bool InventorySearch::moveTo(const QString &path, const std::function<void()> &move)
{
    try {
        move();
        m_movedTo = path;
        return true;
    } catch (const AppError &error) {
        if (!isUnreadableFolder(error))
            throw;
        // An access error may be a read error, which is one bad folder only while the disk
        // still reads the start folder.
        if (error.number() == ErrorNumber::PathFileAccess && !m_onPath.isEmpty())
            m_controls.checkDisk(m_onPath.first().path);
        return false;
    }
}

// Keys tell a folder on the path where the disk gives each folder one key. Where it does not
// (sshfs -o follow_symlinks shows a folder link as a folder with a new key on each path), a
// folder that holds the same names with the same change times as one on the path may be that
// folder reached again, or a copy: an aircraft unpacked into its own folder holds the names of
// the folder above it, and a disk that keeps whole seconds may give both the same times. A
// folder reached again leads round the same way for ever, so the names that led from the folder
// on the path down to this one are followed once more from here; only when every folder on that
// second round matches the one it stands for is the folder taken for a loop. A copy is then
// mistaken for one only where it repeats itself, names and times, twice over.
bool InventorySearch::leadsBack(const QString &child)
{
    const auto shown = m_controls.folderListing();
    for (const Step &step : std::as_const(m_onPath)) {
        if (step.listing->key == shown->key)
            return true;
    }
    if (keysIdentify(shown->key.device))
        return false;
    for (qsizetype at = 0; at < m_onPath.size(); ++at) {
        if (!sameContents(*m_onPath.at(at).listing, *shown))
            continue;
        // The round moved the lister away; a child gone meanwhile is passed over.
        if (goesRoundAgain(at, child, *shown) || !moveTo(child))
            return true;
    }
    return false;
}

bool InventorySearch::goesRoundAgain(qsizetype at, const QString &child, const FolderListing &shown)
{
    QString below = child;
    for (qsizetype i = at + 1; i <= m_onPath.size(); ++i) {
        const bool last = i == m_onPath.size();
        const QString &path = last ? child : m_onPath.at(i).path;
        below = joinWindowsPath(below, splitWindowsPath(path).second);
        if (!moveTo(below) || !sameContents(*m_controls.folderListing(), last ? shown : *m_onPath.at(i).listing))
            return false;
    }
    return true;
}

bool InventorySearch::keysIdentify(quint64 device)
{
    auto known = m_keysIdentify.constFind(device);
    if (known == m_keysIdentify.constEnd())
        known = m_keysIdentify.insert(device, m_controls.keysIdentifyFolders());
    return *known;
}

int InventorySearch::visitFolders(const QString &asFolder, bool *gone)
{
    const int count = m_controls.folderCount();
    for (int step = 0; step < count && m_searchActive == kTrue; ++step) {
        const int index = int(WalkOrder::subfolderAt(step, count));
        const QString saved = m_controls.folderPath();
        if (!moveTo(asFolder)) {
            *gone = true;
            return kFalse;
        }
        // The listing is read afresh at every step; when the tree has lost folders since the
        // count was taken, the entry may be gone and the step visits nothing.
        if (index >= m_controls.folderCount())
            continue;
        // A subfolder gone between that listing and the move, or one that cannot be read, is
        // skipped like an entry that is missing.
        if (!moveToEntry(index))
            continue;
        const QString child = m_controls.folderPath();
        // A folder that holds no folders cannot lead the walk round in a circle.
        if (m_controls.folderCount() > 0 && leadsBack(child)) {
            moveTo(saved);
            continue;
        }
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
    const int count = m_controls.fileCount();
    if (count == 0)
        return kFalse;
    const QString folder = m_controls.folderPath();
    try {
        for (int i = 0; i < count; ++i) {
            m_controls.addEntry(joinWindowsPath(folder, m_controls.fileEntry(i)));
            m_controls.setCount(m_controls.count() + 1);
        }
    } catch (const AppError &error) {
        if (error.number() != ErrorNumber::ListFull)
            throw;
        m_controls.showMessage(kListFullMessage);
        return kTrue;
    }
    return kFalse;
}
