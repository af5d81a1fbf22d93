#pragma once

#include "leftovers.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Fails a test that waits on the program within seconds of the program losing progress, not
// at ctest's timeout. The test calls advance() at each step it sees the program make (a folder
// the walk enters, a timer that fired). Once nothing has advanced for the patience given, the
// watchdog, from a thread of its own, calls unstick (for example: lets a stopped disk answer
// again, so that the handler returns) and marks the wait stalled, for the test to check. Where
// even that brings no progress within the patience again, it undoes what the test mounted and
// started and ends the test.
class ProgressWatchdog
{
public:
    explicit ProgressWatchdog(std::chrono::milliseconds patience, std::function<void()> unstick = {})
        : m_patience(patience), m_unstick(std::move(unstick)), m_thread([this] { watch(); })
    {
    }
    ~ProgressWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    ProgressWatchdog(const ProgressWatchdog &) = delete;
    ProgressWatchdog &operator=(const ProgressWatchdog &) = delete;

    void advance() { ++m_steps; }
    // Whether the program stopped making progress at some point.
    bool stalled() const { return m_stalled; }

private:
    void watch()
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock lock(m_mutex);
        quint64 seen = m_steps;
        auto since = Clock::now();
        bool unstuck = false;
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_done; })) {
            if (m_steps != seen) {
                seen = m_steps;
                since = Clock::now();
                unstuck = false;
                continue;
            }
            if (Clock::now() - since < m_patience)
                continue;
            since = Clock::now();
            m_stalled = true;
            if (!unstuck && m_unstick) {
                qWarning("no progress for %lld ms: unsticking the program", qlonglong(m_patience.count()));
                unstuck = true;
                m_unstick();
                continue;
            }
            Leftovers::detail::undoAll();
            qFatal("no progress for %lld ms, the test cannot go on", qlonglong(m_patience.count()));
        }
    }

    const std::chrono::milliseconds m_patience;
    const std::function<void()> m_unstick;
    std::atomic<quint64> m_steps{0};
    std::atomic<bool> m_stalled{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};
