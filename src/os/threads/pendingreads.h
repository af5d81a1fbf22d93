#pragma once

#include "host.h"

#include <QHash>
#include <QString>
#include <deque>
#include <memory>
#include <vector>

// The folders a walk's readers have yet to read, handed out in the order the walk visits them:
// depth first, last subfolder first, and before all of them those the walk asked for out of
// turn. It takes no lock: ReadAhead holds it under its own.
//
// A folder's place in the walk's order is the position of each folder on the way down to it
// among its siblings, in the order the walk visits them; places compare entry by entry.
class PendingReads
{
public:
    using Keys = std::shared_ptr<const std::vector<EntryKey>>;

    struct Task
    {
        QString path;
        std::vector<int> order;
        // The keys of the folders above it, to stop at a folder link that leads back to one.
        Keys above;
        // False for a folder asked for out of order: it has no place in the walk's order.
        bool ordered = true;
        // Read again after a change: its subfolders were queued at its first read.
        bool again = false;
        // Asked for by the walk, which stands there: its subfolders are read next.
        bool asked = false;
    };

    // Whether the walk visits the place a before the place b.
    static bool before(const std::vector<int> &a, const std::vector<int> &b);

    explicit PendingReads(const QString &start);

    // Whether a folder may wait to be read. One asked for always does; those in the walk's order
    // only while the listings read ahead are below their bound (full is false).
    bool hasNext(bool full) const;
    // Takes the next folder to read, under the same rule; false when there is none.
    bool takeNext(Task *task, bool full);

    // Queues the subfolders of a folder read in the walk's order, unless it was read again or
    // is a link back to a folder above it (known by its key, when the read took one): where the
    // walk's order puts them, after what comes before them (readers side by side finish folders
    // in any order), or next before all else for a folder the walk asked for. Whether it queued
    // any.
    bool addSubfolders(const Task &folder, const std::shared_ptr<const FolderListing> &listing,
                       bool stamped);
    // Queues a folder to read again after a change: next in the walk's order when it has a
    // place in it, before everything otherwise.
    void readAgain(Task task);
    // Has a folder read next, before any other, keeping its place in the walk's order where it
    // has one. False when it waits to be read out of turn already.
    bool askFor(const QString &path);
    // Drops from the top what the walk has passed: those before the place of the folder it
    // took last, and with them the folders below them, not queued yet.
    void dropPassed(const std::vector<int> &taken);

private:
    // A single folder, or the subfolders of a folder read, handed out one at a time in the
    // walk's order (WalkOrder), so that a folder of 30,000 aircraft costs one entry and not
    // 30,000.
    struct Pending
    {
        Task single;
        std::shared_ptr<const FolderListing> listing; // the folder whose subfolders these are
        QString prefix;
        // The step of the subfolder handed out next.
        qsizetype step = 0;

        bool isSubfolders() const { return listing != nullptr; }
        Task subfolder(qsizetype index) const;
        bool nextBefore(const std::vector<int> &order) const;
    };

    bool popNext(Task *task);

    // The next in the walk's order on top.
    std::vector<Pending> m_stack;
    // Subfolders read out of turn, not to be handed out again from their folder's entry.
    QHash<QString, bool> m_readOutOfTurn;
    // Folders asked for out of turn, the latest first.
    std::deque<Task> m_wanted;
};
