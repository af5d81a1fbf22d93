// The scans the walk is measured against: the fastest sequential scan (the floor) and a scan
// by 16 threads from a shared queue of folders. Both find what the walk must find.

#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// Whether a name is aircraft.cfg or aircraft.dis in any letter case (ASCII, as strcasecmp).
inline bool isConfigName(const char *name)
{
    // A letter folds to lower case by one bit, which makes no other byte a letter; the end
    // of the name folds to a space, which stops the comparison before it reads past it.
    constexpr char stem[] = "aircraft";
    for (int i = 0; i < 8; ++i) {
        if ((name[i] | 0x20) != stem[i])
            return false;
    }
    if (name[8] != '.')
        return false;
    const char *extension = name + 9;
    if ((extension[0] | 0x20) == 'c')
        return (extension[1] | 0x20) == 'f' && (extension[2] | 0x20) == 'g' && extension[3] == 0;
    if ((extension[0] | 0x20) == 'd')
        return (extension[1] | 0x20) == 'i' && (extension[2] | 0x20) == 's' && extension[3] == 0;
    return false;
}

// The paths a scan found, relative to its start, each ended by a zero byte in one block.
struct FoundPaths
{
    std::string block;
    size_t count = 0;

    void add(const std::string &folder, const char *name)
    {
        block.append(folder).append(name).push_back('\0');
        ++count;
    }
    std::vector<std::string> sorted() const;
};

// Every regular, visible file named aircraft.cfg or aircraft.dis in any letter case below a
// folder, through visible subfolders and links to folders: each folder opened from its
// parent's descriptor and read whole with getdents64 into a 64 KiB buffer, the entry types
// taken from the records and looked up only for links and entries without one. Nothing is
// allocated for an entry once the first folders have been read.
class FloorScan
{
public:
    const FoundPaths &scan(const std::string &start);
    const FoundPaths &found() const { return m_found; }

private:
    void scanFolder(int fd, size_t depth);

    static constexpr size_t kBufferSize = 64 << 10;
    std::unique_ptr<char[]> m_buffer{new char[kBufferSize]};
    // The names of the subfolders of the folder read at each depth, each ended by a zero
    // byte; a deque, so that a deeper level added keeps the others where they are.
    std::deque<std::string> m_folders;
    std::string m_relative;
    FoundPaths m_found;
};

// The same files as FloorScan, found by `threads` threads that take folders from a shared
// stack: each opens its folder from the parent's descriptor, which stays open until the last
// of its subfolders is opened, reads it whole and puts its subfolders on the stack.
class ParallelScan
{
public:
    explicit ParallelScan(int threads) : m_threads(threads) {}
    const FoundPaths &scan(const std::string &start);
    const FoundPaths &found() const { return m_found; }

private:
    int m_threads;
    FoundPaths m_found;
};

} // namespace bench
