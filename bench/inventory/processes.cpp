/*
 * Starts and reaps other processes in three ways: helpers that stay in the background until
 * stopped, tools that are waited for, and children run from the executable the caller names, with
 * their output captured on request. Each way forks, builds an argument array and calls exec, and
 * exit code 127 stands for an exec that failed. Two globals tie in the stop signals: the handler
 * records the signal and passes it to the child that runChild waits for, and from then on runChild
 * starts nothing.
 */
#include "processes.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

volatile sig_atomic_t g_stopSignal = 0;

namespace {

// The benchmark's child that is running now, to which a stop signal is passed on.
volatile sig_atomic_t g_runningChild = 0;

// Runs as a signal handler, so it only sets a flag and calls kill, both allowed there.
void onStopSignal(int signal)
{
    g_stopSignal = signal;
    if (g_runningChild > 0)
        ::kill(pid_t(g_runningChild), signal);
}

} // namespace

void installStopHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    // With SA_RESTART the read and waitpid calls in runChild resume after a signal, so the child's
    // output is still drained and the child reaped.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

bool Helper::start(const std::vector<std::string> &command, const std::string &log)
{
    stop();
    const pid_t pid = ::fork();
    // The helper gets a process group of its own, so Ctrl+C in the terminal does not reach it and
    // its owner decides when it ends.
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
    // True means only that the fork worked; a command that cannot be executed shows up later, when
    // running() turns false.
    m_pid = pid > 0 ? pid : 0;
    return m_pid > 0;
}

bool Helper::running()
{
    // A helper that has ended is reaped here and its pid forgotten, so that stop() cannot signal
    // an unrelated process given the same number.
    if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
        m_pid = 0;
    return m_pid > 0;
}

void Helper::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // Up to 100 waits of 20 ms give the helper about 2 seconds to end by itself before SIGKILL.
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

bool runTool(const std::vector<std::string> &command, const std::string &log)
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (!log.empty()) {
            // Appending keeps the messages of earlier commands that share the log.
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

std::string findTool(const std::string &name)
{
    std::string path = qEnvironmentVariable("PATH").toStdString() + ":/usr/sbin:/sbin";
    for (size_t begin = 0; begin <= path.size();) {
        const size_t end = std::min(path.find(':', begin), path.size());
        const std::string candidate = path.substr(begin, end - begin) + "/" + name;
        // An empty entry has end == begin and is skipped: in "/a::/b" the entries start at 0, 3
        // and 4, and the one at 3 is passed over.
        if (end > begin && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return {};
}

Child runChild(const std::string &self, const std::vector<std::string> &args,
               const std::vector<std::pair<std::string, std::string>> &environment,
               const std::string &folder, bool capture)
{
    if (g_stopSignal)
        return {};
    int pipeFds[2] = {-1, -1};
    // Both ends close on exec, but the copy dup2 makes on stdout does not, so the child keeps just
    // that one.
    if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto &[name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        // The folder changes before the exec, so a relative `self` would be looked up from the new
        // folder.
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
    // The parent closes its write end, or read would never see the end of the output; it reads
    // before waiting, since a child facing a full pipe would block and never exit.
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

std::string startXvfb(Helper &xvfb)
{
    for (int number = 90; number < 100; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (::access(socket.c_str(), F_OK) == 0)
            continue;
        const std::string display = ':' + std::to_string(number);
        if (!xvfb.start({"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}))
            return {};
        // Waits up to 5 seconds for the server's socket to appear; if the server exits sooner or
        // never makes it, the next number is tried.
        for (int wait = 0; wait < 100 && xvfb.running(); ++wait) {
            if (::access(socket.c_str(), F_OK) == 0)
                return display;
            ::usleep(50000);
        }
        xvfb.stop();
    }
    return {};
}

} // namespace bench
