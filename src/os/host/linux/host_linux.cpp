/*
 * Answers the Host interface on Linux, mostly by passing each request to a helper: the folder
 * scanner, the Wine drive lookup, the inotify watcher, the rename functions. The prefix given at
 * construction feeds the drive lookup, and the call object serves the renames. Paths and names are
 * encoded to host bytes here for renaming and identifying.
 */
#include "linuxhost.h"

#include "folderscanner.h"
#include "hostnames.h"
#include "inotifywatcher.h"
#include "regularfile.h"
#include "winedrives.h"

#include <ctime>

// Takes ownership of calls, which must not be null, since renameInFolder dereferences it.
LinuxHost::LinuxHost(QString prefix, std::unique_ptr<RenameCalls> calls)
    : m_calls(std::move(calls)), m_prefix(std::move(prefix))
{
}

LinuxHost::~LinuxHost() = default;

QString LinuxHost::defaultPrefix() { return defaultWinePrefix(); }

QList<DriveRoot> LinuxHost::driveRoots() const { return wineDriveRoots(m_prefix); }

QString LinuxHost::currentFolder() const { return currentHostFolder(); }

EntryKind LinuxHost::entryKind(const QString &hostPath) const { return hostEntryKind(hostPath); }

std::shared_ptr<const FolderListing> LinuxHost::readFolder(const QString &hostPath, Stamp stamp,
                                                           FolderFacts *facts, int *error)
{
    // Readers of the walk read folders side by side, each into a buffer of its own.
    thread_local FolderScanner reader;
    return reader.read(hostPath, stamp, facts, error);
}

int LinuxHost::stampFolder(const QString &hostPath, FolderStamp *stamp) const
{
    return stampHostFolder(hostPath, stamp);
}

qint64 LinuxHost::fileSystemType(const QString &hostPath) const { return fileSystemTypeOf(hostPath); }

qint64 LinuxHost::now() const
{
    // Wall-clock time, so that it can be compared with the change times of folders.
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::unique_ptr<FolderWatcher> LinuxHost::createWatcher()
{
    auto watcher = std::make_unique<InotifyWatcher>();
    // Without an inotify descriptor there is no watcher, which the interface expresses as null.
    if (!watcher->isOpen())
        return nullptr;
    return watcher;
}

int LinuxHost::renameInFolder(const QString &hostFolder, const QString &oldName,
                              const QString &newName, const FileChoice &choice)
{
    // The leading :: picks the free function; the bare name would find this member instead.
    return ::renameInFolder(*m_calls, encodeHostName(hostFolder), encodeHostName(oldName),
                            encodeHostName(newName), choice);
}

int LinuxHost::identify(const QString &hostFolder, const QString &name, FileChoice *choice) const
{
    return identifyInFolder(encodeHostName(hostFolder), encodeHostName(name), choice);
}

std::unique_ptr<QIODevice> LinuxHost::openFile(const QString &hostPath, int *error)
{
    return openRegularFile(hostPath, error);
}
