#include "readahead.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

constexpr qint64 kExt4 = 0xEF53;
constexpr qint64 kFuse = 0x65735546;
// TreeHost's clock, long after the times it stamps folders with.
constexpr qint64 kHostNow = 60'000'000'000;

// A tree of folders in memory, read by the walk's readers side by side: it records the order
// of the reads, and can hold the read of one folder until the test lets it go.
class TreeHost : public Host
{
public:
    // Folder paths with the subfolders each holds.
    QHash<QString, QStringList> tree;
    // Whether it reports changes to watched folders, as a local disk does; the folders watched.
    bool reportsChanges = false;
    QStringList watched;
    // A folder whose change times move once, between its first read and its watch.
    QString changedBeforeWatch;
    // The kind of disk: a local one by default, read by a few readers, a few folders at a time.
    qint64 type = kExt4;

    QList<DriveRoot> driveRoots() const override { return {{QLatin1Char('C'), QStringLiteral("/c"), QStringLiteral("c")}}; }
    QString currentFolder() const override { return QStringLiteral("/c"); }
    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp, FolderFacts *facts,
                                                    int *error) override
    {
        {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return hostPath != held; });
            reads.append(hostPath);
        }
        *error = 0;
        if (!tree.contains(hostPath)) {
            *error = ENOENT;
            return {};
        }
        auto listing = std::make_shared<FolderListing>();
        listing->folders = tree.value(hostPath);
        listing->names = listing->folders;
        listing->key = {1, quint64(qHash(hostPath))};
        facts->stamped = true;
        facts->stamp.key = listing->key;
        return listing;
    }
    int stampFolder(const QString &hostPath, FolderStamp *stamp) const override
    {
        stamp->key = {1, quint64(qHash(hostPath))};
        stamp->modified = hostPath == changedBeforeWatch && !m_changed.exchange(true) ? kSecond : 0;
        return 0;
    }
    qint64 fileSystemType(const QString &) const override { return type; }
    // Long after the times the folders were stamped with.
    qint64 now() const override { return 60 * kSecond; }
    std::unique_ptr<FolderWatcher> createWatcher() override
    {
        return reportsChanges ? std::make_unique<Watcher>(*this) : nullptr;
    }
    EntryKind entryKind(const QString &) const override { return EntryKind::Folder; }
    int renameInFolder(const QString &, const QString &, const QString &, const FileChoice &) override { return ENOSYS; }
    std::unique_ptr<QIODevice> openFile(const QString &, int *error) override
    {
        *error = ENOSYS;
        return nullptr;
    }

    void hold(const QString &path)
    {
        std::lock_guard lock(mutex);
        held = path;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            held.clear();
        }
        released.notify_all();
    }
    QStringList readsSoFar()
    {
        std::lock_guard lock(mutex);
        return reads;
    }

private:
    class Watcher : public FolderWatcher
    {
    public:
        explicit Watcher(TreeHost &host) : m_host(host) {}
        int watch(const QString &hostPath) override
        {
            std::lock_guard lock(m_host.mutex);
            m_host.watched.append(hostPath);
            return int(m_host.watched.size());
        }
        void unwatch(int) override {}
        void takeReports(Reports *) override {}

    private:
        TreeHost &m_host;
    };

    static constexpr qint64 kSecond = 1'000'000'000;
    mutable std::atomic<bool> m_changed{false};
    std::mutex mutex;
    std::condition_variable released;
    QString held;
    QStringList reads;
};

// Folders "/c/a0".."/c/a<n-1>", each with "x" and "y" below it.
std::shared_ptr<TreeHost> aircraftTree(int aircraft)
{
    auto host = std::make_shared<TreeHost>();
    QStringList names;
    for (int i = 0; i < aircraft; ++i) {
        const QString name = QStringLiteral("a%1").arg(i);
        names.append(name);
        host->tree.insert(QStringLiteral("/c/") + name, {QStringLiteral("x"), QStringLiteral("y")});
        host->tree.insert(QStringLiteral("/c/") + name + QStringLiteral("/x"), {});
        host->tree.insert(QStringLiteral("/c/") + name + QStringLiteral("/y"), {});
    }
    host->tree.insert(QStringLiteral("/c"), names);
    return host;
}

// The walk's order: a folder, then its subfolders from the last, each with all below it.
void walkOrder(const TreeHost &host, const QString &path, QStringList *order)
{
    order->append(path);
    const QStringList folders = host.tree.value(path);
    for (auto it = folders.crbegin(); it != folders.crend(); ++it)
        walkOrder(host, path + QLatin1Char('/') + *it, order);
}

// Takes a folder as the walk does: asks for it until it has been read.
ReadAhead::Read takeWhenRead(ReadAhead &readAhead, const QString &path)
{
    QElapsedTimer waited;
    waited.start();
    while (!readAhead.readsWithoutWaiting(path) && waited.elapsed() < 10'000)
        QThread::msleep(1);
    ReadAhead::Read read;
    if (!readAhead.take(path, &read))
        qWarning("%s was never read", qPrintable(path));
    return read;
}

} // namespace

class TestReadAhead : public QObject
{
    Q_OBJECT

private slots:
    void readsAheadInTheWalksOrder();
    void readsNoFurtherThanItsBound_data();
    void readsNoFurtherThanItsBound();
    void folderAskedOutOfTurnIsReadOnce();
    void watchesTheFoldersThatHoldFolders();
    void startKeptIsTakenWhileUnchanged_data();
    void startKeptIsTakenWhileUnchanged();
};

void TestReadAhead::readsAheadInTheWalksOrder()
{
    // The readers of a local disk read the folders the walk takes, each once, and every one is
    // there when the walk comes to it.
    const auto host = aircraftTree(40);
    QStringList order;
    walkOrder(*host, QStringLiteral("/c"), &order);
    ReadAhead readAhead(host, QStringLiteral("/c"));
    for (const QString &path : std::as_const(order)) {
        const ReadAhead::Read read = takeWhenRead(readAhead, path);
        QVERIFY2(read.listing, qPrintable(path));
        QCOMPARE(read.listing->folders, host->tree.value(path));
    }
    QStringList reads = host->readsSoFar();
    reads.sort();
    order.sort();
    QCOMPARE(reads, order);
}

void TestReadAhead::readsNoFurtherThanItsBound_data()
{
    QTest::addColumn<qint64>("type");
    QTest::newRow("local disk") << kExt4;
    QTest::newRow("FUSE disk, many readers") << kFuse;
}

void TestReadAhead::readsNoFurtherThanItsBound()
{
    // Nothing taken: the readers stop once kAhead listings wait. Folders that hold none, so
    // that what they read is always the start of the walk's order.
    QFETCH(qint64, type);
    const auto host = std::make_shared<TreeHost>();
    host->type = type;
    QStringList names;
    for (int i = 0; i < 4 * ReadAhead::kAhead; ++i) {
        names.append(QStringLiteral("a%1").arg(i));
        host->tree.insert(QStringLiteral("/c/") + names.constLast(), {});
    }
    host->tree.insert(QStringLiteral("/c"), names);
    QStringList order;
    walkOrder(*host, QStringLiteral("/c"), &order);
    ReadAhead readAhead(host, QStringLiteral("/c"));
    const auto readsSettleAt = [&](qsizetype reads) {
        QTRY_COMPARE(host->readsSoFar().size(), reads);
        QThread::msleep(50);
        QCOMPARE(host->readsSoFar().size(), reads);
    };
    readsSettleAt(ReadAhead::kAhead);
    if (QTest::currentTestFailed())
        return;
    // Listings handed over to the walk and not taken yet count as much as those still with the
    // readers. Once half are taken the readers read as many again, and not before; the second
    // time, half of what waits has not crossed to the walk yet, and the readers have long been
    // asleep at the bound when the walk gets down to half of it.
    qsizetype taken = 0;
    for (int round = 1; round <= 3; ++round) {
        const qsizetype readsBefore = host->readsSoFar().size();
        for (const qsizetype end = taken + ReadAhead::kAhead / 2 - 1; taken < end; ++taken)
            QVERIFY2(takeWhenRead(readAhead, order.at(taken)).listing, qPrintable(order.at(taken)));
        readsSettleAt(readsBefore);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(takeWhenRead(readAhead, order.at(taken++)).listing);
        readsSettleAt(taken + ReadAhead::kAhead);
        if (QTest::currentTestFailed())
            return;
    }
    for (const QString &path : order.mid(taken))
        QVERIFY2(takeWhenRead(readAhead, path).listing, qPrintable(path));
    QCOMPARE(host->readsSoFar().size(), order.size());
}

void TestReadAhead::folderAskedOutOfTurnIsReadOnce()
{
    // The walk asks for a folder out of turn, again and again, while a reader waits on the
    // disk for another: the folder is read once, and the reading ahead goes on in order.
    const auto host = aircraftTree(300);
    QStringList order;
    walkOrder(*host, QStringLiteral("/c"), &order);
    const QString stuck = order.at(2);
    const QString asked = order.at(3);
    host->hold(stuck);
    ReadAhead readAhead(host, QStringLiteral("/c"));
    for (qsizetype i = 0; i < 2; ++i)
        QVERIFY(takeWhenRead(readAhead, order.at(i)).listing);
    for (int ask = 0; ask < 50; ++ask) {
        readAhead.readsWithoutWaiting(asked);
        QThread::msleep(1);
    }
    host->release();
    for (qsizetype i = 2; i < order.size(); ++i)
        QVERIFY2(takeWhenRead(readAhead, order.at(i)).listing, qPrintable(order.at(i)));
    QCOMPARE(host->readsSoFar().count(asked), 1);
    QCOMPARE(host->readsSoFar().size(), order.size());
}

void TestReadAhead::watchesTheFoldersThatHoldFolders()
{
    // On a disk that reports changes, the folders the walk comes back to, those that hold
    // folders, are watched, and no other. One whose times moved between its read and its
    // watch is read again.
    const auto host = aircraftTree(3);
    host->reportsChanges = true;
    host->changedBeforeWatch = QStringLiteral("/c/a1");
    QStringList order;
    walkOrder(*host, QStringLiteral("/c"), &order);
    {
        ReadAhead readAhead(host, QStringLiteral("/c"));
        for (const QString &path : std::as_const(order))
            QVERIFY2(takeWhenRead(readAhead, path).listing, qPrintable(path));
    }
    QStringList watched = host->watched;
    watched.sort();
    QCOMPARE(watched, QStringList({"/c", "/c/a0", "/c/a1", "/c/a2"}));
    const QStringList reads = host->readsSoFar();
    QCOMPARE(reads.count(QStringLiteral("/c/a1")), 2);
    QCOMPARE(reads.size(), order.size() + 1);
}

void TestReadAhead::startKeptIsTakenWhileUnchanged_data()
{
    QTest::addColumn<bool>("reportsChanges");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<qint64>("readAt");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("startReads");
    // Where changes are reported the start is watched, and its times, unmoved since a read
    // made long after them, let the listing kept stand without a read. Moved times, or times
    // too close to that read, have it read under the watch. Elsewhere it is read, and a read
    // that finds the same hands over the listing kept.
    QTest::newRow("watched, unchanged") << true << false << kHostNow << true << 0;
    QTest::newRow("watched, changed") << true << true << kHostNow << false << 1;
    QTest::newRow("watched, read as it changed") << true << false << qint64(0) << true << 1;
    QTest::newRow("not watched") << false << false << kHostNow << true << 1;
}

void TestReadAhead::startKeptIsTakenWhileUnchanged()
{
    QFETCH(bool, reportsChanges);
    QFETCH(bool, changed);
    QFETCH(qint64, readAt);
    QFETCH(bool, kept);
    QFETCH(int, startReads);
    const auto host = aircraftTree(3);
    host->reportsChanges = reportsChanges;
    const QString start = QStringLiteral("/c");
    ReadAhead::Kept known;
    FolderFacts facts;
    int error = 0;
    known.listing = host->readFolder(start, Host::Stamp::Always, &facts, &error);
    known.facts = facts;
    known.readAt = readAt;
    if (changed) {
        host->changedBeforeWatch = start;
        host->tree[start].append(QStringLiteral("a3"));
        host->tree.insert(QStringLiteral("/c/a3"), {});
    }
    const int before = int(host->readsSoFar().count(start));
    ReadAhead readAhead(host, start, known);
    const ReadAhead::Read read = takeWhenRead(readAhead, start);
    QVERIFY(read.listing);
    QCOMPARE(read.listing == known.listing, kept);
    QCOMPARE(read.listing->folders, host->tree.value(start));
    QCOMPARE(int(host->readsSoFar().count(start)) - before, startReads);
    // The walk goes on below it as ever.
    QVERIFY(takeWhenRead(readAhead, QStringLiteral("/c/a2")).listing);
}

QTEST_GUILESS_MAIN(TestReadAhead)
#include "tst_readahead.moc"
