#pragma once

#include "host.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// Reads the folders of a walk ahead of it, on disk threads, in the order the walk visits
// them: depth first, last subfolder first. While the window's thread handles one folder, the
// readers read those it visits next: several side by side where each read waits on a round trip
// (network and FUSE disks), a few on a local disk. At most kAhead listings wait to be taken.
//
// On a disk whose every change the kernel reports, each folder that holds folders is watched
// from its read on (a change between the read and the watch moves its change times, and it is
// read again), and a listing the reports name is dropped (dropChanged): so the listing of a
// folder the walk comes back to is the folder as it is at the step that takes it. A folder
// that holds no folders is taken once, as it was when it was read, a few folders before the
// walk reaches it. On other disks a listing read during the walk stands for the folder for the
// rest of the walk.
//
// Ending it leaves any reader stuck in the kernel where it is: it shares nothing with the
// program but this object's inner state.
class ReadAhead
{
public:
    static constexpr int kAhead = 256;

    struct Read
    {
        std::shared_ptr<const FolderListing> listing;
        FolderFacts facts;
        int error = 0;
        // statfs's f_type of the folder's disk, -1 when not asked.
        qint64 fileSystemType = -1;
        // The watch that reports its changes, -1 when it has none.
        int watch = -1;
    };

    // A listing of the start folder held already.
    using Kept = KeptListing;

    // Starts reading at hostStart, through the host's calls, which readers make side by side.
    // With the start folder kept, it is handed over in place of a second copy where the folder
    // is as it was: under its watch, with its change times where they were and far enough
    // before that read; elsewhere, where a read finds the same.
    ReadAhead(std::shared_ptr<Host> host, const QString &hostStart, Kept startKept);
    ReadAhead(std::shared_ptr<Host> host, const QString &hostStart);
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // Whether the folder has been read. When not, it is read next, before any other, and
    // DiskThreads::wake is called once it has been.
    bool readsWithoutWaiting(const QString &hostPath);
    // Takes the folder's listing when it has been read: true, with read filled in.
    bool take(const QString &hostPath, Read *read);

    // Drops the listings that the kernel reported changed since the last call; gives their
    // paths, or sets everything when any folder may have changed (a move, lost reports).
    QStringList dropChanged(bool *everything);
    // Gives up the watch of a folder the walk has done with; a reader removes it.
    void release(int watch);
    // A descriptor that turns readable while change reports wait, for an event loop to watch;
    // -1 until the first reader has set the watches up, and where there are none.
    int descriptor() const;

private:
    struct Shared;
    // A listing read, with its place in the walk's order (none for a folder asked for out of
    // turn).
    struct Entry
    {
        Read read;
        std::vector<int> order;
        bool ordered = true;
    };
    void dropPassed();

    std::shared_ptr<Shared> m_shared;
    // Listings handed over to the window's thread, not taken yet; Shared::held counts them.
    QHash<QString, Entry> m_held;
    // The place in the walk's order of the folder taken last.
    std::vector<int> m_taken;
    std::vector<int> m_released;
};
