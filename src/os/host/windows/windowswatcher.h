#pragma once

#include "host.h"

#include <QHash>
#include <mutex>

// Changes of the names a folder holds, as the system's change notifications report them: one
// notification for its files' names and one for its folders' names, so that a folder moved or
// removed inside it is told apart. A notification says only that something changed, so a
// folder's name that changed in any way (made too) counts as a folder moved. A watch reports
// once and then lets its folder go: a folder removed while a watch holds it open is only
// marked for removal until the watch closes. Its listings go with the report, and the caching
// layer watches the folders anew when it next looks at them.
class WindowsWatcher : public FolderWatcher
{
public:
    WindowsWatcher() = default;
    ~WindowsWatcher() override;
    WindowsWatcher(const WindowsWatcher &) = delete;
    WindowsWatcher &operator=(const WindowsWatcher &) = delete;

    // Each call a watch of its own: a path watched again may lead to another folder now.
    int watch(const QString &hostPath) override;
    int watchMoves(const QString &hostPath) override;
    void unwatch(int watch) override;
    void takeReports(Reports *reports) override;

private:
    struct Watch
    {
        void *files = nullptr;   // a change notification, null for a watch of moves only
        void *folders = nullptr;
    };
    int add(const QString &hostPath, bool files);

    // Watches are taken on disk threads while the window's thread reads the reports; no
    // system call is made while it is held, so a share that does not answer holds no one.
    std::mutex m_mutex;
    QHash<int, Watch> m_watches;
    int m_next = 1;
};
