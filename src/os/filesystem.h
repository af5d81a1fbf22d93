#pragma once

// The top of src/os: the file system of Windows paths over a host (filesystem, pathlookup), the
// drives, the item reader, the program's errors and numbers, and the choice of the native host.
// It may use every room below it (cache/, threads/, host/, rename/, paths/).

#include "drives.h"
#include "filepattern.h"
#include "host.h"
#include "listingcache.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <utility>

// The file system as a Windows program sees it: drives with letters, paths such as
// "C:\FS98\AIRCRAFT", names that match whatever their letter case, hidden entries left out.
// Every path taken and given is such a Windows path; the host only ever sees its own paths.
// Failures raise AppError with a text that names the Windows path.
class FileSystem
{
public:
    explicit FileSystem(std::unique_ptr<Host> host);

    // The drives and the program's current folder on them, as Drives gives them.
    const QList<DriveRoot> &drives() const { return m_drives.list(); }
    QString driveText(QChar letter) const { return m_drives.driveText(letter); }
    QChar driveOf(const QString &text) const { return m_drives.driveOf(text); }
    QChar currentDrive() const { return m_drives.currentDrive(); }
    QString currentFolder(QChar drive) const { return m_drives.currentFolder(drive); }
    QString windowsPath(const QString &hostPath) const { return m_drives.windowsPath(hostPath); }
    // The program's current folder.
    QString programFolder() const { return currentFolder(currentDrive()); }

    // Components of a path are found ignoring letter case, the exact spelling first.
    // A folder read: its path as stored, e.g. "c:\fs98" gives "C:\FS98", and what it holds.
    // Raises 76 for a missing folder, 71 for a drive that is not ready, 70 for a folder that
    // cannot be read.
    struct Folder
    {
        QString path;
        std::shared_ptr<const FolderListing> listing;
        // The host path it was read from.
        QString host;
    };
    Folder readFolder(const QString &folder);
    // A subfolder of a folder read in this turn, by its name in that folder's listing: as
    // readFolder(path\name), without looking up the spelling, which that listing gives.
    Folder readSubfolder(const Folder &parent, const QString &name);

    // Raises 71 when the disk that holds a folder no longer answers: the folder, read afresh,
    // fails with a read error or one that says the disk has gone. A folder that refuses
    // access, or has gone itself, leaves the disk answering.
    void checkDisk(const QString &folder);

    // Whether a folder's key, on the disk it was read from, names that folder whichever path
    // leads to it and no other (DiskRule::keysIdentify).
    bool keysIdentifyFolders(const Folder &folder);

    // Directory search of one path: the stored name of the first ordinary, visible file that
    // matches the path's last component ignoring letter case, or empty. Wildcards are not
    // special.
    QString findFile(const QString &path);

    // The host path to open for a file path; a missing file keeps the name as given, so that
    // opening it reports the file as missing.
    QString hostFile(const QString &path);

    // Opens an ordinary file for reading. Raises 53 when it is missing, 70 when access is
    // refused, 75 for a folder, a FIFO or a device.
    std::unique_ptr<QIODevice> openFile(const QString &path);

    // The identity of a file as it stands now, for a rename later; where the disk cannot tell
    // files apart by identity, what the file holds (read to its end on a disk thread); unknown
    // where the file is missing or cannot be read.
    FileChoice chooseFile(const QString &folder, const QString &name);

    // Renames a file within a folder: the old name is found whatever its letter case and the
    // new one is stored as given. Never replaces: a new name already present in any letter
    // case is error 58 and no file changes. With a known choice, only the folder and file
    // chosen are renamed: another folder at the path is error 76, another file error 53; with a
    // choice known by content, a file that holds anything else is error 53, before the rename
    // or, when the file renamed turns out not to be the one chosen, after it.
    void rename(const QString &folder, const QString &oldName, const QString &newName,
                const FileChoice &choice = {});

    // A walk of the folders below a folder: they are read ahead of it, on disk threads, until
    // endWalk (ListingCache::beginWalk).
    void beginWalk(const QString &folder);
    void endWalk();
    // Whether a folder of the walk can be read now without waiting on its disk; when not, it
    // is read next and DiskThreads::wake called once it has been.
    bool readsWithoutWaiting(const QString &folder);
    // The same for a subfolder of a folder read in this turn (readSubfolder).
    bool subfolderReadsWithoutWaiting(const Folder &parent, const QString &name);

    // Starts a new turn: what is read from here on is as the disk is now. Called before each
    // handler and, with AfterEvents, right after each round of event processing.
    void beginTurn(ListingCache::TurnStart start = ListingCache::TurnStart::AnyTime);

private:
    struct Resolved
    {
        QString host;
        QString windows;
    };
    Resolved resolveFolder(const QString &folder);
    // The host path of a folder path: remembered, taken letter for letter, or resolved.
    QString hostFolder(const QString &folder);
    // A folder path taken letter for letter, on the host and as stored; empty when it needs
    // resolving ("." or "..", empty components).
    Resolved exactFolder(const QString &folder) const;
    // The host path of a subfolder by its stored name; empty when the name needs the long way.
    static QString subfolderHost(const Folder &parent, const QString &name);
    // Whether each component of such a path is stored in that spelling.
    bool spelledAsStored(const Resolved &exact);
    // The folder and the name of a file's path; raises 76 for a malformed path.
    std::pair<QString, QString> splitFile(const QString &path) const;

    // Shared with the walk's readers, which may still be reading when a walk ends.
    std::shared_ptr<Host> m_host;
    // Every listing comes through here, which decides when one is still current.
    ListingCache m_listings;
    Drives m_drives;
};
