#pragma once

// rename/: the one rename unit of the Linux host and the folder-descriptor tools it stands
// on (descriptor holder, long paths), which the Linux host's other calls use too. It may use
// host/ and paths/ only.

#include "host.h"
#include "renamecalls.h"

#include <QByteArray>
#include <sys/stat.h>

// The one place where a file is renamed on Linux. Every step works on the folder's descriptor,
// opened once, so another program that moves, swaps or replaces the folder between two steps
// cannot redirect a step to another folder. On FUSE and network disks, which the kernel asks by
// path, the descriptor pins nothing against a program acting on the far side: there the file is
// proved by what it holds, before the first step and after the last.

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
