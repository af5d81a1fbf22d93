#pragma once

#include "host.h"

#include <QList>
#include <QString>

// The drives a Windows program sees, each a letter on a host folder, and the program's current
// folder on one of them. Letters are taken in either case.
class Drives
{
public:
    // The host's drives and its current folder; a current folder on no drive makes the first
    // drive current, at its root.
    Drives(QList<DriveRoot> roots, const QString &hostFolder);

    const QList<DriveRoot> &list() const { return m_roots; }
    // "c: [drive_c]": the drive list's text for a drive.
    QString driveText(QChar letter) const;
    // The drive a text names by its first letter, or a null QChar when it names none.
    QChar driveOf(const QString &text) const;
    QChar currentDrive() const { return m_currentDrive; }
    // The drive's current folder: the program's current folder on its own drive, else the root.
    QString currentFolder(QChar drive) const;

    // The drive a Windows path starts with. Raises 76 for a malformed path, 68 for a letter
    // that names no drive.
    const DriveRoot &driveFor(const QString &path) const;

    // The Windows path of a host path: on the drive whose root is its deepest ancestor, the
    // first letter on a tie. Empty when it lies on no drive.
    QString windowsPath(const QString &hostPath) const;

private:
    const DriveRoot *find(QChar letter) const;

    QList<DriveRoot> m_roots;
    QChar m_currentDrive;
    QString m_currentFolder;
};
