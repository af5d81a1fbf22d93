#pragma once

// Error codes of the host's own beside the system's (errno), which are all positive.
namespace HostError {
// A FIFO, socket or device where an ordinary file was to be read.
constexpr int NotAFile = -1;
}

// Whether a system error code says that the disk itself no longer answers (unplugged, a FUSE
// server that died, a share whose server cannot be reached) rather than that one file or
// folder fails: error 71 ("Disk not ready").
bool isDiskGone(int systemError);
