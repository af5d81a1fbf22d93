#include "readahead.h"

#include "diskrule.h"
#include "pendingreads.h"
#include "diskthreads.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

namespace {

// Readers side by side: where each read is a round trip to a far side, many hide the trips.
// On a local disk a reader costs more a folder than the window's thread, so a few keep it fed,
// and more join while the walk waits for reads that wait on the disk itself (its caches cold).
constexpr int kFarReaders = 16;
constexpr int kLocalReaders = 4;
constexpr auto kSlowRead = std::chrono::microseconds(500);
// Folders a reader of a local disk takes at once, and hands over at once: the lock it shares
// with the other readers, taken twice a folder, cost the readers a third of their time. Where
// reads wait on the disk or a far side, each is taken alone, so that the others go alongside.
constexpr int kLocalBatch = 8;

using Task = PendingReads::Task;

// The readers and the window's thread hold the lock for a few moves at a time. One that finds
// it taken tries again for a while, giving up its processor in the second half of the tries,
// before it sleeps: a sleeper costs the holder a wake-up call to the kernel at its unlock, and
// on a local disk those calls cost the walk more than the reads.
class BriefLock
{
public:
    void lock()
    {
        for (int i = 0; i < kTries; ++i) {
            if (m_mutex.try_lock())
                return;
            if (i >= kTries / 2)
                std::this_thread::yield();
        }
        m_mutex.lock();
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    static constexpr int kTries = 256;
    std::mutex m_mutex;
};

// The blocks this thread has had read from a disk so far; -1 where the system does not tell.
qint64 blocksReadByThisThread()
{
#ifdef Q_OS_LINUX
    struct rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) == 0)
        return usage.ru_inblock;
#endif
    return -1;
}

// Whether two reads of a folder found it the same: the same folder, change times and entries.
bool sameListing(const FolderListing &a, const FolderListing &b)
{
    return a.key == b.key && a.modified == b.modified && a.statusChanged == b.statusChanged
        && a.names == b.names && a.folders == b.folders && a.files == b.files;
}

} // namespace

struct ReadAhead::Shared : std::enable_shared_from_this<ReadAhead::Shared>
{
    Shared(std::shared_ptr<Host> calls, const QString &startPath, Kept kept)
        : host(std::move(calls)), pending(startPath), start(startPath), startKept(std::move(kept))
    {
    }

    std::shared_ptr<Host> host;
    BriefLock mutex;
    std::condition_variable_any work;
    bool stopped = false;
    PendingReads pending;
    // Set once, before the readers start. The start folder's listing stays with its subfolders
    // until the walk ends: a folder of thousands of aircraft held twice would cost megabytes.
    const QString start;
    const Kept startKept;
    // Listings read and not yet handed to the window's thread.
    QHash<QString, Entry> ready;
    // Listings the window's thread holds and has not taken yet (ReadAhead::m_held).
    std::atomic<int> held{0};
    // Set by a reader that found the bound full, before it looked (the window's thread lowers
    // held without the lock, then looks at this): readers asleep at the bound wait to be woken.
    std::atomic<bool> atBound{false};
    // Folders being read, each with the count of report checks made when its read began.
    QHash<QString, quint64> reading;
    QString waitedFor;
    // Whether waitedFor is set: a reader hands each folder over as soon as it has been read.
    std::atomic<bool> walkWaits{false};
    // Watches, where the disk reports changes; set once, by the first reader, with how long
    // the disk's change times take to settle.
    std::atomic<bool> watching{false};
    qint64 settleMargin = 0;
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
    // How many folders a reader whose reads do not wait takes at once; set by the first.
    std::atomic<int> batch{1};

    // Reads under way count too: readers side by side would each start one past the bound.
    bool full() const { return ready.size() + reading.size() + held.load() >= ReadAhead::kAhead; }
    // Whether a reader has a folder to read now, under the lock.
    bool mayRead();
    // What each reader keeps to itself.
    struct Reader
    {
        // statfs's answer for each disk met, asked once by each reader.
        QHash<quint64, qint64> typeOfDevice;
        qint64 blocksRead = -1;
        bool waitedOnDisk = false;
        // How many folders it takes at once.
        int batch = 1;
        // Watches to remove before the next read.
        std::vector<int> unwatch;
    };
    // A reader's round: take the next folders to read (under the lock), read them, and hand
    // their listings over (under the lock again); take and handOver give false once the walk
    // has ended. handOver sets newWork when it queued folders to read.
    void readerLoop();
    bool take(std::unique_lock<BriefLock> &lock, std::vector<Task> *tasks, Reader *reader);
    Read read(const QString &path, Reader *reader);
    bool handOver(Task task, Read result, const Reader &reader, bool *newWork);
    // The read itself, and the folder's watch where it needs one.
    Read readWatched(const QString &path);
    // The start folder kept, under its watch, when its change times say it is as it was kept;
    // otherwise read under the watch. False, with nothing done, where it cannot be watched.
    bool confirmStart(Read *result);
    // Whether this reader had blocks read from its disk since the count it last saw.
    static bool readFromDisk(qint64 *blocksRead);
    static void startReaders(const std::shared_ptr<Shared> &self, const QString &start);
};

void ReadAhead::Shared::startReaders(const std::shared_ptr<Shared> &self, const QString &start)
{
    // The kind of disk decides whether folders are watched and how many readers there are;
    // asking it is itself a call that may wait, so the first reader asks.
    Host *const host = self->host.get();
    const DiskRule rule = DiskRule::of(host->fileSystemType(start), false);
    std::unique_ptr<FolderWatcher> watcher = rule.reported ? host->createWatcher() : nullptr;
    {
        std::lock_guard lock(self->mutex);
        if (self->stopped)
            return;
        self->watcher = std::move(watcher);
        self->settleMargin = rule.settleMargin;
        self->watching = self->watcher != nullptr;
    }
    const int readers = rule.reported ? kLocalReaders : kFarReaders;
    self->readers = readers;
    self->batch = rule.reported ? kLocalBatch : 1;
    for (int i = 1; i < readers; ++i)
        DiskThreads::start([self] { self->readerLoop(); });
}

void ReadAhead::Shared::readerLoop()
{
    Reader reader;
    reader.blocksRead = blocksReadByThisThread();
    std::unique_lock lock(mutex);
    std::vector<Task> tasks;
    std::vector<Read> results;
    while (take(lock, &tasks, &reader)) {
        lock.unlock();
        results.clear();
        bool waitedOnDisk = false;
        bool newWork = false;
        size_t handed = 0;
        for (size_t i = 0; i < tasks.size(); ++i) {
            results.push_back(read(tasks[i].path, &reader));
            waitedOnDisk = waitedOnDisk || reader.waitedOnDisk;
            // The walk waits for a folder, which may be this one: what has been read goes over.
            if (walkWaits && i + 1 < tasks.size()) {
                lock.lock();
                for (; handed <= i; ++handed) {
                    if (!handOver(std::move(tasks[handed]), std::move(results[handed]), reader, &newWork))
                        return;
                }
                lock.unlock();
            }
        }
        lock.lock();
        for (; handed < tasks.size(); ++handed) {
            if (!handOver(std::move(tasks[handed]), std::move(results[handed]), reader, &newWork))
                return;
        }
        // New folders to read: a reader that found none waits for them.
        if (newWork)
            work.notify_all();
        reader.batch = waitedOnDisk ? 1 : batch.load();
    }
}

bool ReadAhead::Shared::take(std::unique_lock<BriefLock> &lock, std::vector<Task> *tasks, Reader *reader)
{
    tasks->clear();
    for (;;) {
        work.wait(lock, [&] { return mayRead(); });
        if (stopped)
            return false;
        Task task;
        while (int(tasks->size()) < reader->batch && pending.takeNext(&task, full())) {
            if (ready.contains(task.path) || reading.contains(task.path))
                continue;
            reading.insert(task.path, checks);
            tasks->push_back(std::move(task));
        }
        if (tasks->empty())
            continue;
        reader->unwatch.swap(released);
        for (const int gone : reader->unwatch)
            pathOfWatch.remove(gone);
        return true;
    }
}

bool ReadAhead::Shared::mayRead()
{
    if (stopped || pending.hasNext(true))
        return true;
    if (!pending.hasNext(false))
        return false;
    // Another reader may be asleep at the bound already: clearing the flag is safe only
    // because this one sets it again before it sleeps there itself.
    atBound = true;
    if (full())
        return false;
    atBound = false;
    return true;
}

ReadAhead::Read ReadAhead::Shared::read(const QString &path, Reader *reader)
{
    for (const int gone : reader->unwatch)
        watcher->unwatch(gone);
    reader->unwatch.clear();
    const auto began = std::chrono::steady_clock::now();
    Read result = readWatched(path);
    if (result.listing && startKept.listing && path == start && result.listing != startKept.listing
        && sameListing(*result.listing, *startKept.listing))
        result.listing = startKept.listing;
    // A slow read that had nothing read from the disk waited for a processor, which another
    // reader would only make wait longer.
    reader->waitedOnDisk = std::chrono::steady_clock::now() - began > kSlowRead && readFromDisk(&reader->blocksRead);
    if (result.listing && result.facts.stamped) {
        const quint64 device = result.facts.stamp.key.device;
        auto known = reader->typeOfDevice.constFind(device);
        if (known == reader->typeOfDevice.constEnd())
            known = reader->typeOfDevice.insert(device, host->fileSystemType(path));
        result.fileSystemType = *known;
    }
    return result;
}

bool ReadAhead::Shared::handOver(Task task, Read result, const Reader &reader, bool *newWork)
{
    // The walk waits while reads wait on the disk: another reader goes alongside.
    if (reader.waitedOnDisk && !waitedFor.isEmpty() && readers < kFarReaders) {
        ++readers;
        DiskThreads::start([self = shared_from_this()] { self->readerLoop(); });
    }
    if (result.watch >= 0)
        pathOfWatch.insert(result.watch, task.path);
    const quint64 checkedBefore = reading.take(task.path);
    if (stopped)
        return false;
    if (checkedBefore < everythingChangedAt || checkedBefore < changedAt.value(task.path, 0)) {
        // Reported changed while it was read: read it again.
        pending.readAgain(std::move(task));
        return true;
    }
    if (pending.addSubfolders(task, result.listing, result.facts.stamped))
        *newWork = true;
    const bool waited = task.path == waitedFor;
    // Moved in, not copied: the lock is held meanwhile.
    ready.emplace(task.path, Entry{std::move(result), std::move(task.order), task.ordered});
    if (waited) {
        waitedFor.clear();
        walkWaits = false;
        DiskThreads::wake();
    }
    return true;
}

bool ReadAhead::Shared::readFromDisk(qint64 *blocksRead)
{
    const qint64 before = std::exchange(*blocksRead, blocksReadByThisThread());
    return before < 0 || *blocksRead != before;
}

ReadAhead::Read ReadAhead::Shared::readWatched(const QString &path)
{
    Read result;
    if (path == start && confirmStart(&result))
        return result;
    const qint64 readAt = watching ? host->now() : 0;
    result.listing = host->readFolder(path, Host::Stamp::IfItHoldsFolders, &result.facts, &result.error);
    // Only a folder that holds folders is watched. The walk takes every other listing once,
    // at the step it reaches it, and never looks at it again; the folders it comes back to
    // and reads afresh at every step are those that hold folders. A watch for each folder
    // would cost the readers more than the reads (the kernel takes each under one lock).
    if (!watching || !result.listing || !result.facts.stamped || result.listing->folders.isEmpty())
        return result;
    // The watch goes on after the read: the change times, unmoved since a read made long
    // enough after them, say nothing changed in between; otherwise the folder is read again,
    // under the watch.
    result.watch = watcher->watch(path);
    const FolderStamp &stamp = result.facts.stamp;
    const bool settled = std::max(stamp.modified, stamp.statusChanged) < readAt - settleMargin;
    FolderStamp now;
    if (result.watch >= 0
        && (!settled || host->stampFolder(path, &now) != 0 || !(now == stamp))) {
        result.listing = host->readFolder(path, Host::Stamp::IfItHoldsFolders, &result.facts, &result.error);
    }
    return result;
}

bool ReadAhead::Shared::confirmStart(Read *result)
{
    const Kept &kept = startKept;
    if (!watching || !kept.listing || !kept.facts.stamped || kept.listing->folders.isEmpty())
        return false;
    result->watch = watcher->watch(start);
    if (result->watch < 0)
        return false;
    // As for a folder just read: times that have not moved since a read made long enough after
    // them say that nothing changed since that read, and the watch reports what changes next.
    const FolderStamp &stamp = kept.facts.stamp;
    const bool settled = std::max(stamp.modified, stamp.statusChanged) < kept.readAt - settleMargin;
    FolderStamp now;
    if (settled && host->stampFolder(start, &now) == 0 && now == stamp) {
        result->listing = kept.listing;
        result->facts = kept.facts;
        return true;
    }
    result->listing = host->readFolder(start, Host::Stamp::IfItHoldsFolders, &result->facts, &result->error);
    return true;
}

ReadAhead::ReadAhead(std::shared_ptr<Host> host, const QString &hostStart, Kept startKept)
    : m_shared(std::make_shared<Shared>(std::move(host), hostStart, std::move(startKept)))
{
    DiskThreads::start([shared = m_shared, hostStart] {
        Shared::startReaders(shared, hostStart);
        shared->readerLoop();
    });
}

ReadAhead::ReadAhead(std::shared_ptr<Host> host, const QString &hostStart)
    : ReadAhead(std::move(host), hostStart, Kept())
{
}

ReadAhead::~ReadAhead()
{
    // The watches go with the inner state, once the last reader has let it go.
    std::lock_guard lock(m_shared->mutex);
    m_shared->stopped = true;
    m_shared->work.notify_all();
}

bool ReadAhead::readsWithoutWaiting(const QString &hostPath)
{
    if (m_held.contains(hostPath))
        return true;
    Shared &shared = *m_shared;
    std::lock_guard lock(shared.mutex);
    // What has been read comes over at once: one lock for many folders.
    if (!shared.ready.isEmpty()) {
        if (m_held.isEmpty()) {
            m_held.swap(shared.ready);
        } else {
            for (auto it = shared.ready.begin(); it != shared.ready.end(); ++it)
                m_held.emplace(it.key(), std::move(it.value()));
            shared.ready.clear();
        }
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
    shared.walkWaits = true;
    // Asked for out of turn (read again after a change, or off the walk's path): read next.
    if (!shared.reading.contains(hostPath) && shared.pending.askFor(hostPath))
        shared.work.notify_one();
    return false;
}

void ReadAhead::dropPassed()
{
    // Also what was read out of turn and not taken: the walk asks again if it still needs it.
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (!it->ordered || PendingReads::before(it->order, m_taken))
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
    // together: woken at every folder, they would cost the walk more than they save it. Half
    // is counted with what they read and the walk has not taken over yet.
    Shared &shared = *m_shared;
    shared.held = int(m_held.size());
    if (m_held.size() == kAhead / 2 || (m_held.size() < kAhead / 2 && shared.atBound)) {
        std::lock_guard lock(shared.mutex);
        for (auto it = shared.ready.begin(); it != shared.ready.end(); ++it)
            m_held.emplace(it.key(), std::move(it.value()));
        shared.ready.clear();
        shared.released.insert(shared.released.end(), m_released.cbegin(), m_released.cend());
        m_released.clear();
        // What the walk has passed it will not ask for: folders it passed over, and those
        // below them.
        shared.pending.dropPassed(m_taken);
        dropPassed();
        shared.held = int(m_held.size());
        if (m_held.size() <= kAhead / 2) {
            shared.atBound = false;
            shared.work.notify_all();
        }
    }
    return true;
}

void ReadAhead::release(int watch)
{
    if (watch >= 0)
        m_released.push_back(watch);
}

int ReadAhead::descriptor() const
{
    return m_shared->watching ? m_shared->watcher->descriptor() : -1;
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
        m_held.emplace(it.key(), std::move(it.value()));
    shared.ready.clear();
    if (reports.overflow || reports.foldersMoved) {
        // A path may lead elsewhere now: nothing read so far is taken.
        *everything = true;
        shared.everythingChangedAt = shared.checks;
        for (auto it = m_held.begin(); it != m_held.end(); ++it)
            shared.pending.readAgain({it.key(), std::move(it->order), {}, it->ordered, true});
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
            shared.pending.readAgain({path, std::move(found->order), {}, found->ordered, true});
            m_held.erase(found);
        }
    }
    shared.held = int(m_held.size());
    shared.work.notify_all();
    return changed;
}
