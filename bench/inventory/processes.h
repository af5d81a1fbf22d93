// The processes the parent starts: this program again as a child, helpers that live as long
// as a step, and tools run to their end; and the stop signal that ends them all.

#pragma once

#include <signal.h>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace bench {

// The signal that asked the benchmark to stop, or 0; long loops look at it.
extern volatile sig_atomic_t g_stopSignal;

// Ctrl-C, a hang-up or a kill ends the row running and then every step, through their
// guards, so that nothing is left behind.
void installStopHandlers();

// A helper process (an X server) that lives as long as this object, in a process
// group of its own so that Ctrl-C reaches it only through this object.
class Helper
{
public:
    Helper() = default;
    Helper(const Helper &) = delete;
    Helper &operator=(const Helper &) = delete;
    ~Helper() { stop(); }

    // Starts `program` with the arguments given, its output going to `log` (or nowhere).
    bool start(const std::vector<std::string> &command, const std::string &log = "/dev/null");
    bool running();
    void stop();

private:
    pid_t m_pid = 0;
};

// Runs a tool to its end, its messages going to ours or, when `log` is given, to that file;
// true when it succeeded.
bool runTool(const std::vector<std::string> &command, const std::string &log = {});

// The tool's path, looked up on $PATH and in the system folders, or "".
std::string findTool(const std::string &name);

struct Child
{
    std::string output;
    int status = -1;
};

// Runs this program again with the arguments and the environment changes given; its output
// is captured when asked, else it goes straight to ours.
Child runChild(const std::string &self, const std::vector<std::string> &args,
               const std::vector<std::pair<std::string, std::string>> &environment,
               const std::string &folder, bool capture);

// An Xvfb of our own on the first free display number, run by `xvfb`; the display, or "".
std::string startXvfb(Helper &xvfb);

} // namespace bench
