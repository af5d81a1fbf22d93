#pragma once

#include "host.h"

#include <QHash>
#include <functional>
#include <QList>
#include <QString>
#include <memory>

// The window's controls as the inventory walk works them: a folder lister whose position it moves, a file lister
// that follows it, the result list, the count text, and the program's event processing.
class SearchControls
{
public:
    virtual ~SearchControls() = default;

    virtual QString folderPath() = 0;
    // Waits, processing events, until the folder can be read without the window waiting on
    // its disk; false when the search was stopped meanwhile.
    virtual bool awaitFolder(const QString &path)
    {
        Q_UNUSED(path);
        return true;
    }
    // Moves the folder lister, and with it the file lister, to a folder.
    virtual void moveFolder(const QString &path) = 0;
    // The same two for subfolder index of the folder shown, which was read in this round of
    // events: its spelling is the one that folder's listing gives.
    virtual bool awaitEntry(int index) { return awaitFolder(folderEntry(index)); }
    virtual void moveToEntry(int index) { moveFolder(folderEntry(index)); }
    virtual int folderCount() = 0;
    // Full path of subfolder i of the folder shown.
    virtual QString folderEntry(int index) = 0;
    // What the folder shown held when it was read: its key, its change times and every name.
    virtual std::shared_ptr<const FolderListing> folderListing() = 0;
    // Whether keys on the disk of the folder shown name one folder whichever path leads to it
    // (DiskRule::keysIdentify).
    virtual bool keysIdentifyFolders() = 0;
    // Raises 71 when the disk that holds a folder no longer answers (FileSystem::checkDisk).
    virtual void checkDisk(const QString &path) = 0;
    virtual int fileCount() = 0;
    virtual QString fileEntry(int index) = 0;

    // Appends to the result list; raises error 7 when it is full.
    virtual void addEntry(const QString &entry) = 0;
    // The count of entries found, which the window shows as its count text.
    virtual int count() = 0;
    virtual void setCount(int count) = 0;

    virtual void processEvents() = 0;
    virtual void showMessage(const QString &text) = 0;
};

// The inventory walk: visits every folder below a start folder, depth first and last
// subfolder first, and lists each folder's matching files after those of its subfolders. A
// folder it cannot read is passed over; a disk that has gone stops the walk with error 71.
class InventorySearch
{
public:
    InventorySearch(SearchControls &controls, int &searchActive);

    // Visits asFolder, which the folder lister shows, and moves the lister to asBackUp when
    // done (nowhere when it is empty). Returns True (-1) when the whole search is to stop.
    int SearchFolder(const QString &asFolder, const QString &asBackUp);

private:
    struct Step
    {
        QString path;
        std::shared_ptr<const FolderListing> listing;
    };

    // Sets gone when asFolder itself can no longer be read.
    int visitFolders(const QString &asFolder, bool *gone);
    // Moves the folder lister; false when the folder cannot be read (refused, gone, out of
    // reach), which the walk passes over. Raises 71 when the disk has gone.
    bool moveTo(const QString &path);
    // Moves the lister to subfolder index of the folder shown, as moveTo does.
    bool moveToEntry(int index);
    // The move of both, made by move once the folder is ready.
    bool moveTo(const QString &path, const std::function<void()> &move);
    // Whether the folder shown, reached as child, is one of the folders on the walk's path.
    // Leaves the lister on child, or says true when child can no longer be read.
    bool leadsBack(const QString &child);
    // Whether the names that led from m_onPath[at] down to child lead, followed once more
    // from child, to folders that hold the same as those they led to the first time.
    bool goesRoundAgain(qsizetype at, const QString &child, const FolderListing &shown);
    bool keysIdentify(quint64 device);
    int listFiles();
    // Thrown when the search is stopped while it waits for a folder: the whole search ends.
    struct Stopped
    {
    };

    SearchControls &m_controls;
    int &m_searchActive;
    // The folders on the way from the start folder down to the one being visited. A folder
    // link can lead back to one of them (Wine's drive link to "/" does); it is not entered
    // again, or the walk would go round until the path grew too long.
    QList<Step> m_onPath;
    // Per device, whether its keys identify folders: asked once a walk.
    QHash<quint64, bool> m_keysIdentify;
    // Set when a folder's walk could not move the lister back to its parent: the parent has
    // gone, and the folder shown is not it.
    bool m_backFailed = false;
    // The folder the lister was moved to last, while no round of events has run since: moved
    // there again, it would show the same listing.
    QString m_movedTo;
};

inline const QString kListFullMessage = QStringLiteral("You've filled the list box. Abandoning search...");
