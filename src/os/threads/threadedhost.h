#pragma once

#include "host.h"

#include <memory>

namespace DiskThreads {
class Begun;
}

// The host whose every call that can wait on a disk runs on a disk thread (DiskThreads):
// called on the window's thread, it keeps the windows painted while a disk is slow to answer,
// or does not answer at all. Files it opens are read there too.
class ThreadedHost : public Host
{
public:
    explicit ThreadedHost(std::shared_ptr<Host> host);

    QList<DriveRoot> driveRoots() const override;
    QString currentFolder() const override;
    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp stamp,
                                                    FolderFacts *facts, int *error) override;
    int stampFolder(const QString &hostPath, FolderStamp *stamp) const override;
    qint64 fileSystemType(const QString &hostPath) const override;
    qint64 now() const override { return m_host->now(); }
    std::unique_ptr<FolderWatcher> createWatcher() override;
    EntryKind entryKind(const QString &hostPath) const override;
    int renameInFolder(const QString &hostFolder, const QString &oldName, const QString &newName,
                       const FileChoice &choice) override;
    int identify(const QString &hostFolder, const QString &name, FileChoice *choice) const override;
    std::unique_ptr<QIODevice> openFile(const QString &hostPath, int *error) override;

    bool takeEarlyRead(const QString &hostPath, KeptListing *read) override;

    // Begins reading a folder on a disk thread now, while the program starts, for the first
    // look at that folder to take (takeEarlyRead) instead of reading it.
    void readEarly(const QString &hostPath);

private:
    struct EarlyRead;
    std::shared_ptr<EarlyRead> m_early;

    // Shared with every call still running, so that a call given up never outlives it.
    std::shared_ptr<Host> m_host;
};
