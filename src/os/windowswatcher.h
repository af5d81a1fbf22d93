#pragma once

#include "host.h"

#include <QHash>
#include <mutex>

// Changes of the names a folder holds, as the system's change notifications report them: one
// notification for its files' names and one for its folders' names, so that a folder moved or
// removed inside it is told apart. A notification says only that something changed, so a
// folder's name that changed in any way (made too) counts as a folder moved. Notifications
// lose nothing: one that fires again before it is read is still one report.
class WindowsWatcher : public FolderWatcher
{
public:
    WindowsWatcher() = default;
    ~WindowsWatcher() override;
    WindowsWatcher(const WindowsWatcher &) = delete;
    WindowsWatcher &operator=(const WindowsWatcher &) = delete;

    // A folder watched twice has one watch, as with inotify.
    int watch(const QString &hostPath) override;
    int watchMoves(const QString &hostPath) override;
    void unwatch(int watch) override;
    void takeReports(Reports *reports) override;

private:
    struct Watch
    {
        QString path;
        void *files = nullptr;   // a change notification, null for a watch of moves only
        void *folders = nullptr;
    };
    int add(const QString &hostPath, bool files);

    // Watches are taken on reader threads while the window's thread reads the reports; no
    // system call is made while it is held, so a share that does not answer holds no one.
    std::mutex m_mutex;
    QHash<int, Watch> m_watches;
    QHash<QString, int> m_byPath; // folded paths: one folder whatever the letter case
    int m_next = 1;
};
