#pragma once

#include "sparsefile.h"

#include <QFile>
#include <QString>
#include <memory>

// An ordinary file open for reading, whose holes are passed over where the disk tells of them.
class RegularFile : public QFile, public SparseFile
{
public:
    qint64 skipHole() override;
};

// Opens an ordinary file for reading, never blocking on a FIFO or device put in its place: null
// with the error when it cannot (HostError::NotAFile for anything but an ordinary file).
std::unique_ptr<QIODevice> openRegularFile(const QString &hostPath, int *error);
