#pragma once

#include <QPixmap>
#include <QString>

class FileSystem;

// Loads the picture in a file given by its Windows path; raises 53 when the file is missing
// and 481 when it holds no picture that can be read.
QPixmap loadPicture(FileSystem &fileSystem, const QString &path);
