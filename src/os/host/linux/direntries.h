#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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

// An entry the program leaves out of its lists, as hidden: one whose name starts with a dot
// ("." and ".." too). The folder reader and the benchmark's scans decide by this; isHiddenName
// says the same of a name already decoded.
inline bool isHiddenEntry(const char *name)
{
    return name[0] == '.';
}

// The type of an entry whose getdents64 record gives a link or no type (some FUSE and network
// disks): what a link leads to, looked up relative to the folder's descriptor. DT_DIR, DT_REG,
// or DT_UNKNOWN for anything else or a link that leads nowhere.
inline unsigned char resolvedEntryType(int folder, const char *name, unsigned char type)
{
    if (type != DT_LNK && type != DT_UNKNOWN)
        return type;
    struct stat target;
    if (::fstatat(folder, name, &target, 0) != 0)
        return DT_UNKNOWN;
    return S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
}
