// The floor the walk is measured against.

#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// Every regular, visible file named aircraft.cfg or aircraft.dis in any letter case below a
// folder, through visible subfolders and links to folders, as paths relative to the start.
class FloorScan
{
public:
    std::vector<std::string> scan(const std::string &start);

private:
    // Reads the whole folder with the fd open, then descends into its subfolders.
    void scanFolder(int fd, std::string &relative);

    static constexpr size_t kBufferSize = 1 << 20;
    std::unique_ptr<char[]> m_buffer{new char[kBufferSize]};
    std::vector<std::string> m_found;
};

} // namespace bench
