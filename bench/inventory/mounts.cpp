#include "mounts.h"

#include "trees.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bench {

namespace {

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

// An SFTP server for this user that sshfs starts itself in place of ssh (its ssh_command) and
// talks to through a pipe: Debian's sftp-server, with a delay (`delayMs` at least 0) behind
// bench_delayproxy. sshfs mounts `folder`/disk on `point` through it. With a delay sshfs keeps
// the listings and times it read for 1 s instead of 20, and the scans of a round start
// `settle` seconds apart (past that second and the kernel's own), so that each reads over the
// connection what it needs rather than what the one before it left.
DiskState mountSshfs(const std::string &folder, const std::string &point, int delayMs, Disk &disk,
                     std::string &why)
{
    const std::string server = "/usr/lib/openssh/sftp-server";
    if (findTool("sshfs").empty()) {
        why = "sshfs is not installed (package sshfs)";
        return DiskState::Skipped;
    }
    if (::access(server.c_str(), X_OK) != 0) {
        why = server + " is not installed (package openssh-sftp-server)";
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
    // sshfs hands the command the arguments it would give ssh, which the server must not see.
    const std::string sftp = folder + "/sftp";
    const std::string run = delayMs >= 0 ? proxy + " " + std::to_string(delayMs) + " " + server : server;
    if (!writeFile(sftp, "#!/bin/sh\nexec " + run + "\n") || ::chmod(sftp.c_str(), 0700) != 0) {
        why = "cannot write the SFTP server's command " + sftp;
        return DiskState::Failed;
    }
    std::vector<std::string> command{"sshfs", "-o", "ssh_command=" + sftp};
    if (delayMs >= 0) {
        command.insert(command.end(), {"-o", "dcache_timeout=1"});
        disk.backing = folder + "/disk";
        disk.settle = 1.5;
    }
    command.insert(command.end(), {"localhost:" + folder + "/disk", point});
    if (!disk.mount.mount(command, point, folder + "/sshfs.log")) {
        why = "sshfs could not mount through sftp-server: " + readText(folder + "/sshfs.log");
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
