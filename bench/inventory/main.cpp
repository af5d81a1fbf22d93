// The inventory benchmark: times the inventory window's search over FS98-like aircraft trees
// against the fastest ways to find the same files, run in the same process in rounds taken
// in turn with it: seq, a recursive openat + getdents64 scan (the floor), par16, the same scan
// by 16 threads from a shared queue of folders, and with --find GNU find; the medians are
// reported. Then the program's start-up, the
// inventory window's opening and its Reset in a folder of 32,767 aircraft folders, and the
// start-up in an empty folder, against a bare Qt Widgets window, and the peak memory with the
// result list full.
//
//   bench_inventory [--xvfb] [--offscreen-only] [--rounds N] [--no-startup] [--startup-only]
//                   [--disks] [--network] [--find] [SHAPE:SIZE[@DISK] ...]
//
// SHAPE is flat (Aircraft/<aircraft>), nested (Aircraft/<maker>/<aircraft>, 40 a maker) or
// crowded (flat, with 30,000 other files in the Aircraft folder). DISK puts the tree, and so
// the walk and the scans, on a FUSE mount: bindfs (of a folder), sshfs (through sftp-server,
// which sshfs starts itself), sshfsNms (the same through bench_delayproxy, N ms each way) or fusefat (of a
// FAT image); a disk whose tools are missing is skipped with the reason. --disks runs
// flat:1000 and flat:4000 on bindfs and sshfs, flat:250 and flat:1000 on fusefat; --network
// runs flat:1000@sshfs1ms, flat:250@sshfs5ms, flat:4000 on sshfs and bindfs, flat:250 on
// fusefat and flat:4000 on the local disk; both without the start-up rows. --startup-only
// runs only those.
// Every measurement runs in a process of its own, offscreen and, when there is an X display
// ($DISPLAY, or an Xvfb that --xvfb starts), with the windows shown on it.

#include "measuring.h"
#include "mounts.h"
#include "processes.h"
#include "report.h"
#include "startupchild.h"
#include "trees.h"
#include "walkchild.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace bench {

namespace {

const char *const kDefaultCases[] = {"flat:500", "flat:2000", "flat:8000", "flat:32000",
                                     "nested:8000", "crowded:2000"};

bool parseCase(const std::string &spec, Case &parsed)
{
    const size_t colon = spec.find(':');
    const size_t at = spec.find('@');
    if (colon == std::string::npos)
        return false;
    parsed.spec = spec;
    parsed.shape = spec.substr(0, colon);
    parsed.size = std::atoi(spec.c_str() + colon + 1);
    parsed.disk = at == std::string::npos ? std::string() : spec.substr(at + 1);
    parsed.label = parsed.disk.empty() ? parsed.shape : parsed.shape + "@" + parsed.disk;
    return parsed.size >= 1 && (parsed.disk.empty() || isDisk(parsed.disk))
        && (parsed.shape == "flat" || parsed.shape == "nested" || parsed.shape == "crowded");
}

struct Options
{
    bool startXserver = false;
    bool offscreenOnly = false;
    bool startup = true;
    bool walks = true;
    bool find = false;
    bool cold = false;
    int rounds = 2;
    std::vector<Case> cases;
};

bool parseOptions(int argc, char *argv[], Options &options)
{
    std::vector<std::string> specs;
    bool disks = false;
    bool network = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--xvfb")
            options.startXserver = true;
        else if (arg == "--offscreen-only")
            options.offscreenOnly = true;
        else if (arg == "--no-startup")
            options.startup = false;
        else if (arg == "--startup-only")
            options.walks = false;
        else if (arg == "--disks")
            disks = true;
        else if (arg == "--network")
            network = true;
        else if (arg == "--find")
            options.find = true;
        else if (arg == "--cold")
            options.cold = true;
        else if (arg == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg.find(':') != std::string::npos)
            specs.push_back(arg);
        else
            return false;
    }
    if (disks) {
        specs.insert(specs.end(), std::begin(kDiskCases), std::end(kDiskCases));
        options.startup = false;
    }
    if (network) {
        specs.insert(specs.end(), std::begin(kNetworkCases), std::end(kNetworkCases));
        options.startup = false;
    }
    if (specs.empty() && options.walks)
        specs.assign(std::begin(kDefaultCases), std::end(kDefaultCases));
    for (const std::string &spec : specs) {
        Case parsed;
        if (!parseCase(spec, parsed))
            return false;
        options.cases.push_back(parsed);
    }
    return true;
}

// The parent: every step owns what it starts (the work folder, the X server, each tree, mount
// and its server), so that a failure or a stop at any point leaves none of them behind.
int runBenchmark(const Options &options)
{
    installStopHandlers();
    Session session;
    session.self = fs::canonical("/proc/self/exe").string();
    session.rounds = options.rounds;
    session.find = options.find;
    session.cold = options.cold;
    ScopedFolder work;
    if (!work.makeTemporary("/tmp/bench_inventory.XXXXXX")) {
        std::perror("mkdtemp");
        return 1;
    }
    session.work = work.path();
    session.runtime = session.work + "/runtime";
    ::mkdir(session.runtime.c_str(), 0700);

    Helper xvfb;
    std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    if (display.empty() && options.startXserver && !options.offscreenOnly)
        display = startXvfb(xvfb);
    session.platforms.push_back({"offscreen", ""});
    if (!display.empty() && !options.offscreenOnly)
        session.platforms.push_back({"xcb", display});

    const double startedAt = monotonicSeconds();
    bool right = runWalkRows(session, options.cases);
    if (options.startup && !g_stopSignal)
        right = runStartupRows(session) && right;
    report(startedAt);
    if (g_stopSignal)
        return 128 + int(g_stopSignal);
    return right ? 0 : 1;
}

} // namespace

} // namespace bench

int main(int argc, char *argv[])
{
    using namespace bench;
    // Children: --walk PLATFORM LABEL WIDTH SIZE DRIVE_C PREFIX ROUNDS [--find] [--settle S], --program T0
    // [--open-only], --bare T0 [--text]; and, to profile one walk by hand, --build SHAPE SIZE
    // ROOT (then --walk offscreen SHAPE 8 SIZE ROOT/drive_c ROOT/prefix 1).
    if (argc >= 5 && std::strcmp(argv[1], "--build") == 0)
        return buildTree(treeIn(argv[4]), argv[2], std::atoi(argv[3])) ? 0 : 1;
    if (argc >= 9 && std::strcmp(argv[1], "--walk") == 0) {
        WalkOptions walk;
        for (int i = 9; i < argc; ++i) {
            if (std::strcmp(argv[i], "--find") == 0)
                walk.find = true;
            else if (std::strcmp(argv[i], "--cold") == 0)
                walk.cold = true;
            else if (std::strcmp(argv[i], "--settle") == 0 && i + 1 < argc)
                walk.settle = std::atof(argv[++i]);
        }
        return runWalk(1, argv, argv[3], std::atoi(argv[4]), std::atoi(argv[5]),
                       Tree{argv[6], argv[7], {}}, std::atoi(argv[8]), walk);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--program") == 0)
        return runProgram(1, argv, std::atof(argv[2]), argc >= 4 && std::strcmp(argv[3], "--open-only") == 0);
    if (argc >= 3 && std::strcmp(argv[1], "--bare") == 0)
        return runBare(1, argv, std::atof(argv[2]), argc >= 4 && std::strcmp(argv[3], "--text") == 0);

    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--xvfb] [--offscreen-only] [--rounds N] [--no-startup] "
                             "[--startup-only] [--disks] [--network] [--find] [--cold] "
                             "[flat|nested|crowded:SIZE[@bindfs|@sshfs|@sshfsNms|@fusefat] ...]\n",
                     argv[0]);
        return 2;
    }
    try {
        return runBenchmark(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "the benchmark failed: %s\n", error.what());
        return 1;
    }
}
