// The inventory benchmark: times the inventory window's search over FS98-like aircraft trees
// against the floor, a recursive openat + getdents64 scan of the same tree run right after it
// in the same process that must find the same files; then the program's start-up, the
// inventory window's opening and its Reset in a folder of 32,767 aircraft folders, and the
// start-up in an empty folder, against a bare Qt Widgets window, and the peak memory with the
// result list full.
//
//   bench_inventory [--xvfb] [--offscreen-only] [--rounds N] [--no-startup] [--startup-only]
//                   [--disks] [SHAPE:SIZE[@DISK] ...]
//
// SHAPE is flat (Aircraft/<aircraft>), nested (Aircraft/<maker>/<aircraft>, 40 a maker) or
// crowded (flat, with 30,000 other files in the Aircraft folder). DISK puts the tree, and so
// the walk and the floor, on a FUSE mount: bindfs (of a folder), sshfs (through a private sshd
// on 127.0.0.1) or fusefat (of a FAT image); a disk whose tools are missing is skipped with
// the reason. --disks runs flat:1000 and flat:4000 on bindfs and sshfs, flat:250 and
// flat:1000 on fusefat, without the start-up rows; --startup-only runs only those.
// Every measurement runs in a process of its own, offscreen and, when there is an X display
// ($DISPLAY, or an Xvfb that --xvfb starts), with the windows shown on it.

#include "cappedlist.h"
#include "direntries.h"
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
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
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
constexpr int kStartupRuns = 7;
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

// Where a tree lies: its drive C: folder (holding FS98/Aircraft) and the Wine prefix whose
// dosdevices/c: links to it, by the link's text.
struct Tree
{
    std::string driveC;
    std::string prefix;
    std::string link;

    std::string aircraft() const { return driveC + "/FS98/Aircraft"; }
};

// root/drive_c beside root/prefix, linked as the simulator's prefix has it.
Tree treeIn(const std::string &root)
{
    return {root + "/drive_c", root + "/prefix", "../../drive_c"};
}

// The signal that asked the benchmark to stop, or 0; long loops look at it.
volatile sig_atomic_t g_stopSignal = 0;

// The prefix and an Aircraft folder holding `count` aircraft in the shape given. "full" is
// the folder of 32,767 aircraft folders that fills the result list, each holding only its
// configuration file.
bool buildTree(const Tree &tree, const std::string &shape, int count)
{
    const std::string aircraft = tree.aircraft();
    std::error_code error;
    fs::create_directories(aircraft, error);
    fs::create_directories(tree.prefix + "/dosdevices", error);
    if (error || ::symlink(tree.link.c_str(), (tree.prefix + "/dosdevices/c:").c_str()) != 0)
        return false;
    for (int i = 0; i < count; ++i) {
        if (g_stopSignal)
            return false;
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
            if (g_stopSignal || !writeFile(aircraft + numbered("/Readme %05d.txt", i), "text"))
                return false;
        }
    }
    return true;
}

// ---- The floor -------------------------------------------------------------------------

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
            forEachDirectoryEntry(m_buffer.get(), length, [&](const char *name, unsigned char type) {
                if (isDotOrDotDot(name) || name[0] == '.')
                    return; // hidden names start with a dot
                type = resolvedEntryType(fd, name, type);
                if (type == DT_DIR)
                    folders.emplace_back(name);
                else if (type == DT_REG && isConfigName(name))
                    m_found.push_back(relative + name);
            });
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

// `label` names the row (its case), in a column `width` wide.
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

// With `text`, the window shows one line of text in the program's own font.
int runBare(int argc, char *argv[], double startedAt, bool text)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(600, 460);
    if (text) {
        auto *label = new QLabel(QStringLiteral("Aircraft Stowbay"), &window);
        label->setFont(QFont(QStringLiteral("Liberation Sans"), 8));
        label->move(10, 10);
    }
    PaintWatch painted(&window);
    window.show();
    painted.wait();
    std::printf("bare %.4f %.1f\n", monotonicSeconds() - startedAt, peakMiB());
    return 0;
}

// ---- Processes and tools -----------------------------------------------------------------

// The benchmark's child that is running now, to which a stop signal is passed on.
volatile sig_atomic_t g_runningChild = 0;

void onStopSignal(int signal)
{
    g_stopSignal = signal;
    if (g_runningChild > 0)
        ::kill(pid_t(g_runningChild), signal);
}

// Ctrl-C, a hang-up or a kill ends the row running and then every step, through their
// guards, so that nothing is left behind.
void installStopHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// A helper process (an X server, an sshd) that lives as long as this object, in a process
// group of its own so that Ctrl-C reaches it only through this object.
class Helper
{
public:
    Helper() = default;
    Helper(const Helper &) = delete;
    Helper &operator=(const Helper &) = delete;
    ~Helper() { stop(); }

    // Starts `program` with the arguments given, its output going to `log` (or nowhere).
    bool start(const std::vector<std::string> &command, const std::string &log = "/dev/null")
    {
        stop();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            std::vector<char *> argv;
            for (const std::string &arg : command)
                argv.push_back(const_cast<char *>(arg.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        m_pid = pid > 0 ? pid : 0;
        return m_pid > 0;
    }
    bool running()
    {
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = 0;
        return m_pid > 0;
    }
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int wait = 0; wait < 100; ++wait) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = 0;
                return;
            }
            ::usleep(20000);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
};

// Runs a tool to its end, its messages going to ours or, when `log` is given, to that file;
// true when it succeeded.
bool runTool(const std::vector<std::string> &command, const std::string &log = {})
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (!log.empty()) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(out >= 0 ? out : null, STDERR_FILENO);
        }
        std::vector<char *> argv;
        for (const std::string &arg : command)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The tool's path, looked up on $PATH and in the system folders, or "".
std::string findTool(const std::string &name)
{
    std::string path = qEnvironmentVariable("PATH").toStdString() + ":/usr/sbin:/sbin";
    for (size_t begin = 0; begin <= path.size();) {
        const size_t end = std::min(path.find(':', begin), path.size());
        const std::string candidate = path.substr(begin, end - begin) + "/" + name;
        if (end > begin && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return {};
}

// A folder removed with all it holds when this object ends.
class ScopedFolder
{
public:
    explicit ScopedFolder(std::string path = {}) : m_path(std::move(path)) {}
    ScopedFolder(const ScopedFolder &) = delete;
    ScopedFolder &operator=(const ScopedFolder &) = delete;
    ~ScopedFolder()
    {
        std::error_code error;
        if (!m_path.empty())
            fs::remove_all(m_path, error);
    }
    // A new, empty folder named after `pattern` (ending in XXXXXX).
    bool makeTemporary(std::string pattern)
    {
        if (!::mkdtemp(pattern.data()))
            return false;
        m_path = pattern;
        return true;
    }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// A FUSE mount that is undone when this object ends: unmounted, once any reader has let go,
// or else lazily, so that nothing stays mounted.
class FuseMount
{
public:
    FuseMount() = default;
    FuseMount(const FuseMount &) = delete;
    FuseMount &operator=(const FuseMount &) = delete;
    ~FuseMount() { unmount(); }

    // Runs the mounting command, which mounts `point` before it returns; its messages, and
    // those of what it leaves running, go to `log`.
    bool mount(const std::vector<std::string> &command, const std::string &point, const std::string &log)
    {
        unmount();
        if (!runTool(command, log))
            return false;
        m_point = point;
        return true;
    }
    void unmount()
    {
        if (m_point.empty())
            return;
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (runTool({"fusermount3", "-u", m_point}, "/dev/null") || runTool({"umount", m_point}, "/dev/null")) {
                m_point.clear();
                return;
            }
            ::usleep(200000); // busy: a reader that was just stopped has not let go yet
        }
        if (!runTool({"fusermount3", "-u", "-z", m_point}) && !runTool({"umount", "-l", m_point}))
            std::fprintf(stderr, "warning: %s is still mounted\n", m_point.c_str());
        m_point.clear();
    }

private:
    std::string m_point;
};

// ---- Disks ---------------------------------------------------------------------------------

// The disks a tree can be built on besides the work folder's own.
const char *const kDisks[] = {"bindfs", "sshfs", "fusefat"};
// Filling a FAT image through fusefat takes time growing with the square of the tree (about
// a minute for 250 aircraft, 6 for 500, hours for 4,000), so its rows are smaller.
const char *const kDiskCases[] = {"flat:1000@bindfs", "flat:4000@bindfs", "flat:1000@sshfs",
                                  "flat:4000@sshfs",  "flat:250@fusefat", "flat:1000@fusefat"};

// A free TCP port on 127.0.0.1, or 0.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

std::string readText(const std::string &path)
{
    std::string text;
    if (FILE *file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// A tree on a mounted disk: the mount, and for sshfs the sshd it reaches. The mount ends
// before the sshd does.
struct Disk
{
    Helper sshd;
    FuseMount mount;
};

enum class DiskState { Ready, Skipped, Failed };

// A private sshd for this user on a free port of 127.0.0.1, with a new host key and one
// authorized key, all in `folder`; sshfs mounts `folder`/disk on `point` through it.
DiskState mountSshfs(const std::string &folder, const std::string &point, Disk &disk, std::string &why)
{
    const std::string sshd = "/usr/sbin/sshd";
    for (const char *tool : {"sshfs", "ssh", "ssh-keygen"}) {
        if (findTool(tool).empty()) {
            why = std::string(tool) + " is not installed (packages sshfs, openssh-client)";
            return DiskState::Skipped;
        }
    }
    if (::access(sshd.c_str(), X_OK) != 0) {
        why = sshd + " is not installed (package openssh-server)";
        return DiskState::Skipped;
    }
    // sshd insists on its privilege separation folder, which the system's own sshd makes.
    if (::access("/run/sshd", F_OK) != 0 && (::geteuid() != 0 || ::mkdir("/run/sshd", 0755) != 0)) {
        why = "sshd needs the folder /run/sshd (as root: mkdir -m 755 /run/sshd)";
        return DiskState::Skipped;
    }
    const passwd *user = ::getpwuid(::geteuid());
    const int port = freePort();
    const std::string keys = folder + "/ssh";
    if (!user || port == 0 || !makeFolder(keys)
        || !runTool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keys + "/host"})
        || !runTool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keys + "/user"})
        || !writeFile(keys + "/authorized_keys", readText(keys + "/user.pub"))) {
        why = "cannot make the keys for a private sshd";
        return DiskState::Failed;
    }
    const std::string log = keys + "/sshd.log";
    disk.sshd.start({sshd, "-D", "-e", "-f", "/dev/null", "-h", keys + "/host", "-p", std::to_string(port),
                     "-o", "ListenAddress=127.0.0.1", "-o", "AuthorizedKeysFile=" + keys + "/authorized_keys",
                     "-o", "StrictModes=no", "-o", "UsePAM=no", "-o", "PidFile=none",
                     "-o", "Subsystem=sftp internal-sftp"},
                    log);
    for (int wait = 0; wait < 250 && disk.sshd.running() && !accepts(port); ++wait)
        ::usleep(20000);
    if (!disk.sshd.running() || !accepts(port)) {
        why = "the private sshd did not start: " + readText(log);
        return DiskState::Failed;
    }
    if (!disk.mount.mount({"sshfs", "-p", std::to_string(port), "-o",
                           "IdentityFile=" + keys + "/user,StrictHostKeyChecking=no,"
                           "UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR",
                           std::string(user->pw_name) + "@127.0.0.1:" + folder + "/disk", point},
                          point, keys + "/sshfs.log")) {
        why = "sshfs could not mount through the private sshd: " + readText(keys + "/sshfs.log") + readText(log);
        return DiskState::Failed;
    }
    return DiskState::Ready;
}

// A FAT image, made with mkfs.fat big enough for `aircraft` aircraft, mounted read-write by
// fusefat.
DiskState mountFusefat(const std::string &folder, const std::string &point, int aircraft, Disk &disk,
                       std::string &why)
{
    const std::string format = findTool("mkfs.fat");
    if (findTool("fusefat").empty() || format.empty()) {
        why = "fusefat or mkfs.fat is not installed (packages fusefat, dosfstools)";
        return DiskState::Skipped;
    }
    const std::string image = folder + "/disk.img";
    // About twelve clusters an aircraft (its folders and files) and room for the folders.
    const off_t size = (off_t(64) << 20) + off_t(aircraft) * (64 << 10);
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, size) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!sized || !runTool({format, "-F", "32", image}, "/dev/null")) {
        why = "mkfs.fat could not make " + image;
        return DiskState::Failed;
    }
    if (!disk.mount.mount({"fusefat", "-o", "rw+", image, point}, point, folder + "/fusefat.log")) {
        why = "fusefat could not mount " + image + ": " + readText(folder + "/fusefat.log");
        return DiskState::Failed;
    }
    return DiskState::Ready;
}

// Mounts the disk named on `folder`/mnt, its tree's drive C: there, the prefix beside it.
DiskState mountDisk(const std::string &name, const std::string &folder, int aircraft, Disk &disk,
                    Tree &tree, std::string &why)
{
    const std::string point = folder + "/mnt";
    if (::access("/dev/fuse", F_OK) != 0) {
        why = "this machine offers no FUSE (/dev/fuse is missing)";
        return DiskState::Skipped;
    }
    if (findTool("fusermount3").empty()) {
        why = "fusermount3 is not installed (package fuse3)";
        return DiskState::Skipped;
    }
    if (!makeFolder(point) || !makeFolder(folder + "/disk")) {
        why = "cannot make the folders in " + folder;
        return DiskState::Failed;
    }
    DiskState state = DiskState::Failed;
    if (name == "bindfs") {
        if (findTool("bindfs").empty()) {
            why = "bindfs is not installed (package bindfs)";
            return DiskState::Skipped;
        }
        const std::string log = folder + "/bindfs.log";
        state = disk.mount.mount({"bindfs", folder + "/disk", point}, point, log) ? DiskState::Ready
                                                                                 : DiskState::Failed;
        if (state == DiskState::Failed)
            why = "bindfs could not mount " + folder + "/disk: " + readText(log);
    } else if (name == "sshfs") {
        state = mountSshfs(folder, point, disk, why);
    } else if (name == "fusefat") {
        state = mountFusefat(folder, point, aircraft, disk, why);
    }
    // No link can be made on every disk: the prefix stays on the work folder's.
    tree = {point + "/drive_c", folder + "/prefix", point + "/drive_c"};
    return state;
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
    if (g_stopSignal)
        return {};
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
    g_runningChild = pid;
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
    g_runningChild = 0;
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

std::string load()
{
    std::string text = readText("/proc/loadavg");
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return "load average " + text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

// An Xvfb of our own on the first free display number, run by `xvfb`; the display, or "".
std::string startXvfb(Helper &xvfb)
{
    for (int number = 90; number < 100; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (::access(socket.c_str(), F_OK) == 0)
            continue;
        const std::string display = ":" + std::to_string(number);
        if (!xvfb.start({"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}))
            return {};
        for (int wait = 0; wait < 100 && xvfb.running(); ++wait) {
            if (::access(socket.c_str(), F_OK) == 0)
                return display;
            ::usleep(50000);
        }
        xvfb.stop();
    }
    return {};
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One row of the walk: SHAPE:SIZE, or SHAPE:SIZE@DISK for a tree built on that disk.
struct Case
{
    std::string spec;
    std::string label; // SHAPE or SHAPE@DISK
    std::string shape;
    int size = 0;
    std::string disk;
};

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
    const bool knownDisk = parsed.disk.empty()
        || std::find(std::begin(kDisks), std::end(kDisks), parsed.disk) != std::end(kDisks);
    return parsed.size >= 1 && knownDisk
        && (parsed.shape == "flat" || parsed.shape == "nested" || parsed.shape == "crowded");
}

struct Options
{
    bool startXserver = false;
    bool offscreenOnly = false;
    bool startup = true;
    bool walks = true;
    int rounds = 2;
    std::vector<Case> cases;
};

bool parseOptions(int argc, char *argv[], Options &options)
{
    std::vector<std::string> specs;
    bool disks = false;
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

// What every measurement shares: this program, the platforms it runs on, and the work folder.
struct Session
{
    std::string self;
    std::string work;
    std::string runtime;
    std::vector<std::pair<std::string, std::string>> platforms; // name, display
    int rounds = 2;

    std::vector<std::pair<std::string, std::string>>
    environmentFor(const std::pair<std::string, std::string> &platform) const
    {
        std::vector<std::pair<std::string, std::string>> environment{{"QT_QPA_PLATFORM", platform.first},
                                                                     {"XDG_RUNTIME_DIR", runtime}};
        if (!platform.second.empty())
            environment.push_back({"DISPLAY", platform.second});
        return environment;
    }
};

// Builds each case's tree (on its disk), runs the walk on it on every platform, and removes
// it; a disk whose tools are missing is skipped with the reason.
bool runWalkRows(const Session &session, const std::vector<Case> &cases)
{
    if (cases.empty())
        return true;
    int width = 8;
    for (const Case &row : cases)
        width = std::max(width, int(row.label.size()));
    std::printf("The inventory walk against a getdents64 scan of the same tree (best of %d, %s)\n",
                session.rounds, load().c_str());
    std::printf("%-*s %8s %-10s %8s %9s %9s %6s %9s\n", width, "shape", "aircraft", "platform", "found",
                "walk s", "floor s", "ratio", "peak MiB");
    bool right = true;
    for (const Case &row : cases) {
        if (g_stopSignal)
            break;
        const std::string name = row.shape + std::to_string(row.size);
        const ScopedFolder folder(session.work + "/" + (row.disk.empty() ? name : name + "-" + row.disk));
        if (!makeFolder(folder.path())) {
            std::fprintf(stderr, "cannot make the folder %s\n", folder.path().c_str());
            right = false;
            continue;
        }
        Tree tree = treeIn(folder.path());
        Disk disk;
        if (!row.disk.empty()) {
            std::string why;
            const DiskState state = mountDisk(row.disk, folder.path(), row.size, disk, tree, why);
            if (state != DiskState::Ready) {
                std::printf("%s %s: %s\n", state == DiskState::Skipped ? "skipped" : "failed",
                            row.spec.c_str(), why.c_str());
                right = right && state == DiskState::Skipped;
                continue;
            }
        }
        if (!buildTree(tree, row.shape, row.size)) {
            if (g_stopSignal)
                break;
            std::fprintf(stderr, "cannot build the tree %s in %s\n", row.spec.c_str(), tree.driveC.c_str());
            right = false;
            continue;
        }
        for (const auto &platform : session.platforms) {
            const Child child = runChild(session.self,
                                         {"--walk", platform.first, row.label, std::to_string(width),
                                          std::to_string(row.size), tree.driveC, tree.prefix,
                                          std::to_string(session.rounds)},
                                         session.environmentFor(platform), {}, false);
            right = right && child.status == 0;
        }
        // The tree goes with its folder, after its disk is unmounted.
    }
    return right;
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
        for (int run = 0; run < kStartupRuns && !g_stopSignal; ++run) {
            auto environment = session.environmentFor(platform);
            environment.push_back({"WINEPREFIX", tree.prefix});
            Child child = runChild(session.self, {"--bare", std::to_string(monotonicSeconds())},
                                   environment, folder, true);
            double seconds = 0, mib = 0, open = 0;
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
        if (g_stopSignal)
            return false;
        std::printf("%-10s %9.0f %9.0f %9.0f %6.2f %9.2f\n", platform.first.c_str(), median(bare),
                    median(text), median(start), median(start) / std::max(1.0, median(bare)),
                    median(start) / std::max(1.0, median(text)));
    }
    return right;
}

// Start-up, the inventory's opening, a full list and Reset, against a bare window, in a folder
// of 32,767 aircraft folders.
bool runStartupRows(const Session &session)
{
    const ScopedFolder root(session.work + "/full");
    if (!buildTree(treeIn(root.path()), "full", kFullList)) {
        std::fprintf(stderr, "cannot build the folder of %d aircraft\n", kFullList);
        return false;
    }
    const std::string folder = treeIn(root.path()).aircraft();
    bool right = runEmptyStartup(session, treeIn(root.path()));
    std::printf("\nIn a folder of %d aircraft folders (median of %d, %s)\n", kFullList, kStartupRuns,
                load().c_str());
    std::printf("%-10s %9s %9s %6s %9s %9s %9s %8s %9s %9s\n", "platform", "bare ms", "start ms",
                "ratio", "open ms", "reset ms", "search s", "listed", "bare MiB", "full MiB");
    for (const auto &platform : session.platforms) {
        std::vector<double> bare, start, open, search, reset, bareMiB, fullMiB;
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
            child = runChild(session.self, {"--program", std::to_string(monotonicSeconds())},
                             environment, folder, true);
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
        if (g_stopSignal)
            return false;
        std::printf("%-10s %9.0f %9.0f %6.2f %9.0f %9.0f %9.2f %8lld %9.1f %9.1f\n",
                    platform.first.c_str(), median(bare), median(start),
                    median(start) / std::max(1.0, median(bare)), median(open), median(reset),
                    median(search), listed, median(bareMiB), median(fullMiB));
        right = right && listed == kFullList;
    }
    return right;
}

void report(double startedAt)
{
    std::printf("\ntargets: walk / floor at most %.1f; start-up at most %.1fx the bare window; "
                "opening the inventory and Reset at most %.0f ms; at most %.0f MB with the list "
                "full (%s; whole run %.0f s)\n",
                kTargetRatio, kTargetStartup, kTargetMs, kTargetPeakMB, load().c_str(),
                monotonicSeconds() - startedAt);
    if (g_stopSignal)
        std::printf("stopped by signal %d\n", int(g_stopSignal));
}

// The parent: every step owns what it starts (the work folder, the X server, each tree, mount
// and sshd), so that a failure or a stop at any point leaves none of them behind.
int runBenchmark(const Options &options)
{
    installStopHandlers();
    Session session;
    session.self = fs::canonical("/proc/self/exe").string();
    session.rounds = options.rounds;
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

int main(int argc, char *argv[])
{
    // Children: --walk PLATFORM LABEL WIDTH SIZE DRIVE_C PREFIX ROUNDS, --program T0
    // [--open-only], --bare T0 [--text]; and, to profile one walk by hand, --build SHAPE SIZE
    // ROOT (then --walk offscreen SHAPE 8 SIZE ROOT/drive_c ROOT/prefix 1).
    if (argc >= 5 && std::strcmp(argv[1], "--build") == 0)
        return buildTree(treeIn(argv[4]), argv[2], std::atoi(argv[3])) ? 0 : 1;
    if (argc >= 9 && std::strcmp(argv[1], "--walk") == 0)
        return runWalk(1, argv, argv[3], std::atoi(argv[4]), std::atoi(argv[5]),
                       Tree{argv[6], argv[7], {}}, std::atoi(argv[8]));
    if (argc >= 3 && std::strcmp(argv[1], "--program") == 0)
        return runProgram(1, argv, std::atof(argv[2]), argc >= 4 && std::strcmp(argv[3], "--open-only") == 0);
    if (argc >= 3 && std::strcmp(argv[1], "--bare") == 0)
        return runBare(1, argv, std::atof(argv[2]), argc >= 4 && std::strcmp(argv[3], "--text") == 0);

    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--xvfb] [--offscreen-only] [--rounds N] [--no-startup] "
                             "[--startup-only] "
                             "[--disks] [flat|nested|crowded:SIZE[@bindfs|@sshfs|@fusefat] ...]\n",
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
