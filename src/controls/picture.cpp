/*
 * Decodes a whole picture file into a pixmap, raising a failed device read as an I/O error and any
 * other decoding failure as an invalid picture.
 */
#include "picture.h"

#include "apperror.h"
#include "filesystem.h"

#include <QImageReader>
#include <cerrno>

QPixmap loadPicture(FileSystem &fileSystem, const QString &path)
{
    const auto file = fileSystem.openFile(path);
    QImageReader reader(file.get());
    const QImage image = reader.read();
    if (image.isNull()) {
        if (reader.error() == QImageReader::DeviceError)
            throw fileError(EIO, path);
        throw AppError(ErrorNumber::InvalidPicture, QStringLiteral("Invalid picture: %1").arg(path));
    }
    return QPixmap::fromImage(image);
}
