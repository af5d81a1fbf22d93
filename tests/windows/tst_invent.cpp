#include "boolean.h"
#include "cappedlist.h"
#include "drivelist.h"
#include "filelist.h"
#include "folderlist.h"
#include "hostnames.h"
#include "inventorysearch.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QLabel>
#include <QProcess>

#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#ifndef Q_OS_WIN
#include "folderpermissions.h"
#include "fuseserver.h"
#include "progresswatchdog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

class TestInvent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Program::initialize(*static_cast<QApplication *>(QCoreApplication::instance())); }
    void freshState();
    void searchListsTheTreeThenResets();
    void highlightedEntryIsOpenedFirst();
    void leavingFocusOpensHighlightedFolder();
    void cancelKeepsWhatWasFound();
    void buttonsThroughCancelAndReset_data();
    void buttonsThroughCancelAndReset();
    void searchClickDuringWalkDoesNothing();
    void closingDuringSearchEndsTheProgram();
    void fullListStopsWithOneMessage();
    void entriesKeepEveryLetter();
#ifndef Q_OS_WIN
    // Linux only: links as Linux makes them.
    void linkBackToAncestorListsOnce();
#endif
    void leavingAndComingBackKeepsBothWindows();
#ifndef Q_OS_WIN
    // Linux only: names of any bytes and names Windows cannot hold, folder permissions.
    void namesThatAreNotUtf8();
    void namesWindowsCannotHold();
    void unreadableFolderIsPassedOver();
#endif
    void folderGoneWithItsParent();
#ifndef Q_OS_WIN
    // Linux only: FUSE disks, paths beyond the kernel's longest.
    void diskGoneStopsTheWalk();
    void stoppedDiskLeavesTheWindowAnswering_data();
    void stoppedDiskLeavesTheWindowAnswering();
    void linkBackOnSshfsListsOnce();
    void foldersBeyondTheLongestPath();
#endif
    void tabChainReachesText1_data();
    void tabChainReachesText1();

private:
    struct View
    {
        Invent *window;
        FolderList *dir;
        CappedList *found;
        QLabel *count;
        QPushButton *search;
        QPushButton *exit;
        QWidget *folderPane;
        QWidget *resultPane;
    };
    static View open()
    {
        Form1::instance(testFileSystem());
        Invent &window = Invent::instance(testFileSystem());
        window.showWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the inventory window did not become active");
        return {&window,
                WindowFixture::control<FolderList>(&window, "dirList"),
                WindowFixture::control<CappedList>(&window, "lstFoundFiles"),
                WindowFixture::control<QLabel>(&window, "lblCount"),
                WindowFixture::control<QPushButton>(&window, "cmdSearch"),
                WindowFixture::control<QPushButton>(&window, "cmdExit"),
                WindowFixture::control<QWidget>(&window, "Picture1"),
                WindowFixture::control<QWidget>(&window, "Picture2")};
    }
    static QStringList entries(const CappedList *list)
    {
        QStringList all;
        for (int i = 0; i < list->listCount(); ++i)
            all.append(list->list(i));
        return all;
    }
    // The example tree below C:\FS98\AIRCRAFT: A holds aircraft.cfg, B holds aircraft.dis and
    // the subfolder X, which holds aircraft.cfg; other files are not listed.
    static void makeExampleTree(const TestDrive &drive) { makeExampleTree(drive.host(QStringLiteral("FS98/AIRCRAFT"))); }
    // The same below any host folder.
    // More aircraft than the walk reads ahead, plane000 to plane599, each with its
    // configuration file; gives the entries the walk lists, in its order.
    static constexpr int kManyAircraft = 600;
    static QStringList makeManyAircraft(const QString &root)
    {
        QStringList entries;
        for (int i = kManyAircraft - 1; i >= 0; --i) {
            const QString name = QStringLiteral("plane%1").arg(i, 3, 10, QLatin1Char('0'));
            QDir(root).mkpath(name);
            QFile config(root + QLatin1Char('/') + name + QStringLiteral("/aircraft.cfg"));
            config.open(QIODevice::WriteOnly);
            entries.append(QStringLiteral("C:\\FS98\\AIRCRAFT\\") + name + QStringLiteral("\\aircraft.cfg"));
        }
        return entries;
    }
#ifndef Q_OS_WIN
    // The aircraft folder of drive C: served by bindfs from a folder of many aircraft; the walk
    // enters plane599 first.
    struct ManyAircraftOnBindfs
    {
        WindowFixture fixture{QStringLiteral("FS98/AIRCRAFT")};
        QTemporaryDir source;
        QStringList all;
        Fuse::Server server;
        // False, with the server's messages in why, when the mount does not come.
        bool mount(QString *why)
        {
            all = makeManyAircraft(source.path());
            const QString start = fixture.drive.host(QStringLiteral("FS98/AIRCRAFT"));
            return server.start(QStringLiteral("bindfs"), {QStringLiteral("-f"), source.path(), start}, start, why);
        }
    };
#endif
    static void makeExampleTree(const QString &root)
    {
        const std::pair<const char *, QByteArray> files[] = {
            {"A/aircraft.cfg", "x\r\ny\r\n"}, {"A/model/plane.mdl", "m"}, {"B/aircraft.dis", "x\r\ny\r\n"},
            {"B/aircraft.BMP", "p"}, {"B/X/aircraft.cfg", "x\r\ny\r\n"}};
        for (const auto &[name, bytes] : files) {
            const QString path = root + QLatin1Char('/') + QLatin1String(name);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
    }
    static const QStringList kExampleEntries;
};

const QStringList TestInvent::kExampleEntries = {
    QStringLiteral("C:\\FS98\\AIRCRAFT\\B\\X\\aircraft.cfg"),
    QStringLiteral("C:\\FS98\\AIRCRAFT\\B\\aircraft.dis"),
    QStringLiteral("C:\\FS98\\AIRCRAFT\\A\\aircraft.cfg"),
};

void TestInvent::freshState()
{
    WindowFixture fixture;
    const View view = open();
    QCOMPARE(view.search->text(), QStringLiteral("View Inventory"));
    QCOMPARE(view.exit->text(), QStringLiteral("&Exit"));
    QVERIFY(view.folderPane->isVisible());
    QVERIFY(!view.resultPane->isVisible());
    QCOMPARE(view.folderPane->pos(), QPoint(0, 0));
    QCOMPARE(view.folderPane->width(), 656);
    QCOMPARE(view.window->SearchActive, kFalse);
    QCOMPARE(view.count->text(), QStringLiteral("0"));
    QCOMPARE(view.dir->path(), QStringLiteral("C:\\FS98\\Aircraft"));
    QCOMPARE(view.window->focusWidget(), view.search);
}

void TestInvent::searchListsTheTreeThenResets()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    const View view = open();
    QTest::mouseClick(view.search, Qt::LeftButton);

    QCOMPARE(entries(view.found), kExampleEntries);
    QCOMPARE(view.count->text(), QStringLiteral(" 3"));
    QCOMPARE(view.search->text(), QStringLiteral("Reset"));
    QCOMPARE(view.exit->text(), QStringLiteral("Exit"));
    QVERIFY(view.resultPane->isVisible());
    QVERIFY(!view.folderPane->isVisible());
    QCOMPARE(view.window->SearchActive, kTrue);
    QCOMPARE(view.dir->path(), QStringLiteral("C:\\FS98\\AIRCRAFT"));
    QCOMPARE(view.window->focusWidget(), view.search);

    view.dir->setPath(QStringLiteral("C:\\FS98\\AIRCRAFT\\B")); // the reset moves it back
    QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(view.found->listCount(), 0);
    QCOMPARE(view.count->text(), QStringLiteral("0"));
    QCOMPARE(view.search->text(), QStringLiteral("View"));
    QCOMPARE(view.exit->text(), QStringLiteral("E&xit"));
    QVERIFY(view.folderPane->isVisible());
    QVERIFY(!view.resultPane->isVisible());
    QCOMPARE(view.window->SearchActive, kFalse);
    QCOMPARE(view.dir->path(), QStringLiteral("C:\\FS98\\AIRCRAFT"));

    QTest::mouseClick(view.search, Qt::LeftButton); // a search from the reset state
    QCOMPARE(entries(view.found), kExampleEntries);
    QVERIFY(fixture.messages.isEmpty());
}

void TestInvent::highlightedEntryIsOpenedFirst()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    const View view = open();
    view.dir->setListIndex(1); // B highlighted, not opened
    view.search->click();      // a click that leaves the focus where it is
    QCOMPARE(view.dir->path(), QStringLiteral("C:\\FS98\\AIRCRAFT\\B"));
    QCOMPARE(view.found->listCount(), 0);
    QCOMPARE(view.search->text(), QStringLiteral("View Inventory"));
    QCOMPARE(view.exit->text(), QStringLiteral("&Exit"));
    QVERIFY(view.folderPane->isVisible());
}

void TestInvent::leavingFocusOpensHighlightedFolder()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    const View view = open();
    view.dir->setFocus();
    WindowFixture::clickEntry(view.dir, QStringLiteral("B"));
    QCOMPARE(view.dir->listIndex(), 1);
    QCOMPARE(view.dir->path(), QStringLiteral("C:\\FS98\\AIRCRAFT"));
    // Clicking the search button takes the focus from the folder list, which opens B, so the
    // search runs in B at once.
    QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(entries(view.found), kExampleEntries.mid(0, 2));
}

void TestInvent::cancelKeepsWhatWasFound()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    const View view = open();
    // Cancel is clicked at the first round of events after something was found: at A, once
    // B and B\X are listed.
    QTimer cancel;
    cancel.setInterval(0);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (view.found->listCount() > 0) {
            cancel.stop();
            view.exit->click();
        }
    });
    cancel.start();
    QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(entries(view.found), QStringList({"C:\\FS98\\AIRCRAFT\\B\\X\\aircraft.cfg", "C:\\FS98\\AIRCRAFT\\B\\aircraft.dis"}));
    QCOMPARE(view.count->text(), QStringLiteral(" 2"));
    QCOMPARE(view.search->text(), QStringLiteral("Reset"));
    QCOMPARE(view.exit->text(), QStringLiteral("Exit"));
    QCOMPARE(view.window->SearchActive, kFalse);
    QVERIFY(fixture.messages.isEmpty());
    QVERIFY(view.window->isVisible()); // a cancel is not an exit
}

void TestInvent::buttonsThroughCancelAndReset_data()
{
    QTest::addColumn<bool>("resetFirst");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("leave");
    QTest::newRow("fresh") << false << "View Inventory" << "&Exit";
    QTest::newRow("after a reset") << true << "View" << "E&xit";
}

// Each caption the two buttons show, and what each does, through a search the exit button
// cancels, a reset and a leave.
void TestInvent::buttonsThroughCancelAndReset()
{
    QFETCH(bool, resetFirst);
    QFETCH(QString, view);
    QFETCH(QString, leave);
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    const View window = open();
    if (resetFirst) {
        window.search->click();
        window.search->click();
    }
    QCOMPARE(window.search->text(), view);
    QCOMPARE(window.exit->text(), leave);

    QStringList during;
    QTimer::singleShot(0, window.window, [&] {
        during = {window.search->text(), window.exit->text()};
        window.exit->click();
    });
    QTest::mouseClick(window.search, Qt::LeftButton);
    QCOMPARE(during, QStringList({view, QStringLiteral("Cancel")}));
    QCOMPARE(window.window->SearchActive, kFalse);
    QVERIFY(window.window->isVisible());
    QCOMPARE(window.search->text(), QStringLiteral("Reset"));
    QCOMPARE(window.exit->text(), QStringLiteral("Exit"));

    window.search->click();
    QCOMPARE(window.search->text(), QStringLiteral("View"));
    QCOMPARE(window.exit->text(), QStringLiteral("E&xit"));
    QVERIFY(window.folderPane->isVisible());

    QTest::mouseClick(window.exit, Qt::LeftButton);
    QVERIFY(!window.window->isVisible());
    QVERIFY(Form1::instance(testFileSystem()).isVisible());
    QVERIFY(fixture.messages.isEmpty());
}

void TestInvent::searchClickDuringWalkDoesNothing()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    const View view = open();
    QMetaObject::invokeMethod(view.search, &QPushButton::click, Qt::QueuedConnection);
    QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(entries(view.found), kExampleEntries);
    QCOMPARE(view.count->text(), QStringLiteral(" 3"));
    QCOMPARE(view.search->text(), QStringLiteral("Reset"));
}

void TestInvent::closingDuringSearchEndsTheProgram()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    const View view = open();
    QMetaObject::invokeMethod(view.window, &QWidget::close, Qt::QueuedConnection);
    QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(fixture.ends, 1);
    QVERIFY(fixture.messages.isEmpty());
    QCOMPARE(view.found->listCount(), 0);
    QCOMPARE(view.exit->text(), QStringLiteral("Cancel")); // no step after the end ran
}

void TestInvent::fullListStopsWithOneMessage()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    const View view = open();
    QCOMPARE(view.found->capacity(), 32767);
    view.found->setCapacity(2);
    QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(fixture.messages, QStringList{kListFullMessage});
    QCOMPARE(fixture.ends, 0);
    QCOMPARE(entries(view.found), kExampleEntries.mid(0, 2));
    QCOMPARE(view.count->text(), QStringLiteral(" 2"));
    QCOMPARE(view.search->text(), QStringLiteral("Reset"));
}

// The result list stores entries compactly; whatever letters a path holds comes back as found.
void TestInvent::entriesKeepEveryLetter()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    for (const QString &folder : {QStringLiteral("Plain"), QStringLiteral("\u00c5ngstr\u00f6m"),
                                  QStringLiteral("\u010cesk\u00e1 \u03a9"), QStringLiteral("\U0001F6E9 Jet")})
        fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/") + folder + QStringLiteral("/aircraft.cfg"), "x\r\n");
    const View view = open();
    QTest::mouseClick(view.search, Qt::LeftButton);
    const QStringList expected = {
        QStringLiteral("C:\\FS98\\AIRCRAFT\\\u010cesk\u00e1 \u03a9\\aircraft.cfg"),
        QStringLiteral("C:\\FS98\\AIRCRAFT\\Plain\\aircraft.cfg"),
        QStringLiteral("C:\\FS98\\AIRCRAFT\\\u00c5ngstr\u00f6m\\aircraft.cfg"),
        QStringLiteral("C:\\FS98\\AIRCRAFT\\\U0001F6E9 Jet\\aircraft.cfg")};
    QStringList found = entries(view.found);
    found.sort();
    QStringList sorted = expected;
    sorted.sort();
    QCOMPARE(found, sorted);
    QCOMPARE(view.found->list(4), QString());
    QCOMPARE(view.found->list(-1), QString());
    view.found->clear();
    QCOMPARE(view.found->listCount(), 0);
    view.found->addEntry(expected.at(0));
    QCOMPARE(entries(view.found), expected.mid(0, 1));
}

#ifndef Q_OS_WIN
void TestInvent::linkBackToAncestorListsOnce()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    QVERIFY(QFile::link(fixture.drive.host(QStringLiteral("FS98")), fixture.drive.host(QStringLiteral("FS98/AIRCRAFT/B/X/up"))));
    const View view = open();
    QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(entries(view.found), kExampleEntries);
    QVERIFY(fixture.messages.isEmpty());
}
#endif

void TestInvent::leavingAndComingBackKeepsBothWindows()
{
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    const View view = open();
    QTest::mouseClick(view.search, Qt::LeftButton);
    QTest::mouseClick(view.exit, Qt::LeftButton);
    QVERIFY(!view.window->isVisible());
    Form1 &main = Form1::instance(testFileSystem());
    QVERIFY(main.isVisible());
    QTest::mouseClick(WindowFixture::control<QPushButton>(&main, "Command4"), Qt::LeftButton);
    QVERIFY(view.window->isVisible());
    QVERIFY(!main.isVisible());
    QCOMPARE(entries(view.found), kExampleEntries);
    QCOMPARE(view.search->text(), QStringLiteral("Reset"));
    QCOMPARE(view.exit->text(), QStringLiteral("Exit"));
    QVERIFY(view.resultPane->isVisible());
}

#ifndef Q_OS_WIN
void TestInvent::namesThatAreNotUtf8()
{
    // Folders unpacked from old archives, named in a Windows code page: all are searched, and
    // each shows with its Windows-1252 letters.
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    const QByteArray start = QFile::encodeName(fixture.drive.host(QStringLiteral("FS98/AIRCRAFT/")));
    for (const QByteArray &name : {QByteArray("Caf\xe9 Racer/"), QByteArray("\xe9t\xe9/")}) {
        QCOMPARE(::mkdir(start + name, 0755), 0);
        QVERIFY(::close(::creat(start + name + "aircraft.cfg", 0644)) == 0);
    }
    fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/A/aircraft.dis"), "x\r\ny\r\n");
    const View view = open();
    QVERIFY(!view.dir->model()->match(view.dir->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Caf\u00e9 Racer"), 1, Qt::MatchExactly).isEmpty());
    QTest::mouseClick(view.search, Qt::LeftButton);
    QStringList shown;
    for (const QString &entry : entries(view.found))
        shown.append(displayText(entry));
    QCOMPARE(shown, QStringList({"C:\\FS98\\AIRCRAFT\\\u00e9t\u00e9\\aircraft.cfg",
                                 "C:\\FS98\\AIRCRAFT\\Caf\u00e9 Racer\\aircraft.cfg",
                                 "C:\\FS98\\AIRCRAFT\\A\\aircraft.dis"}));
    QCOMPARE(view.count->text(), QStringLiteral(" 3"));
    QVERIFY(fixture.messages.isEmpty());
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), fixture.drive.host()});
}

void TestInvent::namesWindowsCannotHold()
{
    // A folder "a\b" beside a folder "a" holding "b": each is walked as itself, once, and
    // shows with a full-width backslash, as the lists and the screen reader give it.
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/a\\b/aircraft.cfg"), "x\r\ny\r\n");
    fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/a/b/aircraft.dis"), "x\r\ny\r\n");
    fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/Q?/aircraft.cfg"), "x\r\ny\r\n");
    const View view = open();
    QVERIFY(!view.dir->model()->match(view.dir->model()->index(0, 0), Qt::DisplayRole,
                                      QStringLiteral("a\uFF3Cb"), 1, Qt::MatchExactly).isEmpty());
    QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(entries(view.found), QStringList({"C:\\FS98\\AIRCRAFT\\Q\uF03F\\aircraft.cfg",
                                               "C:\\FS98\\AIRCRAFT\\a\uF05Cb\\aircraft.cfg",
                                               "C:\\FS98\\AIRCRAFT\\a\\b\\aircraft.dis"}));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view.found);
    QAccessibleInterface *rows = list ? list->child(0) : nullptr;
    QVERIFY(rows && rows->childCount() == 3);
    QCOMPARE(rows->child(1)->text(QAccessible::Name), QStringLiteral("C:\\FS98\\AIRCRAFT\\a\uFF3Cb\\aircraft.cfg"));
    QVERIFY(fixture.messages.isEmpty());
}

void TestInvent::unreadableFolderIsPassedOver()
{
    // A folder that refuses reading, like lost+found at the root of a Linux disk: the walk
    // lists everything else and the program goes on.
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    fixture.drive.writeFile(QStringLiteral("FS98/AIRCRAFT/A2/aircraft.cfg"), "x\r\ny\r\n");
    const QString refused = fixture.drive.host(QStringLiteral("FS98/AIRCRAFT/A2"));
    QVERIFY(QFile::setPermissions(refused, {}));
    const auto restore = qScopeGuard([&] { QFile::setPermissions(refused, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    const FolderPermissionsApply permissions;
    if (::faccessat(AT_FDCWD, QFile::encodeName(refused).constData(), R_OK, AT_EACCESS) == 0)
        QSKIP("this process reads folders whatever their permissions, and cannot set that power aside");
    const View view = open();
    QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(entries(view.found), kExampleEntries);
    QCOMPARE(view.count->text(), QStringLiteral(" 3"));
    QCOMPARE(view.search->text(), QStringLiteral("Reset"));
    QVERIFY2(fixture.messages.isEmpty(), qPrintable(fixture.messages.join(QLatin1Char('\n'))));
    QCOMPARE(fixture.ends, 0);
    // Opened in the folder list, it still gives the error.
    view.search->click(); // reset
    WindowFixture::clickEntry(view.dir, QStringLiteral("A2"));
    QTest::keyClick(view.dir, Qt::Key_Return);
    QCOMPARE(fixture.messages.size(), 1);
    QVERIFY2(fixture.messages.first().startsWith(QStringLiteral("Permission denied: C:\\FS98\\AIRCRAFT\\A2")),
             qPrintable(fixture.messages.first()));
}
#endif

void TestInvent::folderGoneWithItsParent()
{
    // Another program moves B away, with X in it, while the walk is in X: X was read and is
    // listed, B's own file goes with B, and the walk goes on with A.
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    const View view = open();
    const auto follow = view.dir->onChange;
    view.dir->onChange = [&] {
        follow();
        if (view.dir->path() == QLatin1String("C:\\FS98\\AIRCRAFT\\B\\X"))
            QVERIFY(QDir().rename(fixture.drive.host(QStringLiteral("FS98/AIRCRAFT/B")),
                                  fixture.drive.host(QStringLiteral("FS98/moved"))));
    };
    QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(entries(view.found), QStringList({kExampleEntries.at(0), kExampleEntries.at(2)}));
    QCOMPARE(view.count->text(), QStringLiteral(" 2"));
    QVERIFY2(fixture.messages.isEmpty(), qPrintable(fixture.messages.join(QLatin1Char('\n'))));
    QCOMPARE(view.dir->path(), QStringLiteral("C:\\FS98\\AIRCRAFT"));
}

#ifndef Q_OS_WIN
void TestInvent::diskGoneStopsTheWalk()
{
    // The start folder is a FUSE mount (bindfs) whose server dies while the walk is in its first
    // aircraft: what was read before is listed, but the folders read after it do not pass as
    // unreadable folders, which would end the walk with a count that looks complete; the user
    // is told, and the program ends. The walk reads ahead of itself, so the folder holds more
    // aircraft than it reads ahead.
    if (const QString missing = Fuse::missing({QStringLiteral("bindfs")}); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    ManyAircraftOnBindfs disk;
    QString why;
    QVERIFY2(disk.mount(&why), qPrintable(why));
    WindowFixture &fixture = disk.fixture;
    Fuse::Server &server = disk.server;
    const QStringList &all = disk.all;
    const View view = open();
    const auto follow = view.dir->onChange;
    view.dir->onChange = [&] {
        follow();
        if (view.dir->path() == QLatin1String("C:\\FS98\\AIRCRAFT\\plane599"))
            server.kill();
    };
    QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(fixture.messages.size(), 1);
    QVERIFY2(fixture.messages.first().startsWith(QStringLiteral("Disk not ready: C:\\FS98\\AIRCRAFT")),
             qPrintable(fixture.messages.first()));
    QCOMPARE(fixture.ends, 1);
    const QStringList found = entries(view.found);
    QVERIFY2(!found.isEmpty() && found.size() < kManyAircraft, qPrintable(QString::number(found.size())));
    QCOMPARE(found, all.mid(0, found.size()));
    QCOMPARE(view.exit->text(), QStringLiteral("Cancel")); // no step after the end ran
}

void TestInvent::stoppedDiskLeavesTheWindowAnswering_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled while it waits") << true;
    QTest::newRow("the disk answers again") << false;
}

void TestInvent::stoppedDiskLeavesTheWindowAnswering()
{
    // The FUSE server of the start folder stops answering (SIGSTOP, as a share that drops)
    // while the walk is in its first aircraft. The window goes on answering: a timer fires,
    // Cancel ends the walk with what was found kept, and a disk that answers again lets the
    // walk end as if it had never stopped.
    QFETCH(bool, cancel);
    if (const QString missing = Fuse::missing({QStringLiteral("bindfs")}); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    ManyAircraftOnBindfs disk;
    QString why;
    QVERIFY2(disk.mount(&why), qPrintable(why));
    WindowFixture &fixture = disk.fixture;
    Fuse::Server &server = disk.server;
    const QStringList &all = disk.all;
    const View view = open();
    const auto follow = view.dir->onChange;
    bool answered = false;
    // A walk that stops going on (a cancel ignored) fails the test in seconds: the disk then
    // answers again, and the walk runs out.
    ProgressWatchdog progress(std::chrono::seconds(5), [&server] { server.resume(); });
    view.dir->onChange = [&] {
        follow();
        progress.advance();
        if (view.dir->path() != QLatin1String("C:\\FS98\\AIRCRAFT\\plane599"))
            return;
        server.stop();
        QTimer::singleShot(300, view.window, [&] {
            progress.advance();
            answered = true;
            if (cancel)
                QTest::mouseClick(view.exit, Qt::LeftButton);
            else
                server.resume();
        });
    };
    QTest::mouseClick(view.search, Qt::LeftButton);
    server.resume();
    QVERIFY2(!progress.stalled(), "the walk stopped going on");
    QVERIFY(answered);
    QVERIFY2(fixture.messages.isEmpty(), qPrintable(fixture.messages.join(QLatin1Char('\n'))));
    QCOMPARE(view.search->text(), QStringLiteral("Reset"));
    QCOMPARE(view.exit->text(), QStringLiteral("Exit"));
    const QStringList found = entries(view.found);
    if (cancel) {
        QVERIFY2(!found.isEmpty() && found.size() < kManyAircraft, qPrintable(QString::number(found.size())));
        QCOMPARE(found, all.mid(0, found.size()));
    } else {
        QCOMPARE(found, all);
    }
    QCOMPARE(view.count->text(), QStringLiteral(" %1").arg(found.size()));
}

void TestInvent::linkBackOnSshfsListsOnce()
{
    // sshfs -o follow_symlinks shows a folder link as a folder, with new inode numbers on each
    // path. X holds one link back to B and one back to the start folder: each aircraft is
    // still listed once. A small list makes a walk that goes round fail at once.
    if (QString missing = Fuse::missing({QStringLiteral("sshfs")}) + Fuse::SftpServer::missing();
        !missing.isEmpty())
        QSKIP(qPrintable(missing));
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    QTemporaryDir source;
    makeExampleTree(source.path());
    QVERIFY(QFile::link(QStringLiteral(".."), source.path() + QStringLiteral("/B/X/up")));
    QVERIFY(QFile::link(QStringLiteral("../.."), source.path() + QStringLiteral("/B/X/top")));
    Fuse::SftpServer sftp;
    QString why;
    QVERIFY2(sftp.start(&why), qPrintable(why));
    Fuse::Server server;
    const QString start = fixture.drive.host(QStringLiteral("FS98/AIRCRAFT"));
    QVERIFY2(server.start(QStringLiteral("sshfs"),
                          QStringList{QStringLiteral("-f")} + sftp.sshfsArguments(source.path(), QStringLiteral("follow_symlinks"))
                              + QStringList{start},
                          start, &why),
             qPrintable(why));
    QVERIFY(QFileInfo(start + QStringLiteral("/B/X/up")).isDir() && !QFileInfo(start + QStringLiteral("/B/X/up")).isSymLink());
    const View view = open();
    view.found->setCapacity(100);
    QTest::mouseClick(view.search, Qt::LeftButton);
    QVERIFY2(fixture.messages.isEmpty(), qPrintable(fixture.messages.join(QLatin1Char('\n'))));
    QCOMPARE(entries(view.found), kExampleEntries);
    QCOMPARE(view.count->text(), QStringLiteral(" 3"));
}

void TestInvent::foldersBeyondTheLongestPath()
{
    // Twenty folders nested, each name 250 letters long: the host paths of the deepest pass
    // the 4096 bytes the kernel takes in one path. Six hold an aircraft, two of them beyond
    // that length; all six are listed, deepest first.
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    const QList<int> withAircraft{3, 7, 11, 14, 18, 20};
    int folder = ::open(QFile::encodeName(fixture.drive.host(QStringLiteral("FS98/AIRCRAFT"))).constData(),
                        O_RDONLY | O_DIRECTORY);
    QVERIFY(folder >= 0);
    QString windows = QStringLiteral("C:\\FS98\\AIRCRAFT");
    QStringList expected;
    for (int level = 1; level <= 20; ++level) {
        const QString name = QStringLiteral("L%1").arg(level, 2, 10, QLatin1Char('0')).leftJustified(250, QLatin1Char('x'));
        QCOMPARE(::mkdirat(folder, name.toLatin1().constData(), 0755), 0);
        const int next = ::openat(folder, name.toLatin1().constData(), O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = next;
        QVERIFY(folder >= 0);
        windows += QLatin1Char('\\') + name;
        if (withAircraft.contains(level)) {
            QVERIFY(::close(::openat(folder, "aircraft.cfg", O_WRONLY | O_CREAT, 0644)) == 0);
            expected.prepend(windows + QStringLiteral("\\aircraft.cfg"));
        }
    }
    ::close(folder);
    QVERIFY(fixture.drive.host(QStringLiteral("FS98/AIRCRAFT")).size() + 18 * 251 > 4096);
    const View view = open();
    QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(entries(view.found), expected);
    QCOMPARE(view.count->text(), QStringLiteral(" 6"));
    QVERIFY2(fixture.messages.isEmpty(), qPrintable(fixture.messages.join(QLatin1Char('\n')).left(200)));
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), fixture.drive.host()});
}
#endif

void TestInvent::tabChainReachesText1_data()
{
    QTest::addColumn<bool>("searched");
    QTest::addColumn<QStringList>("chain");
    // Hidden controls and those that take no focus are passed over.
    QTest::newRow("fresh") << false << QStringList{"cmdExit", "drvList", "dirList", "Text1", "cmdSearch"};
    QTest::newRow("done") << true
        << QStringList{"cmdExit", "lstFoundFiles", "Return", "Command1", "Text1", "cmdSearch"};
}

void TestInvent::tabChainReachesText1()
{
    QFETCH(bool, searched);
    QFETCH(QStringList, chain);
    WindowFixture fixture(QStringLiteral("FS98/AIRCRAFT"));
    makeExampleTree(fixture.drive);
    const View view = open();
    if (searched)
        QTest::mouseClick(view.search, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), view.search);
    for (const QString &name : chain) {
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Tab);
        QCOMPARE(WindowFixture::focusName(), name);
    }
}

QTEST_MAIN(TestInvent)
#include "tst_invent.moc"
