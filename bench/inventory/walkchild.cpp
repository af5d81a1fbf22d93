/*
 * Runs the inventory window's search, two scans of its own process and, on request, the programs
 * find and fd over one tree, then compares their speed and their results. The rounds in runWalk
 * collect wall and processor seconds in arrays indexed by Method, whose medians make the printed
 * row. runSearch brings the output of the outside programs into the form the scans give, sorted
 * paths relative to the folder, so that plain equality can compare them. The sequential scan is
 * the yardstick for the paths, and a difference from it turns the exit code to 1.
 */
#include "walkchild.h"

#include "cappedlist.h"
#include "filesystem.h"
#include "floorscan.h"
#include "folderlist.h"
#include "invent.h"
#include "linuxhost.h"
#include "measuring.h"
#include "program.h"
#include "threadedhost.h"
#include "trees.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench {

namespace {

// Drops the kernel's page, dentry and inode caches, so that the next run reads the disk.
void dropCaches()
{
    ::sync();
    // The sync has to come first: the kernel drops only clean pages, so data not yet written would
    // stay cached.
    if (FILE *control = std::fopen("/proc/sys/vm/drop_caches", "w")) {
        std::fputs("3\n", control);
        std::fclose(control);
    } else {
        std::fprintf(stderr, "--cold: the caches cannot be dropped (root only)\n");
    }
}

} // namespace

namespace {

// The heading "par16" in the printed row and fd's "-j16" are written out by hand and must change
// together with this number.
constexpr int kThreads = 16;

// The optional ways stand last, so runWalk leaves them out by ending its count at Find or Fd. The
// values also index the arrays of times.
enum Method { Walk, Seq, Par, Find, Fd, kMethods };

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the mean of the
// middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and yields 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The file system a local tree lies on, by its magic number.
std::string localDisk(const std::string &path)
{
    struct statfs disk{};
    if (::statfs(path.c_str(), &disk) != 0)
        return "local";
    // The type of f_type differs between platforms and may be signed; the cast lets a value with
    // its top bit set, such as 0x9123683E, match where long has 32 bits.
    switch (static_cast<unsigned long>(disk.f_type)) {
    case 0xEF53:
        return "ext4";
    case 0x01021994:
        return "tmpfs";
    case 0x794C7630:
        return "overlay";
    case 0x9123683E:
        return "btrfs";
    case 0x58465342:
        return "xfs";
    default:
        return "local";
    }
}

// A search for the same names by another program, given its arguments; its paths relative to
// `folder`, sorted; false when it could not be run or failed.
bool runSearch(const char *const argv[], const std::string &folder, std::vector<std::string> &paths)
{
    paths.clear();
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    pid_t pid = 0;
    // posix_spawnp looks the program up in PATH and returns an error number rather than setting
    // errno. Standard error is not redirected, so the program's own complaints stay visible.
    const bool started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char **>(argv), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string output;
    char buffer[64 << 10];
    // The read returns 0 only once every write end is closed, which is why the parent closed its
    // own above. Emptying the pipe before waitpid matters too: a child with much output would
    // block on a full pipe and never exit. An interrupted read is tried again.
    for (ssize_t length; started && ((length = ::read(pipe[0], buffer, sizeof buffer)) > 0 || (length < 0 && errno == EINTR));) {
        if (length > 0)
            output.append(buffer, size_t(length));
    }
    ::close(pipe[0]);
    int status = 0;
    if (!started || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const std::string prefix = folder + "/";
    for (size_t at = 0; at < output.size();) {
        // The last line may lack its newline: in "ab\ncd" the second search finds nothing, the end
        // is capped at 5, and `at` becomes 6, which ends the loop.
        const size_t end = std::min(output.find('\n', at), output.size());
        if (output.compare(at, prefix.size(), prefix) == 0)
            paths.emplace_back(output, at + prefix.size(), end - at - prefix.size());
        else
            paths.emplace_back(output, at, end - at);
        at = end + 1;
    }
    // Sorted byte by byte, since the programs list in no fixed order and runWalk compares whole
    // vectors.
    std::sort(paths.begin(), paths.end());
    return true;
}

// GNU find.
bool runFind(const std::string &folder, std::vector<std::string> &paths)
{
    // With no action given, find prints whatever matches either name.
    const char *const argv[] = {"find", folder.c_str(), "-iname", "aircraft.cfg", "-o", "-iname", "aircraft.dis", nullptr};
    return runSearch(argv, folder, paths);
}

// fd with 16 threads (Debian's fdfind), every file looked at: hidden ones and those that
// ignore files name too.
bool runFd(const std::string &folder, std::vector<std::string> &paths)
{
    // No shell is involved, so the braces reach fdfind as they are and it reads them as part of
    // the glob.
    const char *const argv[] = {"fdfind", "-j16", "-u", "-i", "-g", "aircraft.{cfg,dis}", folder.c_str(), nullptr};
    return runSearch(argv, folder, paths);
}

bool fdInstalled()
{
    // A missing program fails to start or exits with an error, and runSearch returns false for
    // both; the version text is thrown away.
    std::vector<std::string> none;
    const char *const argv[] = {"fdfind", "--version", nullptr};
    return runSearch(argv, std::string(), none);
}

} // namespace

int runWalk(int argc, char *argv[], const std::string &label, int width, int size, const Tree &tree,
            int rounds, const WalkOptions &options)
{
    const bool withFind = options.find;
    QApplication app(argc, argv);
    QStringList messages;
    installProgramServices(app, messages);
    const std::string aircraft = tree.aircraft();
    // The inventory window's folder list starts at the program's current folder.
    QDir::setCurrent(QFile::decodeName(aircraft.c_str()));
    // As the program has it: disk calls on disk threads.
    FileSystem fileSystem(
        std::make_unique<ThreadedHost>(std::make_shared<LinuxHost>(QFile::decodeName(tree.prefix.c_str()))));
    Program::setFileSystem(&fileSystem);
    Program::reset();

    Invent &window = Invent::instance(fileSystem);
    // Watching starts before the window is shown, so the first paint cannot be missed.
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

    // Every round runs each way once, each round starting with the next one, so that none is
    // always the first on a tree that another has just read.
    FloorScan seq;
    ParallelScan par(kThreads);
    std::vector<std::string> findPaths;
    std::vector<std::string> fdPaths;
    std::vector<double> times[kMethods];
    std::vector<double> cpu[kMethods];
    const bool withFd = withFind && fdInstalled();
    // With find but no fd this is 4, which covers Walk, Seq, Par and Find; without find it is 3.
    const int methods = withFd ? kMethods : withFind ? Fd : Find;
    bool findRan = true;
    bool fdRan = true;
    double peak = 0;
    bool searched = false;
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < methods; ++step) {
            // With three ways, round 0 runs Walk, Seq, Par and round 1 runs Seq, Par, Walk.
            const Method method = Method((round + step) % methods);
            // The same button searches and resets by turns, so a finished search is cleared here,
            // before the clock starts; otherwise the timed click would be the reset.
            if (method == Walk && searched)
                search->click(); // Reset
            if (options.settle > 0)
                ::usleep(useconds_t(options.settle * 1e6));
            // Comes after the reset and the rest, so that nothing they read is cached again before
            // the timed run.
            if (options.cold)
                dropCaches();
            resetPeak();
            const double startCpu = cpuSeconds();
            const double start = monotonicSeconds();
            switch (method) {
            case Walk:
                search->click();
                searched = true;
                break;
            case Seq:
                seq.scan(aircraft);
                break;
            case Par:
                par.scan(aircraft);
                break;
            case Find:
                // The call stands left of && so that it runs even after an earlier failure; the
                // other way round, later rounds would record times for searches that never ran.
                // One failure in any round leaves the column at "-".
                findRan = runFind(aircraft, findPaths) && findRan;
                break;
            case Fd:
                fdRan = runFd(aircraft, fdPaths) && fdRan;
                break;
            default:
                break;
            }
            times[method].push_back(monotonicSeconds() - start);
            cpu[method].push_back(cpuSeconds() - startCpu);
            // The peak was reset before this run, so the figure kept is the highest among the
            // walks alone.
            if (method == Walk)
                peak = std::max(peak, peakMiB());
        }
    }
    const std::vector<std::string> seqPaths = seq.found().sorted();
    const std::vector<std::string> parPaths = par.found().sorted();

    // All must find the same files, the walk under the same Windows paths.
    QStringList expected;
    // For example, "Cub/aircraft.cfg" becomes "C:\FS98\Aircraft\Cub\aircraft.cfg".
    for (const std::string &path : seqPaths)
        expected.append(QStringLiteral("C:\\FS98\\Aircraft\\")
                        + QFile::decodeName(path.c_str()).replace(QLatin1Char('/'), QLatin1Char('\\')));
    QStringList listed;
    for (int i = 0; i < found->listCount(); ++i)
        listed.append(found->list(i));
    // A label that is not a number gives 0, which the check against `size` below reports for any
    // tree that is not empty.
    const int shown = count->text().trimmed().toInt();
    // Both lists are sorted again as QStrings, because the byte order of seqPaths need not be
    // QString's order.
    expected.sort();
    listed.sort();

    // "full@nfs" splits into the shape "full" and the disk "nfs"; a plain "full" is all shape, and
    // the disk is asked of the file system.
    const size_t at = label.find('@');
    const std::string shape = label.substr(0, at);
    const std::string disk = at == std::string::npos ? localDisk(aircraft) : label.substr(at + 1);
    const double walk = median(times[Walk]);
    const double sequential = median(times[Seq]);
    const double parallel = median(times[Par]);
    char findText[16] = "-";
    char fdText[16] = "-";
    char walkFindText[16] = "-";
    char walkFdText[16] = "-";
    if (withFind && findRan) {
        std::snprintf(findText, sizeof findText, "%.3f", median(times[Find]));
        // Above 1 means that the walk took longer than find.
        std::snprintf(walkFindText, sizeof walkFindText, "%.2f", walk / median(times[Find]));
    }
    if (withFd && fdRan) {
        std::snprintf(fdText, sizeof fdText, "%.3f", median(times[Fd]));
        std::snprintf(walkFdText, sizeof walkFdText, "%.2f", walk / median(times[Fd]));
    }
    std::printf("%-*s %8d %-9s %-10s %8lld %9.3f %9.3f %9.3f %9s %9s %8.2f %9.2f %9s %9s %9.1f\n", width,
                shape.c_str(), size, disk.c_str(), qPrintable(QGuiApplication::platformName()),
                qlonglong(found->listCount()), walk, sequential, parallel, findText, fdText, walk / sequential,
                parallel / sequential, walkFindText, walkFdText, peak);
    // The walk's readers end with it; the processor time they spent is the walk's.
    std::printf("%-*s processor time, every thread: walk %.3f s, seq %.3f s, par16 %.3f s; walk/seq %.2f\n", width,
                "", median(cpu[Walk]), median(cpu[Seq]), median(cpu[Par]), median(cpu[Walk]) / median(cpu[Seq]));
    std::fflush(stdout);
    bool right = true;
    // Paths are compared only when the counts agree, so a wrong count brings one warning rather
    // than two.
    if (found->listCount() != size || shown != size || seqPaths.size() != size_t(size)) {
        std::printf("warning: %d aircraft, the walk listed %lld and counted %d, seq found %zu\n", size,
                    qlonglong(found->listCount()), shown, seqPaths.size());
        right = false;
    } else if (listed != expected) {
        std::printf("warning: the walk and seq found different paths\n");
        right = false;
    }
    if (parPaths != seqPaths) {
        std::printf("warning: par%d found %zu paths, not the %zu of seq\n", kThreads, parPaths.size(),
                    seqPaths.size());
        right = false;
    }
    // A find that failed is reported but leaves the exit code alone; only different paths from a
    // completed search count against the result. The same holds for fd, installed or not.
    if (withFind && !findRan) {
        std::printf("warning: find failed\n");
    } else if (withFind && findPaths != seqPaths) {
        std::printf("warning: find found %zu paths, not the %zu of seq\n", findPaths.size(), seqPaths.size());
        right = false;
    }
    if (withFind && !withFd) {
        std::printf("warning: fd (fdfind) is not installed: scripts/deps installs it\n");
    } else if (withFd && !fdRan) {
        std::printf("warning: fd failed\n");
    } else if (withFd && fdPaths != seqPaths) {
        std::printf("warning: fd found %zu paths, not the %zu of seq\n", fdPaths.size(), seqPaths.size());
        right = false;
    }
    for (const QString &message : std::as_const(messages))
        std::printf("warning: the search showed the message \"%s\"\n", qPrintable(message));
    std::fflush(stdout);
    return right ? 0 : 1;
}

} // namespace bench
