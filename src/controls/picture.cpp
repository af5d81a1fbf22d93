#include "picture.h"

#include "apperror.h"
#include "filesystem.h"
#include "diskthreads.h"

#include <QImageReader>
#include <cerrno>

namespace {

// The raster formats photos were saved as in the simulator's time, told by the bytes the file
// starts with, each given to its own decoder. Nothing is left to detection by content: that
// would also hand the file to decoders that read more than its bytes (an SVG opens the files
// its images name, and a FIFO or a stopped share there holds the decode for ever). A PNG is
// not a photo of that time and is refused like any other file.
QByteArray photoFormat(const QByteArray &head)
{
    if (head.startsWith("BM"))
        return QByteArrayLiteral("bmp");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (head.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("jpeg");
    if (head.startsWith(QByteArray("\0\0\1\0", 4)))
        return QByteArrayLiteral("ico");
    return {};
}

struct Decoded
{
    QImage image;
    bool deviceError = false;
};

// Runs on a disk thread, where the file's reads are made in place.
Decoded decode(QIODevice *file)
{
    Decoded decoded;
    char head[8];
    const qint64 length = file->read(head, sizeof head);
    if (length < 0 || !file->seek(0)) {
        decoded.deviceError = true;
        return decoded;
    }
    const QByteArray format = photoFormat(QByteArray(head, int(length)));
    if (format.isEmpty())
        return decoded;
    QImageReader reader(file, format);
    reader.setAutoDetectImageFormat(false);
    decoded.image = reader.read();
    decoded.deviceError = decoded.image.isNull() && reader.error() == QImageReader::DeviceError;
    return decoded;
}

} // namespace

QPixmap loadPicture(FileSystem &fileSystem, const QString &path)
{
    const std::shared_ptr<QIODevice> file = fileSystem.openFile(path);
    // The decode too runs off the window's thread: a huge or slow picture holds no window.
    const Decoded decoded = DiskThreads::call<Decoded>([file] { return decode(file.get()); });
    if (decoded.deviceError)
        throw fileError(EIO, path);
    if (decoded.image.isNull())
        throw AppError(ErrorNumber::InvalidPicture, QStringLiteral("Invalid picture: %1").arg(path));
    return QPixmap::fromImage(decoded.image);
}
