#pragma once

#include "host.h"

#include <QHash>

// The host on Linux, where the simulator runs under Wine: the drives are the folders that the
// Wine prefix's dosdevices entries lead to. Listings of recently read folders are kept and
// dropped as soon as the kernel reports a change in the folder (inotify), so a folder that is
// read again and again costs one read until it changes. The kernel's reports and the paths of
// kept listings are checked once a turn, at the first look after beginTurn(); a listing without
// a watch serves only the turn it was read in.
class LinuxHost : public Host
{
public:
    explicit LinuxHost(QString prefix = defaultPrefix());
    ~LinuxHost() override;
    LinuxHost(const LinuxHost &) = delete;
    LinuxHost &operator=(const LinuxHost &) = delete;

    // $WINEPREFIX, else ~/.wine.
    static QString defaultPrefix();

    QList<DriveRoot> driveRoots() const override;
    QString currentFolder() const override;
    std::shared_ptr<const FolderListing> listFolder(const QString &hostPath, int *error) override;
    EntryKind entryKind(const QString &hostPath) const override;
    int renameNoReplace(const QString &fromPath, const QString &toPath) override;
    void beginTurn() override;

private:
    struct Cached
    {
        FolderKey key;
        int watch = -1;
        quint64 lastUse = 0;
        quint64 checkedTurn = 0;
        std::shared_ptr<const FolderListing> listing;
    };

    void dropChanged();
    void drop(const QString &path);
    void restartNotify();
    void remember(const QString &hostPath, const FolderKey &key, int watch,
                  std::shared_ptr<const FolderListing> listing);

    QString m_prefix;
    int m_notify = -1;
    int m_unusedWatches = 0;
    quint64 m_useCount = 0;
    quint64 m_turn = 1;
    bool m_checkedThisTurn = false;
    QHash<QString, Cached> m_cache;
    QHash<int, QStringList> m_pathsOfWatch;
};
