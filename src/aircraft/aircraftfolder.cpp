#include "aircraftfolder.h"

#include "boolean.h"
#include "filesystem.h"
#include "itemreader.h"
#include "windowspath.h"

namespace {

QString readSecondItem(const QString &path)
{
    ItemReader reader(path);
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

int FileExist(const QString &asPath)
{
    const QString found = FileSystem::instance().findFile(asPath);
    const QString wanted = TrimPath(asPath);
    return toFlag(!found.isEmpty() && found.toUpper() == wanted.toUpper());
}

QString PhotoPath(const QString &asFolder)
{
    return JoinPath(asFolder, kPhotoFile);
}

int HasPhoto(const QString &asFolder)
{
    return FileExist(PhotoPath(asFolder));
}

QString ReadEnabledTitle(const QString &asFolder)
{
    const QString item = readSecondItem(JoinPath(asFolder, kEnabledFile));
    const qsizetype p = item.indexOf(QLatin1Char('=')) + 1;
    return item.right(item.size() - p);
}

QString ReadParkedTitle(const QString &asFolder)
{
    return QLatin1Char(' ') + readSecondItem(JoinPath(asFolder, kParkedFile)) + QLatin1Char(' ');
}

FileChoice ChooseAircraftFile(const QString &asFolder, const QString &asName)
{
    return FileSystem::instance().chooseFile(asFolder, asName);
}

void ParkAircraft(const QString &asFolder, const FileChoice &choice)
{
    FileSystem::instance().rename(asFolder, kEnabledFile, kParkedFile, choice);
}

void EnableAircraft(const QString &asFolder, const FileChoice &choice)
{
    FileSystem::instance().rename(asFolder, kParkedFile, kEnabledFile, choice);
}
