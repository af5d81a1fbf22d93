#pragma once

#include <QtGlobal>

// What a disk's change reports and change times can be trusted for, by the kind of its file
// system. The listing cache, the read-ahead and the rename all decide by it.
struct DiskRule
{
    // Every change of a folder's names reaches the kernel's change reports.
    bool reported = false;
    // How far in the past a folder's change times must lie for any later change to be
    // sure to move them: the steps the disk keeps its times in, and the tick of the clock
    // that stamps them.
    qint64 settleMargin = 0;
    // A folder's key (device and inode number) is the same whichever path leads to it, and
    // no other folder's. Not so where the far side follows links itself and shows the
    // folder they lead to as a folder of its own (sshfs -o follow_symlinks, SMB), or
    // numbers folders as it meets them by path (FUSE without use_ino).
    bool keysIdentify = false;
    // Inode numbers are kept on the disk itself, so a file keeps its number even after the
    // kernel forgot it and read it again. FAT and exFAT keep none: their drivers number a
    // file anew each time it is read in.
    bool numbersStored = false;

    // The rule of a file system of this kind (statfs's f_type); blockDevice tells whether the
    // mount lies on a block device, which separates FUSE's fuseblk from other FUSE mounts.
    static DiskRule of(qint64 fileSystemType, bool blockDevice);
};
