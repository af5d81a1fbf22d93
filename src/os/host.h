#pragma once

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
struct FolderKey
{
    quint64 device = 0;
    quint64 node = 0;
    bool operator==(const FolderKey &) const = default;
};

// What one folder holds, each list sorted by name ignoring letter case.
struct FolderListing
{
    FolderKey key;
    QStringList names;   // every entry, hidden ones too: for lookups by name
    QStringList folders; // entries that lead to folders, hidden ones left out
    QStringList files;   // ordinary files, hidden ones left out
};

enum class EntryKind { Missing, Folder, File, Other };

// Error codes a host reports besides the system's own (errno values, all positive).
namespace HostError {
// A FIFO, socket or device where an ordinary file was to be read.
constexpr int NotAFile = -1;
}

// Everything that differs between host systems: where the drives are, how a folder is
// listed, and a rename that never replaces a file. Errors come back as the
// system's error codes (errno values); the caller names them for the user.
class Host
{
public:
    virtual ~Host() = default;

    virtual QList<DriveRoot> driveRoots() const = 0;
    virtual QString currentFolder() const = 0;

    virtual std::shared_ptr<const FolderListing> listFolder(const QString &hostPath,
                                                            int *error) = 0;
    virtual EntryKind entryKind(const QString &hostPath) const = 0;
    virtual int renameNoReplace(const QString &fromPath, const QString &toPath) = 0;
    // Opens an ordinary file for reading, never blocking on a FIFO or device; null with the
    // error when it cannot (HostError::NotAFile for anything but an ordinary file).
    virtual std::unique_ptr<QIODevice> openFile(const QString &hostPath, int *error) = 0;

    // A host may keep what it read and answer from it within one turn: one handler, or one
    // folder of the inventory walk. A new turn looks at the disk again.
    virtual void beginTurn() {}

    // The host the program runs on.
    static std::unique_ptr<Host> createNative();
};

// Sorts names the way a Windows user expects: ignoring letter case, with ties in a fixed order.
void sortNames(QStringList &names);
// The order in which sortNames puts names: positions in the list given.
std::vector<qsizetype> sortedOrder(const QStringList &names);

// Whether a list sorted by sortNames holds a name spelled exactly so: a binary search.
bool holdsName(const QStringList &sortedNames, const QString &name);

// Whether a name counts as hidden: on a Unix host a name that starts with a dot.
bool isHiddenName(const QString &name);
