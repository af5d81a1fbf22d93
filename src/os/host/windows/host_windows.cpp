// The host on Windows: the drives are the system's own and a path is its own host path.
#include "host.h"
#include "names.h"
#include "nativepath.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <windows.h>

namespace {

class WindowsHost : public Host
{
public:
    QList<DriveRoot> driveRoots() const override
    {
        QList<DriveRoot> drives;
        for (const QFileInfo &drive : QDir::drives()) {
            const QString root = QDir::toNativeSeparators(drive.absolutePath());
            drives.append({root.at(0).toUpper(), root, root.left(2)});
        }
        return drives;
    }

    QString currentFolder() const override
    {
        return QDir::toNativeSeparators(QDir::currentPath());
    }

    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp,
                                                    FolderFacts *facts, int *error) override
    {
        *error = 0;
        const QFileInfo folder(hostPath);
        if (!folder.isDir()) {
            *error = folder.exists() ? ENOTDIR : ENOENT;
            return {};
        }
        if (!folder.isReadable()) {
            *error = EACCES;
            return {};
        }
        auto listing = std::make_shared<FolderListing>();
        listing->key = folderKey(hostPath);
        stampFolder(hostPath, &facts->stamp);
        listing->modified = facts->stamp.modified;
        listing->statusChanged = facts->stamp.statusChanged;
        QDirIterator it(hostPath, QDir::AllEntries | QDir::Hidden | QDir::System
                                      | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            listing->names.append(entry.fileName());
            if (entry.isHidden())
                continue;
            if (entry.isDir())
                listing->folders.append(entry.fileName());
            else if (entry.isFile())
                listing->files.append(entry.fileName());
        }
        sortNames(listing->names);
        sortNames(listing->folders);
        sortNames(listing->files);
        return listing;
    }

    int stampFolder(const QString &hostPath, FolderStamp *stamp) const override
    {
        const QFileInfo folder(hostPath);
        if (!folder.isDir())
            return folder.exists() ? ENOTDIR : ENOENT;
        stamp->key = folderKey(hostPath);
        stamp->modified = folder.lastModified().toMSecsSinceEpoch() * 1'000'000;
        stamp->statusChanged = folder.metadataChangeTime().toMSecsSinceEpoch() * 1'000'000;
        return 0;
    }

    // Without change reports (no watcher), listings serve one turn only: the type does not
    // matter.
    qint64 fileSystemType(const QString &) const override { return -1; }

    qint64 now() const override { return QDateTime::currentMSecsSinceEpoch() * 1'000'000; }

    EntryKind entryKind(const QString &hostPath) const override
    {
        const QFileInfo entry(hostPath);
        if (!entry.exists())
            return EntryKind::Missing;
        return entry.isDir() ? EntryKind::Folder : entry.isFile() ? EntryKind::File : EntryKind::Other;
    }

    std::unique_ptr<QIODevice> openFile(const QString &hostPath, int *error) override
    {
        *error = 0;
        const QFileInfo entry(hostPath);
        if (!entry.exists()) {
            *error = ENOENT;
            return {};
        }
        if (entry.isDir()) {
            *error = EISDIR;
            return {};
        }
        if (!entry.isFile()) {
            *error = HostError::NotAFile;
            return {};
        }
        auto file = std::make_unique<QFile>(hostPath);
        if (!file->open(QIODevice::ReadOnly)) {
            *error = EACCES;
            return {};
        }
        return file;
    }

    static FolderKey folderKey(const QString &hostPath)
    {
        const QByteArray path = QFileInfo(hostPath).canonicalFilePath().toLower().toUtf8();
        return {qHash(path), static_cast<quint64>(path.size())};
    }

    int renameInFolder(const QString &hostFolder, const QString &oldName, const QString &newName,
                       const FileChoice &) override
    {
        // Without MOVEFILE_REPLACE_EXISTING the system refuses to replace a file. This host
        // identifies no files, so a choice is never known here.
        const QString fromPath = joinHostPath(hostFolder, oldName);
        const QString toPath = joinHostPath(hostFolder, newName);
        if (MoveFileExW(reinterpret_cast<LPCWSTR>(fromPath.utf16()),
                        reinterpret_cast<LPCWSTR>(toPath.utf16()), 0))
            return 0;
        switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND: return ENOENT;
        case ERROR_PATH_NOT_FOUND: return ENOTDIR;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT: return EACCES;
        default: return EIO;
        }
    }
};

} // namespace

