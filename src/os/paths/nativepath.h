#pragma once

#include <QString>
#include <QStringView>
#include <utility>

// Host paths: the paths of the file system the program runs on, "/w/drive_c/FS98" on Linux.
// A drive's root may end in a separator of either kind ("/", "C:\"); the program's own joins
// use the host's separator.

#ifdef Q_OS_WIN
inline constexpr QChar kHostSeparator = QLatin1Char('\\');
#else
inline constexpr QChar kHostSeparator = QLatin1Char('/');
#endif

// A host folder and a name joined with one separator; a folder that ends in one, such as "/",
// already has it.
QString joinHostPath(const QString &folder, QStringView name);

// The folder and the name of a host path: "/w/drive_c" gives "/w" and "drive_c", "/w" gives
// "/" and "w" ("C:\w" gives "C:\" and "w"); a path without a separator gives an empty folder.
std::pair<QString, QString> splitHostPath(const QString &path);

// The folder a host path lies in; empty for a path right below a root ("/w") or without a
// separator.
QString parentHostFolder(const QString &path);

// Whether a host path is a folder or lies below it: "/w/drive_cx" does not lie below
// "/w/drive_c".
bool isInHostFolder(const QString &folder, const QString &path);
