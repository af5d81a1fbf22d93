#pragma once

#include <QIODevice>
#include <QString>
#include <memory>

// Opens an ordinary file for reading, never blocking on a FIFO or device put in its place: null
// with the error when it cannot (HostError::NotAFile for anything but an ordinary file).
std::unique_ptr<QIODevice> openRegularFile(const QString &hostPath, int *error);
