// The inventory benchmark: times the inventory window's search over FS98-like aircraft trees of
// growing size, against a plain recursive scan of the same tree that finds the same files.
// The walk should stay within a small factor of the scan at every size.

#include "cappedlist.h"
#include "filesystem.h"
#include "folderlist.h"
#include "invent.h"
#include "linuxhost.h"
#include "program.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultSizes[] = {500, 2000, 8000};
constexpr int kWarmUpSize = 5;
constexpr double kTargetRatio = 3.0;
constexpr int kScanRuns = 3;

bool writeFile(const fs::path &path, const std::string &text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return bool(file);
}

// drive_c/FS98/Aircraft with `count` aircraft folders, each with its model, panel, sound and
// texture folders; two in three enabled (aircraft.cfg), one in three parked (aircraft.dis).
bool buildTree(const fs::path &aircraft, int count)
{
    std::error_code error;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Plane %05d", i);
        const fs::path plane = aircraft / name;
        for (const char *sub : {"model", "panel", "sound", "texture"}) {
            if (!fs::create_directories(plane / sub, error))
                return false;
        }
        const std::string title = "[fltsim]\r\ntitle=Plane " + std::to_string(i) + "\r\n";
        const bool ok = writeFile(plane / (i % 3 == 2 ? "aircraft.dis" : "aircraft.cfg"), title)
            && writeFile(plane / "model" / "plane.mdl", "MDL0")
            && writeFile(plane / "panel" / "panel.cfg", "[Window Titles]\r\n")
            && writeFile(plane / "panel" / "panel.bmp", "BM")
            && writeFile(plane / "sound" / "sound.cfg", "[ENGINE]\r\n")
            && writeFile(plane / "texture" / "skin.bmp", "BM")
            && writeFile(plane / "texture" / "skin_t.bmp", "BM");
        if (!ok)
            return false;
    }
    return true;
}

// A Wine prefix beside drive_c whose drive C: is drive_c, as the simulator's prefix has it.
bool makePrefix(const QString &root)
{
    return QDir(root).mkpath(QStringLiteral("prefix/dosdevices"))
        && QFile::link(QStringLiteral("../../drive_c"), root + QStringLiteral("/prefix/dosdevices/c:"));
}

bool isConfigName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == "aircraft.cfg" || name == "aircraft.dis";
}

// The floor: every regular file named aircraft.cfg or aircraft.dis, in any letter case.
std::vector<fs::path> scanTree(const fs::path &aircraft)
{
    std::vector<fs::path> found;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(aircraft)) {
        if (entry.is_regular_file() && isConfigName(entry.path().filename().string()))
            found.push_back(entry.path());
    }
    return found;
}

// The peak resident memory of the process so far, in MiB.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // A /proc file reports no size, so it is read whole rather than up to atEnd().
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

double seconds(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e9; }

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Program::initialize(app);
    // Nothing may block or leave the process: a message is recorded and reported, and an end
    // only unwinds to the handler's guard.
    QStringList messages;
    Program::setMessageBox([&messages](const QString &text) { messages.append(text); });
    Program::setEnd([] {});

    // Sizes given on the command line replace the default ones, e.g. one size to profile.
    QList<int> sizes(std::begin(kDefaultSizes), std::end(kDefaultSizes));
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i)
            sizes.append(std::max(1, std::atoi(argv[i])));
    }

    const QString startFolder = QDir::currentPath();
    QElapsedTimer total;
    total.start();
    bool resultsRight = true;

    std::printf("Inventory search (the window's walk) against a plain recursive scan (best of %d)\n",
                kScanRuns);
    std::printf("%8s %8s %10s %10s %8s %10s\n", "aircraft", "found", "walk s", "scan s", "ratio",
                "peak MiB");
    std::fflush(stdout); // each line shows at once, even if a walk then crashes
    // The first search of a process also loads fonts and draws the result pane for the first
    // time; a small search ahead of the measured ones keeps that one-time cost out of them.
    sizes.prepend(kWarmUpSize);
    for (qsizetype run = 0; run < sizes.size(); ++run) {
        const int size = sizes.at(run);
        const bool reported = run > 0;
        QTemporaryDir dir;
        const fs::path aircraft = fs::path(QFile::encodeName(dir.path()).toStdString()) / "drive_c"
            / "FS98" / "Aircraft";
        if (!dir.isValid() || !buildTree(aircraft, size) || !makePrefix(dir.path())) {
            std::fprintf(stderr, "cannot build the tree of %d aircraft in %s\n", size,
                         qPrintable(dir.path()));
            return 1;
        }
        // The inventory window's folder list starts at the program's current folder.
        QDir::setCurrent(QFile::decodeName(aircraft.c_str()));
        FileSystem::install(std::make_unique<FileSystem>(
            std::make_unique<LinuxHost>(dir.path() + QStringLiteral("/prefix"))));
        Program::reset();
        messages.clear();

        Invent &window = Invent::instance();
        window.showWindow();
        auto *search = window.findChild<QPushButton *>(QStringLiteral("cmdSearch"));
        auto *folders = window.findChild<FolderList *>(QStringLiteral("dirList"));
        auto *found = window.findChild<CappedList *>(QStringLiteral("lstFoundFiles"));
        auto *count = window.findChild<QLabel *>(QStringLiteral("lblCount"));
        if (!search || !folders || !found || !count) {
            std::fprintf(stderr, "the inventory window lacks a control the benchmark needs\n");
            return 1;
        }
        if (folders->path() != QLatin1String("C:\\FS98\\Aircraft"))
            std::printf("warning: the search starts at %s\n", qPrintable(folders->path()));

        QElapsedTimer timer;
        timer.start();
        search->click();
        const double walk = seconds(timer);

        double scan = 0;
        std::vector<fs::path> scanned;
        for (int scanRun = 0; scanRun < kScanRuns; ++scanRun) {
            timer.start();
            scanned = scanTree(aircraft);
            const double taken = seconds(timer);
            scan = scanRun == 0 ? taken : std::min(scan, taken);
        }

        // Both must find the same files, under the same Windows paths.
        const fs::path driveC = aircraft.parent_path().parent_path();
        QStringList expected;
        for (const fs::path &path : scanned) {
            const QString relative = QFile::decodeName(path.lexically_relative(driveC).c_str());
            expected.append(QStringLiteral("C:\\") + QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\')));
        }
        QStringList listed;
        for (int i = 0; i < found->listCount(); ++i)
            listed.append(found->list(i));
        const int shown = count->text().trimmed().toInt();
        expected.sort();
        listed.sort();

        if (reported)
            std::printf("%8d %8lld %10.3f %10.3f %8.1f %10.1f\n", size, qlonglong(found->listCount()), walk,
                    scan, scan > 0 ? walk / scan : 0.0, peakMiB());
        std::fflush(stdout);
        if (found->listCount() != size || shown != size || scanned.size() != size_t(size)) {
            std::printf("warning: %d aircraft, the walk listed %lld and counted %d, the scan found %zu\n",
                        size, qlonglong(found->listCount()), shown, scanned.size());
            resultsRight = false;
        } else if (listed != expected) {
            std::printf("warning: the walk and the scan found different paths\n");
            resultsRight = false;
        }
        for (const QString &message : std::as_const(messages))
            std::printf("warning: the search showed the message \"%s\"\n", qPrintable(message));

        Invent::destroyInstance();
        FileSystem::install(nullptr);
        QDir::setCurrent(startFolder);
    }
    std::printf("target: ratio at most %.0f at every size (whole run %.1f s)\n", kTargetRatio,
                seconds(total));
    return resultsRight ? 0 : 1;
}
