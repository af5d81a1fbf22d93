#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Makes a chain of 18 folders of 250-letter names below a folder, beyond the 4,096 bytes of
// path the kernel takes at once, and gives the deepest one's descriptor (-1 on failure) and the
// names that lead there, each with the separator before it.
inline int makeFolderBeyondTheLongestPath(const QString &root, QChar separator, QString *path)
{
    int folder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < 18 && folder >= 0; ++level) {
        const QByteArray name(250, char('a' + level));
        const int next = ::mkdirat(folder, name.constData(), 0755) == 0
            ? ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
            : -1;
        ::close(folder);
        folder = next;
        *path += separator + QString::fromLatin1(name);
    }
    return folder;
}
