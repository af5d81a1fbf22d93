#include "readahead.h"

#include "listingcache.h"
#include "readerthreads.h"

#include <QHash>
#include <QSet>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// Readers side by side: where each read is a round trip to a far side, many hide the trips;
// on a local disk the window's thread is the limit, and one reader beside it keeps it fed.
constexpr int kFarReaders = 16;
constexpr int kLocalReaders = 2;

// A folder to read, with its place in the walk's order: the position of each folder on the
// way down to it among its siblings, in the order the walk visits them. Ordered as the walk
// visits them when compared entry by entry; a folder the walk asked for out of order has none.
struct Task
{
    QString path;
    std::vector<int> order;
    // The keys of the folders above it, to stop at a folder link that leads back to one.
    std::vector<FolderKey> above;
    bool ordered = true;
};

bool before(const std::vector<int> &a, const std::vector<int> &b)
{
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

} // namespace

struct ReadAhead::Shared
{
    std::shared_ptr<Host> host;
    std::mutex mutex;
    std::condition_variable work;
    bool stopped = false;
    // Folders yet to read: the next in the walk's order on top.
    std::vector<Task> stack;
    std::deque<Task> wanted;
    struct Entry
    {
        Read read;
        std::vector<int> order;
        bool ordered = true;
    };
    QHash<QString, Entry> ready;
    // Folders being read, each with the count of report checks made when its read began.
    QHash<QString, quint64> reading;
    QSet<QString> childrenQueued;
    QString waitedFor;
    QHash<quint64, qint64> typeOfDevice;
    // Watches, where the disk reports changes.
    bool watching = false;
    std::unique_ptr<FolderWatcher> watcher;
    QHash<int, QString> pathOfWatch;
    quint64 checks = 0;
    // Reads that began before this count of checks, or before the check at which their own
    // folder was reported, are dropped when they land.
    quint64 everythingChangedAt = 0;
    QHash<QString, quint64> changedAt;

    void readerLoop();
    void read(Task task);
    static void startReaders(const std::shared_ptr<Shared> &self, const QString &start);
};

void ReadAhead::Shared::startReaders(const std::shared_ptr<Shared> &self, const QString &start)
{
    Host *const host = self->host.get();
    // The kind of disk decides whether folders are watched and how many readers there are;
    // asking it is itself a call that may wait, so the first reader asks.
    const qint64 type = host->fileSystemType(start);
    const ListingCache::DiskRule rule = ListingCache::diskRule(type, false);
    std::unique_lock lock(self->mutex);
    if (self->stopped)
        return;
    if (rule.reported) {
        self->watcher = host->createWatcher();
        self->watching = self->watcher != nullptr;
    }
    const int readers = rule.reported ? kLocalReaders : kFarReaders;
    lock.unlock();
    for (int i = 1; i < readers; ++i)
        ReaderThreads::start([self] { self->readerLoop(); });
}

void ReadAhead::Shared::readerLoop()
{
    std::unique_lock lock(mutex);
    for (;;) {
        work.wait(lock, [&] {
            return stopped || !wanted.empty() || (!stack.empty() && ready.size() < kAhead);
        });
        if (stopped)
            return;
        Task task;
        if (!wanted.empty()) {
            task = std::move(wanted.front());
            wanted.pop_front();
        } else {
            task = std::move(stack.back());
            stack.pop_back();
        }
        if (ready.contains(task.path) || reading.contains(task.path))
            continue;
        reading.insert(task.path, checks);
        lock.unlock();
        read(std::move(task));
        lock.lock();
    }
}

void ReadAhead::Shared::read(Task task)
{
    // Watched before it is read: a change made during the read is reported.
    int watch = -1;
    if (watching)
        watch = watcher->watch(task.path);
    Read result;
    result.listing = host->readFolder(task.path, Host::Stamp::IfItHoldsFolders, &result.facts, &result.error);
    const quint64 device = result.facts.stamp.key.device;
    bool askType = false;
    if (result.listing && result.facts.stamped) {
        std::lock_guard lock(mutex);
        askType = !typeOfDevice.contains(device);
    }
    if (askType)
        result.fileSystemType = host->fileSystemType(task.path);

    std::lock_guard lock(mutex);
    if (askType)
        typeOfDevice.insert(device, result.fileSystemType);
    else if (result.facts.stamped)
        result.fileSystemType = typeOfDevice.value(device, -1);
    if (watch >= 0)
        pathOfWatch.insert(watch, task.path);
    const quint64 began = reading.take(task.path);
    if (stopped)
        return;
    if (began < everythingChangedAt || began < changedAt.value(task.path, 0)) {
        // Reported changed while it was read: read it again.
        task.ordered ? stack.push_back(std::move(task)) : wanted.push_front(std::move(task));
        work.notify_one();
        return;
    }
    const bool pushChildren = task.ordered && result.listing && !childrenQueued.contains(task.path)
        && std::find(task.above.cbegin(), task.above.cend(), result.listing->key) == task.above.cend();
    if (pushChildren) {
        childrenQueued.insert(task.path);
        const QStringList &folders = result.listing->folders;
        std::vector<FolderKey> above = task.above;
        if (result.facts.stamped)
            above.push_back(result.listing->key);
        const QString prefix = task.path.endsWith(QLatin1Char('/')) ? task.path : task.path + QLatin1Char('/');
        for (qsizetype i = 0; i < folders.size(); ++i) {
            Task child{prefix + folders.at(i), task.order, above, true};
            child.order.push_back(int(folders.size() - 1 - i));
            stack.push_back(std::move(child));
        }
    }
    ready.insert(task.path, {std::move(result), std::move(task.order), task.ordered});
    if (task.path == waitedFor) {
        waitedFor.clear();
        ReaderThreads::wake();
    }
    work.notify_all();
}

ReadAhead::ReadAhead(std::shared_ptr<Host> host, const QString &hostStart) : m_shared(std::make_shared<Shared>())
{
    m_shared->host = std::move(host);
    m_shared->stack.push_back({hostStart, {}, {}, true});
    ReaderThreads::start([shared = m_shared, hostStart] {
        Shared::startReaders(shared, hostStart);
        shared->readerLoop();
    });
}

ReadAhead::~ReadAhead()
{
    // The watches go with the inner state, once the last reader has let it go.
    std::lock_guard lock(m_shared->mutex);
    m_shared->stopped = true;
    m_shared->work.notify_all();
}

bool ReadAhead::want(const QString &hostPath)
{
    Shared &shared = *m_shared;
    std::lock_guard lock(shared.mutex);
    if (shared.ready.contains(hostPath))
        return true;
    shared.waitedFor = hostPath;
    if (!shared.reading.contains(hostPath)) {
        // Asked for out of turn (read again after a change, or off the walk's path): read
        // next, keeping its place where it had one.
        const auto queued = std::find_if(shared.stack.rbegin(), shared.stack.rend(),
                                         [&](const Task &task) { return task.path == hostPath; });
        if (queued != shared.stack.rend()) {
            shared.wanted.push_front(std::move(*queued));
            shared.stack.erase(std::next(queued).base());
        } else {
            shared.wanted.push_front({hostPath, {}, {}, false});
        }
        shared.work.notify_one();
    }
    return false;
}

bool ReadAhead::take(const QString &hostPath, Read *read)
{
    Shared &shared = *m_shared;
    std::lock_guard lock(shared.mutex);
    const auto found = shared.ready.find(hostPath);
    if (found == shared.ready.end())
        return false;
    *read = std::move(found->read);
    const std::vector<int> order = std::move(found->order);
    const bool ordered = found->ordered;
    shared.ready.erase(found);
    if (ordered) {
        // What the walk has passed it will not ask for: folders it passed over, and those
        // below them.
        while (!shared.stack.empty() && before(shared.stack.back().order, order))
            shared.stack.pop_back();
        if (shared.ready.size() >= kAhead / 2) {
            for (auto it = shared.ready.begin(); it != shared.ready.end();) {
                if (it->ordered && before(it->order, order))
                    it = shared.ready.erase(it);
                else
                    ++it;
            }
        }
    }
    shared.work.notify_all();
    return true;
}

QStringList ReadAhead::dropChanged(bool *everything)
{
    Shared &shared = *m_shared;
    std::lock_guard lock(shared.mutex);
    *everything = false;
    if (!shared.watcher)
        return {};
    FolderWatcher::Reports reports;
    shared.watcher->takeReports(&reports);
    ++shared.checks;
    if (reports.overflow || reports.foldersMoved) {
        // A path may lead elsewhere now: nothing read so far is taken.
        *everything = true;
        shared.everythingChangedAt = shared.checks;
        for (auto it = shared.ready.begin(); it != shared.ready.end(); ++it) {
            Task again{it.key(), std::move(it->order), {}, it->ordered};
            again.ordered ? shared.stack.push_back(std::move(again)) : shared.wanted.push_back(std::move(again));
        }
        shared.ready.clear();
        shared.work.notify_all();
        return {};
    }
    QStringList changed;
    for (const int watch : reports.watches) {
        const QString path = shared.pathOfWatch.value(watch);
        if (path.isEmpty())
            continue;
        changed.append(path);
        shared.changedAt.insert(path, shared.checks);
        const auto found = shared.ready.find(path);
        if (found != shared.ready.end()) {
            Task again{path, std::move(found->order), {}, found->ordered};
            shared.ready.erase(found);
            again.ordered ? shared.stack.push_back(std::move(again)) : shared.wanted.push_back(std::move(again));
        }
    }
    if (!changed.isEmpty())
        shared.work.notify_all();
    return changed;
}
