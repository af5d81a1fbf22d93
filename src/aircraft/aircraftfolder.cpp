/*
 * Builds paths inside an aircraft folder and leaves all disk work to the caller's file system,
 * keeping no state between calls. Both title readers share one helper and differ in how they cut
 * or pad its result. Parking and enabling are one rename with the names swapped.
 */
#include "aircraftfolder.h"

#include "boolean.h"
#include "filesystem.h"
#include "iteminput.h"
#include "windowspath.h"

namespace {

QString readSecondItem(FileSystem &fileSystem, const QString &path)
{
    ItemInput reader(fileSystem, path);
    // Items are read in sequence, so the first must be consumed before the second can be returned.
    reader.skipItem();
    return reader.readItem();
}

} // namespace

QString JoinPath(const QString &asFolder, const QString &asName)
{
    return joinWindowsPath(asFolder, asName);
}

QString TrimPath(const QString &asPath)
{
    return lastComponent(asPath);
}

int FileExist(FileSystem &fileSystem, const QString &asPath)
{
    const QString found = fileSystem.findFile(asPath);
    const QString wanted = TrimPath(asPath);
    // An empty result means absent; otherwise the names must match once upper-cased, so
    // "AIRCRAFT.BMP" satisfies "aircraft.BMP".
    return toFlag(!found.isEmpty() && found.toUpper() == wanted.toUpper());
}

QString PhotoPath(const QString &asFolder)
{
    return JoinPath(asFolder, kPhotoFile);
}

int HasPhoto(FileSystem &fileSystem, const QString &asFolder)
{
    return FileExist(fileSystem, PhotoPath(asFolder));
}

QString ReadEnabledTitle(FileSystem &fileSystem, const QString &asFolder)
{
    const QString item = readSecondItem(fileSystem, JoinPath(asFolder, kEnabledFile));
    // For "title=Cub" p is 6 and the last 3 characters remain; without "=", indexOf gives -1, p is
    // 0 and the whole item stays.
    const qsizetype p = item.indexOf(QLatin1Char('=')) + 1;
    return item.right(item.size() - p);
}

QString ReadParkedTitle(FileSystem &fileSystem, const QString &asFolder)
{
    return QLatin1Char(' ') + readSecondItem(fileSystem, JoinPath(asFolder, kParkedFile))
           + QLatin1Char(' ');
}

FileChoice ChooseAircraftFile(FileSystem &fileSystem, const QString &asFolder,
                              const QString &asName)
{
    return fileSystem.chooseFile(asFolder, asName);
}

void ParkAircraft(FileSystem &fileSystem, const QString &asFolder, const FileChoice &choice)
{
    fileSystem.rename(asFolder, kEnabledFile, kParkedFile, choice);
}

void EnableAircraft(FileSystem &fileSystem, const QString &asFolder, const FileChoice &choice)
{
    fileSystem.rename(asFolder, kParkedFile, kEnabledFile, choice);
}
