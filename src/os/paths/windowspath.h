#pragma once

#include <QString>
#include <QStringView>
#include <utility>

// Windows paths as the folder list gives them: drive letter, colon and backslash first,
// components separated by one backslash; a drive root ends in a backslash ("C:\"), any other
// folder path does not. Only the backslash separates components.

// The letter of the drive a path starts with, in capitals: "c:\FS98" and "C:" give 'C'. A null
// QChar where it starts with no drive: an ASCII letter and a colon, alone or before a
// backslash ("C:FS98", "1:\" and "\FS98" start with none).
QChar driveLetterOf(QStringView path);

// The drive a drive text names, as the drive list gives it ("d: [cdrom]") or bare ("d:"), in
// capitals; a null QChar for a path ("D:\FS98") or any other text.
QChar driveOfDriveText(QStringView text);

// The root folder of a drive: 'C' gives "C:\".
QString driveRootPath(QChar letter);

// A folder path and a name joined with one backslash; a drive root (three characters)
// already ends in one.
QString joinWindowsPath(const QString &folder, const QString &name);

// The last component of a path: what follows its last backslash; empty for a path that ends
// in one.
QString lastComponent(const QString &path);

// The folder and the name of a path: "C:\FS98\CUB" gives "C:\FS98" and "CUB", "C:\CUB" gives
// "C:\" and "CUB", and a drive root gives itself and an empty name.
std::pair<QString, QString> splitWindowsPath(const QString &path);
