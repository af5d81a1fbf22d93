#pragma once

#include <QString>
#include <utility>

// Windows paths as the folder list gives them: drive letter, colon and backslash first,
// components separated by one backslash; a drive root ends in a backslash ("C:\"), any other
// folder path does not. Only the backslash separates components.

// A folder path and a name joined with one backslash; a drive root (three characters)
// already ends in one.
QString joinWindowsPath(const QString &folder, const QString &name);

// The last component of a path: what follows its last backslash; empty for a path that ends
// in one.
QString lastComponent(const QString &path);

// The folder and the name of a path: "C:\FS98\CUB" gives "C:\FS98" and "CUB", "C:\CUB" gives
// "C:\" and "CUB", and a drive root gives itself and an empty name.
std::pair<QString, QString> splitWindowsPath(const QString &path);
