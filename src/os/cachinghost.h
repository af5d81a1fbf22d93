#pragma once

#include "host.h"

#include <QHash>
#include <QString>
#include <memory>

// The listings the file system works from, and every rule that decides when one is still
// current. It sits between the file system of Windows paths and the host, which only makes
// system calls.
//
// Time is counted in turns: one handler, or one folder of the inventory walk. Within a turn a
// folder is read at most once. Listings of recently read folders are kept across turns and
// dropped as soon as the kernel reports a change in the folder; the reports are looked at once
// a turn, at the first listing asked for. A listing without a watch serves only the turn it
// was read in. Only some file systems report every change (reportsEveryChange): on FUSE,
// network and overlay mounts a change made on the far side goes unreported, so their folders
// get no watch and are read afresh every turn.
class CachingHost
{
public:
    explicit CachingHost(Host &host);
    ~CachingHost();
    CachingHost(const CachingHost &) = delete;
    CachingHost &operator=(const CachingHost &) = delete;

    // The folder's listing, current as of this turn; null with the system's error code when
    // the folder cannot be read.
    std::shared_ptr<const FolderListing> listFolder(const QString &hostPath, int *error);

    // Starts a new turn: what is listed from here on is as the disk is now.
    void beginTurn();

    // Whether a file system of this kind (statfs's f_type) reports every change of a folder
    // to the kernel's change reports, so that a listing of it stays current between turns
    // while no change is reported.
    static bool reportsEveryChange(qint64 fileSystemType);

private:
    // What a read learnt of the folder.
    struct ReadFacts
    {
        bool local = false;
        FolderStamp stamp;
        // Whether the change times lay far enough in the past, when the folder was read,
        // that any change since must have moved them.
        bool settled = false;
    };
    struct Cached
    {
        int watch = -1;
        ReadFacts facts;
        quint64 lastUse = 0;
        quint64 checkedTurn = 0;
        std::shared_ptr<const FolderListing> listing;
    };

    // A listing kept from an earlier turn, if it is still current; it then serves this turn.
    std::shared_ptr<const FolderListing> confirm(const QString &hostPath, Cached &known,
                                                 int *watch, bool *lookedAtBefore, int *error);
    bool isLocal(const QString &hostPath, const FolderFacts &facts);
    // Removes a watch that no listing took up; always gives -1.
    int forgetWatch(int watch);
    void dropChanged();
    // The kept listings whose folders the watcher reports as changed.
    QStringList changedPaths(FolderWatcher &watcher) const;
    void drop(const QString &hostPath);
    void restartWatcher();
    void remember(const QString &hostPath, int watch, const ReadFacts &facts,
                  std::shared_ptr<const FolderListing> listing);

    Host &m_host;
    std::unique_ptr<FolderWatcher> m_watcher;
    int m_unusedWatches = 0;
    quint64 m_useCount = 0;
    quint64 m_turn = 1;
    bool m_checkedThisTurn = false;
    QHash<QString, Cached> m_cache;
    QHash<int, QStringList> m_pathsOfWatch;
    QHash<quint64, bool> m_localDevices;
};
