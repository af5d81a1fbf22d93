#pragma once

#include <dirent.h>

// The entries of a buffer that getdents64 filled: each record is a struct dirent64 (inode,
// offset, record length, type, name ended by a zero byte), the next one at d_reclen bytes on.
// Calls visit(name, type) for each, "." and ".." included.
template <typename Visit>
void forEachDirectoryEntry(const char *buffer, long length, Visit &&visit)
{
    for (long at = 0; at < length;) {
        const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + at);
        at += entry->d_reclen;
        visit(static_cast<const char *>(entry->d_name), static_cast<unsigned char>(entry->d_type));
    }
}

// "." and "..", which every folder lists.
inline bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}
