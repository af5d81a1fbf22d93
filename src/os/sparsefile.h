#pragma once

#include <QtGlobal>

// A file read from a disk that can pass over a hole at its read position (a run of bytes never
// written, which reads as zero bytes) without reading it, where the disk tells where its data
// lies.
class SparseFile
{
public:
    virtual ~SparseFile() = default;
    // Moves the read position to the next byte of data at or after it, or to the end when only
    // a hole follows; stays where it is when the disk does not tell. Gives the position.
    virtual qint64 skipHole() = 0;
};
