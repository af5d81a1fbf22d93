#include "regularfile.h"

#include "host.h"
#include "hostnames.h"
#include "longpath.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<QIODevice> openRegularFile(const QString &hostPath, int *error)
{
    *error = 0;
    const QByteArray path = encodeHostName(hostPath);
    struct stat before;
    if (statLongPath(path.constData(), &before) != 0) {
        *error = errno;
        return {};
    }
    if (S_ISDIR(before.st_mode)) {
        *error = EISDIR;
        return {};
    }
    if (!S_ISREG(before.st_mode)) {
        *error = HostError::NotAFile;
        return {};
    }
    // Not blocking, and checked again once open: a FIFO or device put in the file's place
    // after the look above would otherwise block the read, and the program with it.
    const int fd = openLongPath(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return {};
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        *error = HostError::NotAFile;
        ::close(fd);
        return {};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<RegularFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = EIO;
        return {};
    }
    return file;
}

qint64 RegularFile::skipHole()
{
    const qint64 at = pos();
#ifdef SEEK_DATA
    // The descriptor's offset runs ahead of the position by what QFile holds in its buffer:
    // it is put back as it was, so that a seek within that buffer still finds it right.
    const int fd = handle();
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (fd < 0 || offset < 0)
        return at;
    const off_t data = ::lseek(fd, off_t(at), SEEK_DATA);
    const int error = errno;
    ::lseek(fd, offset, SEEK_SET);
    if (data > at)
        seek(qint64(data));
    else if (data < 0 && error == ENXIO)
        seek(size()); // nothing but a hole up to the end
#endif
    return pos();
}
