#include "walkchild.h"

#include "cappedlist.h"
#include "filesystem.h"
#include "floorscan.h"
#include "folderlist.h"
#include "invent.h"
#include "linuxhost.h"
#include "measuring.h"
#include "program.h"
#include "trees.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace bench {

int runWalk(int argc, char *argv[], const std::string &label, int width, int size, const Tree &tree,
            int rounds)
{
    QApplication app(argc, argv);
    QStringList messages;
    installProgramServices(app, messages);
    const std::string aircraft = tree.aircraft();
    // The inventory window's folder list starts at the program's current folder.
    QDir::setCurrent(QFile::decodeName(aircraft.c_str()));
    FileSystem::install(std::make_unique<FileSystem>(
        std::make_unique<LinuxHost>(QFile::decodeName(tree.prefix.c_str()))));
    Program::reset();

    Invent &window = Invent::instance();
    PaintWatch painted(&window);
    window.showWindow();
    if (!painted.wait())
        std::fprintf(stderr, "warning: the inventory window was never painted\n");
    auto *search = control<QPushButton>(&window, "cmdSearch");
    auto *folders = control<FolderList>(&window, "dirList");
    auto *found = control<CappedList>(&window, "lstFoundFiles");
    auto *count = control<QLabel>(&window, "lblCount");
    if (folders->path() != QLatin1String("C:\\FS98\\Aircraft"))
        std::printf("warning: the search starts at %s\n", qPrintable(folders->path()));

    FloorScan floor;
    std::vector<std::string> scanned;
    double walk = 1e9;
    double scan = 1e9;
    resetPeak();
    for (int round = 0; round < rounds; ++round) {
        if (round > 0)
            search->click(); // Reset
        double start = monotonicSeconds();
        search->click();
        walk = std::min(walk, monotonicSeconds() - start);
        start = monotonicSeconds();
        scanned = floor.scan(aircraft);
        scan = std::min(scan, monotonicSeconds() - start);
    }
    const double peak = peakMiB();

    // Both must find the same files, under the same Windows paths.
    QStringList expected;
    for (const std::string &path : scanned)
        expected.append(QStringLiteral("C:\\FS98\\Aircraft\\")
                        + QFile::decodeName(path.c_str()).replace(QLatin1Char('/'), QLatin1Char('\\')));
    QStringList listed;
    for (int i = 0; i < found->listCount(); ++i)
        listed.append(found->list(i));
    const int shown = count->text().trimmed().toInt();
    expected.sort();
    listed.sort();

    std::printf("%-*s %8d %-10s %8lld %9.3f %9.3f %6.2f %9.1f\n", width, label.c_str(), size,
                qPrintable(QGuiApplication::platformName()), qlonglong(found->listCount()), walk,
                scan, walk / scan, peak);
    std::fflush(stdout);
    bool right = true;
    if (found->listCount() != size || shown != size || scanned.size() != size_t(size)) {
        std::printf("warning: %d aircraft, the walk listed %lld and counted %d, the floor found %zu\n",
                    size, qlonglong(found->listCount()), shown, scanned.size());
        right = false;
    } else if (listed != expected) {
        std::printf("warning: the walk and the floor found different paths\n");
        right = false;
    }
    for (const QString &message : std::as_const(messages))
        std::printf("warning: the search showed the message \"%s\"\n", qPrintable(message));
    std::fflush(stdout);
    return right ? 0 : 1;
}

} // namespace bench
