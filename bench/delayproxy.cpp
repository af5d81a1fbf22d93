// A relay that puts a network's delay between ssh and a server on this machine, for ssh's
// ProxyCommand: connects to HOST:PORT, copies its standard input to the connection and the
// connection to its standard output, and hands on each chunk read DELAY_MS milliseconds after
// it arrived. Each direction keeps a queue of chunks with the time each is due, so that a
// chunk waits only for its own delay and the throughput stays that of the connection.
//
//   bench_delayproxy HOST PORT DELAY_MS
//   sshfs -o ProxyCommand="bench_delayproxy 127.0.0.1 2222 5" user@127.0.0.1:/folder /mnt

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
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
    DelayedPipe(int from, int to, Clock::duration delay, bool toSocket)
        : m_from(from), m_to(to), m_delay(delay), m_toSocket(toSocket)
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
                if (m_toSocket)
                    ::shutdown(m_to, SHUT_WR);
                else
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
    const bool m_toSocket;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Chunk> m_chunks;
    std::thread m_reader;
    std::thread m_writer;
};

int connectTo(const char *host, const char *port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    if (::getaddrinfo(host, port, &hints, &addresses) != 0)
        return -1;
    int fd = -1;
    for (const addrinfo *address = addresses; address && fd < 0; address = address->ai_next) {
        fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd >= 0 && ::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(addresses);
    if (fd >= 0) {
        // Each chunk goes out as it is due, not held back to join the next.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

} // namespace

int main(int argc, char *argv[])
{
    char *end = nullptr;
    const long delayMs = argc == 4 ? std::strtol(argv[3], &end, 10) : -1;
    if (argc != 4 || *end != 0 || delayMs < 0) {
        std::fprintf(stderr, "usage: %s HOST PORT DELAY_MS\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const int socket = connectTo(argv[1], argv[2]);
    if (socket < 0) {
        std::fprintf(stderr, "%s: cannot connect to %s port %s\n", argv[0], argv[1], argv[2]);
        return 1;
    }
    const auto delay = std::chrono::milliseconds(delayMs);
    DelayedPipe up(STDIN_FILENO, socket, delay, true);
    DelayedPipe down(socket, STDOUT_FILENO, delay, false);
    up.start();
    down.start();
    up.join();
    down.join();
    return 0;
}
