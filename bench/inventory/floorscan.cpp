#include "floorscan.h"

#include "direntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bench {

namespace {

bool isConfigName(const char *name)
{
    return ::strcasecmp(name, "aircraft.cfg") == 0 || ::strcasecmp(name, "aircraft.dis") == 0;
}

} // namespace

std::vector<std::string> FloorScan::scan(const std::string &start)
{
    m_found.clear();
    const int fd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        std::string relative;
        scanFolder(fd, relative);
    }
    return std::move(m_found);
}

void FloorScan::scanFolder(int fd, std::string &relative)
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

} // namespace bench
