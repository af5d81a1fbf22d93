#pragma once

#include <functional>

// The guard that every handler runs in, apart from the rest of the program's services
// (program.h): the lists run their handlers in it, and the program's start, which sets up what
// screen readers see of those lists, lies above them.
namespace Program {

// Runs a handler under the error policy: an error no handler caught shows its text in the
// message box, then the program ends. A handler that comes up while another waits for a disk
// runs once that one has finished, as it would had the wait blocked. The outermost guard, the
// one Qt called, lets no exception out; a guard nested in another handler's steps passes the end on, so that the
// steps after it do not run.
void guard(const std::function<void()> &handler);

} // namespace Program
