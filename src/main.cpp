#include "form1.h"
#include "program.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const char kUsage[] =
    "Usage: stowbay [--help | --version]\n"
    "\n"
    "Parks and enables the aircraft of the FS98 flight simulator running under Wine: parking\n"
    "renames the aircraft.cfg file in an aircraft's folder to aircraft.dis, enabling renames\n"
    "it back. The program opens its window at its current folder; the menu entry starts it\n"
    "through stowbay-launcher, which first moves to the simulator's Aircraft folder in the\n"
    "Wine prefix ($WINEPREFIX, else ~/.wine).\n"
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

// Answers --help and --version before any window or display is needed; returns the exit
// status, or -1 when the program is to start as usual.
int answerCommandLine(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const bool help = std::strcmp(argv[i], "--help") == 0;
        if (!help && std::strcmp(argv[i], "--version") != 0)
            continue;
        std::fputs(help ? kUsage : "Aircraft Stowbay " STOWBAY_VERSION "\n", stdout);
        // A help that could not be written is a failure, as with the shell's own tools.
        if (std::fflush(stdout) == 0 && !std::ferror(stdout))
            return 0;
        std::perror("stowbay: write error");
        return 1;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1)
        useParentConsole();
    if (const int status = answerCommandLine(argc, argv); status >= 0)
        return status;
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(STOWBAY_APP_ID));
    Program::initialize(app);
    Program::guard([] { Form1::instance().showWindow(); });
    return app.exec();
}
