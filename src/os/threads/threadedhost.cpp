/*
 * Forwards the host calls that may wait on a disk to a disk thread through DiskThreads::call and
 * hands their results back. Jobs hold shared ownership of the objects they use and copies of the
 * arguments, and results return by value, so a job whose wait was given up has no pointer into the
 * caller's frame. Opened files and watchers are wrapped so that later reads, seeks and new watches
 * take the same route. A folder can also be read in advance: readEarly starts the job, and the
 * next takeEarlyRead, or a readFolder made outside the disk threads, uses it up.
 */
#include "threadedhost.h"

#include "diskthreads.h"
#include "sparsefile.h"

#include <QIODevice>

#include <cstring>

namespace {

// A file whose reads run on a disk thread. Opened for reading only, sequential or not as
// the file it wraps, and passing over holes as it does.
class ThreadedDevice : public QIODevice, public SparseFile
{
public:
    // The members are initialised in the order they are declared, so m_device already holds the
    // file when isSequential() is asked of it.
    ThreadedDevice(std::shared_ptr<QIODevice> device, qint64 size)
        : m_device(std::move(device)), m_size(size), m_sequential(m_device->isSequential())
    {
        // Unbuffered makes QIODevice keep no bytes of its own, so none read before a seek or a
        // skipped hole can turn up after it.
        setOpenMode(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~ThreadedDevice() override
    {
        // Closing a file whose disk has stopped may wait too.
        DiskThreads::start([device = std::move(m_device)]() mutable { device.reset(); });
    }

    bool isSequential() const override { return m_sequential; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 position) override
    {
        // The base call moves this wrapper's own pos(); the job then moves the wrapped file, and
        // its answer is the one returned.
        QIODevice::seek(position);
        return DiskThreads::call<bool>([device = m_device, position] { return device->seek(position); });
    }
    qint64 skipHole() override
    {
        if (m_sequential)
            return pos();
        const qint64 at = DiskThreads::call<qint64>([device = m_device] {
            // A wrapped file that knows nothing of holes stays where it is, and its present
            // position is the answer.
            auto *sparse = dynamic_cast<SparseFile *>(device.get());
            return sparse ? sparse->skipHole() : device->pos();
        });
        // The wrapped file already stands at the new position, so only the wrapper's pos() has to
        // follow. If a hole ran from 4096 to 65536, pos() becomes 65536 and the next read counts
        // from there.
        QIODevice::seek(at);
        return at;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Read into a buffer of the device's own, kept from read to read: the reader may still
        // be writing to it after a wait given up, when the caller's buffer has gone.
        const qint64 count = DiskThreads::call<qint64>([device = m_device, chunk = m_chunk, maxSize] {
            // The buffer only grows: after a read of 65536 bytes, one of 4096 uses its start, and
            // no more than the count returned is copied out.
            if (chunk->size() < maxSize)
                chunk->resize(maxSize);
            return device->read(chunk->data(), maxSize);
        });
        if (count > 0)
            std::memcpy(data, m_chunk->constData(), size_t(count));
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<QIODevice> m_device;
    std::shared_ptr<QByteArray> m_chunk = std::make_shared<QByteArray>();
    qint64 m_size;
    bool m_sequential;
};

// Watches taken on a disk thread: a watch looks the folder's path up.
class ReaderWatcher : public FolderWatcher
{
public:
    explicit ReaderWatcher(std::shared_ptr<FolderWatcher> watcher) : m_watcher(std::move(watcher)) {}

    int watch(const QString &hostPath) override
    {
        return DiskThreads::call<int>([watcher = m_watcher, hostPath] { return watcher->watch(hostPath); });
    }
    int watchMoves(const QString &hostPath) override
    {
        return DiskThreads::call<int>([watcher = m_watcher, hostPath] { return watcher->watchMoves(hostPath); });
    }
    // These three run on the calling thread while a watch may still be running on a disk thread,
    // so the wrapped watcher has to allow both at once.
    void unwatch(int watch) override { m_watcher->unwatch(watch); }
    void takeReports(Reports *reports) override { m_watcher->takeReports(reports); }
    int descriptor() const override { return m_watcher->descriptor(); }

private:
    std::shared_ptr<FolderWatcher> m_watcher;
};

} // namespace

ThreadedHost::ThreadedHost(std::shared_ptr<Host> host) : m_host(std::move(host)) {}

QList<DriveRoot> ThreadedHost::driveRoots() const { return m_host->driveRoots(); }

QString ThreadedHost::currentFolder() const { return m_host->currentFolder(); }

struct ThreadedHost::EarlyRead
{
    QString path;
    std::shared_ptr<DiskThreads::Begun> begun;
    // Written by the disk thread before the job ends.
    KeptListing read;
};

void ThreadedHost::readEarly(const QString &hostPath)
{
    auto early = std::make_shared<EarlyRead>();
    early->path = hostPath;
    // The job writes through this plain pointer; its copy in keep makes the job an owner too, so
    // the record outlives m_early being dropped or replaced before the read ends.
    EarlyRead *const started = early.get();
    early->begun = DiskThreads::begin([host = m_host, started, keep = early] {
        KeptListing &read = started->read;
        int error = 0;
        // Taken before the read, so that a change made while the folder is being read does not
        // count as older than the listing.
        read.readAt = host->now();
        read.listing = host->readFolder(started->path, Stamp::Always, &read.facts, &error);
    });
    m_early = std::move(early);
}

bool ThreadedHost::takeEarlyRead(const QString &hostPath, KeptListing *read)
{
    // The slot is emptied whatever path is asked for, so an early read is offered once and a
    // mismatch discards it.
    const std::shared_ptr<EarlyRead> early = std::exchange(m_early, nullptr);
    if (!early || early->path != hostPath)
        return false;
    DiskThreads::wait(early->begun);
    *read = early->read;
    // A failed early read counts as none: its error is not passed on, and the caller has to read
    // the folder itself to learn it.
    return bool(read->listing);
}

std::shared_ptr<const FolderListing> ThreadedHost::readFolder(const QString &hostPath, Stamp stamp,
                                                            FolderFacts *facts, int *error)
{
    // Already on a disk thread, the call runs in place: handing it over would leave one disk
    // thread waiting for another. It also leaves m_early alone, which has no lock.
    if (DiskThreads::onReaderThread())
        return m_host->readFolder(hostPath, stamp, facts, error);
    // Only the first folder asked for may take the early read: a read lets it go.
    m_early.reset();
    struct Read
    {
        std::shared_ptr<const FolderListing> listing;
        FolderFacts facts;
        int error = 0;
    };
    Read read = DiskThreads::call<Read>([host = m_host, hostPath, stamp] {
        Read result;
        result.listing = host->readFolder(hostPath, stamp, &result.facts, &result.error);
        return result;
    });
    *facts = read.facts;
    *error = read.error;
    return std::move(read.listing);
}

int ThreadedHost::stampFolder(const QString &hostPath, FolderStamp *stamp) const
{
    if (DiskThreads::onReaderThread())
        return m_host->stampFolder(hostPath, stamp);
    const auto result = DiskThreads::call<std::pair<int, FolderStamp>>([host = m_host, hostPath] {
        FolderStamp taken;
        const int error = host->stampFolder(hostPath, &taken);
        return std::make_pair(error, taken);
    });
    *stamp = result.second;
    return result.first;
}

qint64 ThreadedHost::fileSystemType(const QString &hostPath) const
{
    return DiskThreads::call<qint64>([host = m_host, hostPath] { return host->fileSystemType(hostPath); });
}

std::unique_ptr<FolderWatcher> ThreadedHost::createWatcher()
{
    // Held as shared from here on, so that each watch job can own the watcher together with its
    // wrapper.
    std::shared_ptr<FolderWatcher> watcher = m_host->createWatcher();
    if (!watcher)
        return nullptr;
    return std::make_unique<ReaderWatcher>(std::move(watcher));
}

EntryKind ThreadedHost::entryKind(const QString &hostPath) const
{
    return DiskThreads::call<EntryKind>([host = m_host, hostPath] { return host->entryKind(hostPath); });
}

int ThreadedHost::renameInFolder(const QString &hostFolder, const QString &oldName, const QString &newName,
                               const FileChoice &choice)
{
    return DiskThreads::call<int>([host = m_host, hostFolder, oldName, newName, choice] {
        return host->renameInFolder(hostFolder, oldName, newName, choice);
    });
}

int ThreadedHost::identify(const QString &hostFolder, const QString &name, FileChoice *choice) const
{
    const auto result = DiskThreads::call<std::pair<int, FileChoice>>([host = m_host, hostFolder, name] {
        FileChoice taken;
        const int error = host->identify(hostFolder, name, &taken);
        return std::make_pair(error, taken);
    });
    *choice = result.second;
    return result.first;
}

std::unique_ptr<QIODevice> ThreadedHost::openFile(const QString &hostPath, int *error)
{
    struct Opened
    {
        std::shared_ptr<QIODevice> file;
        qint64 size = 0;
        int error = 0;
    };
    const Opened opened = DiskThreads::call<Opened>([host = m_host, hostPath] {
        Opened result;
        result.file = host->openFile(hostPath, &result.error);
        // The size is asked once, on the disk thread; the wrapper's size() repeats this number
        // without another wait, even if the file grows later.
        if (result.file)
            result.size = result.file->size();
        return result;
    });
    *error = opened.error;
    if (!opened.file)
        return nullptr;
    return std::make_unique<ThreadedDevice>(opened.file, opened.size);
}
