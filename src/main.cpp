#include "filesystem.h"
#include "form1.h"
#include "program.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const char kUsageLine[] = "Usage: stowbay [--help | --version] [FOLDER]\n";

const char kHelp[] =
    "\n"
    "Parks and enables the aircraft of the FS98 flight simulator running under Wine: parking\n"
    "renames the aircraft.cfg file in an aircraft's folder to aircraft.dis, enabling renames\n"
    "it back. The program opens its window at FOLDER, else at its current folder; the menu\n"
    "entry starts it through stowbay-launcher, which first moves to the simulator's Aircraft\n"
    "folder in the Wine prefix ($WINEPREFIX, else ~/.wine).\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

// A Windows program without a console of its own writes to the console it was started from,
// when there is one and its output goes nowhere else (not into a file or a pipe).
void useParentConsole()
{
#ifdef _WIN32
    const auto unset = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE
               || GetFileType(handle) == FILE_TYPE_UNKNOWN;
    };
    const bool out = unset(STD_OUTPUT_HANDLE);
    const bool err = unset(STD_ERROR_HANDLE);
    if ((!out && !err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (out)
        std::freopen("CONOUT$", "w", stdout);
    if (err)
        std::freopen("CONOUT$", "w", stderr);
#endif
}

// What the command line asks for: the exit status when the program is to end at once (-1 to
// start as usual), and the folder to open in (empty: the current folder).
struct CommandLine
{
    int exitStatus = -1;
    QString folder;
};

// Prints to standard output; a text that could not be written is a failure, as with the
// shell's own tools.
int printAndEnd(const char *text)
{
    std::fputs(text, stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::perror("stowbay: write error");
    return 1;
}

// A usage error: what is wrong and the usage line on standard error, status 2.
int usageError(const QString &what)
{
    std::fprintf(stderr, "stowbay: %s\n%s", what.toLocal8Bit().constData(), kUsageLine);
    return 2;
}

// Reads the command line before any window or display is needed: answers --help and
// --version, and refuses an unknown option, a second folder or a folder that is not there.
CommandLine readCommandLine(int argc, char *argv[])
{
    CommandLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (options && std::strcmp(argument, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(argument, "--help") == 0) {
            line.exitStatus = printAndEnd((std::string(kUsageLine) + kHelp).c_str());
            return line;
        } else if (options && std::strcmp(argument, "--version") == 0) {
            line.exitStatus = printAndEnd("Aircraft Stowbay " STOWBAY_VERSION "\n");
            return line;
        } else if (options && argument[0] == '-' && argument[1] != 0) {
            line.exitStatus = usageError(QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(argument)));
            return line;
        } else if (!line.folder.isEmpty()) {
            line.exitStatus = usageError(QStringLiteral("only one folder can be given"));
            return line;
        } else {
            line.folder = QFile::decodeName(argument);
            if (line.folder.isEmpty()) {
                line.exitStatus = usageError(QStringLiteral("the folder's name is empty"));
                return line;
            }
        }
    }
    if (!line.folder.isEmpty() && !QFileInfo(line.folder).isDir())
        line.exitStatus = usageError(QStringLiteral("no folder %1").arg(line.folder));
    return line;
}

// The program opens at its current folder: a folder given is entered first, so that it opens
// there as when started from there. Returns the exit status when it cannot be entered, else -1.
int enterFolder(const QString &folder)
{
    if (folder.isEmpty() || QDir::setCurrent(folder))
        return -1;
    std::fprintf(stderr, "stowbay: cannot open the folder %s: %s\n", folder.toLocal8Bit().constData(),
                 std::strerror(errno));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1)
        useParentConsole();
    const CommandLine line = readCommandLine(argc, argv);
    if (line.exitStatus >= 0)
        return line.exitStatus;
    if (const int status = enterFolder(line.folder); status >= 0)
        return status;
    // Made first, so that the folder the main window shows is read while Qt starts.
    std::unique_ptr<Host> host = Host::createNativeReadingCurrentFolder();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(STOWBAY_APP_ID));
    Program::initialize(app);
    // The one file system of the program, made under the error policy and handed down to the
    // windows; it outlives them, since the program ends before it goes.
    std::unique_ptr<FileSystem> fileSystem;
    Program::guard([&fileSystem, &host] {
        fileSystem = std::make_unique<FileSystem>(std::move(host));
        Program::setFileSystem(fileSystem.get());
        Form1::instance(*fileSystem).showWindow();
    });
    return app.exec();
}
