// The title benchmark: times reading an aircraft's title from configuration files that no
// simulator wrote. Two have an endless or huge first item: a 1 GB sparse file (all zero bytes)
// and a file whose 100 MB first line holds zero bytes, then a short title. Three have a huge
// title after a short first line: 20 MB of letters, 64 MB of zero bytes written out, and a
// 64 MB hole. Four have a hole of 2 GB or 32 GB, after "title=" or before the first item. The
// file is read through the device the windows read through. Each case runs in a process of its
// own and reports the time and the peak memory it took.
//
//   bench_titles [--case sparse|long-line|long-title|zero-title|hole-title|title-hole-2g|...]

#include "aircraftfolder.h"
#include "apperror.h"
#include "filesystem.h"
#include "linuxhost.h"
#include "threadedhost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

const QStringList kCases = {QStringLiteral("sparse"), QStringLiteral("long-line"),
                            QStringLiteral("long-title"), QStringLiteral("zero-title"),
                            QStringLiteral("hole-title"), QStringLiteral("title-hole-2g"),
                            QStringLiteral("title-hole-32g"), QStringLiteral("first-hole-2g"),
                            QStringLiteral("first-hole-32g")};

// Writes count MiB of the byte.
void writeFill(QFile *file, char byte, int count)
{
    const QByteArray block(kMiB, byte);
    for (int i = 0; i < count; ++i)
        file->write(block);
}

void writeCase(QFile *file, const QString &which)
{
    if (which == QLatin1String("sparse")) {
        file->resize(qint64(1) << 30);
    } else if (which == QLatin1String("long-line")) {
        writeFill(file, '\0', 100);
        file->write("\r\ntitle=Cub\r\n");
    } else if (which == QLatin1String("long-title")) {
        file->write("[fltsim.0]\r\ntitle=");
        writeFill(file, 'A', 20);
        file->write("\r\nmodel=\r\n");
    } else if (which == QLatin1String("zero-title")) {
        file->write("[fltsim.0]\r\n");
        writeFill(file, '\0', 64);
        file->write("\r\nmodel=\r\n");
    } else if (which == QLatin1String("hole-title")) {
        file->write("[fltsim.0]\r\n");
        file->seek(file->pos() + 64 * kMiB);
        file->write("\r\nmodel=\r\n");
    } else {
        const qint64 hole = (which.endsWith(QLatin1String("-32g")) ? qint64(32) : qint64(2)) << 30;
        if (which.startsWith(QLatin1String("title-"))) {
            file->write("[fltsim.0]\r\ntitle=");
            file->seek(file->pos() + hole);
            file->write("Cub\r\nmodel=\r\n");
        } else {
            file->seek(hole);
            file->write("[fltsim.0]\r\ntitle=Cub\r\n");
        }
    }
}

QString describe(const QString &title)
{
    QString shown = title.left(12);
    shown.replace(QChar(0), QStringLiteral("\\0"));
    if (title.size() > 12)
        shown += QStringLiteral("...");
    return QStringLiteral("title \"%1\" (%2 characters)").arg(shown).arg(title.size());
}

int runCase(const QString &which)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("prefix/dosdevices"));
    QDir(dir.path()).mkpath(QStringLiteral("drive_c/Cub"));
    QFile::link(QStringLiteral("../../drive_c"), dir.path() + QStringLiteral("/prefix/dosdevices/c:"));
    QFile file(dir.path() + QStringLiteral("/drive_c/Cub/aircraft.cfg"));
    if (!kCases.contains(which) || !file.open(QIODevice::WriteOnly))
        return 2;
    writeCase(&file, which);
    file.close();
    FileSystem fileSystem(
        std::make_unique<ThreadedHost>(std::make_shared<LinuxHost>(dir.path() + QStringLiteral("/prefix"))));

    QElapsedTimer timer;
    timer.start();
    QString outcome;
    try {
        outcome = describe(ReadEnabledTitle(fileSystem, QStringLiteral("C:\\Cub")));
    } catch (const AppError &error) {
        outcome = error.text();
    }
    const qint64 elapsed = timer.elapsed();
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%-14s %6lld ms  peak %6ld KiB  %s\n", qPrintable(which), static_cast<long long>(elapsed),
                usage.ru_maxrss, qPrintable(outcome));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--case"));
    if (at >= 0 && at + 1 < arguments.size())
        return runCase(arguments.at(at + 1));
    for (const QString &which : kCases) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(app.applicationFilePath(), {QStringLiteral("--case"), which});
        process.waitForFinished(-1);
    }
    return 0;
}
