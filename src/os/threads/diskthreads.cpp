#include "diskthreads.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef Q_OS_WIN
#include <QScopeGuard>
#include <utility>
#include <windows.h>
#endif

namespace {

// Long enough for any disk that answers; shorter than a person notices.
constexpr auto kQuietWait = std::chrono::milliseconds(20);

thread_local bool t_onReader = false;

// Never destroyed: readers stuck in the kernel may still use it when the program ends.
struct Services
{
    std::mutex mutex;
    DiskThreads::Waiter waiter;
    std::function<void()> wake;
};

Services &services()
{
    static Services *const shared = new Services;
    return *shared;
}

bool onWindowThread()
{
    QCoreApplication *const app = QCoreApplication::instance();
    return !t_onReader && app && QThread::currentThread() == app->thread();
}

} // namespace

namespace DiskThreads {

void setWaiter(Waiter waiter)
{
    std::lock_guard lock(services().mutex);
    services().waiter = std::move(waiter);
}

void setWake(std::function<void()> wakeUp)
{
    std::lock_guard lock(services().mutex);
    services().wake = std::move(wakeUp);
}

void wake()
{
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(services().mutex);
        wakeUp = services().wake;
    }
    if (wakeUp)
        wakeUp();
}

void start(std::function<void()> job)
{
    // A thread of its own for each: it starts with the powers of the thread that asked, and
    // one stuck in the kernel holds up no other.
    std::thread([job = std::move(job)] {
        t_onReader = true;
        job();
    }).detach();
}

bool onReaderThread()
{
    return t_onReader;
}

class Begun
{
public:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
#ifdef Q_OS_WIN
    HANDLE reader = nullptr; // the reader's thread while it runs the job
#endif
};

std::shared_ptr<Begun> begin(std::function<void()> job)
{
    auto state = std::make_shared<Begun>();
    start([state, job = std::move(job)] {
#ifdef Q_OS_WIN
        {
            std::lock_guard lock(state->mutex);
            ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &state->reader,
                              THREAD_TERMINATE, FALSE, 0);
        }
#endif
        job();
        {
            std::lock_guard done(state->mutex);
            state->done = true;
#ifdef Q_OS_WIN
            if (state->reader)
                ::CloseHandle(std::exchange(state->reader, nullptr));
#endif
        }
        state->finished.notify_all();
        DiskThreads::wake();
    });
    return state;
}

void wait(const std::shared_ptr<Begun> &state)
{
    Waiter waiter;
    {
        std::lock_guard lock(services().mutex);
        waiter = services().waiter;
    }
    // A disk that answers does so at once: the window's thread waits on its own first, and
    // only a call that takes longer lets the waiter keep the windows painted. Off the window's
    // thread, or where nothing would be painted meanwhile, it waits on its own to the end.
    {
        std::unique_lock lock(state->mutex);
        if (!waiter || !onWindowThread()) {
            state->finished.wait(lock, [&] { return state->done; });
            return;
        }
        if (state->finished.wait_for(lock, kQuietWait, [&] { return state->done; }))
            return;
    }
#ifdef Q_OS_WIN
    // A call given up (the waiter raised) is cancelled where it waits on the system, a share
    // that stopped answering: it fails at once and its reader ends instead of staying stuck.
    const auto cancelGivenUp = qScopeGuard([&] {
        std::lock_guard lock(state->mutex);
        if (!state->done && state->reader)
            ::CancelSynchronousIo(state->reader);
    });
#endif
    waiter([state] {
        std::lock_guard lock(state->mutex);
        return state->done;
    });
}

void run(std::function<void()> job)
{
    // Readers read the walk's folders one after another: the call is theirs to make, with no
    // lock shared with the other readers.
    if (t_onReader) {
        job();
        return;
    }
    bool painting = false;
    {
        std::lock_guard lock(services().mutex);
        painting = bool(services().waiter);
    }
    // Off the window's thread, or where nothing would be painted meanwhile, the call is made
    // where it stands.
    if (!painting || !onWindowThread()) {
        job();
        return;
    }
    wait(begin(std::move(job)));
}

} // namespace DiskThreads
