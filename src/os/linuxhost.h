#pragma once

#include "host.h"

#include <QHash>

#include <sys/types.h>
#include <vector>

// The system calls behind a rename, one by one, so that a test can make any of them fail or let
// another program act between them. Each returns 0 or the system's error code (errno).
class RenameCalls
{
public:
    virtual ~RenameCalls() = default;
    virtual int renameNoReplace(const char *from, const char *to);
    virtual int link(const char *from, const char *to);
    virtual int unlink(const char *path);
    virtual int rename(const char *from, const char *to);
    // Whether unlink would be let remove a name: 0, or the error it would give.
    virtual int removable(const char *path);
};

// The host on Linux, where the simulator runs under Wine: the drives are the folders that the
// Wine prefix's dosdevices entries lead to. Listings of recently read folders are kept and
// dropped as soon as the kernel reports a change in the folder (inotify), so a folder that is
// read again and again costs one read until it changes. The kernel's reports and the paths of
// kept listings are checked once a turn, at the first look after beginTurn(); a listing without
// a watch serves only the turn it was read in. Only local file systems report every change:
// on FUSE, network and overlay mounts a change made on the far side goes unreported, so their
// folders get no watch and are read afresh every turn.
class LinuxHost : public Host
{
public:
    explicit LinuxHost(QString prefix = defaultPrefix(),
                       std::unique_ptr<RenameCalls> calls = std::make_unique<RenameCalls>());
    ~LinuxHost() override;
    LinuxHost(const LinuxHost &) = delete;
    LinuxHost &operator=(const LinuxHost &) = delete;

    // $WINEPREFIX, else ~/.wine.
    static QString defaultPrefix();

    QList<DriveRoot> driveRoots() const override;
    QString currentFolder() const override;
    std::shared_ptr<const FolderListing> listFolder(const QString &hostPath, int *error) override;
    EntryKind entryKind(const QString &hostPath) const override;
    int renameNoReplace(const QString &fromPath, const QString &toPath) override;
    std::unique_ptr<QIODevice> openFile(const QString &hostPath, int *error) override;
    void beginTurn() override;

    // Whether a file system of this kind (statfs's f_type) reports every change of a folder
    // to inotify, so that a listing of it stays current between turns while no change is
    // reported.
    static bool reportsEveryChange(qint64 fileSystemType);

private:
    // What a read learnt of the folder besides its names.
    struct ReadFacts
    {
        bool local = false;
        // The folder's change times before the read, and whether they lay far enough in the
        // past that any change since must have moved them.
        qint64 modified = 0;
        qint64 statusChanged = 0;
        bool settled = false;
    };
    struct Cached
    {
        FolderKey key;
        int watch = -1;
        ReadFacts facts;
        quint64 lastUse = 0;
        quint64 checkedTurn = 0;
        std::shared_ptr<const FolderListing> listing;
    };

    std::shared_ptr<FolderListing> readListing(const QByteArray &path, ReadFacts *facts, int *error);
    bool isLocal(int fd, dev_t device);
    // Removes a watch that no listing took up; always gives -1.
    int forgetWatch(int watch);
    void dropChanged();
    // The kept listings whose folders the instance reports as changed.
    QStringList changedPaths(int notify) const;
    void drop(const QString &path);
    void restartNotify();
    void remember(const QString &hostPath, const FolderKey &key, int watch, const ReadFacts &facts,
                  std::shared_ptr<const FolderListing> listing);
    // Whether a folder holds a name that matches the given one ignoring letter case, other
    // than the exact name "except"; the folder is read afresh.
    bool holdsNameLike(const QByteArray &folder, const QString &name, const QByteArray &except);

    std::unique_ptr<RenameCalls> m_calls;
    QString m_prefix;
    int m_notify = -1;
    int m_unusedWatches = 0;
    quint64 m_useCount = 0;
    quint64 m_turn = 1;
    bool m_checkedThisTurn = false;
    QHash<QString, Cached> m_cache;
    QHash<int, QStringList> m_pathsOfWatch;
    QHash<dev_t, bool> m_localDevices;
    std::vector<char> m_buffer;
};
