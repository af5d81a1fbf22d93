#include "pendingreads.h"

#include <QTest>

namespace {

// Each folder of a small tree with the subfolders it holds, and its key where two folders
// share one (a folder link); every other folder has a key of its own.
struct Tree
{
    QHash<QString, QStringList> folders;
    QHash<QString, quint64> keys;

    std::shared_ptr<const FolderListing> listing(const QString &path) const
    {
        auto listing = std::make_shared<FolderListing>();
        listing->folders = folders.value(path);
        listing->key = {1, keys.value(path, quint64(qHash(path)))};
        return listing;
    }
};

// "/c" holds "a", "b" and "c"; the walk visits "/c/c" first.
Tree aircraftTree()
{
    Tree tree;
    tree.folders.insert(QStringLiteral("/c"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    tree.folders.insert(QStringLiteral("/c/a"), {QStringLiteral("z")});
    tree.folders.insert(QStringLiteral("/c/b"), {QStringLiteral("w")});
    tree.folders.insert(QStringLiteral("/c/c"), {QStringLiteral("x"), QStringLiteral("y")});
    tree.folders.insert(QStringLiteral("/d"), {QStringLiteral("q")});
    return tree;
}

// Reads as one reader does, up to count folders (all when -1): takes the next, and queues
// the subfolders of what it read. The paths in the order read.
QStringList readOn(PendingReads &pending, const Tree &tree, int count = -1,
                   std::vector<std::vector<int>> *places = nullptr)
{
    QStringList read;
    PendingReads::Task task;
    while (read.size() != count && pending.takeNext(&task, false)) {
        read.append(task.path);
        if (places && task.ordered)
            places->push_back(task.order);
        pending.addSubfolders(task, tree.listing(task.path), true);
    }
    return read;
}

} // namespace

class TestPendingReads : public QObject
{
    Q_OBJECT

private slots:
    void handsOutInTheWalksOrder();
    void readersSideBySideKeepTheWalksOrder();
    void askedFolderComesFirst_data();
    void askedFolderComesFirst();
    void boundHoldsOnlyTheWalksOrder();
    void dropsWhatTheWalkPassed();
    void queuesSubfolders_data();
    void queuesSubfolders();
};

void TestPendingReads::handsOutInTheWalksOrder()
{
    // Depth first, last subfolder first, each folder once; the places rise in that order.
    const Tree tree = aircraftTree();
    PendingReads pending(QStringLiteral("/c"));
    std::vector<std::vector<int>> places;
    QCOMPARE(readOn(pending, tree, -1, &places),
             QStringList({"/c", "/c/c", "/c/c/y", "/c/c/x", "/c/b", "/c/b/w", "/c/a", "/c/a/z"}));
    for (size_t i = 1; i < places.size(); ++i)
        QVERIFY2(PendingReads::before(places[i - 1], places[i]), qPrintable(QString::number(i)));
    QVERIFY(!pending.hasNext(false));
}

void TestPendingReads::readersSideBySideKeepTheWalksOrder()
{
    // Two readers take /c/c and /c/b; the one with /c/b finishes last. What /c/c holds still
    // comes first, as the walk visits it.
    const Tree tree = aircraftTree();
    PendingReads pending(QStringLiteral("/c"));
    QCOMPARE(readOn(pending, tree, 1), QStringList{"/c"});
    PendingReads::Task first;
    PendingReads::Task second;
    QVERIFY(pending.takeNext(&first, false) && pending.takeNext(&second, false));
    QCOMPARE(first.path, QStringLiteral("/c/c"));
    pending.addSubfolders(first, tree.listing(first.path), true);
    pending.addSubfolders(second, tree.listing(second.path), true);
    QCOMPARE(readOn(pending, tree), QStringList({"/c/c/y", "/c/c/x", "/c/b/w", "/c/a", "/c/a/z"}));
}

void TestPendingReads::askedFolderComesFirst_data()
{
    QTest::addColumn<int>("readFirst");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QStringList>("read");
    QTest::newRow("the start before its read")
        << 0 << "/c" << QStringList{"/c", "/c/c", "/c/c/y", "/c/c/x", "/c/b", "/c/b/w", "/c/a", "/c/a/z"};
    QTest::newRow("subfolder waiting its turn: read once, with what it holds")
        << 1 << "/c/b" << QStringList{"/c", "/c/b", "/c/b/w", "/c/c", "/c/c/y", "/c/c/x", "/c/a", "/c/a/z"};
    QTest::newRow("folder off the walk: nothing below it queued")
        << 1 << "/d" << QStringList{"/c", "/d", "/c/c", "/c/c/y", "/c/c/x", "/c/b", "/c/b/w", "/c/a", "/c/a/z"};
    QTest::newRow("folder read already: read again, what it holds not queued twice")
        << 2 << "/c/c"
        << QStringList{"/c", "/c/c", "/c/c", "/c/c/y", "/c/c/x", "/c/b", "/c/b/w", "/c/a", "/c/a/z"};
}

void TestPendingReads::askedFolderComesFirst()
{
    QFETCH(int, readFirst);
    QFETCH(QString, asked);
    QFETCH(QStringList, read);
    const Tree tree = aircraftTree();
    PendingReads pending(QStringLiteral("/c"));
    QStringList reads = readOn(pending, tree, readFirst);
    QVERIFY(pending.askFor(asked));
    // Asked again while it waits: it is next already.
    QVERIFY(!pending.askFor(asked));
    reads += readOn(pending, tree);
    QCOMPARE(reads, read);
}

void TestPendingReads::boundHoldsOnlyTheWalksOrder()
{
    // With the listings ahead at their bound, a folder the walk waits for is read all the same.
    const Tree tree = aircraftTree();
    PendingReads pending(QStringLiteral("/c"));
    PendingReads::Task task;
    QVERIFY(!pending.hasNext(true));
    QVERIFY(!pending.takeNext(&task, true));
    QVERIFY(pending.askFor(QStringLiteral("/d")));
    QVERIFY(pending.hasNext(true));
    QVERIFY(pending.takeNext(&task, true));
    QCOMPARE(task.path, QStringLiteral("/d"));
    QVERIFY(!pending.hasNext(true));
    QCOMPARE(readOn(pending, tree, 1), QStringList{"/c"});
}

void TestPendingReads::dropsWhatTheWalkPassed()
{
    // The walk took "/c/a" (place {2}) out of turn: "/c/c" and "/c/b" are behind it, with all
    // below them and a folder to read again there.
    const Tree tree = aircraftTree();
    PendingReads pending(QStringLiteral("/c"));
    QCOMPARE(readOn(pending, tree, 2), QStringList({"/c", "/c/c"}));
    pending.readAgain({QStringLiteral("/c/c"), {0}, {}, true, false});
    pending.dropPassed({2});
    QCOMPARE(readOn(pending, tree), QStringList({"/c/a", "/c/a/z"}));
}

void TestPendingReads::queuesSubfolders_data()
{
    QTest::addColumn<quint64>("key");
    QTest::addColumn<bool>("again");
    QTest::addColumn<bool>("queued");
    // "/c" has key 1 and "/c/b" key 2; "/c/b/w" holds a folder and has the key given.
    QTest::newRow("a folder of its own") << quint64(3) << false << true;
    QTest::newRow("a link back to its parent") << quint64(2) << false << false;
    QTest::newRow("a link back to the start") << quint64(1) << false << false;
    QTest::newRow("read again after a change") << quint64(3) << true << false;
}

void TestPendingReads::queuesSubfolders()
{
    QFETCH(quint64, key);
    QFETCH(bool, again);
    QFETCH(bool, queued);
    Tree tree = aircraftTree();
    tree.keys.insert(QStringLiteral("/c"), 1);
    tree.keys.insert(QStringLiteral("/c/b"), 2);
    tree.keys.insert(QStringLiteral("/c/b/w"), key);
    tree.folders.insert(QStringLiteral("/c/b/w"), {QStringLiteral("v")});
    PendingReads pending(QStringLiteral("/c"));
    readOn(pending, tree, 1);
    QVERIFY(pending.askFor(QStringLiteral("/c/b")));
    readOn(pending, tree, 1);
    QVERIFY(pending.askFor(QStringLiteral("/c/b/w")));
    PendingReads::Task task;
    QVERIFY(pending.takeNext(&task, false));
    QCOMPARE(task.path, QStringLiteral("/c/b/w"));
    task.again = again;
    QCOMPARE(pending.addSubfolders(task, tree.listing(task.path), true), queued);
    QCOMPARE(readOn(pending, tree, 1), QStringList{queued ? "/c/b/w/v" : "/c/c"});
}

QTEST_GUILESS_MAIN(TestPendingReads)
#include "tst_pendingreads.moc"
