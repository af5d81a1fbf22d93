#pragma once

#include "host.h"

#include <sys/types.h>
#include <vector>

// The system calls behind a rename, one by one, so that a test can make any of them fail or let
// another program act between them. Each returns 0 or the system's error code (errno).
class RenameCalls
{
public:
    virtual ~RenameCalls() = default;
    virtual int renameNoReplace(const char *from, const char *to);
    virtual int link(const char *from, const char *to);
    virtual int unlink(const char *path);
    virtual int rename(const char *from, const char *to);
    // Whether unlink would be let remove a name: 0, or the error it would give.
    virtual int removable(const char *path);
};

// The host on Linux, where the simulator runs under Wine: the drives are the folders that the
// Wine prefix's dosdevices entries lead to. Only system calls: what is kept between calls is the
// caching layer's (CachingHost).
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
    int renameNoReplace(const QString &fromPath, const QString &toPath) override;
    std::unique_ptr<QIODevice> openFile(const QString &hostPath, int *error) override;

private:
    // Whether a folder holds a name that matches the given one ignoring letter case, other
    // than the exact name "except"; the folder is read afresh.
    bool holdsNameLike(const QByteArray &folder, const QString &name, const QByteArray &except);

    std::unique_ptr<RenameCalls> m_calls;
    QString m_prefix;
    // The buffer that folders are read into, kept for the next read.
    std::vector<char> m_buffer;
};
