#pragma once

// Error codes of the host's own beside the system's (errno), which are all positive.
namespace HostError {
// A FIFO, socket or device where an ordinary file was to be read.
constexpr int NotAFile = -1;
}
