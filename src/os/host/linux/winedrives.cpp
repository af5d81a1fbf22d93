#include "winedrives.h"

#include "hostnames.h"
#include "nativepath.h"

#include <QDir>

#include <array>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString canonical(const QString &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(encodeHostName(path).constData(), buffer))
        return {};
    return decodeHostName(buffer);
}

QString linkTarget(const QString &path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(encodeHostName(path).constData(), buffer, sizeof buffer);
    if (length <= 0)
        return {};
    return decodeHostName(QByteArrayView(buffer, length));
}

} // namespace

QString defaultWinePrefix()
{
    const QString fromEnvironment = qEnvironmentVariable("WINEPREFIX");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir::homePath() + QStringLiteral("/.wine");
}

namespace {

// What the check of one drive found: its root, or that it is no drive (a device, a file, a
// link that cannot be read).
struct DriveCheck
{
    bool answered = false;
    bool isDrive = false;
    QString root;
};

// Where a drive's link leads, relative targets taken from the dosdevices folder; empty when the
// link cannot be read (sshfs refuses links that leave the share or climb out of their folder).
QString linkedRoot(const QString &entry, const QString &devices)
{
    const QString target = linkTarget(entry);
    if (target.isEmpty())
        return {};
    return target.startsWith(QLatin1Char('/')) ? target : QDir::cleanPath(devices + QLatin1Char('/') + target);
}

// Follows a drive's entry to its folder: a link to a folder that is not there (a disc not
// inserted, a share not mounted) is still a drive, but not ready.
DriveCheck checkDrive(const QString &entry, const QString &devices, bool isLink)
{
    DriveCheck check;
    check.answered = true;
    struct stat targetStat;
    if (::stat(encodeHostName(entry).constData(), &targetStat) == 0) {
        if (!S_ISDIR(targetStat.st_mode))
            return check; // a device or a file: not a drive
        check.root = canonical(entry);
        if (check.root.isEmpty())
            check.root = isLink ? linkedRoot(entry, devices) : entry;
    } else if (isLink) {
        check.root = linkedRoot(entry, devices);
    }
    // A link that cannot be read leads nowhere the program could name: taken for the folder
    // that holds it, it would list the dosdevices folder as a drive.
    check.isDrive = !check.root.isEmpty();
    return check;
}

} // namespace

QList<DriveRoot> wineDriveRoots(const QString &prefix)
{
    // Each drive is checked on a thread of its own, and the start waits for them only so long:
    // a share that does not answer (a server gone, a stopped FUSE disk) would hold it for ever.
    // A drive that has not answered by then is taken as a link whose folder is not there, which
    // is how the drive list shows a drive that is not ready. The drive that holds the program's
    // current folder, where the windows open, is waited for whatever its speed.
    constexpr auto kPatience = std::chrono::milliseconds(100);
    struct Checks
    {
        std::mutex mutex;
        std::condition_variable answered;
        std::array<DriveCheck, 26> drives;
        int waiting = 0;
    };
    const auto checks = std::make_shared<Checks>();
    // Relative links are followed from the folder itself, not from a path that leads there
    // through other links, so that a root worked out without an answer is the one the disk
    // would have given.
    QString devices = prefix + QStringLiteral("/dosdevices");
    if (const QString resolved = canonical(devices); !resolved.isEmpty())
        devices = resolved;
    std::array<bool, 26> listed{};
    std::array<bool, 26> links{};
    for (int i = 0; i < 26; ++i) {
        const QString entry = devices + QLatin1Char('/') + QLatin1Char(char('a' + i)) + QLatin1Char(':');
        struct stat linkStat;
        if (::lstat(encodeHostName(entry).constData(), &linkStat) != 0)
            continue;
        listed[size_t(i)] = true;
        links[size_t(i)] = S_ISLNK(linkStat.st_mode);
        std::lock_guard lock(checks->mutex);
        ++checks->waiting;
        std::thread([checks, i, entry, devices, isLink = links[size_t(i)]] {
            const DriveCheck check = checkDrive(entry, devices, isLink);
            std::lock_guard done(checks->mutex);
            checks->drives[size_t(i)] = check;
            --checks->waiting;
            checks->answered.notify_all();
        }).detach();
    }
    std::array<DriveCheck, 26> found;
    {
        std::unique_lock lock(checks->mutex);
        checks->answered.wait_for(lock, kPatience, [&] { return checks->waiting == 0; });
        found = checks->drives;
    }
    std::array<QString, 26> guessed;
    const QString current = currentHostFolder();
    for (int i = 0; i < 26; ++i) {
        if (!listed[size_t(i)] || found[size_t(i)].answered || !links[size_t(i)])
            continue;
        const QString entry = devices + QLatin1Char('/') + QLatin1Char(char('a' + i)) + QLatin1Char(':');
        guessed[size_t(i)] = linkedRoot(entry, devices);
        if (!current.isEmpty() && !guessed[size_t(i)].isEmpty() && isInHostFolder(guessed[size_t(i)], current)) {
            std::unique_lock lock(checks->mutex);
            checks->answered.wait(lock, [&] { return checks->drives[size_t(i)].answered; });
            found[size_t(i)] = checks->drives[size_t(i)];
        }
    }
    QList<DriveRoot> drives;
    for (int i = 0; i < 26; ++i) {
        if (!listed[size_t(i)])
            continue;
        DriveCheck check = found[size_t(i)];
        if (!check.answered) {
            if (!links[size_t(i)])
                continue;
            check.root = guessed[size_t(i)];
            check.isDrive = !check.root.isEmpty();
        }
        if (!check.isDrive)
            continue;
        QString label = check.root == QLatin1String("/") ? check.root : splitHostPath(check.root).second;
        drives.append({QChar::fromLatin1(static_cast<char>('A' + i)), check.root, label});
    }
    if (drives.isEmpty())
        drives.append({QLatin1Char('Z'), QStringLiteral("/"), QStringLiteral("/")});
    return drives;
}

QString currentHostFolder()
{
    return canonical(QStringLiteral("."));
}
