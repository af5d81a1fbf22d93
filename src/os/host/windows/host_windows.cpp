#include "windowshost.h"

#include "diskrule.h"
#include "names.h"
#include "nativepath.h"
#include "sparsefile.h"
#include "windowswatcher.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <windows.h>
#include <winioctl.h>
#include <winnetwk.h>

namespace {

// statfs's f_type of the kinds of file system named below (linux/magic.h).
constexpr qint64 kNtfs = 0x7366746E;
constexpr qint64 kFat = 0x4D44;
constexpr qint64 kExfat = 0x2011BAB0;
constexpr qint64 kSmb = 0xFE534D42;

// Seconds from 1601, where FILETIME counts from, to 1970, in its 100 ns steps.
constexpr qint64 kEpochOffset = 116'444'736'000'000'000;

qint64 nanoseconds(quint64 fileTime) { return (qint64(fileTime) - kEpochOffset) * 100; }

qint64 nanoseconds(const FILETIME &time)
{
    return nanoseconds((quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

const wchar_t *wide(const QString &text) { return reinterpret_cast<const wchar_t *>(text.utf16()); }

class Handle
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle()
    {
        if (isOpen())
            ::CloseHandle(m_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    HANDLE release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }

private:
    HANDLE m_handle;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a folder or a file only to learn about it; links are followed unless told otherwise.
HANDLE openEntry(const QString &hostPath, DWORD share = kShareAll, DWORD flags = 0)
{
    return ::CreateFileW(wide(WindowsHost::longPath(hostPath)), FILE_READ_ATTRIBUTES, share, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

EntryKey keyOf(const BY_HANDLE_FILE_INFORMATION &info)
{
    return {info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The folder's identity and change times: 0, or the error code.
int stampOf(HANDLE folder, FolderStamp *stamp)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(folder, &info))
        return WindowsHost::errorNumber(::GetLastError());
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return ENOTDIR;
    stamp->key = keyOf(info);
    stamp->modified = nanoseconds(info.ftLastWriteTime);
    // The change time moves with the folder's attributes too, as a Linux folder's does; disks
    // that keep none (FAT) give the time of the last write.
    FILE_BASIC_INFO basic;
    if (::GetFileInformationByHandleEx(folder, FileBasicInfo, &basic, sizeof basic) && basic.ChangeTime.QuadPart != 0)
        stamp->statusChanged = nanoseconds(quint64(basic.ChangeTime.QuadPart));
    else
        stamp->statusChanged = stamp->modified;
    return 0;
}

// The root of the drive or share a host path lies on: "C:\", "\\server\share\".
QString volumeRoot(const QString &hostPath)
{
    if (!hostPath.startsWith(QLatin1String("\\\\")))
        return hostPath.left(2) + QLatin1Char('\\');
    const qsizetype server = hostPath.indexOf(QLatin1Char('\\'), 2);
    const qsizetype share = server < 0 ? -1 : hostPath.indexOf(QLatin1Char('\\'), server + 1);
    return (share < 0 ? hostPath : hostPath.left(share)) + QLatin1Char('\\');
}

// Whether the volume stays the same volume for as long as it is attached: a local disk's does.
bool isLocal(const QString &root)
{
    switch (::GetDriveTypeW(wide(root))) {
    case DRIVE_FIXED:
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
    case DRIVE_RAMDISK:
        return true;
    default:
        return false;
    }
}

// Where a folder's name is expected to be a folder: ENOTDIR when a file stands there, else ENOENT.
int missingFolderError(const QString &hostPath)
{
    const DWORD attributes = ::GetFileAttributesW(wide(WindowsHost::longPath(hostPath)));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? ENOTDIR : ENOENT;
}

bool isDotOrDotDot(const wchar_t *name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// The drive list's text for a drive after its letter: a network drive's share, else the
// volume's label (none for a drive without a medium).
struct DriveCheck
{
    bool isDrive = false;
    QString label;
};

DriveCheck checkDrive(QChar letter)
{
    const QString root = QString(letter) + QStringLiteral(":\\");
    DriveCheck check;
    const UINT type = ::GetDriveTypeW(wide(root));
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN)
        return check;
    check.isDrive = true;
    std::array<wchar_t, 1024> text{};
    if (type == DRIVE_REMOTE) {
        DWORD length = DWORD(text.size());
        const QString device = root.left(2);
        if (::WNetGetConnectionW(wide(device), text.data(), &length) == NO_ERROR) {
            check.label = QString::fromWCharArray(text.data());
            return check;
        }
    }
    if (::GetVolumeInformationW(wide(root), text.data(), DWORD(text.size()), nullptr, nullptr, nullptr,
                                nullptr, 0))
        check.label = QString::fromWCharArray(text.data());
    return check;
}

// An ordinary file open for reading, whose holes are passed over where the disk tells of them
// (a sparse file on NTFS).
class WindowsFile : public QFile, public SparseFile
{
public:
    qint64 skipHole() override
    {
        const qint64 at = pos();
        const qint64 end = size();
        const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(handle()));
        if (file == INVALID_HANDLE_VALUE || at >= end)
            return at;
        FILE_ALLOCATED_RANGE_BUFFER query;
        query.FileOffset.QuadPart = at;
        query.Length.QuadPart = end - at;
        FILE_ALLOCATED_RANGE_BUFFER data;
        DWORD bytes = 0;
        if (!::DeviceIoControl(file, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, &data, sizeof data, &bytes,
                               nullptr)
            && ::GetLastError() != ERROR_MORE_DATA)
            return at;
        if (bytes < sizeof data)
            seek(end); // nothing but a hole up to the end
        else if (data.FileOffset.QuadPart > at)
            seek(data.FileOffset.QuadPart);
        return pos();
    }
};

} // namespace

WindowsHost::WindowsHost(std::optional<QList<DriveRoot>> drives) : m_drives(std::move(drives))
{
    // A drive without a medium answers "not ready" to the program, never with a box of the
    // system's asking to insert a disk.
    ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

QString WindowsHost::longPath(const QString &hostPath)
{
    QString path = hostPath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (path.startsWith(QLatin1String("\\\\?\\")))
        return path;
    if (path.startsWith(QLatin1String("\\\\")))
        return QStringLiteral("\\\\?\\UNC\\") + path.mid(2);
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':')) {
        if (path.size() == 2)
            path += QLatin1Char('\\');
        return QStringLiteral("\\\\?\\") + path;
    }
    return path;
}

int WindowsHost::errorNumber(unsigned long systemError)
{
    switch (systemError) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    // A drive without a medium, or one that has gone.
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
        return ENODEV;
    // A share whose server is down, out of reach or gone.
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_REM_NOT_LIST:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
        return EHOSTUNREACH;
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_CONNECTION_ABORTED:
        return ECONNRESET;
    case ERROR_NOT_CONNECTED:
    case ERROR_CONNECTION_UNAVAIL:
        return ENOTCONN;
    case ERROR_SEM_TIMEOUT:
    case ERROR_NETWORK_BUSY:
    // A call cancelled because it did not answer in time (CancelSynchronousIo).
    case ERROR_OPERATION_ABORTED:
        return ETIMEDOUT;
    default:
        return EIO;
    }
}

QList<DriveRoot> WindowsHost::driveRoots() const
{
    if (m_drives)
        return *m_drives;
    // Each drive is looked at on a thread of its own, and the start waits for them only so
    // long: a share whose server does not answer would hold it for ever. A drive that has
    // not answered by then is listed without a label.
    constexpr auto kPatience = std::chrono::milliseconds(100);
    struct Checks
    {
        std::mutex mutex;
        std::condition_variable answered;
        std::array<DriveCheck, 26> drives;
        std::array<bool, 26> done{};
        int waiting = 0;
    };
    const auto checks = std::make_shared<Checks>();
    const DWORD letters = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(letters & (1u << i)))
            continue;
        std::lock_guard lock(checks->mutex);
        ++checks->waiting;
        std::thread([checks, i] {
            const DriveCheck check = checkDrive(QChar::fromLatin1(char('A' + i)));
            std::lock_guard done(checks->mutex);
            checks->drives[size_t(i)] = check;
            checks->done[size_t(i)] = true;
            --checks->waiting;
            checks->answered.notify_all();
        }).detach();
    }
    std::array<DriveCheck, 26> found;
    std::array<bool, 26> answered;
    {
        std::unique_lock lock(checks->mutex);
        checks->answered.wait_for(lock, kPatience, [&] { return checks->waiting == 0; });
        found = checks->drives;
        answered = checks->done;
    }
    QList<DriveRoot> drives;
    for (int i = 0; i < 26; ++i) {
        if (!(letters & (1u << i)) || (answered[size_t(i)] && !found[size_t(i)].isDrive))
            continue;
        const QChar letter = QChar::fromLatin1(char('A' + i));
        drives.append({letter, QString(letter) + QStringLiteral(":\\"), found[size_t(i)].label});
    }
    return drives;
}

QString WindowsHost::currentFolder() const
{
    const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(length, L'\0');
    const DWORD written = ::GetCurrentDirectoryW(length, buffer.data());
    QString folder = QString::fromWCharArray(buffer.data(), int(written));
    if (folder.startsWith(QLatin1String("\\\\?\\UNC\\")))
        folder = QStringLiteral("\\\\") + folder.mid(8);
    else if (folder.startsWith(QLatin1String("\\\\?\\")))
        folder = folder.mid(4);
    // Drive roots are named by capital letters; the system may keep the letter as typed.
    if (folder.size() >= 2 && folder.at(1) == QLatin1Char(':'))
        folder[0] = folder.at(0).toUpper();
    if (folder.size() > 3 && folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    return folder;
}

std::shared_ptr<const FolderListing> WindowsHost::readFolder(const QString &hostPath, Stamp stamp,
                                                             FolderFacts *facts, int *error)
{
    *error = 0;
    auto listing = std::make_shared<FolderListing>();
    QStringList names;
    std::vector<EntryKind> kinds; // Other for a hidden entry or a device
    bool holdsFolders = false;
    WIN32_FIND_DATAW entry;
    // Names only (no short names), many to a call.
    const HANDLE find = ::FindFirstFileExW(wide(longPath(joinHostPath(hostPath, u"*"))), FindExInfoBasic,
                                           &entry, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD failure = ::GetLastError();
        // A drive's root holds no "." and "..": an empty one holds nothing at all.
        if (failure != ERROR_FILE_NOT_FOUND) {
            // "x\*" of a file x fails as a missing path, or an invalid name.
            *error = errorNumber(failure);
            if (*error == ENOENT)
                *error = missingFolderError(hostPath);
            return {};
        }
    } else {
        for (;;) {
            if (!isDotOrDotDot(entry.cFileName)) {
                names.append(QString::fromWCharArray(entry.cFileName));
                const DWORD attributes = entry.dwFileAttributes;
                EntryKind kind = EntryKind::Other;
                if (!(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
                    kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::Folder
                         : attributes & FILE_ATTRIBUTE_DEVICE     ? EntryKind::Other
                                                                  : EntryKind::File;
                kinds.push_back(kind);
                holdsFolders = holdsFolders || kind == EntryKind::Folder;
            }
            if (!::FindNextFileW(find, &entry)) {
                const DWORD failure = ::GetLastError();
                ::FindClose(find);
                // A listing cut short would hide files: a failure half-way fails the whole read.
                if (failure != ERROR_NO_MORE_FILES) {
                    *error = errorNumber(failure);
                    return {};
                }
                break;
            }
        }
    }
    // The stamp comes after the names: a change made meanwhile leaves times no older than the
    // clock read before the read, which the caching layer never takes for settled.
    facts->stamped = stamp == Stamp::Always || holdsFolders;
    if (facts->stamped) {
        const Handle folder(openEntry(hostPath));
        if (!folder.isOpen()) {
            *error = errorNumber(::GetLastError());
            return {};
        }
        if (const int failure = stampOf(folder.get(), &facts->stamp)) {
            *error = failure;
            return {};
        }
        facts->stableDevice = isLocal(volumeRoot(hostPath));
        listing->key = facts->stamp.key;
        listing->modified = facts->stamp.modified;
        listing->statusChanged = facts->stamp.statusChanged;
    } else if (find == INVALID_HANDLE_VALUE && missingFolderError(hostPath) == ENOTDIR) {
        // "x\*" on a file finds nothing on some systems rather than failing.
        *error = ENOTDIR;
        return {};
    }
    const std::vector<qsizetype> order = sortedOrder(names);
    fillListing(listing.get(), std::move(names), order, kinds);
    return listing;
}

int WindowsHost::stampFolder(const QString &hostPath, FolderStamp *stamp) const
{
    const Handle folder(openEntry(hostPath));
    if (!folder.isOpen()) {
        const DWORD failure = ::GetLastError();
        return failure == ERROR_PATH_NOT_FOUND ? missingFolderError(hostPath) : errorNumber(failure);
    }
    return stampOf(folder.get(), stamp);
}

qint64 WindowsHost::fileSystemType(const QString &hostPath) const
{
    const QString root = volumeRoot(hostPath);
    if (::GetDriveTypeW(wide(root)) == DRIVE_REMOTE)
        return kSmb;
    std::array<wchar_t, MAX_PATH + 1> name{};
    if (!::GetVolumeInformationW(wide(root), nullptr, 0, nullptr, nullptr, nullptr, name.data(), DWORD(name.size())))
        return -1;
    const QString fileSystem = QString::fromWCharArray(name.data());
    // Disks whose every change passes through this system, which reports it.
    if (fileSystem == QLatin1String("NTFS") || fileSystem == QLatin1String("ReFS"))
        return kNtfs;
    if (fileSystem.startsWith(QLatin1String("FAT")))
        return kFat;
    if (fileSystem == QLatin1String("exFAT"))
        return kExfat;
    return -1;
}

qint64 WindowsHost::now() const
{
    FILETIME time;
    ::GetSystemTimePreciseAsFileTime(&time);
    return nanoseconds(time);
}

std::unique_ptr<FolderWatcher> WindowsHost::createWatcher() { return std::make_unique<WindowsWatcher>(); }

EntryKind WindowsHost::entryKind(const QString &hostPath) const
{
    DWORD attributes = ::GetFileAttributesW(wide(longPath(hostPath)));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return EntryKind::Missing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link: what it leads to.
        const Handle entry(openEntry(hostPath));
        BY_HANDLE_FILE_INFORMATION info;
        if (!entry.isOpen() || !::GetFileInformationByHandle(entry.get(), &info))
            return EntryKind::Missing;
        attributes = info.dwFileAttributes;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::Folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? EntryKind::Other : EntryKind::File;
}

int WindowsHost::renameInFolder(const QString &hostFolder, const QString &oldName, const QString &newName,
                                const FileChoice &choice)
{
    // The folder is held open without letting it be moved or removed, so that the folder
    // looked at is the one the rename acts in. Another program that holds it open for
    // removal itself leaves only an open that allows it.
    HANDLE held = openEntry(hostFolder, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (held == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION)
        held = openEntry(hostFolder);
    const Handle folder(held);
    if (!folder.isOpen()) {
        const DWORD failure = ::GetLastError();
        return failure == ERROR_PATH_NOT_FOUND ? missingFolderError(hostFolder) : errorNumber(failure);
    }
    BY_HANDLE_FILE_INFORMATION folderInfo;
    if (!::GetFileInformationByHandle(folder.get(), &folderInfo))
        return errorNumber(::GetLastError());
    if (!(folderInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return ENOTDIR;
    if (choice.isKnown() && keyOf(folderInfo) != choice.folder)
        return ENOTDIR;
    const QString fromPath = joinHostPath(hostFolder, oldName);
    const QString toPath = joinHostPath(hostFolder, newName);
    // The system finds a name in any letter case: the rename acts only on the entry of the
    // very name given, never on a twin in other letter case.
    WIN32_FIND_DATAW stored;
    const HANDLE find = ::FindFirstFileExW(wide(longPath(fromPath)), FindExInfoBasic, &stored,
                                           FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD failure = ::GetLastError();
        return failure == ERROR_PATH_NOT_FOUND ? missingFolderError(hostFolder) : errorNumber(failure);
    }
    ::FindClose(find);
    if (QString::fromWCharArray(stored.cFileName) != oldName)
        return ENOENT;
    if (choice.isKnown()) {
        // A file saved in the chosen one's place keeps its name; another file moved in has
        // neither the name nor the identity.
        BY_HANDLE_FILE_INFORMATION fileInfo;
        const Handle file(openEntry(fromPath, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT));
        if (!file.isOpen() || !::GetFileInformationByHandle(file.get(), &fileInfo))
            return errorNumber(::GetLastError());
        if (keyOf(fileInfo) != choice.file && oldName != choice.name)
            return ENOENT;
    }
    // Without MOVEFILE_REPLACE_EXISTING the system refuses a name that is taken, in any letter
    // case; without MOVEFILE_COPY_ALLOWED it never copies.
    if (::MoveFileExW(wide(longPath(fromPath)), wide(longPath(toPath)), 0))
        return 0;
    return errorNumber(::GetLastError());
}

int WindowsHost::identify(const QString &hostFolder, const QString &name, FileChoice *choice) const
{
    *choice = {};
    BY_HANDLE_FILE_INFORMATION folderInfo, fileInfo;
    {
        const Handle folder(openEntry(hostFolder));
        if (!folder.isOpen() || !::GetFileInformationByHandle(folder.get(), &folderInfo))
            return errorNumber(::GetLastError());
    }
    {
        const Handle file(openEntry(joinHostPath(hostFolder, name), kShareAll, FILE_FLAG_OPEN_REPARSE_POINT));
        if (!file.isOpen() || !::GetFileInformationByHandle(file.get(), &fileInfo))
            return errorNumber(::GetLastError());
    }
    // File indexes name one file for good only where the disk keeps them (NTFS); FAT numbers
    // a file anew, and a share as its server pleases.
    const QString root = volumeRoot(hostFolder);
    if (DiskRule::of(fileSystemType(hostFolder), isLocal(root)).numbersStored) {
        choice->folder = keyOf(folderInfo);
        choice->file = keyOf(fileInfo);
        choice->name = name;
    }
    return 0;
}

std::unique_ptr<QIODevice> WindowsHost::openFile(const QString &hostPath, int *error)
{
    *error = 0;
    const HANDLE opened = ::CreateFileW(wide(longPath(hostPath)), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    Handle file(opened);
    if (!file.isOpen()) {
        *error = errorNumber(::GetLastError());
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        *error = errorNumber(::GetLastError());
        return {};
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        *error = EISDIR;
        return {};
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        *error = HostError::NotAFile;
        return {};
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        *error = EIO;
        return {};
    }
    file.release();
    auto device = std::make_unique<WindowsFile>();
    if (!device->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        *error = EIO;
        return {};
    }
    return device;
}
