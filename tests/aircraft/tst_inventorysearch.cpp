#include "apperror.h"
#include "boolean.h"
#include "inventorysearch.h"

#include <QMap>
#include <QTest>
#include <functional>

namespace {

// A folder tree in memory, listed the way the window's folder and file lists list it.
class FakeListing : public InventoryListing
{
public:
    struct Folder
    {
        QStringList folders; // names, in list order
        QStringList files;
        QString sameAs;      // a link: the folder it leads to
    };

    QMap<QString, Folder> tree;
    QString current;
    QStringList entries;
    QString count = QStringLiteral("0");
    int capacity = 1000;
    int moves = 0;
    int eventRounds = 0;
    QStringList messages;
    QMap<QString, int> failing; // folders that cannot be opened, with the error they raise
    std::function<void()> onEvents;

    static QString join(const QString &folder, const QString &name)
    {
        return folder.size() > 3 ? folder + QLatin1Char('\\') + name : folder + name;
    }

    QString folderPath() override { return current; }
    void moveFolder(const QString &path) override
    {
        if (!tree.contains(path))
            throw AppError(ErrorNumber::PathNotFound, QStringLiteral("Path not found: ") + path);
        if (failing.contains(path))
            throw AppError(failing.value(path), QStringLiteral("Cannot open ") + path);
        current = path;
        ++moves;
    }
    int folderCount() override { return static_cast<int>(tree[current].folders.size()); }
    QString folderEntry(int index) override { return join(current, tree[current].folders.at(index)); }
    FolderKey folderKey() override
    {
        const QString &target = tree[current].sameAs.isEmpty() ? current : tree[current].sameAs;
        return {1, qHash(target)};
    }
    int fileCount() override { return static_cast<int>(tree[current].files.size()); }
    QString fileEntry(int index) override { return tree[current].files.at(index); }
    void addEntry(const QString &entry) override
    {
        if (entries.size() >= capacity)
            throw AppError(ErrorNumber::ListFull, QStringLiteral("List full"));
        entries.append(entry);
    }
    QString countText() override { return count; }
    void setCountText(const QString &text) override { count = text; }
    void processEvents() override
    {
        ++eventRounds;
        if (onEvents)
            onEvents();
    }
    void showMessage(const QString &text) override { messages.append(text); }

    int search(const QString &start, int *searchActive = nullptr)
    {
        int flag = kFalse;
        int &active = searchActive ? *searchActive : flag;
        current = start;
        InventorySearch walk(*this, active);
        const int result = walk.SearchFolder(start, QString());
        return result;
    }
};

// The example tree: C:\FS98\AIRCRAFT holds A (aircraft.cfg) and B (aircraft.dis and the
// subfolder X, which holds aircraft.cfg).
FakeListing exampleTree()
{
    FakeListing listing;
    listing.tree[QStringLiteral("C:\\FS98\\AIRCRAFT")] = {{"A", "B"}, {}, {}};
    listing.tree[QStringLiteral("C:\\FS98\\AIRCRAFT\\A")] = {{}, {"aircraft.cfg"}, {}};
    listing.tree[QStringLiteral("C:\\FS98\\AIRCRAFT\\B")] = {{"X"}, {"aircraft.dis"}, {}};
    listing.tree[QStringLiteral("C:\\FS98\\AIRCRAFT\\B\\X")] = {{}, {"aircraft.cfg"}, {}};
    return listing;
}

const QString kStart = QStringLiteral("C:\\FS98\\AIRCRAFT");

} // namespace

class TestInventorySearch : public QObject
{
    Q_OBJECT

private slots:
    void exampleTreeOrder();
    void startAtDriveRoot();
    void startWithoutSubfolders();
    void noMatch();
    void cancelBetweenFolders();
    void fullListStopsWithOneMessage();
    void folderGoneDuringWalk();
    void folderGoneBeforeTheMove();
    void linkBackToAncestorIsNotEntered();
    void unreadableFolderIsSkipped_data();
    void unreadableFolderIsSkipped();
    void folderGoneWithItsParent();
    void otherErrorsPassThrough();
};

void TestInventorySearch::exampleTreeOrder()
{
    FakeListing listing = exampleTree();
    int active = kFalse;
    QCOMPARE(listing.search(kStart, &active), kFalse);
    QCOMPARE(listing.entries, QStringList({"C:\\FS98\\AIRCRAFT\\B\\X\\aircraft.cfg",
                                           "C:\\FS98\\AIRCRAFT\\B\\aircraft.dis",
                                           "C:\\FS98\\AIRCRAFT\\A\\aircraft.cfg"}));
    QCOMPARE(listing.count, QStringLiteral(" 3"));
    QCOMPARE(listing.current, kStart);
    QCOMPARE(listing.eventRounds, 4); // once per folder, never per file
    QCOMPARE(active, kTrue);
}

void TestInventorySearch::startAtDriveRoot()
{
    FakeListing listing;
    listing.tree[QStringLiteral("C:\\")] = {{"X"}, {"aircraft.cfg"}, {}};
    listing.tree[QStringLiteral("C:\\X")] = {{}, {"AIRCRAFT.CFG"}, {}};
    listing.search(QStringLiteral("C:\\"));
    QCOMPARE(listing.entries, QStringList({"C:\\X\\AIRCRAFT.CFG", "C:\\aircraft.cfg"}));
}

void TestInventorySearch::startWithoutSubfolders()
{
    FakeListing listing;
    listing.tree[kStart] = {{}, {"aircraft.cfg", "aircraft.dis"}, {}};
    listing.search(kStart);
    QCOMPARE(listing.entries.size(), 2);
    QCOMPARE(listing.count, QStringLiteral(" 2"));
    QCOMPARE(listing.moves, 0);
}

void TestInventorySearch::noMatch()
{
    FakeListing listing = exampleTree();
    for (auto &folder : listing.tree)
        folder.files.clear();
    QCOMPARE(listing.search(kStart), kFalse);
    QVERIFY(listing.entries.isEmpty());
    QCOMPARE(listing.count, QStringLiteral("0"));
}

void TestInventorySearch::cancelBetweenFolders()
{
    // The cancel click is handled while the walk processes events at its third folder (A,
    // after B\X and B): the entries of the finished folders stay, nothing more is added.
    FakeListing listing = exampleTree();
    int active = kFalse;
    listing.onEvents = [&] {
        if (listing.eventRounds == 4)
            active = kFalse;
    };
    QCOMPARE(listing.search(kStart, &active), kTrue);
    QCOMPARE(listing.entries, QStringList({"C:\\FS98\\AIRCRAFT\\B\\X\\aircraft.cfg",
                                           "C:\\FS98\\AIRCRAFT\\B\\aircraft.dis"}));
    QCOMPARE(listing.count, QStringLiteral(" 2"));
    QCOMPARE(listing.current, QStringLiteral("C:\\FS98\\AIRCRAFT\\A"));
    QVERIFY(listing.messages.isEmpty());
}

void TestInventorySearch::fullListStopsWithOneMessage()
{
    FakeListing listing = exampleTree();
    listing.capacity = 2;
    QCOMPARE(listing.search(kStart), kTrue);
    QCOMPARE(listing.entries.size(), 2);
    QCOMPARE(listing.count, QStringLiteral(" 2"));
    QCOMPARE(listing.messages, QStringList{kListFullMessage});
    // The walk stopped in the folder whose files were being added.
    QCOMPARE(listing.current, QStringLiteral("C:\\FS98\\AIRCRAFT\\A"));
}

void TestInventorySearch::folderGoneDuringWalk()
{
    // While B is visited, A and C vanish: the count taken at the start says three steps, but
    // the fresh listing has only B left, so the later steps visit nothing.
    FakeListing listing;
    listing.tree[kStart] = {{"A", "B", "C"}, {}, {}};
    listing.tree[kStart + QStringLiteral("\\A")] = {{}, {"aircraft.cfg"}, {}};
    listing.tree[kStart + QStringLiteral("\\B")] = {{}, {"aircraft.cfg"}, {}};
    listing.tree[kStart + QStringLiteral("\\C")] = {{}, {"aircraft.cfg"}, {}};
    listing.onEvents = [&] {
        if (listing.current == kStart + QStringLiteral("\\C")) {
            listing.tree[kStart].folders = QStringList{"B"};
            listing.tree.remove(kStart + QStringLiteral("\\A"));
        }
    };
    QCOMPARE(listing.search(kStart), kFalse);
    QCOMPARE(listing.entries, QStringList({kStart + QStringLiteral("\\C\\aircraft.cfg"),
                                           kStart + QStringLiteral("\\B\\aircraft.cfg")}));
    QCOMPARE(listing.current, kStart);
}

void TestInventorySearch::folderGoneBeforeTheMove()
{
    // B is still in the fresh listing but gone by the time the walk moves into it: the step
    // is skipped like a missing entry, and the walk goes on with A.
    FakeListing listing = exampleTree();
    listing.onEvents = [&] { listing.tree.remove(QStringLiteral("C:\\FS98\\AIRCRAFT\\B")); };
    QCOMPARE(listing.search(kStart), kFalse);
    QCOMPARE(listing.entries, QStringList{"C:\\FS98\\AIRCRAFT\\A\\aircraft.cfg"});
    QCOMPARE(listing.count, QStringLiteral(" 1"));
    QCOMPARE(listing.current, kStart);
    QVERIFY(listing.messages.isEmpty());
}

void TestInventorySearch::linkBackToAncestorIsNotEntered()
{
    FakeListing listing = exampleTree();
    listing.tree[QStringLiteral("C:\\FS98\\AIRCRAFT\\B\\X")].folders = QStringList{"Loop"};
    listing.tree[QStringLiteral("C:\\FS98\\AIRCRAFT\\B\\X\\Loop")] = {{}, {}, kStart};
    QCOMPARE(listing.search(kStart), kFalse);
    QCOMPARE(listing.entries.size(), 3);
    QCOMPARE(listing.count, QStringLiteral(" 3"));
    QCOMPARE(listing.current, kStart);
}

void TestInventorySearch::unreadableFolderIsSkipped_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("access refused") << ErrorNumber::PermissionDenied;
    QTest::newRow("out of the host's reach") << ErrorNumber::PathFileAccess;
    QTest::newRow("gone") << ErrorNumber::PathNotFound;
}

void TestInventorySearch::unreadableFolderIsSkipped()
{
    // B cannot be read: its own files and X below it are not listed, the rest is.
    QFETCH(int, number);
    FakeListing listing = exampleTree();
    listing.tree[kStart].folders.append(QStringLiteral("C"));
    listing.tree[kStart + QStringLiteral("\\C")] = {{}, {"aircraft.cfg"}, {}};
    listing.failing.insert(kStart + QStringLiteral("\\B"), number);
    QCOMPARE(listing.search(kStart), kFalse);
    QCOMPARE(listing.entries, QStringList({kStart + QStringLiteral("\\C\\aircraft.cfg"),
                                           kStart + QStringLiteral("\\A\\aircraft.cfg")}));
    QCOMPARE(listing.count, QStringLiteral(" 2"));
    QCOMPARE(listing.current, kStart);
    QVERIFY(listing.messages.isEmpty());
}

void TestInventorySearch::folderGoneWithItsParent()
{
    // While X is visited, B is moved away with X in it: X was read and is listed, B's own
    // files are gone with it and are never listed as X's, and the walk goes on with A.
    FakeListing listing = exampleTree();
    listing.onEvents = [&] {
        if (listing.current == kStart + QStringLiteral("\\B\\X")) {
            listing.tree.remove(kStart + QStringLiteral("\\B")); // X stays shown as read
            listing.tree[kStart].folders = QStringList{"A"};
        }
    };
    QCOMPARE(listing.search(kStart), kFalse);
    QCOMPARE(listing.entries, QStringList({kStart + QStringLiteral("\\B\\X\\aircraft.cfg"),
                                           kStart + QStringLiteral("\\A\\aircraft.cfg")}));
    QCOMPARE(listing.current, kStart);
    QVERIFY(listing.messages.isEmpty());
}

void TestInventorySearch::otherErrorsPassThrough()
{
    // Only a full list and folders that cannot be read are the walk's own to handle; any other
    // error ends the program through the handler that started the walk.
    FakeListing listing = exampleTree();
    listing.failing.insert(QStringLiteral("C:\\FS98\\AIRCRAFT\\B"), ErrorNumber::DiskNotReady);
    try {
        listing.search(kStart);
        QFAIL("the walk went on");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), ErrorNumber::DiskNotReady);
    }
    QVERIFY(listing.messages.isEmpty());
}

QTEST_GUILESS_MAIN(TestInventorySearch)
#include "tst_inventorysearch.moc"
