#pragma once

#include <QPixmap>
#include <QString>

class FileSystem;

// Loads the picture in a file given by its Windows path, a BMP, GIF, JPEG or ICO file, read and
// decoded off the window's thread; raises 53 when the file is missing and 481 when it holds no
// picture of those kinds that can be read.
QPixmap loadPicture(FileSystem &fileSystem, const QString &path);
