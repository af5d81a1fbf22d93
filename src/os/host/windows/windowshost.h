#pragma once

// host/windows/: the Windows host and its watcher of folders. It may use host/ and paths/;
// nothing above (no threads, no cache).

#include "host.h"

#include <optional>

// The host on Windows: the drives are the system's own and a host path is a Windows path
// ("C:\FS98"), read through the long-path form ("\\?\C:\FS98") so that no length or device
// name ("nul", "con") gets in the way. Only system calls; what is kept between calls is the
// caching layer's (ListingCache).
class WindowsHost : public Host
{
public:
    // With drives given, those in place of the system's: a test's drive C: is a folder of its own.
    explicit WindowsHost(std::optional<QList<DriveRoot>> drives = std::nullopt);

    QList<DriveRoot> driveRoots() const override;
    QString currentFolder() const override;
    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp stamp,
                                                    FolderFacts *facts, int *error) override;
    int stampFolder(const QString &hostPath, FolderStamp *stamp) const override;
    // The number that statfs gives the same kind of file system on Linux, which the caching
    // layer's disk rules know; a network share's is SMB's.
    qint64 fileSystemType(const QString &hostPath) const override;
    qint64 now() const override;
    std::unique_ptr<FolderWatcher> createWatcher() override;
    EntryKind entryKind(const QString &hostPath) const override;
    int renameInFolder(const QString &hostFolder, const QString &oldName, const QString &newName,
                       const FileChoice &choice) override;
    int identify(const QString &hostFolder, const QString &name, FileChoice *choice) const override;
    std::unique_ptr<QIODevice> openFile(const QString &hostPath, int *error) override;

    // The error code (errno value) that the program names for a system error (GetLastError).
    static int errorNumber(unsigned long systemError);
    // The form of a host path that the system takes at any length: "\\?\C:\x", "\\?\UNC\s\x".
    static QString longPath(const QString &hostPath);

private:
    std::optional<QList<DriveRoot>> m_drives;
};
