#pragma once

#include <sys/stat.h>

struct FileContent;

// The system calls behind a rename, one by one, so that a test can make any of them fail or let
// another program act between them. Each returns 0 or the system's error code (errno). The
// calls themselves are made beside the rename that uses them (folderrename.cpp).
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
