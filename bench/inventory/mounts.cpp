#include "mounts.h"

#include "trees.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bench {

namespace {

// A free TCP port on 127.0.0.1, or 0.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

// The delay of a disk named sshfsNms, or -1 for any other name.
int sshfsDelay(const std::string &name)
{
    if (name.size() < 8 || name.compare(0, 5, "sshfs") != 0 || name.compare(name.size() - 2, 2, "ms") != 0)
        return -1;
    const std::string digits = name.substr(5, name.size() - 7);
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

// A private sshd for this user on a free port of 127.0.0.1, with a new host key and one
// authorized key, all in `folder`; sshfs mounts `folder`/disk on `point` through it, and with
// a delay (`delayMs` at least 0) through bench_delayproxy. There sshfs keeps the listings and
// times it read for 1 s instead of 20, and the scans of a round start `settle` seconds apart
// (past that second and the kernel's own), so that each reads over the connection what it
// needs rather than what the one before it left.
DiskState mountSshfs(const std::string &folder, const std::string &point, int delayMs, Disk &disk,
                     std::string &why)
{
    const std::string sshd = "/usr/sbin/sshd";
    for (const char *tool : {"sshfs", "ssh", "ssh-keygen"}) {
        if (findTool(tool).empty()) {
            why = std::string(tool) + " is not installed (packages sshfs, openssh-client)";
            return DiskState::Skipped;
        }
    }
    if (::access(sshd.c_str(), X_OK) != 0) {
        why = sshd + " is not installed (package openssh-server)";
        return DiskState::Skipped;
    }
    std::string proxy;
    if (delayMs >= 0) {
        std::error_code error;
        proxy = (fs::canonical("/proc/self/exe", error).parent_path() / "bench_delayproxy").string();
        if (error || ::access(proxy.c_str(), X_OK) != 0) {
            why = proxy + " is missing (build the target bench_delayproxy)";
            return DiskState::Skipped;
        }
    }
    // sshd insists on its privilege separation folder, which the system's own sshd makes.
    if (::access("/run/sshd", F_OK) != 0 && (::geteuid() != 0 || ::mkdir("/run/sshd", 0755) != 0)) {
        why = "sshd needs the folder /run/sshd (as root: mkdir -m 755 /run/sshd)";
        return DiskState::Skipped;
    }
    const passwd *user = ::getpwuid(::geteuid());
    const int port = freePort();
    const std::string keys = folder + "/ssh";
    if (!user || port == 0 || !makeFolder(keys)
        || !runTool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keys + "/host"})
        || !runTool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keys + "/user"})
        || !writeFile(keys + "/authorized_keys", readText(keys + "/user.pub"))) {
        why = "cannot make the keys for a private sshd";
        return DiskState::Failed;
    }
    const std::string log = keys + "/sshd.log";
    disk.sshd.start({sshd, "-D", "-e", "-f", "/dev/null", "-h", keys + "/host", "-p", std::to_string(port),
                     "-o", "ListenAddress=127.0.0.1", "-o", "AuthorizedKeysFile=" + keys + "/authorized_keys",
                     "-o", "StrictModes=no", "-o", "UsePAM=no", "-o", "PidFile=none",
                     "-o", "Subsystem=sftp internal-sftp"},
                    log);
    for (int wait = 0; wait < 250 && disk.sshd.running() && !accepts(port); ++wait)
        ::usleep(20000);
    if (!disk.sshd.running() || !accepts(port)) {
        why = "the private sshd did not start: " + readText(log);
        return DiskState::Failed;
    }
    std::vector<std::string> command{"sshfs", "-p", std::to_string(port), "-o",
                                     "IdentityFile=" + keys + "/user,StrictHostKeyChecking=no,"
                                     "UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR"};
    if (delayMs >= 0) {
        command.insert(command.end(), {"-o", "ProxyCommand=" + proxy + " 127.0.0.1 " + std::to_string(port) + " "
                                                 + std::to_string(delayMs),
                                       "-o", "dcache_timeout=1"});
        disk.backing = folder + "/disk";
        disk.settle = 1.5;
    }
    command.insert(command.end(), {std::string(user->pw_name) + "@127.0.0.1:" + folder + "/disk", point});
    if (!disk.mount.mount(command, point, keys + "/sshfs.log")) {
        why = "sshfs could not mount through the private sshd: " + readText(keys + "/sshfs.log") + readText(log);
        return DiskState::Failed;
    }
    return DiskState::Ready;
}

// A FAT image, made with mkfs.fat big enough for `aircraft` aircraft, mounted read-write by
// fusefat.
DiskState mountFusefat(const std::string &folder, const std::string &point, int aircraft, Disk &disk,
                       std::string &why)
{
    const std::string format = findTool("mkfs.fat");
    if (findTool("fusefat").empty() || format.empty()) {
        why = "fusefat or mkfs.fat is not installed (packages fusefat, dosfstools)";
        return DiskState::Skipped;
    }
    const std::string image = folder + "/disk.img";
    // About twelve clusters an aircraft (its folders and files) and room for the folders.
    const off_t size = (off_t(64) << 20) + off_t(aircraft) * (64 << 10);
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, size) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!sized || !runTool({format, "-F", "32", image}, "/dev/null")) {
        why = "mkfs.fat could not make " + image;
        return DiskState::Failed;
    }
    if (!disk.mount.mount({"fusefat", "-o", "rw+", image, point}, point, folder + "/fusefat.log")) {
        why = "fusefat could not mount " + image + ": " + readText(folder + "/fusefat.log");
        return DiskState::Failed;
    }
    return DiskState::Ready;
}

} // namespace

bool isDisk(const std::string &name)
{
    return sshfsDelay(name) >= 0 || std::find(std::begin(kDisks), std::end(kDisks), name) != std::end(kDisks);
}

bool FuseMount::mount(const std::vector<std::string> &command, const std::string &point, const std::string &log)
{
    unmount();
    if (!runTool(command, log))
        return false;
    m_point = point;
    return true;
}

void FuseMount::unmount()
{
    if (m_point.empty())
        return;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (runTool({"fusermount3", "-u", m_point}, "/dev/null") || runTool({"umount", m_point}, "/dev/null")) {
            m_point.clear();
            return;
        }
        ::usleep(200000); // busy: a reader that was just stopped has not let go yet
    }
    if (!runTool({"fusermount3", "-u", "-z", m_point}) && !runTool({"umount", "-l", m_point}))
        std::fprintf(stderr, "warning: %s is still mounted\n", m_point.c_str());
    m_point.clear();
}

DiskState mountDisk(const std::string &name, const std::string &folder, int aircraft, Disk &disk,
                    Tree &tree, std::string &why)
{
    const std::string point = folder + "/mnt";
    if (::access("/dev/fuse", F_OK) != 0) {
        why = "this machine offers no FUSE (/dev/fuse is missing)";
        return DiskState::Skipped;
    }
    if (findTool("fusermount3").empty()) {
        why = "fusermount3 is not installed (package fuse3)";
        return DiskState::Skipped;
    }
    if (!makeFolder(point) || !makeFolder(folder + "/disk")) {
        why = "cannot make the folders in " + folder;
        return DiskState::Failed;
    }
    DiskState state = DiskState::Failed;
    if (name == "bindfs") {
        if (findTool("bindfs").empty()) {
            why = "bindfs is not installed (package bindfs)";
            return DiskState::Skipped;
        }
        const std::string log = folder + "/bindfs.log";
        state = disk.mount.mount({"bindfs", folder + "/disk", point}, point, log) ? DiskState::Ready
                                                                                 : DiskState::Failed;
        if (state == DiskState::Failed)
            why = "bindfs could not mount " + folder + "/disk: " + readText(log);
    } else if (name == "sshfs" || sshfsDelay(name) >= 0) {
        state = mountSshfs(folder, point, sshfsDelay(name), disk, why);
    } else if (name == "fusefat") {
        state = mountFusefat(folder, point, aircraft, disk, why);
    }
    // No link can be made on every disk: the prefix stays on the work folder's.
    tree = {point + "/drive_c", folder + "/prefix", point + "/drive_c"};
    return state;
}

} // namespace bench
