#pragma once

#include <QByteArray>
#include <QtGlobal>

// What an ordinary file holds, read to its end: its size and modification time as the disk
// gives them, and a digest of its bytes. On disks that name files by path it is what tells one
// file from another, since their numbers do not.
struct FileContent
{
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds since the epoch
    QByteArray digest;
    bool operator==(const FileContent &) const = default;

    // Reads the file of that name in the folder, streamed, whatever its size: 0, or the
    // system's error code (HostError::NotAFile for anything but an ordinary file).
    static int read(int folder, const char *name, FileContent *content);
};

// Whether two names of a folder hold the same bytes: ordinary files of equal size and content,
// compared block by block to their end.
bool sameBytes(int folder, const char *a, const char *b);
