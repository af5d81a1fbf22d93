/*
 * Prints the benchmark's tables from the parent process: trees are built here, while the timings
 * come from children, this same program started again with --walk, --bare or --program. A walk
 * child writes straight to our output, beneath the header printed here; the start-up children's
 * output is captured, parsed with sscanf and reduced to medians, one line a platform. A failed row
 * or run is remembered in `right` while the others still go on, and g_stopSignal is looked at
 * between steps. The closing report prints the targets as text and compares nothing with them.
 */
#include "report.h"

#include "cappedlist.h"
#include "measuring.h"
#include "mounts.h"
#include "processes.h"
#include "trees.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace bench {

namespace {

// Both the number of aircraft built for the full folder and the count a program run must give back
// as `listed` for the start-up rows to succeed.
constexpr int kFullList = CappedList::kClassicCapacity;
// An odd number, so that with every run counted the median is one measured value: the eighth of
// 15.
constexpr int kStartupRuns = 15;
constexpr double kTargetRatio = 1.5;
constexpr double kTargetStartup = 1.2;     // against the window with one line of text, empty folder
constexpr double kTargetStartupFull = 1.3; // the same, in the folder of 32,767 aircraft folders
constexpr double kTargetMs = 100;
constexpr double kTargetPeakMB = 50;

// Keeps the three averages and cuts at the third space: "0.52 0.58 0.59 1/467 12345" gives "load
// average 0.52 0.58 0.59". On an empty text each find gives npos, and npos + 1 wraps to 0, so the
// result is the bare prefix.
std::string load()
{
    std::string text = readText("/proc/loadavg");
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return "load average " + text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

// Takes a copy, as it sorts. With an even count, after a run was left out, it gives the upper of
// the two middle values: 10, 20, 30, 40 gives 30. No values give 0, which the ratios below have to
// allow for.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Start-up to the main window on screen in an empty folder of the tree's drive C:, against the
// bare window started there, and against that window showing one line of text: the part of a
// start-up that any window with text pays (the font system's own start and a first font).
bool runEmptyStartup(const Session &session, const Tree &tree)
{
    const std::string folder = tree.driveC + "/Empty";
    fs::create_directories(folder);
    std::printf("\nIn an empty folder (median of %d, %s)\n", kStartupRuns, load().c_str());
    std::printf("%-10s %9s %9s %9s %6s %9s\n", "platform", "bare ms", "text ms", "start ms", "ratio",
                "vs text");
    bool right = true;
    for (const auto &platform : session.platforms) {
        std::vector<double> bare, text, start;
        // The three kinds of start take turns within a run, so that a slow change in the machine's
        // load falls on all of them rather than on one.
        for (int run = 0; run < kStartupRuns && !g_stopSignal; ++run) {
            auto environment = session.environmentFor(platform);
            environment.push_back({"WINEPREFIX", tree.prefix});
            // The clock is read before the child exists and handed over as an argument.
            // CLOCK_MONOTONIC is common to all processes of the machine, so the child can set its
            // own reading against it.
            Child child = runChild(session.self, {"--bare", std::to_string(monotonicSeconds())},
                                   environment, folder, true);
            double seconds = 0, mib = 0, open = 0;
            // A bare or text run whose line does not parse is left out of its median; a program
            // run that does not parse also makes the result false.
            if (std::sscanf(child.output.c_str(), "bare %lf %lf", &seconds, &mib) == 2)
                bare.push_back(seconds * 1000);
            child = runChild(session.self, {"--bare", std::to_string(monotonicSeconds()), "--text"},
                             environment, folder, true);
            if (std::sscanf(child.output.c_str(), "bare %lf %lf", &seconds, &mib) == 2)
                text.push_back(seconds * 1000);
            child = runChild(session.self, {"--program", std::to_string(monotonicSeconds()), "--open-only"},
                             environment, folder, true);
            if (std::sscanf(child.output.c_str(), "program %lf %lf", &seconds, &open) == 2) {
                start.push_back(seconds * 1000);
            } else {
                std::fprintf(stderr, "the program run failed: %s\n", child.output.c_str());
                right = false;
            }
        }
        // Leaves before the line is printed, so that no medians of an interrupted series appear.
        if (g_stopSignal)
            return false;
        // The divisor is at least 1 ms, as a median without values is 0: 300 ms against 200 ms
        // prints 1.50, and against no bare run at all 300.00.
        std::printf("%-10s %9.0f %9.0f %9.0f %6.2f %9.2f\n", platform.first.c_str(), median(bare),
                    median(text), median(start), median(start) / std::max(1.0, median(bare)),
                    median(start) / std::max(1.0, median(text)));
    }
    return right;
}

} // namespace

// False once a folder, a mount, a tree or a child has failed; a skipped disk does not count as a
// failure. A stop ends the loop with the result so far.
bool runWalkRows(const Session &session, const std::vector<Case> &cases)
{
    if (cases.empty())
        return true;
    int width = 8;
    for (const Case &row : cases)
        width = std::max(width, int(row.shape.size()));
    std::printf("The inventory walk against seq, a getdents64 scan of the same tree, and par16, the same "
                "by 16 threads (median of %d, %s)\n",
                session.rounds, load().c_str());
    std::printf("%-*s %8s %-9s %-10s %8s %9s %9s %9s %9s %9s %8s %9s %9s %9s %9s\n", width, "shape", "aircraft",
                "disk", "platform", "found", "walk s", "seq s", "par16 s", "find s", "fd s", "walk/seq", "par16/seq",
                "walk/find", "walk/fd", "peak MiB");
    bool right = true;
    for (const Case &row : cases) {
        if (g_stopSignal)
            break;
        const std::string name = row.shape + std::to_string(row.size);
        // The disk is part of the name, so that the same tree on two disks gets two folders:
        // flat4000-sshfs and flat4000-bindfs.
        const ScopedFolder folder(session.work + "/" + (row.disk.empty() ? name : name + "-" + row.disk));
        if (!makeFolder(folder.path())) {
            std::fprintf(stderr, "cannot make the folder %s\n", folder.path().c_str());
            right = false;
            continue;
        }
        Tree tree = treeIn(folder.path());
        // Must stay declared after `folder`: locals are destroyed in reverse order, so the disk is
        // unmounted before the folder is removed, on the `continue` paths too.
        Disk disk;
        if (!row.disk.empty()) {
            std::string why;
            // When it succeeds, `tree` has been changed to lie under the mount, with the prefix
            // still in the work folder.
            const DiskState state = mountDisk(row.disk, folder.path(), row.size, disk, tree, why);
            if (state != DiskState::Ready) {
                std::printf("%s %s: %s\n", state == DiskState::Skipped ? "skipped" : "failed",
                            row.spec.c_str(), why.c_str());
                right = right && state == DiskState::Skipped;
                continue;
            }
        }
        // On a disk that shows a folder of the work folder's disk, the tree can be built there.
        const Tree built = disk.backing.empty() ? tree : Tree{disk.backing + "/drive_c", tree.prefix, tree.link};
        // For sshfs1ms the files are made in disk/drive_c without the delay, while the children
        // are given tree.driveC, the same files seen through mnt/drive_c.
        if (!buildTree(built, row.shape, row.size)) {
            // A build cut short by the stop signal is no failure of the tree, so it gets no
            // message.
            if (g_stopSignal)
                break;
            std::fprintf(stderr, "cannot build the tree %s in %s\n", row.spec.c_str(), tree.driveC.c_str());
            right = false;
            continue;
        }
        for (const auto &platform : session.platforms) {
            // The first eight arguments go by position, so their order has to match what the child
            // reads; the options follow. The width goes along for the child's line to fit the
            // header above.
            std::vector<std::string> args{"--walk", platform.first, row.label, std::to_string(width),
                                          std::to_string(row.size), tree.driveC, tree.prefix,
                                          std::to_string(session.rounds)};
            if (session.find)
                args.push_back("--find");
            if (session.cold)
                args.push_back("--cold");
            if (disk.settle > 0)
                args.insert(args.end(), {"--settle", std::to_string(disk.settle)});
            const Child child = runChild(session.self, args, session.environmentFor(platform), {}, false);
            right = right && child.status == 0;
        }
        // The tree goes with its folder, after its disk is unmounted.
    }
    return right;
}

// One tree serves both tables, and `root` removes it on every return. A stop gives false.
bool runStartupRows(const Session &session)
{
    const ScopedFolder root(session.work + "/full");
    if (!buildTree(treeIn(root.path()), "full", kFullList)) {
        std::fprintf(stderr, "cannot build the folder of %d aircraft\n", kFullList);
        return false;
    }
    const std::string folder = treeIn(root.path()).aircraft();
    // Measured in a folder beside the aircraft, on the same drive and with the same prefix, so
    // that the two tables differ in the folder the program starts in.
    bool right = runEmptyStartup(session, treeIn(root.path()));
    std::printf("\nIn a folder of %d aircraft folders (median of %d, %s)\n", kFullList, kStartupRuns,
                load().c_str());
    std::printf("%-10s %9s %9s %9s %6s %9s %9s %9s %9s %8s %9s %9s\n", "platform", "bare ms", "text ms",
                "start ms", "ratio", "vs text", "open ms", "reset ms", "search s", "listed", "bare MiB",
                "full MiB");
    for (const auto &platform : session.platforms) {
        std::vector<double> bare, text, start, open, search, reset, bareMiB, fullMiB;
        long long listed = 0;
        for (int run = 0; run < kStartupRuns && !g_stopSignal; ++run) {
            auto environment = session.environmentFor(platform);
            environment.push_back({"WINEPREFIX", treeIn(root.path()).prefix});
            Child child = runChild(session.self, {"--bare", std::to_string(monotonicSeconds())},
                                   environment, folder, true);
            double seconds = 0, mib = 0;
            if (std::sscanf(child.output.c_str(), "bare %lf %lf", &seconds, &mib) == 2) {
                bare.push_back(seconds * 1000);
                bareMiB.push_back(mib);
            }
            child = runChild(session.self, {"--bare", std::to_string(monotonicSeconds()), "--text"},
                             environment, folder, true);
            if (std::sscanf(child.output.c_str(), "bare %lf %lf", &seconds, &mib) == 2)
                text.push_back(seconds * 1000);
            child = runChild(session.self, {"--program", std::to_string(monotonicSeconds())},
                             environment, folder, true);
            double values[4] = {};
            // The child's order is start, open, search, reset, listed, peak memory; all six must
            // be there for the run to count. The search stays in seconds, the other times become
            // milliseconds.
            if (std::sscanf(child.output.c_str(), "program %lf %lf %lf %lf %lld %lf", &values[0],
                            &values[1], &values[2], &values[3], &listed, &mib) == 6) {
                start.push_back(values[0] * 1000);
                open.push_back(values[1] * 1000);
                search.push_back(values[2]);
                reset.push_back(values[3] * 1000);
                fullMiB.push_back(mib);
            } else {
                std::fprintf(stderr, "the program run failed: %s\n", child.output.c_str());
                right = false;
            }
        }
        if (g_stopSignal)
            return false;
        std::printf("%-10s %9.0f %9.0f %9.0f %6.2f %9.2f %9.0f %9.0f %9.2f %8lld %9.1f %9.1f\n",
                    platform.first.c_str(), median(bare), median(text), median(start),
                    median(start) / std::max(1.0, median(bare)), median(start) / std::max(1.0, median(text)),
                    median(open), median(reset), median(search), listed, median(bareMiB), median(fullMiB));
        // `listed` is what the last program run gave, or 0 when none gave a count, which fails the
        // row as well.
        right = right && listed == kFullList;
    }
    return right;
}

// `startedAt` has to come from monotonicSeconds(), as the length of the whole run is the
// difference from it.
void report(double startedAt)
{
    std::printf("\ntargets: walk / seq at most %.1f; start-up at most %.1fx the window with one line of "
                "text in an empty folder, %.1fx in the full one; opening the inventory and Reset at most "
                "%.0f ms; at most %.0f MB with the list full (%s; whole run %.0f s)\n",
                kTargetRatio, kTargetStartup, kTargetStartupFull, kTargetMs, kTargetPeakMB, load().c_str(),
                monotonicSeconds() - startedAt);
    if (g_stopSignal)
        std::printf("stopped by signal %d\n", int(g_stopSignal));
}

} // namespace bench
