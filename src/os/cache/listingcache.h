#pragma once

// cache/: the listing cache, which owns every rule about when a listing is current (turns,
// watches, change times, the walk's view, spellings of paths). It may use threads/, host/ and
// paths/. The file system of Windows paths at the top of src/os is its one user.

#include "diskrule.h"
#include "host.h"
#include "readahead.h"
#include "spellings.h"

#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <memory>
#include <vector>

// The listings the file system works from, and every rule that decides when one is still
// current. It sits between the file system of Windows paths and the host, which only makes
// system calls.
//
// Time is counted in turns: one handler, or one folder of the inventory walk. Within a turn a
// folder is read at most once. Listings of recently read folders are kept across turns. One
// looked at again in a later turn is still current when:
// - the kernel reported no change in it (the reports are looked at once a turn, at the first
//   listing asked for), and
// - on a disk whose every change the kernel reports (DiskRule), it is watched; or, on any
//   disk, its change times are those it had when it was read, and they lay far enough in the
//   past then that any change since must have moved them.
// Otherwise it is read again. A folder that holds no folders is read without a stamp and kept
// for its turn only, until it is looked at in a second turn. A folder gets a watch when it is
// looked at in a second turn.
// Its path is checked (one stat) at each later turn, since a folder moved into its place
// reports nothing to its watch; only where the kernel reports every change, and the folder and
// every folder above it are watched, does a turn without a reported move need no check.
class ListingCache
{
public:
    // The host's owner is shared with the walk's readers (ReadAhead); a cache made on a host
    // alone must outlive every walk it starts.
    explicit ListingCache(Host &host);
    explicit ListingCache(std::shared_ptr<Host> host);
    ~ListingCache();
    ListingCache(const ListingCache &) = delete;
    ListingCache &operator=(const ListingCache &) = delete;

    // The folder's listing, current as of this turn; null with the system's error code when
    // the folder cannot be read.
    std::shared_ptr<const FolderListing> listFolder(const QString &hostPath, int *error);

    // Starts a new turn: what is listed from here on is as the disk is now. Right after the
    // event loop ran, the loop has told whether change reports wait, and none are read when
    // none do; otherwise they are read at the turn's first listing.
    enum class TurnStart { AnyTime, AfterEvents };
    void beginTurn(TurnStart start = TurnStart::AnyTime);

    // A walk: from here to endWalk the folders below hostStart are read ahead of it (ReadAhead).
    // A walk is a view of the disk while it runs: a listing read during the walk, and not
    // reported changed since, is current at the walk's every step. The folders on the way from
    // the start to the folder the walk stands in are kept for it.
    void beginWalk(const QString &hostStart);
    void endWalk();
    // Whether listing the folder now would need no wait on a disk: it is kept for the walk, or
    // read ahead. When not, it is read next and DiskThreads::wake called once it has been.
    bool readsWithoutWaiting(const QString &hostPath);

    // Forgets a folder's listing, after the program changed the folder itself.
    void forget(const QString &hostPath);

    // Folder paths found spelled as stored (Spellings): kept while the listing of the folder
    // each lies in is kept here, and dropped with it. A spelling whose folder's listing is not
    // kept is not remembered.
    const Spellings::Spelling *spelling(const QString &given) const { return m_spellings.find(given); }
    void rememberSpelling(const QString &given, const Spellings::Spelling &spelling);

    // The rule of the disk a folder lies on: without a system call for a folder kept here on
    // a disk whose rule is known.
    DiskRule diskRuleOf(const QString &hostPath);

private:
    struct Cached
    {
        int watch = -1;
        FolderFacts facts;
        // The clock just before the read.
        qint64 readAt = 0;
        // Asked of the host only when the listing is looked at again.
        bool knowsRule = false;
        DiskRule rule;
        // The count of reported moves when its path was last checked, with every folder
        // above it watched; 0 when they are not.
        quint64 pathCheckedAt = 0;
        quint64 lastUse = 0;
        quint64 checkedTurn = 0;
        std::shared_ptr<const FolderListing> listing;
    };

    // The read the host began before anything asked for the folder (Host::takeEarlyRead), kept
    // as a listing of an earlier turn; end() where there is none.
    QHash<QString, Cached>::iterator takeEarlyRead(const QString &hostPath);
    // A listing kept from an earlier turn, if it is still current; it then serves this turn.
    std::shared_ptr<const FolderListing> confirm(const QString &hostPath, Cached &known,
                                                 int *watch, bool *lookedAtBefore, int *error);
    DiskRule ruleOf(const QString &hostPath, Cached &known);
    // Removes a watch that no listing took up; always gives -1.
    int forgetWatch(int watch);
    void dropChanged();
    // The kept listings whose folders the reports name.
    QStringList changedPaths(const FolderWatcher::Reports &reports) const;
    void drop(const QString &hostPath);
    void restartWatcher();
    void listenToWatcher();
    // Watches every folder above a path for moves; false when that cannot be done.
    bool watchAncestors(const QString &hostPath);
    void forgetAncestors();
    void remember(const QString &hostPath, int watch, const FolderFacts &facts, qint64 readAt,
                  std::shared_ptr<const FolderListing> listing);

    std::shared_ptr<Host> m_owner;
    Host &m_host;
    std::unique_ptr<FolderWatcher> m_watcher;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_reportsWaiting = true;
    // Moves reported so far, counted from 1.
    quint64 m_moves = 1;
    // Folders above kept listings, watched for moves, each with every folder above it.
    QHash<QString, int> m_ancestors;
    QSet<int> m_ancestorWatches;
    int m_unusedWatches = 0;
    quint64 m_useCount = 0;
    quint64 m_turn = 1;
    bool m_checkedThisTurn = false;
    QHash<QString, Cached> m_cache;
    // Listings read without a stamp (folders that hold no folders): each serves the turn it
    // was read in, and in a later turn the folder is read again, stamped, to be kept.
    struct Unstamped
    {
        quint64 turn = 0;
        std::shared_ptr<const FolderListing> listing;
    };
    QHash<QString, Unstamped> m_unstamped;
    QHash<int, QStringList> m_pathsOfWatch;
    QHash<quint64, DiskRule> m_deviceRules;
    Spellings m_spellings;

    // The walk's view: the folders it read, from the start down to where it stands.
    std::shared_ptr<const FolderListing> fromWalk(const QString &hostPath, int *error);
    void clearWalkView();
    std::unique_ptr<ReadAhead> m_readAhead;
    // From the start down: a handful of folders, looked through faster than hashed.
    struct Viewed
    {
        QString path;
        ReadAhead::Read read;
    };
    std::vector<Viewed> m_walkView;
    const ReadAhead::Read *viewed(const QString &hostPath) const;
    quint64 m_walkCheckedTurn = 0;
    // As m_notifier, for the watches of the walk's readers.
    std::unique_ptr<QSocketNotifier> m_walkNotifier;
    bool m_walkReportsWaiting = true;
    bool m_turnAfterEvents = false;
    void listenToWalk();
};
