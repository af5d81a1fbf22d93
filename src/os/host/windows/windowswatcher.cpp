/*
 * Watches folders through the system's change-notification handles and reports by polling them.
 * Both ways of watching go through add, which opens the handles and files them in m_watches under
 * a new number. takeReports copies the handles out under the lock, polls them without it, then
 * closes those of the watches that fired. The mutex guards the map and the counter alone. A watch
 * that has reported stays in the map with null handles until unwatch removes it.
 */
#include "windowswatcher.h"

#include "windowshost.h"

#include <algorithm>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

// A failed call gives INVALID_HANDLE_VALUE, which is not null; turned into null here, so that the
// rest can test a handle as a plain pointer.
HANDLE notification(const QString &hostPath, DWORD filter)
{
    const QString path = WindowsHost::longPath(hostPath);
    // FALSE asks for the folder's own names only, not for those of the tree below it.
    const HANDLE handle = ::FindFirstChangeNotificationW(reinterpret_cast<const wchar_t *>(path.utf16()),
                                                         FALSE, filter);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

void close(void *handle)
{
    if (handle)
        ::FindCloseChangeNotification(handle);
}

} // namespace

WindowsWatcher::~WindowsWatcher()
{
    for (const Watch &watch : std::as_const(m_watches)) {
        close(watch.files);
        close(watch.folders);
    }
}

int WindowsWatcher::watch(const QString &hostPath) { return add(hostPath, true); }

int WindowsWatcher::watchMoves(const QString &hostPath) { return add(hostPath, false); }

int WindowsWatcher::add(const QString &hostPath, bool files)
{
    HANDLE folders = notification(hostPath, FILE_NOTIFY_CHANGE_DIR_NAME);
    if (!folders)
        return -1;
    HANDLE names = files ? notification(hostPath, FILE_NOTIFY_CHANGE_FILE_NAME) : nullptr;
    // A full watch needs both handles: when the second fails, the first is closed and nothing
    // enters the map.
    if (files && !names) {
        close(folders);
        return -1;
    }
    std::lock_guard lock(m_mutex);
    const int id = m_next++;
    m_watches.insert(id, {names, folders});
    return id;
}

void WindowsWatcher::unwatch(int watch)
{
    Watch removed;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_watches.find(watch);
        if (found == m_watches.end())
            return;
        // Copied before the erase, which ends the iterator's life; the handles are closed once the
        // lock is released.
        removed = *found;
        m_watches.erase(found);
    }
    close(removed.files);
    close(removed.folders);
}

void WindowsWatcher::takeReports(Reports *reports)
{
    struct Waiting
    {
        HANDLE handle;
        int watch;
        bool folders;
    };
    std::vector<Waiting> waiting;
    std::vector<HANDLE> handles;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it) {
            if (it->files)
                waiting.push_back({it->files, it.key(), false});
            if (it->folders)
                waiting.push_back({it->folders, it.key(), true});
        }
    }
    // Runs in step with waiting: the same index names a handle in one and its watch in the other.
    for (const Waiting &each : waiting)
        handles.push_back(each.handle);
    std::vector<int> closing;
    const auto report = [&](const Waiting &each, bool failed) {
        // The two handles of a watch stand side by side and are polled in order, so a look at the
        // last entry is enough to name a watch once.
        if (reports->watches.empty() || reports->watches.back() != each.watch)
            reports->watches.push_back(each.watch);
        // A failed wait cannot tell what changed, so it counts as a folder moved.
        if (each.folders || failed)
            reports->foldersMoved = true;
        closing.push_back(each.watch);
    };
    // The system looks at up to 64 handles at once and names the first one that fired.
    for (size_t chunk = 0; chunk < handles.size(); chunk += MAXIMUM_WAIT_OBJECTS) {
        const size_t end = std::min(handles.size(), chunk + MAXIMUM_WAIT_OBJECTS);
        // The call gives the lowest index that fired, counted from the start of the range, so the
        // search goes on just after it. With ten handles, a first result of 3 sets from to 4; a
        // next result of 2 then means handle 6.
        for (size_t from = chunk; from < end;) {
            const DWORD result = ::WaitForMultipleObjects(DWORD(end - from), handles.data() + from, FALSE, 0);
            if (result == WAIT_TIMEOUT)
                break;
            if (result < WAIT_OBJECT_0 + (end - from)) {
                const size_t fired = from + (result - WAIT_OBJECT_0);
                report(waiting[fired], false);
                from = fired + 1;
                continue;
            }
            // A handle gone bad among them: each on its own.
            for (size_t i = from; i < end; ++i) {
                const DWORD one = ::WaitForSingleObject(handles[i], 0);
                if (one != WAIT_TIMEOUT)
                    report(waiting[i], one != WAIT_OBJECT_0);
            }
            break;
        }
    }
    if (closing.empty())
        return;
    std::vector<void *> closed;
    {
        std::lock_guard lock(m_mutex);
        for (const int watch : closing) {
            const auto found = m_watches.find(watch);
            // unwatch may have removed the watch while its handles were polled.
            if (found == m_watches.end())
                continue;
            for (void **handle : {&found->files, &found->folders}) {
                // A watch whose two handles both fired is in closing twice; the null left here
                // keeps the second pass from closing them again.
                if (*handle)
                    closed.push_back(std::exchange(*handle, nullptr));
            }
        }
    }
    for (void *handle : closed)
        close(handle);
}
