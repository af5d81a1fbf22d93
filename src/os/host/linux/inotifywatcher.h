/*
 * Wraps one non-blocking inotify descriptor, opened on construction and closed on destruction,
 * through which watches are set and their reports drained.
 */
#pragma once

#include "host.h"

// Changes of the names a folder holds, as inotify reports them.
class InotifyWatcher : public FolderWatcher
{
public:
    InotifyWatcher();
    ~InotifyWatcher() override;
    // A copy would close the same descriptor twice.
    InotifyWatcher(const InotifyWatcher &) = delete;
    InotifyWatcher &operator=(const InotifyWatcher &) = delete;

    bool isOpen() const { return m_notify >= 0; }

    int watch(const QString &hostPath) override;
    int watchMoves(const QString &hostPath) override;
    void unwatch(int watch) override;
    int descriptor() const override { return m_notify; }
    void takeReports(Reports *reports) override;

private:
    int m_notify;
};
