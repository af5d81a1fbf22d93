/*
 * Loads an image file as a pixmap, or throws an error that tells a missing file, a folder, an
 * unreadable file and an undecodable image apart.
 */
#include "picture.h"

#include "apperror.h"
#include "filesystem.h"

#include <QFileInfo>
#include <QImageReader>
#include <cerrno>

QPixmap loadPicture(const QString &path)
{
    const QString host = FileSystem::instance().hostFile(path);
    const QFileInfo info(host);
    if (!info.exists())
        throw fileError(ENOENT, path);
    if (!info.isFile())
        throw fileError(EISDIR, path);
    QImageReader reader(host);
    const QImage image = reader.read();
    if (image.isNull()) {
        // Trouble reading the file is a file error; other failures mean the content is not a
        // usable image.
        if (reader.error() == QImageReader::FileNotFoundError || reader.error() == QImageReader::DeviceError)
            throw fileError(EACCES, path);
        throw AppError(ErrorNumber::InvalidPicture, QStringLiteral("Invalid picture: %1").arg(path));
    }
    return QPixmap::fromImage(image);
}
