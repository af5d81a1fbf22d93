#pragma once

#include "host.h"

#include <QByteArray>
#include <sys/stat.h>

// The one place where a file is renamed on Linux. Every step works on the folder's descriptor,
// opened once, so another program that moves, swaps or replaces the folder between two steps
// cannot redirect a step to another folder. On FUSE and network disks, which the kernel asks by
// path, the descriptor pins nothing against a program acting on the far side: there the file is
// proved by what it holds, before the first step and after the last.

// The system calls behind a rename, one by one, so that a test can make any of them fail or let
// another program act between them. Each returns 0 or the system's error code (errno).
class RenameCalls
{
public:
    virtual ~RenameCalls() = default;
    // renameat2 with RENAME_NOREPLACE.
    virtual int renameNoReplace(int folder, const char *from, const char *to);
    // linkat: fails when the new name is taken.
    virtual int link(int folder, const char *from, const char *to);
    virtual int unlink(int folder, const char *name);
    // renameat: replaces what stands at the new name.
    virtual int rename(int folder, const char *from, const char *to);
    // The entry's attributes as the disk has them now, not as a client cached them; links are
    // not followed.
    virtual int stat(int folder, const char *name, struct stat *result);
    // Whether unlink would be let remove the name: 0, or the error it would give.
    virtual int removable(int folder, const char *name);
    // What the file of that name holds, read to its end (FileContent::read).
    virtual int content(int folder, const char *name, FileContent *result);
};

// Renames oldName to newName within the folder at hostFolder, never replacing a file, never
// leaving one file under both names, and never removing a name before it is proved to be the
// file being renamed. With a known choice, the folder and the file must be the ones chosen:
// ENOTDIR when another folder stands at the path, ENOENT when the file is neither the one
// chosen nor one saved in its place under the same name.
// EBUSY when another program put its own file at the old name half-way through: that file is
// back under the old name and the file renamed keeps the new one. With a choice known by content,
// ENOENT also when the file renamed turns out not to be the one chosen (another folder came to
// stand at the path meanwhile): it goes back to its name. A disk that stops answering half-way
// gives its own error (one that isDiskGone names). 0, or the system's error.
int renameInFolder(RenameCalls &calls, const QByteArray &hostFolder, const QByteArray &oldName,
                   const QByteArray &newName, const FileChoice &choice);

// The identity of a folder and of a file in it, as renameInFolder checks it; where the disk's
// inode numbers do not name one file for good (FUSE mounts that number files by path, network
// disks, FAT), what the file holds instead. 0, or the system's error.
int identifyInFolder(const QByteArray &hostFolder, const QByteArray &name, FileChoice *choice);
