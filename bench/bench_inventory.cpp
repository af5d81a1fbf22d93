// The inventory benchmark: times the inventory window's search over FS98-like aircraft trees
// against the floor, a recursive openat + getdents64 scan of the same tree run right after it
// in the same process that must find the same files; then the program's start-up, the
// inventory window's opening and its Reset in a folder of 32,767 aircraft folders, against a
// bare Qt Widgets window, and the peak memory with the result list full.
//
//   bench_inventory [--xvfb] [--offscreen-only] [--rounds N] [--no-startup] [SHAPE:SIZE ...]
//
// SHAPE is flat (Aircraft/<aircraft>), nested (Aircraft/<maker>/<aircraft>, 40 a maker) or
// crowded (flat, with 30,000 other files in the Aircraft folder). Every measurement runs in a
// process of its own, offscreen and, when there is an X display ($DISPLAY, or an Xvfb that
// --xvfb starts), with the windows shown on it.

#include "cappedlist.h"
#include "filesystem.h"
#include "folderlist.h"
#include "form1.h"
#include "invent.h"
#include "linuxhost.h"
#include "program.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kMakerSize = 40;
constexpr int kCrowdFiles = 30000;
constexpr int kFullList = CappedList::kClassicCapacity;
constexpr int kStartupRuns = 3;
constexpr double kTargetRatio = 1.5;
constexpr double kTargetStartup = 1.2;
constexpr double kTargetMs = 100;
constexpr double kTargetPeakMB = 50;
const char *const kDefaultCases[] = {"flat:500", "flat:2000", "flat:8000", "flat:32000",
                                     "nested:8000", "crowded:2000"};

// ---- Trees -----------------------------------------------------------------------------

bool writeFile(const std::string &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && ok;
}

bool makeFolder(const std::string &path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

// One aircraft folder: its configuration file (one in three parked) and, unless bare, its
// model, panel, sound and texture folders with their files.
bool buildAircraft(const std::string &plane, int number, bool bare)
{
    const std::string title = "[fltsim]\r\ntitle=Plane " + std::to_string(number) + "\r\n";
    if (!makeFolder(plane)
        || !writeFile(plane + (number % 3 == 2 ? "/aircraft.dis" : "/aircraft.cfg"), title))
        return false;
    if (bare)
        return true;
    for (const char *sub : {"/model", "/panel", "/sound", "/texture"}) {
        if (!makeFolder(plane + sub))
            return false;
    }
    return writeFile(plane + "/model/plane.mdl", "MDL0")
        && writeFile(plane + "/panel/panel.cfg", "[Window Titles]\r\n")
        && writeFile(plane + "/panel/panel.bmp", "BM")
        && writeFile(plane + "/sound/sound.cfg", "[ENGINE]\r\n")
        && writeFile(plane + "/texture/skin.bmp", "BM")
        && writeFile(plane + "/texture/skin_t.bmp", "BM");
}

std::string numbered(const char *format, int number)
{
    char name[32];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

// root/drive_c/FS98/Aircraft holding `count` aircraft in the shape given, and root/prefix, a
// Wine prefix whose drive C: is drive_c, as the simulator's prefix has it. "full" is the
// folder of 32,767 aircraft folders that fills the result list, each holding only its
// configuration file.
bool buildTree(const std::string &root, const std::string &shape, int count)
{
    const std::string aircraft = root + "/drive_c/FS98/Aircraft";
    std::error_code error;
    fs::create_directories(aircraft, error);
    fs::create_directories(root + "/prefix/dosdevices", error);
    if (error || ::symlink("../../drive_c", (root + "/prefix/dosdevices/c:").c_str()) != 0)
        return false;
    for (int i = 0; i < count; ++i) {
        std::string plane = aircraft;
        if (shape == "nested") {
            plane += numbered("/Maker %03d", i / kMakerSize);
            if (i % kMakerSize == 0 && !makeFolder(plane))
                return false;
        }
        if (!buildAircraft(plane + numbered("/Plane %05d", i), i, shape == "full"))
            return false;
    }
    if (shape == "crowded") {
        for (int i = 0; i < kCrowdFiles; ++i) {
            if (!writeFile(aircraft + numbered("/Readme %05d.txt", i), "text"))
                return false;
        }
    }
    return true;
}

// ---- The floor -------------------------------------------------------------------------

struct LinuxDirent64
{
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1]; // as long as the entry's record
};

bool isConfigName(const char *name)
{
    return ::strcasecmp(name, "aircraft.cfg") == 0 || ::strcasecmp(name, "aircraft.dis") == 0;
}

// Every regular, visible file named aircraft.cfg or aircraft.dis in any letter case below a
// folder, through visible subfolders and links to folders, as paths relative to the start.
class FloorScan
{
public:
    std::vector<std::string> scan(const std::string &start)
    {
        m_found.clear();
        const int fd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            std::string relative;
            scanFolder(fd, relative);
        }
        return std::move(m_found);
    }

private:
    // Reads the whole folder with the fd open, then descends into its subfolders.
    void scanFolder(int fd, std::string &relative)
    {
        std::vector<std::string> folders;
        for (;;) {
            const long length = ::syscall(SYS_getdents64, fd, m_buffer.get(), kBufferSize);
            if (length <= 0)
                break;
            for (long at = 0; at < length;) {
                const auto *entry = reinterpret_cast<const LinuxDirent64 *>(m_buffer.get() + at);
                at += entry->d_reclen;
                const char *name = entry->d_name;
                if (name[0] == '.')
                    continue; // ".", ".." and hidden entries
                unsigned char type = entry->d_type;
                if (type == DT_LNK || type == DT_UNKNOWN) {
                    struct stat target;
                    type = ::fstatat(fd, name, &target, 0) != 0 ? DT_UNKNOWN
                        : S_ISDIR(target.st_mode)               ? DT_DIR
                        : S_ISREG(target.st_mode)               ? DT_REG
                                                                : DT_UNKNOWN;
                }
                if (type == DT_DIR)
                    folders.emplace_back(name);
                else if (type == DT_REG && isConfigName(name))
                    m_found.push_back(relative + name);
            }
        }
        for (const std::string &folder : folders) {
            const int child = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child < 0)
                continue;
            const size_t before = relative.size();
            relative += folder;
            relative += '/';
            scanFolder(child, relative);
            relative.resize(before);
        }
        ::close(fd);
    }

    static constexpr size_t kBufferSize = 1 << 20;
    std::unique_ptr<char[]> m_buffer{new char[kBufferSize]};
    std::vector<std::string> m_found;
};

// ---- Measuring -------------------------------------------------------------------------

double monotonicSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The peak resident memory of the process, in MiB.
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
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Starts the peak over from the memory in use now.
void resetPeak()
{
    if (FILE *refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// Processes events until the window is on screen and has been painted at least once.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *window) : m_window(window) { window->installEventFilter(this); }
    bool wait(double timeoutSeconds = 30)
    {
        const double until = monotonicSeconds() + timeoutSeconds;
        while (!(m_painted && m_window->windowHandle() && m_window->windowHandle()->isExposed())) {
            if (monotonicSeconds() > until)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    void reset() { m_painted = false; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == m_window && event->type() == QEvent::Paint)
            m_painted = true;
        return false;
    }

private:
    QWidget *m_window;
    bool m_painted = false;
};

template <class T>
T *control(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found) {
        std::fprintf(stderr, "the window %s lacks the control %s\n",
                     qPrintable(window->objectName()), name);
        std::exit(2);
    }
    return found;
}

void installProgramServices(QApplication &app, QStringList &messages)
{
    Program::initialize(app);
    // Nothing may block or leave the process: a message is recorded and reported, and an end
    // only unwinds to the handler's guard.
    Program::setMessageBox([&messages](const QString &text) { messages.append(text); });
    Program::setEnd([] {});
}

// ---- Child: one walk, paired with the floor ---------------------------------------------

int runWalk(int argc, char *argv[], const std::string &shape, int size, const std::string &root,
            int rounds)
{
    QApplication app(argc, argv);
    QStringList messages;
    installProgramServices(app, messages);
    const std::string aircraft = root + "/drive_c/FS98/Aircraft";
    // The inventory window's folder list starts at the program's current folder.
    QDir::setCurrent(QFile::decodeName(aircraft.c_str()));
    FileSystem::install(std::make_unique<FileSystem>(
        std::make_unique<LinuxHost>(QFile::decodeName(root.c_str()) + QStringLiteral("/prefix"))));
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

    std::printf("%-8s %8d %-10s %8lld %9.3f %9.3f %6.2f %9.1f\n", shape.c_str(), size,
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

// ---- Child: start-up, opening the inventory, a full list, Reset --------------------------

// Started in a folder of 32,767 aircraft folders; `startedAt` is the monotonic time at which
// the parent started this process.
// With `openOnly`, to profile by hand, it stops once the inventory window is open.
int runProgram(int argc, char *argv[], double startedAt, bool openOnly)
{
    QApplication app(argc, argv);
    QStringList messages;
    installProgramServices(app, messages);
    Program::guard([] { Form1::instance().showWindow(); });
    Form1 &main = Form1::instance();
    PaintWatch mainPainted(&main);
    mainPainted.wait();
    const double startup = monotonicSeconds() - startedAt;

    double start = monotonicSeconds();
    main.findChild<QAction *>(QStringLiteral("Inventory"))->trigger();
    Invent &window = Invent::instance();
    PaintWatch painted(&window);
    painted.wait();
    const double open = monotonicSeconds() - start;
    if (openOnly) {
        std::printf("program %.4f %.4f\n", startup, open);
        return 0;
    }

    auto *search = control<QPushButton>(&window, "cmdSearch");
    auto *found = control<CappedList>(&window, "lstFoundFiles");
    start = monotonicSeconds();
    search->click();
    const double walk = monotonicSeconds() - start;
    painted.reset();
    window.update();
    painted.wait();
    const double peak = peakMiB();
    const qsizetype listed = found->listCount();

    start = monotonicSeconds();
    painted.reset();
    search->click(); // Reset
    window.update();
    painted.wait();
    const double reset = monotonicSeconds() - start;

    std::printf("program %.4f %.4f %.4f %.4f %lld %.1f\n", startup, open, walk, reset,
                qlonglong(listed), peak);
    for (const QString &message : std::as_const(messages))
        std::fprintf(stderr, "warning: the program showed the message \"%s\"\n", qPrintable(message));
    return 0;
}

int runBare(int argc, char *argv[], double startedAt)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(600, 460);
    PaintWatch painted(&window);
    window.show();
    painted.wait();
    std::printf("bare %.4f %.1f\n", monotonicSeconds() - startedAt, peakMiB());
    return 0;
}

// ---- Parent ----------------------------------------------------------------------------

struct Child
{
    std::string output;
    int status = -1;
};

// Runs this program again with the arguments and the environment changes given; its output
// is captured when asked, else it goes straight to ours.
Child runChild(const std::string &self, const std::vector<std::string> &args,
               const std::vector<std::pair<std::string, std::string>> &environment,
               const std::string &folder, bool capture)
{
    int pipeFds[2] = {-1, -1};
    if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto &[name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        if (capture)
            ::dup2(pipeFds[1], STDOUT_FILENO);
        std::vector<char *> argv{const_cast<char *>(self.c_str())};
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(self.c_str(), argv.data());
        ::_exit(127);
    }
    Child child;
    if (capture) {
        ::close(pipeFds[1]);
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            child.output.append(buffer, size_t(n));
        ::close(pipeFds[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

std::string load()
{
    std::string text;
    if (FILE *file = std::fopen("/proc/loadavg", "r")) {
        char buffer[128] = {};
        if (std::fgets(buffer, sizeof buffer, file))
            text = buffer;
        std::fclose(file);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return "load average " + text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

// An Xvfb of our own on the first free display number; its pid, or 0.
pid_t startXvfb(std::string &display)
{
    for (int number = 90; number < 100; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (::access(socket.c_str(), F_OK) == 0)
            continue;
        display = ":" + std::to_string(number);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                     "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        for (int wait = 0; wait < 100; ++wait) {
            if (::access(socket.c_str(), F_OK) == 0)
                return pid;
            ::usleep(50000);
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    return 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    // Children: --walk PLATFORM SHAPE SIZE ROOT ROUNDS, --program T0 [--open-only], --bare T0;
    // and, to profile one walk by hand, --build SHAPE SIZE ROOT.
    if (argc >= 5 && std::strcmp(argv[1], "--build") == 0)
        return buildTree(argv[4], argv[2], std::atoi(argv[3])) ? 0 : 1;
    if (argc >= 7 && std::strcmp(argv[1], "--walk") == 0)
        return runWalk(1, argv, argv[3], std::atoi(argv[4]), argv[5], std::atoi(argv[6]));
    if (argc >= 3 && std::strcmp(argv[1], "--program") == 0)
        return runProgram(1, argv, std::atof(argv[2]), argc >= 4 && std::strcmp(argv[3], "--open-only") == 0);
    if (argc >= 3 && std::strcmp(argv[1], "--bare") == 0)
        return runBare(1, argv, std::atof(argv[2]));

    bool startXserver = false;
    bool offscreenOnly = false;
    bool startup = true;
    int rounds = 2;
    std::vector<std::string> cases;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--xvfb")
            startXserver = true;
        else if (arg == "--offscreen-only")
            offscreenOnly = true;
        else if (arg == "--no-startup")
            startup = false;
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg.find(':') != std::string::npos)
            cases.push_back(arg);
        else {
            std::fprintf(stderr, "usage: %s [--xvfb] [--offscreen-only] [--rounds N] "
                                 "[--no-startup] [flat|nested|crowded:SIZE ...]\n", argv[0]);
            return 2;
        }
    }
    if (cases.empty())
        cases.assign(std::begin(kDefaultCases), std::end(kDefaultCases));

    const std::string self = fs::canonical("/proc/self/exe").string();
    pid_t xvfb = 0;
    std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    if (display.empty() && startXserver && !offscreenOnly)
        xvfb = startXvfb(display);
    std::vector<std::pair<std::string, std::string>> platforms{{"offscreen", ""}};
    if (!display.empty() && !offscreenOnly)
        platforms.push_back({"xcb", display});
    char work[] = "/tmp/bench_inventory.XXXXXX";
    if (!::mkdtemp(work)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string runtime = std::string(work) + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    auto environmentFor = [&runtime](const std::pair<std::string, std::string> &platform) {
        std::vector<std::pair<std::string, std::string>> environment{{"QT_QPA_PLATFORM", platform.first},
                                                                     {"XDG_RUNTIME_DIR", runtime}};
        if (!platform.second.empty())
            environment.push_back({"DISPLAY", platform.second});
        return environment;
    };

    bool right = true;
    std::printf("The inventory walk against a getdents64 scan of the same tree (best of %d, %s)\n",
                rounds, load().c_str());
    std::printf("%-8s %8s %-10s %8s %9s %9s %6s %9s\n", "shape", "aircraft", "platform", "found",
                "walk s", "floor s", "ratio", "peak MiB");
    const double whole = monotonicSeconds();
    for (const std::string &spec : cases) {
        const std::string shape = spec.substr(0, spec.find(':'));
        const int size = std::atoi(spec.c_str() + spec.find(':') + 1);
        const std::string root = std::string(work) + "/" + shape + std::to_string(size);
        if (size < 1 || (shape != "flat" && shape != "nested" && shape != "crowded")
            || !buildTree(root, shape, size)) {
            std::fprintf(stderr, "cannot build the tree %s in %s\n", spec.c_str(), root.c_str());
            right = false;
            continue;
        }
        for (const auto &platform : platforms) {
            const Child child = runChild(self, {"--walk", platform.first, shape, std::to_string(size), root,
                                          std::to_string(rounds)},
                                         environmentFor(platform), {}, false);
            right = right && child.status == 0;
        }
        fs::remove_all(root);
    }

    if (startup) {
        const std::string root = std::string(work) + "/full";
        if (!buildTree(root, "full", kFullList)) {
            std::fprintf(stderr, "cannot build the folder of %d aircraft\n", kFullList);
            return 1;
        }
        const std::string folder = root + "/drive_c/FS98/Aircraft";
        std::printf("\nIn a folder of %d aircraft folders (median of %d, %s)\n", kFullList,
                    kStartupRuns, load().c_str());
        std::printf("%-10s %9s %9s %6s %9s %9s %9s %8s %9s %9s\n", "platform", "bare ms",
                    "start ms", "ratio", "open ms", "reset ms", "search s", "listed", "bare MiB",
                    "full MiB");
        for (const auto &platform : platforms) {
            std::vector<double> bare, start, open, search, reset, bareMiB, fullMiB;
            long long listed = 0;
            for (int run = 0; run < kStartupRuns; ++run) {
                auto environment = environmentFor(platform);
                environment.push_back({"WINEPREFIX", root + "/prefix"});
                Child child = runChild(self, {"--bare", std::to_string(monotonicSeconds())}, environment,
                                       folder, true);
                double seconds = 0, mib = 0;
                if (std::sscanf(child.output.c_str(), "bare %lf %lf", &seconds, &mib) == 2) {
                    bare.push_back(seconds * 1000);
                    bareMiB.push_back(mib);
                }
                child = runChild(self, {"--program", std::to_string(monotonicSeconds())}, environment,
                                 folder, true);
                double values[4] = {};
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
            std::printf("%-10s %9.0f %9.0f %6.2f %9.0f %9.0f %9.2f %8lld %9.1f %9.1f\n",
                        platform.first.c_str(), median(bare), median(start),
                        median(start) / std::max(1.0, median(bare)), median(open), median(reset),
                        median(search), listed, median(bareMiB), median(fullMiB));
            right = right && listed == kFullList;
        }
        fs::remove_all(root);
    }
    fs::remove_all(work);
    std::printf("\ntargets: walk / floor at most %.1f; start-up at most %.1fx the bare window; "
                "opening the inventory and Reset at most %.0f ms; at most %.0f MB with the list "
                "full (%s; whole run %.0f s)\n",
                kTargetRatio, kTargetStartup, kTargetMs, kTargetPeakMB, load().c_str(),
                monotonicSeconds() - whole);
    if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    return right ? 0 : 1;
}
