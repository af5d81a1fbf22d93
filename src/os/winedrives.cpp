/*
 * Builds the list of drives from a Wine prefix by trying the dosdevices entries a: to z: in turn
 * and following each to the folder it leads to. Entries that lead to something other than a folder
 * are left out, while links whose target cannot be reached are kept. When nothing is found, a
 * single drive Z on the root folder stands in, so the list is not empty.
 */
#include "winedrives.h"

#include "hostnames.h"
#include "nativepath.h"

#include <QDir>

#include <climits>
#include <cstdlib>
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
    // readlink does not end the text with a zero, so the length it returns marks where the target
    // stops.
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

QList<DriveRoot> wineDriveRoots(const QString &prefix)
{
    QList<DriveRoot> drives;
    const QString devices = prefix + QStringLiteral("/dosdevices");
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const QString entry = devices + QLatin1Char('/') + QLatin1Char(letter) + QLatin1Char(':');
        struct stat linkStat;
        // lstat looks at the entry itself, not its target, so a link that leads nowhere still gets
        // past this check.
        if (::lstat(encodeHostName(entry).constData(), &linkStat) != 0)
            continue;
        struct stat targetStat;
        QString root;
        if (::stat(encodeHostName(entry).constData(), &targetStat) == 0) {
            if (!S_ISDIR(targetStat.st_mode))
                continue; // a device or a file: not a drive
            root = canonical(entry);
        } else if (S_ISLNK(linkStat.st_mode)) {
            // A link to a folder that is not there (a disc not inserted, a share not
            // mounted): still a drive, but not ready.
            root = linkTarget(entry);
            // A relative target counts from the folder that holds the link: "../drive_c" in
            // "/p/dosdevices" becomes "/p/drive_c".
            if (!root.startsWith(QLatin1Char('/')))
                root = QDir::cleanPath(devices + QLatin1Char('/') + root);
        } else {
            continue;
        }
        if (root.isEmpty())
            root = entry;
        QString label = root == QLatin1String("/") ? root : splitHostPath(root).second;
        drives.append({QChar::fromLatin1(static_cast<char>(letter - 'a' + 'A')), root, label});
    }
    if (drives.isEmpty())
        drives.append({QLatin1Char('Z'), QStringLiteral("/"), QStringLiteral("/")});
    return drives;
}

QString currentHostFolder()
{
    return canonical(QStringLiteral("."));
}
