#include "readahead.h"

#include "listingcache.h"
#include "readerthreads.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// Readers side by side: where each read is a round trip to a far side, many hide the trips;
// on a local disk the window's thread is the limit, and one reader beside it keeps it fed,
// until the walk waits for reads that wait on the disk itself (its caches cold), which call in
// more.
constexpr int kFarReaders = 16;
constexpr int kLocalReaders = 1;
constexpr auto kSlowRead = std::chrono::microseconds(500);

// A folder to read, with its place in the walk's order: the position of each folder on the
// way down to it among its siblings, in the order the walk visits them. Ordered as the walk
// visits them when compared entry by entry; a folder the walk asked for out of order has none.
bool before(const std::vector<int> &a, const std::vector<int> &b)
{
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

using Keys = std::shared_ptr<const std::vector<FolderKey>>;

struct Task
{
    QString path;
    std::vector<int> order;
    // The keys of the folders above it, to stop at a folder link that leads back to one.
    Keys above;
    bool ordered = true;
    // Read again after a change: its subfolders were queued at its first read.
    bool again = false;
};

// What waits to be read, the next in the walk's order last: a single folder, or the
// subfolders of a folder read, handed out one at a time from the last, so that a folder of
// 30,000 aircraft costs one entry and not 30,000.
struct Pending
{
    Task single;
    std::shared_ptr<const FolderListing> listing; // the folder whose subfolders these are
    QString prefix;
    qsizetype next = -1;

    bool isSubfolders() const { return listing != nullptr; }
    Task subfolder(qsizetype index) const
    {
        Task task{prefix + listing->folders.at(index), single.order, single.above, true, false};
        task.order.push_back(int(listing->folders.size() - 1 - index));
        return task;
    }
    // The next folder's place in the walk's order.
    bool nextBefore(const std::vector<int> &order) const
    {
        if (!isSubfolders())
            return single.ordered && before(single.order, order);
        std::vector<int> nextOrder = single.order;
        nextOrder.push_back(int(listing->folders.size() - 1 - next));
        return before(nextOrder, order);
    }
};

} // namespace

struct ReadAhead::Shared : std::enable_shared_from_this<ReadAhead::Shared>
{
    std::shared_ptr<Host> host;
    std::mutex mutex;
    std::condition_variable work;
    bool stopped = false;
    // Folders yet to read: the next in the walk's order on top.
    std::vector<Pending> stack;
    // Subfolders read out of turn, not to be handed out again from their folder's entry.
    QHash<QString, bool> readOutOfTurn;
    std::deque<Task> wanted;
    // Listings read and not yet handed to the window's thread.
    QHash<QString, Entry> ready;
    // Listings the window's thread holds and has not taken yet (ReadAhead::m_held).
    std::atomic<int> held{0};
    // Folders being read, each with the count of report checks made when its read began.
    QHash<QString, quint64> reading;
    QString waitedFor;
    // Watches, where the disk reports changes; set once, by the first reader.
    std::atomic<bool> watching{false};
    std::unique_ptr<FolderWatcher> watcher;
    QHash<int, QString> pathOfWatch;
    // Watches of folders the walk has done with, for a reader to remove: each one held costs
    // the kernel memory, and the user's count of watches is shared with every other program.
    std::vector<int> released;
    quint64 checks = 0;
    // Reads that began before this count of checks, or before the check at which their own
    // folder was reported, are dropped when they land.
    quint64 everythingChangedAt = 0;
    QHash<QString, quint64> changedAt;

    std::atomic<int> readers{1};

    bool full() const { return ready.size() + held.load() >= ReadAhead::kAhead; }
    void readerLoop();
    void queue(Task task);
    // Takes the next folder to read off the stack; false when it holds none.
    bool popNext(Task *task);
    // Drops what the walk has passed from the top of the stack.
    void dropPassed(const std::vector<int> &taken);
    static void startReaders(const std::shared_ptr<Shared> &self, const QString &start);
};

void ReadAhead::Shared::startReaders(const std::shared_ptr<Shared> &self, const QString &start)
{
    // The kind of disk decides whether folders are watched and how many readers there are;
    // asking it is itself a call that may wait, so the first reader asks.
    Host *const host = self->host.get();
    const ListingCache::DiskRule rule = ListingCache::diskRule(host->fileSystemType(start), false);
    std::unique_ptr<FolderWatcher> watcher = rule.reported ? host->createWatcher() : nullptr;
    {
        std::lock_guard lock(self->mutex);
        if (self->stopped)
            return;
        self->watcher = std::move(watcher);
        self->watching = self->watcher != nullptr;
    }
    const int readers = rule.reported ? kLocalReaders : kFarReaders;
    self->readers = readers;
    for (int i = 1; i < readers; ++i)
        ReaderThreads::start([self] { self->readerLoop(); });
}

void ReadAhead::Shared::queue(Task task)
{
    task.again = true;
    if (task.ordered)
        stack.push_back({std::move(task), {}, {}, -1});
    else
        wanted.push_front(std::move(task));
}

bool ReadAhead::Shared::popNext(Task *task)
{
    while (!stack.empty()) {
        Pending &top = stack.back();
        if (!top.isSubfolders()) {
            *task = std::move(top.single);
            stack.pop_back();
            return true;
        }
        *task = top.subfolder(top.next);
        if (--top.next < 0)
            stack.pop_back();
        if (!readOutOfTurn.remove(task->path))
            return true;
    }
    return false;
}

void ReadAhead::Shared::dropPassed(const std::vector<int> &taken)
{
    while (!stack.empty() && stack.back().nextBefore(taken)) {
        Pending &top = stack.back();
        if (!top.isSubfolders() || --top.next < 0)
            stack.pop_back();
    }
}

void ReadAhead::Shared::readerLoop()
{
    // statfs's answer for each disk met, asked once by each reader.
    QHash<quint64, qint64> typeOfDevice;
    std::unique_lock lock(mutex);
    for (;;) {
        work.wait(lock, [&] { return stopped || !wanted.empty() || (!stack.empty() && !full()); });
        if (stopped)
            return;
        Task task;
        if (!wanted.empty()) {
            task = std::move(wanted.front());
            wanted.pop_front();
        } else if (!popNext(&task)) {
            continue;
        }
        if (ready.contains(task.path) || reading.contains(task.path))
            continue;
        reading.insert(task.path, checks);
        std::vector<int> unwatch;
        unwatch.swap(released);
        for (const int gone : unwatch)
            pathOfWatch.remove(gone);
        lock.unlock();
        for (const int gone : unwatch)
            watcher->unwatch(gone);
        // Watched before it is read: a change made during the read is reported.
        const int watch = watching ? watcher->watch(task.path) : -1;
        Read result;
        result.watch = watch;
        const auto began = std::chrono::steady_clock::now();
        result.listing = host->readFolder(task.path, Host::Stamp::IfItHoldsFolders, &result.facts, &result.error);
        const bool slow = std::chrono::steady_clock::now() - began > kSlowRead;
        if (result.listing && result.facts.stamped) {
            const quint64 device = result.facts.stamp.key.device;
            auto known = typeOfDevice.constFind(device);
            if (known == typeOfDevice.constEnd())
                known = typeOfDevice.insert(device, host->fileSystemType(task.path));
            result.fileSystemType = *known;
        }
        lock.lock();
        // The walk waits while reads wait on the disk: another reader goes alongside.
        if (slow && !waitedFor.isEmpty() && readers < kFarReaders) {
            ++readers;
            ReaderThreads::start([self = shared_from_this()] { self->readerLoop(); });
        }
        if (watch >= 0)
            pathOfWatch.insert(watch, task.path);
        const quint64 checkedBefore = reading.take(task.path);
        if (stopped)
            return;
        if (checkedBefore < everythingChangedAt || checkedBefore < changedAt.value(task.path, 0)) {
            // Reported changed while it was read: read it again.
            queue(std::move(task));
            continue;
        }
        bool newWork = false;
        const bool loops = result.listing && task.above
            && std::find(task.above->cbegin(), task.above->cend(), result.listing->key) != task.above->cend();
        if (task.ordered && !task.again && result.listing && !loops && !result.listing->folders.isEmpty()) {
            auto above = std::make_shared<std::vector<FolderKey>>(task.above ? *task.above : std::vector<FolderKey>{});
            if (result.facts.stamped)
                above->push_back(result.listing->key);
            Pending subfolders;
            subfolders.single = {QString(), task.order, std::move(above), true, false};
            subfolders.listing = result.listing;
            subfolders.prefix = task.path.endsWith(QLatin1Char('/')) ? task.path : task.path + QLatin1Char('/');
            subfolders.next = result.listing->folders.size() - 1;
            stack.push_back(std::move(subfolders));
            newWork = true;
        }
        const bool waited = task.path == waitedFor;
        ready.insert(task.path, {std::move(result), std::move(task.order), task.ordered});
        if (waited) {
            waitedFor.clear();
            ReaderThreads::wake();
        }
        // New folders to read: a reader that found none waits for them.
        if (newWork)
            work.notify_all();
    }
}

ReadAhead::ReadAhead(std::shared_ptr<Host> host, const QString &hostStart) : m_shared(std::make_shared<Shared>())
{
    m_shared->host = std::move(host);
    m_shared->stack.push_back({{hostStart, {}, {}, true, false}, {}, {}, -1});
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
    if (m_held.contains(hostPath))
        return true;
    Shared &shared = *m_shared;
    std::lock_guard lock(shared.mutex);
    // What has been read comes over at once: one lock for many folders.
    if (!shared.ready.isEmpty()) {
        for (auto it = shared.ready.begin(); it != shared.ready.end(); ++it)
            m_held.insert(it.key(), std::move(it.value()));
        shared.ready.clear();
        shared.held = int(m_held.size());
        if (m_held.contains(hostPath))
            return true;
    }
    // Listings the walk passed over may fill the bound and hold the readers.
    if (shared.full()) {
        dropPassed();
        shared.held = int(m_held.size());
        shared.work.notify_all();
    }
    shared.waitedFor = hostPath;
    // Asked again while it waits to be read: it is next already.
    const auto inWanted = std::find_if(shared.wanted.cbegin(), shared.wanted.cend(),
                                       [&](const Task &task) { return task.path == hostPath; });
    if (!shared.reading.contains(hostPath) && inWanted == shared.wanted.cend()) {
        // Asked for out of turn (read again after a change, or off the walk's path): read
        // next, keeping its place where it had one.
        Task task{hostPath, {}, {}, false, false};
        for (auto it = shared.stack.rbegin(); it != shared.stack.rend(); ++it) {
            if (!it->isSubfolders()) {
                if (it->single.path != hostPath)
                    continue;
                task = std::move(it->single);
                shared.stack.erase(std::next(it).base());
                break;
            }
            if (!hostPath.startsWith(it->prefix))
                continue;
            const qsizetype index = it->listing->folders.indexOf(hostPath.mid(it->prefix.size()));
            if (index < 0 || index > it->next)
                continue;
            task = it->subfolder(index);
            shared.readOutOfTurn.insert(hostPath, true);
            break;
        }
        shared.wanted.push_front(std::move(task));
        shared.work.notify_one();
    }
    return false;
}

void ReadAhead::dropPassed()
{
    // Also what was read out of turn and not taken: the walk asks again if it still needs it.
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (!it->ordered || before(it->order, m_taken))
            it = m_held.erase(it);
        else
            ++it;
    }
}

bool ReadAhead::take(const QString &hostPath, Read *read)
{
    const auto found = m_held.find(hostPath);
    if (found == m_held.end())
        return false;
    *read = std::move(found->read);
    if (found->ordered)
        m_taken = std::move(found->order);
    m_held.erase(found);
    // Readers that filled the bound wait until half of it has been taken, and then read on
    // together: woken at every folder, they would cost the walk more than they save it.
    Shared &shared = *m_shared;
    shared.held = int(m_held.size());
    if (m_held.size() == kAhead / 2) {
        std::lock_guard lock(shared.mutex);
        shared.released.insert(shared.released.end(), m_released.cbegin(), m_released.cend());
        m_released.clear();
        // What the walk has passed it will not ask for: folders it passed over, and those
        // below them.
        shared.dropPassed(m_taken);
        dropPassed();
        shared.held = int(m_held.size());
        shared.work.notify_all();
    }
    return true;
}

void ReadAhead::release(int watch)
{
    if (watch >= 0)
        m_released.push_back(watch);
}

QStringList ReadAhead::dropChanged(bool *everything)
{
    *everything = false;
    Shared &shared = *m_shared;
    if (!shared.watching)
        return {};
    FolderWatcher::Reports reports;
    shared.watcher->takeReports(&reports);
    if (reports.watches.empty() && !reports.overflow && !reports.foldersMoved)
        return {};
    std::lock_guard lock(shared.mutex);
    ++shared.checks;
    for (auto it = shared.ready.begin(); it != shared.ready.end(); ++it)
        m_held.insert(it.key(), std::move(it.value()));
    shared.ready.clear();
    if (reports.overflow || reports.foldersMoved) {
        // A path may lead elsewhere now: nothing read so far is taken.
        *everything = true;
        shared.everythingChangedAt = shared.checks;
        for (auto it = m_held.begin(); it != m_held.end(); ++it)
            shared.queue({it.key(), std::move(it->order), {}, it->ordered, true});
        m_held.clear();
    }
    QStringList changed;
    for (const int watch : reports.watches) {
        const QString path = shared.pathOfWatch.value(watch);
        if (path.isEmpty())
            continue;
        changed.append(path);
        shared.changedAt.insert(path, shared.checks);
        const auto found = m_held.find(path);
        if (found != m_held.end()) {
            shared.queue({path, std::move(found->order), {}, found->ordered, true});
            m_held.erase(found);
        }
    }
    shared.held = int(m_held.size());
    shared.work.notify_all();
    return changed;
}
