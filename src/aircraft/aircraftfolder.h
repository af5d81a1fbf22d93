#pragma once

#include "host.h"

#include <QString>

class FileSystem;

// The files of an aircraft folder and what the program does with them. Every operation takes
// the folder's Windows path as the folder list gives it ("C:\FS98\AIRCRAFT\CUB"); those that
// touch the disk take first the file system that path is on. None of them catches an error:
// failures reach the caller as AppError.

// The configuration file of an enabled aircraft, the same file while the aircraft is parked,
// and the optional photo.
inline const QString kEnabledFile = QStringLiteral("aircraft.cfg");
inline const QString kParkedFile = QStringLiteral("aircraft.dis");
inline const QString kPhotoFile = QStringLiteral("aircraft.BMP");
// The file pattern that lists both configuration file names.
inline const QString kAircraftPattern = QStringLiteral("aircraft.cfg;aircraft.dis");

// A folder path and a name joined by one backslash; a drive root ("C:\") already ends in one.
QString JoinPath(const QString &asFolder, const QString &asName);
// The last component of a path: what follows its last backslash.
QString TrimPath(const QString &asPath);
// True (-1) when the file that a full path names is present, whatever its letter case.
int FileExist(FileSystem &fileSystem, const QString &asPath);

// The photo's path in a folder, and whether the aircraft has one (True -1, False 0).
QString PhotoPath(const QString &asFolder);
int HasPhoto(FileSystem &fileSystem, const QString &asFolder);

// The title of an enabled aircraft: the text after the first "=" of the configuration file's
// second item, or the whole item when it holds none.
QString ReadEnabledTitle(FileSystem &fileSystem, const QString &asFolder);
// The title of a parked aircraft: the whole second item, "=" and all, between two blanks.
QString ReadParkedTitle(FileSystem &fileSystem, const QString &asFolder);

// The configuration file a user selected in a folder, by identity (by what it holds where the
// disk keeps no identity), so that a park or enable renames that file and no other: not a
// folder or file that another program put in its place meanwhile, nor a twin whose name
// differs only in letter case.
FileChoice ChooseAircraftFile(FileSystem &fileSystem, const QString &asFolder,
                              const QString &asName);

// Parking renames "aircraft.cfg" to "aircraft.dis"; enabling renames it back. Neither ever
// replaces a file. With a known choice, a folder or file other than the one chosen is refused
// as a missing one (76 and 53).
void ParkAircraft(FileSystem &fileSystem, const QString &asFolder, const FileChoice &choice = {});
void EnableAircraft(FileSystem &fileSystem, const QString &asFolder,
                    const FileChoice &choice = {});
