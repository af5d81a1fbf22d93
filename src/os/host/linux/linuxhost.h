#pragma once

// host/linux/: the Linux host, each system-call job in a unit of its own. It may use
// rename/, host/ and paths/; nothing above (no threads, no cache).

#include "folderscanner.h"
#include "folderrename.h"
#include "host.h"

// The host on Linux, where the simulator runs under Wine: the drives are the folders that the
// Wine prefix's dosdevices entries lead to. Only system calls, each job in a unit of its own
// (drives, folder reader, watcher, rename, regular files); what is kept between calls is the
// caching layer's (ListingCache).
class LinuxHost : public Host
{
public:
    explicit LinuxHost(QString prefix = defaultPrefix(),
                       std::unique_ptr<RenameCalls> calls = std::make_unique<RenameCalls>());
    ~LinuxHost() override;
    LinuxHost(const LinuxHost &) = delete;
    LinuxHost &operator=(const LinuxHost &) = delete;

    // $WINEPREFIX, else ~/.wine.
    static QString defaultPrefix();

    QList<DriveRoot> driveRoots() const override;
    QString currentFolder() const override;
    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp stamp,
                                                    FolderFacts *facts, int *error) override;
    int stampFolder(const QString &hostPath, FolderStamp *stamp) const override;
    qint64 fileSystemType(const QString &hostPath) const override;
    qint64 now() const override;
    std::unique_ptr<FolderWatcher> createWatcher() override;
    EntryKind entryKind(const QString &hostPath) const override;
    int renameInFolder(const QString &hostFolder, const QString &oldName, const QString &newName,
                       const FileChoice &choice) override;
    int identify(const QString &hostFolder, const QString &name, FileChoice *choice) const override;
    std::unique_ptr<QIODevice> openFile(const QString &hostPath, int *error) override;

private:
    std::unique_ptr<RenameCalls> m_calls;
    QString m_prefix;
};
