#pragma once

#include "host.h"

#include <memory>
#include <vector>

// Reads folders with getdents64 into a buffer kept for the next read: every name, hidden
// ones too, links and entries of unknown type resolved to what they lead to, sorted once.
class FolderScanner
{
public:
    std::shared_ptr<const FolderListing> read(const QString &hostPath, Host::Stamp stamp,
                                              FolderFacts *facts, int *error);

private:
    std::vector<char> m_buffer;
};

// A folder's stamp now, without reading it: 0, or the system's error code.
int stampHostFolder(const QString &hostPath, FolderStamp *stamp);
// The kind of file system a folder lies on (statfs's f_type), -1 when unknown.
qint64 fileSystemTypeOf(const QString &hostPath);
// What a host path names, links followed.
EntryKind hostEntryKind(const QString &hostPath);
