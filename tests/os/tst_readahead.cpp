#include "readahead.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace {

constexpr qint64 kExt4 = 0xEF53;

// A tree of folders in memory, read by the walk's readers side by side: it records the order
// of the reads, and can hold the read of one folder until the test lets it go.
class TreeHost : public Host
{
public:
    // Folder paths with the subfolders each holds.
    QHash<QString, QStringList> tree;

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
    int stampFolder(const QString &, FolderStamp *) const override { return ENOSYS; }
    qint64 fileSystemType(const QString &) const override { return kExt4; }
    qint64 now() const override { return 0; }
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
    while (!readAhead.want(path) && waited.elapsed() < 10'000)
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
    void readsNoFurtherThanItsBound();
    void folderAskedOutOfTurnIsReadOnce();
};

void TestReadAhead::readsAheadInTheWalksOrder()
{
    // A local disk has one reader: it reads the folders in the order the walk takes them,
    // each once, and every one is there when the walk comes to it.
    const auto host = aircraftTree(40);
    QStringList order;
    walkOrder(*host, QStringLiteral("/c"), &order);
    ReadAhead readAhead(host, QStringLiteral("/c"));
    for (const QString &path : std::as_const(order)) {
        const ReadAhead::Read read = takeWhenRead(readAhead, path);
        QVERIFY2(read.listing, qPrintable(path));
        QCOMPARE(read.listing->folders, host->tree.value(path));
    }
    QCOMPARE(host->readsSoFar(), order);
}

void TestReadAhead::readsNoFurtherThanItsBound()
{
    // Nothing taken: the reader stops once kAhead listings wait, and goes on as they are taken.
    const auto host = aircraftTree(400);
    ReadAhead readAhead(host, QStringLiteral("/c"));
    QTRY_COMPARE(host->readsSoFar().size(), ReadAhead::kAhead);
    QThread::msleep(50);
    QCOMPARE(host->readsSoFar().size(), ReadAhead::kAhead);
    QStringList order;
    walkOrder(*host, QStringLiteral("/c"), &order);
    // Listings handed over to the walk and not taken yet count as much as those still with the
    // readers: once half are taken, the readers read only as many again.
    const qsizetype taken = ReadAhead::kAhead / 2 + 1;
    for (qsizetype i = 0; i < taken; ++i)
        QVERIFY2(takeWhenRead(readAhead, order.at(i)).listing, qPrintable(order.at(i)));
    QTRY_COMPARE(host->readsSoFar().size(), taken + ReadAhead::kAhead);
    QThread::msleep(50);
    QCOMPARE(host->readsSoFar().size(), taken + ReadAhead::kAhead);
    for (const QString &path : order.mid(taken))
        QVERIFY2(takeWhenRead(readAhead, path).listing, qPrintable(path));
    QCOMPARE(host->readsSoFar().size(), order.size());
}

void TestReadAhead::folderAskedOutOfTurnIsReadOnce()
{
    // The walk asks for a folder out of turn, again and again, while the reader waits on the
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
        QVERIFY(!readAhead.want(asked));
        QThread::msleep(1);
    }
    host->release();
    for (qsizetype i = 2; i < order.size(); ++i)
        QVERIFY2(takeWhenRead(readAhead, order.at(i)).listing, qPrintable(order.at(i)));
    QCOMPARE(host->readsSoFar().count(asked), 1);
    QCOMPARE(host->readsSoFar().size(), order.size());
}

QTEST_GUILESS_MAIN(TestReadAhead)
#include "tst_readahead.moc"
