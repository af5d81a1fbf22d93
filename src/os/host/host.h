#pragma once

// host/: what a host offers the program (the Host interface below: drives, folder reads,
// stamps, watches, files, the rename), the types it speaks in, its own error codes, and the
// rules of each kind of disk (diskrule). It uses Qt Core only. The hosts themselves live beside
// it, one folder per system (host/linux, host/windows), and may use paths/ and rename/.

#include "filecontent.h"
#include "hosterror.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// A drive as the host offers it: its letter, the host folder that is its root, and a short
// label for the drive list.
struct DriveRoot
{
    QChar letter;
    QString hostRoot;
    QString label;
};

// Identity of a folder on the host, the same whichever path leads to it.
struct EntryKey
{
    quint64 device = 0;
    quint64 node = 0;
    bool operator==(const EntryKey &) const = default;
};

// What one folder holds, each list sorted by name ignoring letter case.
struct FolderListing
{
    EntryKey key; // {0, 0} when the read took no stamp (FolderFacts)
    // Its change times when it was read (FolderStamp), 0 with the key when they were not taken.
    qint64 modified = 0;
    qint64 statusChanged = 0;
    QStringList names;   // every entry, hidden ones too: for lookups by name
    QStringList folders; // entries that lead to folders, hidden ones left out
    QStringList files;   // ordinary files, hidden ones left out
};

enum class EntryKind { Missing, Folder, File, Other };

// Fills a listing with the names a folder read found, in the order given (positions in names),
// and with those of its folders and of its ordinary files apart (kinds: one for each name,
// Other for a hidden entry).
void fillListing(FolderListing *listing, QStringList names, const std::vector<qsizetype> &order,
                 const std::vector<EntryKind> &kinds);

// The folder and the file a user chose, as they were when the program showed them: the
// folder's and the file's identity (device and inode) and the file's name as stored. A rename
// with a known choice goes ahead only in that same folder, and only on that same file (which
// keeps its identity when renamed) or on a file saved in its place under the same name. Where
// the disk cannot tell files apart by identity, the identity is unknown (empty) and the choice
// holds what the file held instead: a rename then goes ahead only on a file that holds the same,
// and is reported done only once the file under the new name is seen to be that file.
struct FileChoice
{
    EntryKey folder;
    EntryKey file;
    QString name;
    FileContent content;
    bool isKnown() const { return file != EntryKey{}; }
    bool isKnownByContent() const { return !content.digest.isEmpty(); }
};

// Error codes a host reports besides the system's own (errno values, all positive).
// A folder's identity and change times (nanoseconds since the epoch) at one moment.
struct FolderStamp
{
    EntryKey key;
    qint64 modified = 0;
    qint64 statusChanged = 0;
    bool operator==(const FolderStamp &) const = default;
};

// What a read learnt of the folder besides its names: its stamp, taken with the names, and
// whether its device number names one file system for as long as it is mounted (a block
// device's does; the numbers of tmpfs, FUSE and network mounts are reused). A read that took
// no stamp leaves stamped false, the stamp, the device and the listing's key unknown.
struct FolderFacts
{
    FolderStamp stamp;
    bool stableDevice = false;
    bool stamped = true;
};

// A listing read earlier: the facts its read took, and the clock just before that read.
struct KeptListing
{
    std::shared_ptr<const FolderListing> listing;
    FolderFacts facts;
    qint64 readAt = 0;
};

// The kernel's reports of changes to the names that watched folders hold.
class FolderWatcher
{
public:
    struct Reports
    {
        // The watches that reported a change.
        std::vector<int> watches;
        // The kernel lost reports: any watched folder may have changed.
        bool overflow = false;
        // A watched folder, or a folder in one, was moved, deleted or unmounted: a path may
        // now lead to another folder, or to none.
        bool foldersMoved = false;
    };

    virtual ~FolderWatcher() = default;
    // A watch on the folder, or -1 when it cannot have one.
    virtual int watch(const QString &hostPath) = 0;
    // A watch that needs to report only the folder's own move or removal; it may be the
    // folder's full watch, if it has one.
    virtual int watchMoves(const QString &hostPath) { return watch(hostPath); }
    virtual void unwatch(int watch) = 0;
    // The reports since the last call.
    virtual void takeReports(Reports *reports) = 0;
    // A descriptor that turns readable while reports wait, for an event loop to watch; -1 when
    // there is none.
    virtual int descriptor() const { return -1; }
};

// Everything that differs between host systems: where the drives are, how a folder is read,
// and a rename that never replaces a file. Every call goes to the system: nothing is kept
// between calls (that is the caching layer's work). Errors come back as the system's error
// codes (errno values); the caller names them for the user.
class Host
{
public:
    virtual ~Host() = default;

    virtual QList<DriveRoot> driveRoots() const = 0;
    virtual QString currentFolder() const = 0;

    // When a read takes the folder's stamp: always, or only when the folder holds folders. A
    // folder without any is most often read once, by the walk, and never looked at again; its
    // stamp would cost a system call for nothing.
    enum class Stamp { Always, IfItHoldsFolders };
    // Reads a folder as it is now.
    virtual std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp stamp,
                                                            FolderFacts *facts, int *error) = 0;
    // A folder's stamp now, without reading it: 0, or the system's error code.
    virtual int stampFolder(const QString &hostPath, FolderStamp *stamp) const = 0;
    // The kind of file system a folder lies on (statfs's f_type), -1 when unknown.
    virtual qint64 fileSystemType(const QString &hostPath) const = 0;
    // The clock that stamps changes, in nanoseconds since the epoch.
    virtual qint64 now() const = 0;
    // A new source of change reports; null where the host has none.
    virtual std::unique_ptr<FolderWatcher> createWatcher() { return nullptr; }

    virtual EntryKind entryKind(const QString &hostPath) const = 0;
    // Renames a file within a folder, never replacing one; with a known choice only while the
    // folder and the file are those chosen (ENOTDIR and ENOENT otherwise). 0, or the system's
    // error code.
    virtual int renameInFolder(const QString &hostFolder, const QString &oldName,
                               const QString &newName, const FileChoice &choice) = 0;
    // The identity of a folder and a file in it now, for a later rename; leaves the choice
    // unknown where the host cannot tell files apart by identity.
    virtual int identify(const QString &hostFolder, const QString &name, FileChoice *choice) const
    {
        Q_UNUSED(hostFolder);
        Q_UNUSED(name);
        *choice = {};
        return 0;
    }
    // Opens an ordinary file for reading, never blocking on a FIFO or device; null with the
    // error when it cannot (HostError::NotAFile for anything but an ordinary file).
    virtual std::unique_ptr<QIODevice> openFile(const QString &hostPath, int *error) = 0;
    // A read of the folder begun before anything asked for it (as the program starts), once,
    // whenever it succeeded: whether it is still current is the caller's to judge. The first
    // folder asked for, read or taken, lets any other early read go.
    virtual bool takeEarlyRead(const QString &hostPath, KeptListing *read)
    {
        Q_UNUSED(hostPath);
        Q_UNUSED(read);
        return false;
    }

    // The host the program runs on.
    static std::unique_ptr<Host> createNative();
    // The same, made before the windows: the current folder, which the first window shows,
    // is read on a disk thread meanwhile.
    static std::unique_ptr<Host> createNativeReadingCurrentFolder();
};
