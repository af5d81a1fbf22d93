// A relay that puts a network's delay between sshfs and the SFTP server it talks to, for
// sshfs's ssh_command: starts PROGRAM (the server), copies its own standard input to the
// program's and the program's standard output to its own, and hands on each chunk read
// DELAY_MS milliseconds after it arrived. Each direction keeps a queue of chunks with the time
// each is due, so that a chunk waits only for its own delay and the throughput stays that of
// the pipe.
//
//   bench_delayproxy DELAY_MS PROGRAM [ARGUMENT...]
//   sshfs -o ssh_command=COMMAND localhost:/folder /mnt
//
// where COMMAND is a script that runs "bench_delayproxy 5 /usr/lib/openssh/sftp-server" and
// drops the arguments that sshfs gives it for ssh.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kChunkSize = 64 << 10;

// One direction: a reader that stamps each chunk with the time it is due, and a writer that
// hands it on then. An empty chunk is the end of the input.
class DelayedPipe
{
public:
    DelayedPipe(int from, int to, Clock::duration delay) : m_from(from), m_to(to), m_delay(delay)
    {
    }

    void start()
    {
        m_reader = std::thread([this] { read(); });
        m_writer = std::thread([this] { write(); });
    }

    void join()
    {
        m_reader.join();
        m_writer.join();
    }

private:
    struct Chunk
    {
        Clock::time_point due;
        std::vector<char> bytes;
    };

    void read()
    {
        std::vector<char> buffer(kChunkSize);
        for (;;) {
            const ssize_t length = ::read(m_from, buffer.data(), buffer.size());
            if (length < 0 && errno == EINTR)
                continue;
            Chunk chunk{Clock::now() + m_delay, {}};
            if (length > 0)
                chunk.bytes.assign(buffer.data(), buffer.data() + length);
            {
                std::lock_guard lock(m_mutex);
                m_chunks.push_back(std::move(chunk));
            }
            m_ready.notify_one();
            if (length <= 0)
                return;
        }
    }

    void write()
    {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_chunks.empty(); });
                chunk = std::move(m_chunks.front());
                m_chunks.pop_front();
            }
            std::this_thread::sleep_until(chunk.due);
            if (chunk.bytes.empty()) {
                // The other side learns of the end, and can still answer on the other way.
                ::close(m_to);
                return;
            }
            for (size_t at = 0; at < chunk.bytes.size();) {
                const ssize_t written = ::write(m_to, chunk.bytes.data() + at, chunk.bytes.size() - at);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    ::_exit(0); // the other side is gone: so is the connection
                at += size_t(written);
            }
        }
    }

    const int m_from;
    const int m_to;
    const Clock::duration m_delay;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Chunk> m_chunks;
    std::thread m_reader;
    std::thread m_writer;
};

} // namespace

int main(int argc, char *argv[])
{
    char *end = nullptr;
    const long delayMs = argc >= 3 ? std::strtol(argv[1], &end, 10) : -1;
    if (argc < 3 || *end != 0 || delayMs < 0) {
        std::fprintf(stderr, "usage: %s DELAY_MS PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    int toProgram[2];
    int fromProgram[2];
    if (::pipe2(toProgram, O_CLOEXEC) != 0 || ::pipe2(fromProgram, O_CLOEXEC) != 0) {
        std::perror("bench_delayproxy: pipe");
        return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("bench_delayproxy: fork");
        return 1;
    }
    if (child == 0) {
        ::dup2(toProgram[0], STDIN_FILENO);
        ::dup2(fromProgram[1], STDOUT_FILENO);
        ::execv(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    ::close(toProgram[0]);
    ::close(fromProgram[1]);
    const auto delay = std::chrono::milliseconds(delayMs);
    DelayedPipe up(STDIN_FILENO, toProgram[1], delay);
    DelayedPipe down(fromProgram[0], STDOUT_FILENO, delay);
    up.start();
    down.start();
    up.join();
    down.join();
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}
