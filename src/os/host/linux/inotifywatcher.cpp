#include "inotifywatcher.h"

#include "hostnames.h"
#include "longpath.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Changes of the names a folder holds. Not IN_ATTRIB: reading a subfolder updates its access
// time, which the parent's watch would report, and a search reads every subfolder.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

InotifyWatcher::InotifyWatcher() : m_notify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

InotifyWatcher::~InotifyWatcher()
{
    if (m_notify >= 0)
        ::close(m_notify);
}

int InotifyWatcher::watch(const QString &hostPath)
{
    return watchLongPath(m_notify, encodeHostName(hostPath).constData(), kWatchMask);
}

int InotifyWatcher::watchMoves(const QString &hostPath)
{
    // Added to what a full watch of the same folder asks, never narrowing it.
    return watchLongPath(m_notify, encodeHostName(hostPath).constData(),
                         IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_MASK_ADD);
}

void InotifyWatcher::unwatch(int watch) { ::inotify_rm_watch(m_notify, watch); }

void InotifyWatcher::takeReports(Reports *reports)
{
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_notify, buffer, sizeof buffer);
        if (length <= 0)
            return;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            const uint32_t mask = event->mask;
            if (mask & IN_Q_OVERFLOW)
                reports->overflow = true;
            else
                reports->watches.push_back(event->wd);
            if ((mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT | IN_Q_OVERFLOW))
                || ((mask & IN_ISDIR) && (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE))))
                reports->foldersMoved = true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
}
