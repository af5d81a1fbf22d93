#include "apperror.h"
#include "boolean.h"
#include "inventorysearch.h"
#include "names.h"
#include "raised.h"

#include <QMap>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <functional>

namespace {

// A folder tree in memory, listed the way the window's folder and file lists list it. A link
// leads to another folder of the tree, and so does every path through it.
class FakeControls : public SearchControls
{
public:
    struct Folder
    {
        QStringList folders; // names, in list order
        QStringList files;
        QString sameAs;      // a link: the folder it leads to
        qint64 times = 0;    // its change times; 0 gives it times of its own
    };

    QMap<QString, Folder> tree;
    QString current;
    QStringList entries;
    int found = 0;
    int capacity = 1000;
    int moves = 0;
    int eventRounds = 0;
    QStringList messages;
    QMap<QString, int> failing; // folders that cannot be opened, with the system's error code
    std::function<void()> onEvents;
    // Keys numbered by path, as sshfs -o follow_symlinks gives them, instead of by folder.
    bool keysFollowPaths = false;
    int keyQuestions = 0;
    // Whether a fresh read of a folder still works, and the folders that were read so.
    bool diskAnswers = true;
    QStringList checked;

    static QString join(const QString &folder, const QString &name)
    {
        return folder.size() > 3 ? folder + QLatin1Char('\\') + name : folder + name;
    }

    // The folder of the tree that a path leads to.
    QString resolve(QString path) const
    {
        for (int hops = 0; hops < 100; ++hops) {
            const auto link = std::find_if(tree.keyValueBegin(), tree.keyValueEnd(), [&](const auto &entry) {
                return !entry.second.sameAs.isEmpty()
                    && (path == entry.first || path.startsWith(entry.first + QLatin1Char('\\')));
            });
            if (link == tree.keyValueEnd())
                return path;
            path = (*link).second.sameAs + path.mid((*link).first.size());
        }
        return path;
    }
    Folder &shown() { return tree[resolve(current)]; }

    QString folderPath() override { return current; }
    void moveFolder(const QString &path) override
    {
        // As FileSystem::readFolder names the errors.
        if (failing.contains(path))
            throw fileError(failing.value(path) == ENOENT ? ENOTDIR : failing.value(path), path);
        if (!tree.contains(resolve(path)))
            throw AppError(ErrorNumber::PathNotFound, QStringLiteral("Path not found: ") + path);
        current = path;
        ++moves;
    }
    int folderCount() override { return static_cast<int>(shown().folders.size()); }
    QString folderEntry(int index) override { return join(current, shown().folders.at(index)); }
    std::shared_ptr<const FolderListing> folderListing() override
    {
        const QString target = resolve(current);
        auto listing = std::make_shared<FolderListing>();
        listing->key = {1, qHash(keysFollowPaths ? current : target)};
        listing->modified = shown().times != 0 ? shown().times : qint64(qHash(target) >> 1);
        listing->statusChanged = listing->modified;
        listing->names = shown().folders + shown().files;
        sortNames(listing->names);
        return listing;
    }
    bool keysIdentifyFolders() override
    {
        ++keyQuestions;
        return !keysFollowPaths;
    }
    void checkDisk(const QString &path) override
    {
        checked.append(path);
        if (!diskAnswers)
            throw AppError(ErrorNumber::DiskNotReady, QStringLiteral("Disk not ready: %1 cannot be read").arg(path));
    }
    int fileCount() override { return static_cast<int>(shown().files.size()); }
    QString fileEntry(int index) override { return shown().files.at(index); }
    void addEntry(const QString &entry) override
    {
        if (entries.size() >= capacity)
            throw AppError(ErrorNumber::ListFull, QStringLiteral("List full"));
        entries.append(entry);
    }
    int count() override { return found; }
    void setCount(int value) override { found = value; }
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
FakeControls exampleTree()
{
    FakeControls controls;
    controls.tree[QStringLiteral("C:\\FS98\\AIRCRAFT")] = {{"A", "B"}, {}, {}};
    controls.tree[QStringLiteral("C:\\FS98\\AIRCRAFT\\A")] = {{}, {"aircraft.cfg"}, {}};
    controls.tree[QStringLiteral("C:\\FS98\\AIRCRAFT\\B")] = {{"X"}, {"aircraft.dis"}, {}};
    controls.tree[QStringLiteral("C:\\FS98\\AIRCRAFT\\B\\X")] = {{}, {"aircraft.cfg"}, {}};
    return controls;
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
    void linkBackIsNotEntered_data();
    void linkBackIsNotEntered();
    void foldersThatRepeatTheirParentAreWalked_data();
    void foldersThatRepeatTheirParentAreWalked();
    void folderThatCannotBeRead_data();
    void folderThatCannotBeRead();
    void folderGoneWithItsParent();
};

void TestInventorySearch::exampleTreeOrder()
{
    FakeControls controls = exampleTree();
    int active = kFalse;
    QCOMPARE(controls.search(kStart, &active), kFalse);
    QCOMPARE(controls.entries, QStringList({"C:\\FS98\\AIRCRAFT\\B\\X\\aircraft.cfg",
                                           "C:\\FS98\\AIRCRAFT\\B\\aircraft.dis",
                                           "C:\\FS98\\AIRCRAFT\\A\\aircraft.cfg"}));
    QCOMPARE(controls.found, 3);
    QCOMPARE(controls.current, kStart);
    QCOMPARE(controls.eventRounds, 4); // once per folder, never per file
    // Into each folder and back out (6), and into each folder that holds folders again after
    // its round of events (2); back from a subfolder, the step to the next one moves nowhere.
    QCOMPARE(controls.moves, 8);
    QCOMPARE(active, kTrue);
}

void TestInventorySearch::startAtDriveRoot()
{
    FakeControls controls;
    controls.tree[QStringLiteral("C:\\")] = {{"X"}, {"aircraft.cfg"}, {}};
    controls.tree[QStringLiteral("C:\\X")] = {{}, {"AIRCRAFT.CFG"}, {}};
    controls.search(QStringLiteral("C:\\"));
    QCOMPARE(controls.entries, QStringList({"C:\\X\\AIRCRAFT.CFG", "C:\\aircraft.cfg"}));
}

void TestInventorySearch::startWithoutSubfolders()
{
    FakeControls controls;
    controls.tree[kStart] = {{}, {"aircraft.cfg", "aircraft.dis"}, {}};
    controls.search(kStart);
    QCOMPARE(controls.entries.size(), 2);
    QCOMPARE(controls.found, 2);
    QCOMPARE(controls.moves, 0);
}

void TestInventorySearch::noMatch()
{
    FakeControls controls = exampleTree();
    for (auto &folder : controls.tree)
        folder.files.clear();
    QCOMPARE(controls.search(kStart), kFalse);
    QVERIFY(controls.entries.isEmpty());
    QCOMPARE(controls.found, 0);
}

void TestInventorySearch::cancelBetweenFolders()
{
    // The cancel click is handled while the walk processes events at its third folder (A,
    // after B\X and B): the entries of the finished folders stay, nothing more is added.
    FakeControls controls = exampleTree();
    int active = kFalse;
    controls.onEvents = [&] {
        if (controls.eventRounds == 4)
            active = kFalse;
    };
    QCOMPARE(controls.search(kStart, &active), kTrue);
    QCOMPARE(controls.entries, QStringList({"C:\\FS98\\AIRCRAFT\\B\\X\\aircraft.cfg",
                                           "C:\\FS98\\AIRCRAFT\\B\\aircraft.dis"}));
    QCOMPARE(controls.found, 2);
    QCOMPARE(controls.current, QStringLiteral("C:\\FS98\\AIRCRAFT\\A"));
    QVERIFY(controls.messages.isEmpty());
}

void TestInventorySearch::fullListStopsWithOneMessage()
{
    FakeControls controls = exampleTree();
    controls.capacity = 2;
    QCOMPARE(controls.search(kStart), kTrue);
    QCOMPARE(controls.entries.size(), 2);
    QCOMPARE(controls.found, 2);
    QCOMPARE(controls.messages, QStringList{kListFullMessage});
    // The walk stopped in the folder whose files were being added.
    QCOMPARE(controls.current, QStringLiteral("C:\\FS98\\AIRCRAFT\\A"));
}

void TestInventorySearch::folderGoneDuringWalk()
{
    // While B is visited, A and C vanish: the count taken at the start says three steps, but
    // the fresh listing has only B left, so the later steps visit nothing.
    FakeControls controls;
    controls.tree[kStart] = {{"A", "B", "C"}, {}, {}};
    controls.tree[kStart + QStringLiteral("\\A")] = {{}, {"aircraft.cfg"}, {}};
    controls.tree[kStart + QStringLiteral("\\B")] = {{}, {"aircraft.cfg"}, {}};
    controls.tree[kStart + QStringLiteral("\\C")] = {{}, {"aircraft.cfg"}, {}};
    controls.onEvents = [&] {
        if (controls.current == kStart + QStringLiteral("\\C")) {
            controls.tree[kStart].folders = QStringList{"B"};
            controls.tree.remove(kStart + QStringLiteral("\\A"));
        }
    };
    QCOMPARE(controls.search(kStart), kFalse);
    QCOMPARE(controls.entries, QStringList({kStart + QStringLiteral("\\C\\aircraft.cfg"),
                                           kStart + QStringLiteral("\\B\\aircraft.cfg")}));
    QCOMPARE(controls.current, kStart);
}

void TestInventorySearch::folderGoneBeforeTheMove()
{
    // B is still in the fresh listing but gone by the time the walk moves into it: the step
    // is skipped like a missing entry, and the walk goes on with A.
    FakeControls controls = exampleTree();
    controls.onEvents = [&] { controls.tree.remove(QStringLiteral("C:\\FS98\\AIRCRAFT\\B")); };
    QCOMPARE(controls.search(kStart), kFalse);
    QCOMPARE(controls.entries, QStringList{"C:\\FS98\\AIRCRAFT\\A\\aircraft.cfg"});
    QCOMPARE(controls.found, 1);
    QCOMPARE(controls.current, kStart);
    QVERIFY(controls.messages.isEmpty());
}

void TestInventorySearch::linkBackIsNotEntered_data()
{
    QTest::addColumn<bool>("keysFollowPaths");
    QTest::addColumn<QStringList>("links"); // "path=target", below the start folder
    QTest::newRow("to the start") << false << QStringList{"B\\X\\Loop="};
    QTest::newRow("to the start, keys by path") << true << QStringList{"B\\X\\Loop="};
    QTest::newRow("to its own folder, keys by path") << true << QStringList{"B\\X\\Self=B\\X"};
    QTest::newRow("to the parent and the start, keys by path") << true << QStringList{"B\\X\\Up=B", "B\\X\\Top="};
}

void TestInventorySearch::linkBackIsNotEntered()
{
    // A folder link back to a folder on the walk's path, seen as a folder of its own: it is not
    // entered, and each aircraft is listed once, also where keys follow the path and only what
    // the folder holds tells.
    QFETCH(bool, keysFollowPaths);
    QFETCH(QStringList, links);
    FakeControls controls = exampleTree();
    controls.keysFollowPaths = keysFollowPaths;
    const auto below = [](const QString &relative) { return FakeControls::join(kStart, relative); };
    for (const QString &link : links) {
        const QString path = below(link.section(QLatin1Char('='), 0, 0));
        const QString target = link.section(QLatin1Char('='), 1);
        controls.tree[path] = {{}, {}, target.isEmpty() ? kStart : below(target)};
        controls.tree[below(QStringLiteral("B\\X"))].folders.append(path.section(QLatin1Char('\\'), -1));
    }
    QCOMPARE(controls.search(kStart), kFalse);
    QCOMPARE(controls.entries, QStringList({"C:\\FS98\\AIRCRAFT\\B\\X\\aircraft.cfg",
                                           "C:\\FS98\\AIRCRAFT\\B\\aircraft.dis",
                                           "C:\\FS98\\AIRCRAFT\\A\\aircraft.cfg"}));
    QVERIFY(controls.messages.isEmpty());
    QCOMPARE(controls.current, kStart);
    // Asked once a walk, not at each folder.
    QCOMPARE(controls.keyQuestions, 1);
}

void TestInventorySearch::foldersThatRepeatTheirParentAreWalked_data()
{
    QTest::addColumn<bool>("keysFollowPaths");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("sameTimes");
    QTest::newRow("keys by folder") << false << 4 << true;
    QTest::newRow("keys by path, other times") << true << 4 << false;
    QTest::newRow("keys by path, same times") << true << 3 << true;
}

void TestInventorySearch::foldersThatRepeatTheirParentAreWalked()
{
    // An aircraft unpacked into its own folder, again and again: Cub holds Cub and an
    // aircraft.cfg, down to the last Cub, which holds only the aircraft.cfg. Each Cub holds
    // the names of the Cub above it, and here they all have the same times too; each is a
    // folder of its own, and every aircraft is listed.
    QFETCH(bool, keysFollowPaths);
    QFETCH(int, depth);
    QFETCH(bool, sameTimes);
    FakeControls controls;
    controls.keysFollowPaths = keysFollowPaths;
    controls.tree[kStart] = {{"Cub"}, {}, {}};
    QString folder = kStart;
    QStringList expected;
    for (int level = 1; level <= depth; ++level) {
        folder = FakeControls::join(folder, QStringLiteral("Cub"));
        controls.tree[folder] = {level < depth ? QStringList{"Cub"} : QStringList{}, {"aircraft.cfg"}, {},
                                sameTimes ? 1000 : 0};
        expected.prepend(FakeControls::join(folder, QStringLiteral("aircraft.cfg")));
    }
    QCOMPARE(controls.search(kStart), kFalse);
    QCOMPARE(controls.entries, expected);
    QCOMPARE(controls.current, kStart);
}

void TestInventorySearch::folderThatCannotBeRead_data()
{
    QTest::addColumn<int>("systemError");
    QTest::addColumn<bool>("diskAnswers"); // a fresh read of the start folder works
    QTest::addColumn<int>("stopsWith");    // 0: passed over
    QTest::newRow("access refused") << EACCES << true << 0;
    QTest::newRow("gone") << ENOENT << true << 0;
    QTest::newRow("path too long") << ENAMETOOLONG << true << 0;
    QTest::newRow("read error, the disk still reads") << EIO << true << 0;
    QTest::newRow("read error, the disk no longer reads") << EIO << false << ErrorNumber::DiskNotReady;
#ifndef Q_OS_WIN
    QTest::newRow("stale handle, the share still reads") << ESTALE << true << 0;
    QTest::newRow("stale handle, the share no longer reads") << ESTALE << false << ErrorNumber::DiskNotReady;
#endif
    QTest::newRow("FUSE server died") << ENOTCONN << true << ErrorNumber::DiskNotReady;
    QTest::newRow("no device") << ENODEV << true << ErrorNumber::DiskNotReady;
    QTest::newRow("device gone") << ENXIO << true << ErrorNumber::DiskNotReady;
    QTest::newRow("server out of reach") << EHOSTUNREACH << true << ErrorNumber::DiskNotReady;
#ifndef Q_OS_WIN
    // Linux's own numbers.
    QTest::newRow("no medium") << ENOMEDIUM << true << ErrorNumber::DiskNotReady;
    QTest::newRow("server down") << EHOSTDOWN << true << ErrorNumber::DiskNotReady;
    QTest::newRow("transport shut down") << ESHUTDOWN << true << ErrorNumber::DiskNotReady;
#endif
}

void TestInventorySearch::folderThatCannotBeRead()
{
    // B cannot be read. A folder that fails alone is passed over: its own files and X below it
    // are not listed, the rest is. A disk that has gone stops the walk with its error, which
    // the handler that started the walk shows before the program ends; what was listed stays.
    QFETCH(int, systemError);
    QFETCH(bool, diskAnswers);
    QFETCH(int, stopsWith);
    FakeControls controls = exampleTree();
    controls.tree[kStart].folders.append(QStringLiteral("C"));
    controls.tree[kStart + QStringLiteral("\\C")] = {{}, {"aircraft.cfg"}, {}};
    controls.failing.insert(kStart + QStringLiteral("\\B"), systemError);
    controls.diskAnswers = diskAnswers;
    int found = kFalse;
    const Raised raised = raisedBy([&] { found = controls.search(kStart); });
    QCOMPARE(raised.number, stopsWith);
    if (raised.number != 0)
        QVERIFY2(raised.text.startsWith(QStringLiteral("Disk not ready: C:\\FS98\\AIRCRAFT")), qPrintable(raised.text));
    QCOMPARE(found, kFalse);
    QCOMPARE(controls.entries, stopsWith != 0 ? QStringList{kStart + QStringLiteral("\\C\\aircraft.cfg")}
                                             : QStringList({kStart + QStringLiteral("\\C\\aircraft.cfg"),
                                                            kStart + QStringLiteral("\\A\\aircraft.cfg")}));
    QVERIFY(controls.messages.isEmpty());
    // Only a read error is checked against the disk, and then at the start folder.
#ifdef Q_OS_WIN
    const bool readError = systemError == EIO || systemError == ENAMETOOLONG;
#else
    const bool readError = systemError == EIO || systemError == ESTALE || systemError == ENAMETOOLONG;
#endif
    QCOMPARE(controls.checked, readError ? QStringList{kStart} : QStringList{});
}

void TestInventorySearch::folderGoneWithItsParent()
{
    // While X is visited, B is moved away with X in it: X was read and is listed, B's own
    // files are gone with it and are never listed as X's, and the walk goes on with A.
    FakeControls controls = exampleTree();
    controls.onEvents = [&] {
        if (controls.current == kStart + QStringLiteral("\\B\\X")) {
            controls.tree.remove(kStart + QStringLiteral("\\B")); // X stays shown as read
            controls.tree[kStart].folders = QStringList{"A"};
        }
    };
    QCOMPARE(controls.search(kStart), kFalse);
    QCOMPARE(controls.entries, QStringList({kStart + QStringLiteral("\\B\\X\\aircraft.cfg"),
                                           kStart + QStringLiteral("\\A\\aircraft.cfg")}));
    QCOMPARE(controls.current, kStart);
    QVERIFY(controls.messages.isEmpty());
}

QTEST_GUILESS_MAIN(TestInventorySearch)
#include "tst_inventorysearch.moc"
