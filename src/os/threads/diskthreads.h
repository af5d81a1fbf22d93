#pragma once

// threads/: the disk threads. The disk threads (below), the host that hands every call
// to them (readerhost), and the walk's read-ahead with its queue of pending reads. They may use
// host/ and paths/, and know nothing of the cache or of any particular host.

#include <functional>
#include <memory>
#include <optional>

// Disk threads: every system call that can wait on a disk runs on one of them, never on the
// window's thread, so a share that stops answering freezes nothing. A call made on the
// window's thread is handed to a reader and the window's thread waits through the waiter that
// the program installs (it keeps painting); anywhere else, and with no waiter, the call is
// made where it stands. A reader stuck in the kernel is left there: it holds only what it
// shares with the call, and is never waited for at the end.
namespace DiskThreads {

// How the window's thread waits for a call: returns once done() says so (checked again after
// each wake), or raises to give the call up.
using Waiter = std::function<void(const std::function<bool()> &done)>;
void setWaiter(Waiter waiter);
// Called from a disk thread when a call the window's thread waits for has finished.
void setWake(std::function<void()> wake);
void wake();

// Runs job on a disk thread and waits for it as described above. The job must own what it
// uses (capture by value): a wait given up leaves it running.
void run(std::function<void()> job);

template <class Result>
Result call(std::function<Result()> job)
{
    auto result = std::make_shared<std::optional<Result>>();
    run([result, job = std::move(job)] { result->emplace(job()); });
    return std::move(**result);
}

// A job begun on a disk thread now, to be waited for later as run waits (wait), or left to
// finish on its own.
class Begun;
std::shared_ptr<Begun> begin(std::function<void()> job);
// Waits for a job begun, as run does; at once where it has finished.
void wait(const std::shared_ptr<Begun> &begun);

// Whether this is a disk thread, where calls are made as they stand.
bool onReaderThread();

// Runs job on a disk thread of its own and returns at once.
void start(std::function<void()> job);


} // namespace DiskThreads
