// The FUSE disks a tree can be built on: bindfs of a folder, sshfs through an SFTP server of
// its own, and fusefat of a FAT image.

#pragma once

#include "processes.h"

#include <string>
#include <vector>

namespace bench {

struct Tree;

// The disks a tree can be built on besides the work folder's own; and sshfsNms, sshfs through
// bench_delayproxy, which delays every chunk by N ms each way (a round trip of 2N ms).
const char *const kDisks[] = {"bindfs", "sshfs", "fusefat"};
// Filling a FAT image through fusefat takes time growing with the square of the tree (about
// a minute for 250 aircraft, 6 for 500, hours for 4,000), so its rows are smaller.
const char *const kDiskCases[] = {"flat:1000@bindfs", "flat:4000@bindfs", "flat:1000@sshfs",
                                  "flat:4000@sshfs",  "flat:250@fusefat", "flat:1000@fusefat"};
// The rows that set the walk against the scans on a network's delay, on the other FUSE
// disks and on the local disk. A folder costs some round trips to read over sshfs, so the
// trees with a delay are smaller.
const char *const kNetworkCases[] = {"flat:1000@sshfs1ms", "flat:250@sshfs5ms", "flat:4000@sshfs",
                                     "flat:4000@bindfs",   "flat:250@fusefat",  "flat:4000"};

// Whether `name` is a disk a tree can be built on: one of kDisks, or sshfs with any delay.
bool isDisk(const std::string &name);

// A FUSE mount that is undone when this object ends: unmounted, once any reader has let go,
// or else lazily, so that nothing stays mounted.
class FuseMount
{
public:
    FuseMount() = default;
    FuseMount(const FuseMount &) = delete;
    FuseMount &operator=(const FuseMount &) = delete;
    ~FuseMount() { unmount(); }

    // Runs the mounting command, which mounts `point` before it returns; its messages, and
    // those of what it leaves running, go to `log`.
    bool mount(const std::vector<std::string> &command, const std::string &point, const std::string &log);
    void unmount();

private:
    std::string m_point;
};

// A tree on a mounted disk: the mount. `backing` is the folder the mount shows, when the tree is to be built
// there rather than through the mount (sshfs with a delay, where each file made would cost
// round trips). The walk and the scans of a round start `settle` seconds apart on a disk that
// keeps what it read for a while.
struct Disk
{
    FuseMount mount;
    std::string backing;
    double settle = 0;
};

enum class DiskState { Ready, Skipped, Failed };

// Mounts the disk named on `folder`/mnt, its tree's drive C: there, the prefix beside it.
DiskState mountDisk(const std::string &name, const std::string &folder, int aircraft, Disk &disk,
                    Tree &tree, std::string &why);

} // namespace bench
