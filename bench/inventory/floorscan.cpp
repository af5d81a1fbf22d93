/*
 * Gathers the relative paths of config files below a start folder, reading directories with raw
 * getdents64 calls, either by recursion in one thread or with several threads sharing a stack of
 * folders. Both ways skip hidden entries and pass over folders that cannot be opened. Paths
 * collect in one block, each ended by a zero byte, beside their count. A scan returns a reference
 * to its own result, which its next scan clears.
 */
#include "floorscan.h"

#include "direntries.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace bench {

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr size_t kBufferSize = 64 << 10;

// A folder's descriptor, closed when the last one holding it lets go.
struct OpenFolder
{
    explicit OpenFolder(int descriptor) : fd(descriptor) {}
    // A copy would close the same descriptor a second time.
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    ~OpenFolder() { ::close(fd); }
    const int fd;
};

// A folder to read: its path from the start, ending in a slash ("" for the start), and the
// parent it is opened from (none for the start).
struct Task
{
    std::shared_ptr<const OpenFolder> parent;
    std::string relative;
    // Where the last name starts in relative: for "a/b/" it is 2, so openat gets "b/" relative to
    // the parent's descriptor.
    size_t nameAt = 0;
};

// The folders still to read, taken last in first out, so that the open parents stay few, and
// the count of those not yet read to the end, which tells the threads when to stop.
class TaskStack
{
public:
    explicit TaskStack(Task first)
    {
        m_tasks.push_back(std::move(first));
        m_pending = 1;
    }

    bool take(Task &task)
    {
        std::unique_lock lock(m_mutex);
        // An empty stack is not the end while m_pending is above 0: a folder still being read may
        // bring more subfolders.
        m_ready.wait(lock, [this] { return !m_tasks.empty() || m_pending == 0; });
        if (m_tasks.empty())
            return false;
        task = std::move(m_tasks.back());
        m_tasks.pop_back();
        return true;
    }

    // One folder read, with the subfolders it holds.
    void done(std::vector<Task> &subfolders)
    {
        std::lock_guard lock(m_mutex);
        // The subfolders count before this folder stops counting, in one locked step: with 1
        // pending and 3 subfolders found, 3 remain.
        m_pending += subfolders.size();
        --m_pending;
        for (Task &task : subfolders)
            m_tasks.push_back(std::move(task));
        subfolders.clear();
        // The calling thread comes back to take a task itself, so one new task needs at most one
        // other thread awake. At zero pending all must wake, to see the end and leave.
        if (m_pending == 0 || m_tasks.size() > 1)
            m_ready.notify_all();
        else if (!m_tasks.empty())
            m_ready.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<Task> m_tasks;
    size_t m_pending = 0;
};

} // namespace

std::vector<std::string> FoundPaths::sorted() const
{
    std::vector<std::string> paths;
    paths.reserve(count);
    // For "a/x" and "b" the zero bytes are at 3 and 5, so at goes 0, 4, 6. A path without its zero
    // byte would make end npos, and end + 1 would wrap to 0.
    for (size_t at = 0; at < block.size();) {
        const size_t end = block.find('\0', at);
        paths.emplace_back(block, at, end - at);
        at = end + 1;
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

const FoundPaths &FloorScan::scan(const std::string &start)
{
    m_found.block.clear();
    m_found.count = 0;
    m_relative.clear();
    const int fd = ::open(start.c_str(), kOpenFolder);
    if (fd >= 0)
        scanFolder(fd, 0);
    return m_found;
}

// Takes over fd and closes it. The folder is read to its end before any subfolder is entered,
// because all depths share m_buffer; one descriptor stays open per level.
void FloorScan::scanFolder(int fd, size_t depth)
{
    if (m_folders.size() <= depth)
        m_folders.emplace_back();
    // This reference stays in use across the deeper calls, which may append to m_folders, so
    // growth must not move the elements.
    std::string &folders = m_folders[depth];
    folders.clear();
    for (;;) {
        const long length = ::syscall(SYS_getdents64, fd, m_buffer.get(), kBufferSize);
        // Zero is the end of the folder and a negative value an error; either way the entries
        // already found are kept.
        if (length <= 0)
            break;
        forEachDirectoryEntry(m_buffer.get(), length, [&](const char *name, unsigned char type) {
            if (isHiddenEntry(name))
                return; // hidden, or "." and ".."
            type = resolvedEntryType(fd, name, type);
            if (type == DT_DIR)
                folders.append(name, std::strlen(name) + 1);
            else if (type == DT_REG && isConfigName(name))
                m_found.add(m_relative, name);
        });
    }
    for (size_t at = 0; at < folders.size();) {
        const char *name = folders.data() + at;
        const size_t length = std::strlen(name);
        at += length + 1;
        const int child = ::openat(fd, name, kOpenFolder);
        if (child < 0)
            continue;
        const size_t before = m_relative.size();
        m_relative.append(name, length).push_back('/');
        scanFolder(child, depth + 1);
        // Cuts the path back for the next sibling: "a/b/" returns to "a/".
        m_relative.resize(before);
    }
    ::close(fd);
}

const FoundPaths &ParallelScan::scan(const std::string &start)
{
    m_found.block.clear();
    m_found.count = 0;
    TaskStack stack(Task{});
    std::mutex merging;
    auto work = [&] {
        std::unique_ptr<char[]> buffer(new char[kBufferSize]);
        // Each thread fills its own result and merges it once at the end, so the order of paths
        // can differ between runs.
        FoundPaths found;
        std::vector<Task> subfolders;
        Task task;
        while (stack.take(task)) {
            const int fd = task.parent ? ::openat(task.parent->fd, task.relative.c_str() + task.nameAt, kOpenFolder)
                                       : ::open(start.c_str(), kOpenFolder);
            task.parent.reset(); // the parent closes once its last subfolder is open
            if (fd >= 0) {
                // Each subfolder's task holds a share of this descriptor, keeping it open for
                // their openat calls after this block ends.
                const auto folder = std::make_shared<const OpenFolder>(fd);
                for (;;) {
                    const long length = ::syscall(SYS_getdents64, fd, buffer.get(), kBufferSize);
                    if (length <= 0)
                        break;
                    forEachDirectoryEntry(buffer.get(), length, [&](const char *name, unsigned char type) {
                        if (isHiddenEntry(name))
                            return;
                        type = resolvedEntryType(fd, name, type);
                        if (type == DT_DIR) {
                            std::string relative;
                            relative.reserve(task.relative.size() + std::strlen(name) + 1);
                            relative.append(task.relative).append(name).push_back('/');
                            subfolders.push_back({folder, std::move(relative), task.relative.size()});
                        } else if (type == DT_REG && isConfigName(name)) {
                            found.add(task.relative, name);
                        }
                    });
                }
            }
            // Needed even when the open failed: otherwise m_pending would never reach 0 and the
            // threads would wait forever.
            stack.done(subfolders);
        }
        std::lock_guard lock(merging);
        m_found.block += found.block;
        m_found.count += found.count;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < m_threads; ++i)
        threads.emplace_back(work);
    // The threads use stack, merging and start by reference, so they must end before this call
    // returns.
    for (std::thread &thread : threads)
        thread.join();
    return m_found;
}

} // namespace bench
