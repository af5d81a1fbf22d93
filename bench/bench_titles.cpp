// The title benchmark: times reading an aircraft's title from configuration files that no
// simulator wrote: a 1 GB sparse file (all zero bytes, one endless first item) and a file
// whose 100 MB first line holds zero bytes, then a short title. Each case runs in a process of
// its own and reports the time and the peak memory it took.
//
//   bench_titles [--case sparse|long-line]

#include "aircraftfolder.h"
#include "apperror.h"
#include "filesystem.h"
#include "linuxhost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

int runCase(const QString &which)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("prefix/dosdevices"));
    QDir(dir.path()).mkpath(QStringLiteral("drive_c/Cub"));
    QFile::link(QStringLiteral("../../drive_c"), dir.path() + QStringLiteral("/prefix/dosdevices/c:"));
    QFile file(dir.path() + QStringLiteral("/drive_c/Cub/aircraft.cfg"));
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    if (which == QLatin1String("sparse")) {
        file.resize(qint64(1) << 30);
    } else {
        const QByteArray block(1 << 20, '\0');
        for (int i = 0; i < 100; ++i)
            file.write(block);
        file.write("\r\ntitle=Cub\r\n");
    }
    file.close();
    FileSystem::install(std::make_unique<FileSystem>(
        std::make_unique<LinuxHost>(dir.path() + QStringLiteral("/prefix"))));

    QElapsedTimer timer;
    timer.start();
    QString outcome;
    try {
        outcome = QStringLiteral("title \"%1\"").arg(ReadEnabledTitle(QStringLiteral("C:\\Cub")).left(40));
    } catch (const AppError &error) {
        outcome = error.text();
    }
    const qint64 elapsed = timer.elapsed();
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%-10s %6lld ms  peak %6ld KiB  %s\n", qPrintable(which), static_cast<long long>(elapsed),
                usage.ru_maxrss, qPrintable(outcome));
    FileSystem::install(nullptr);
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
    for (const QString &which : {QStringLiteral("sparse"), QStringLiteral("long-line")}) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(app.applicationFilePath(), {QStringLiteral("--case"), which});
        process.waitForFinished(-1);
    }
    return 0;
}
