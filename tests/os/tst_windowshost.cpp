#include "apperror.h"
#include "filesystem.h"
#include "raised.h"
#include "diskthreads.h"
#include "testdrive.h"
#include "windowshost.h"
#include "windowswatcher.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <windows.h>

// The Windows host on the system's own calls: its folder reads, its rename that never
// replaces and acts only on the file chosen, its drives and its change reports.
class TestWindowsHost : public QObject
{
    Q_OBJECT

private slots:
    void folderRead();
    void longPaths();
    void renameRefusesTakenName_data();
    void renameRefusesTakenName();
    void renameActsOnTheFileChosen_data();
    void renameActsOnTheFileChosen();
    void systemDrives();
    void changesReported();
    void removedWatchedFolder();
    void callGivenUpIsCancelled();
};

namespace {

void setAttributes(const QString &path, DWORD attributes)
{
    QVERIFY(::SetFileAttributesW(reinterpret_cast<const wchar_t *>(path.utf16()), attributes));
}

} // namespace

void TestWindowsHost::folderRead()
{
    TestDrive drive;
    drive.writeFile(QStringLiteral("FS98/b.cfg"), "b");
    drive.writeFile(QStringLiteral("FS98/A.cfg"), "a");
    drive.writeFile(QStringLiteral("FS98/hidden.cfg"), "h");
    drive.writeFile(QStringLiteral("FS98/system.cfg"), "s");
    drive.makeFolder(QStringLiteral("FS98/cub"));
    drive.makeFolder(QStringLiteral("FS98/Beaver"));
    drive.makeFolder(QStringLiteral("FS98/Secret"));
    setAttributes(drive.host(QStringLiteral("FS98/hidden.cfg")), FILE_ATTRIBUTE_HIDDEN);
    setAttributes(drive.host(QStringLiteral("FS98/system.cfg")), FILE_ATTRIBUTE_SYSTEM);
    setAttributes(drive.host(QStringLiteral("FS98/Secret")), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);

    WindowsHost host;
    FolderFacts facts;
    int error = -1;
    const auto listing = host.readFolder(drive.host(QStringLiteral("FS98")), Host::Stamp::IfItHoldsFolders,
                                         &facts, &error);
    QVERIFY(listing);
    QCOMPARE(error, 0);
    // Hidden as Windows marks them, by their attributes; every name is listed for lookups.
    QCOMPARE(listing->names, QStringList({"A.cfg", "b.cfg", "Beaver", "cub", "hidden.cfg", "Secret", "system.cfg"}));
    QCOMPARE(listing->folders, QStringList({"Beaver", "cub"}));
    QCOMPARE(listing->files, QStringList({"A.cfg", "b.cfg"}));
    QVERIFY(facts.stamped);
    QVERIFY(listing->key != EntryKey{});
    FolderStamp stamp;
    QCOMPARE(host.stampFolder(drive.host(QStringLiteral("FS98")), &stamp), 0);
    QCOMPARE(stamp, facts.stamp);
    QVERIFY(stamp.modified > host.now() - qint64(3600) * 1'000'000'000);

    // A folder without folders is read without its stamp, unless asked.
    FolderFacts plain;
    QVERIFY(host.readFolder(drive.host(QStringLiteral("FS98/cub")), Host::Stamp::IfItHoldsFolders, &plain, &error));
    QVERIFY(!plain.stamped);

    QVERIFY(!host.readFolder(drive.host(QStringLiteral("FS98/gone")), Host::Stamp::Always, &facts, &error));
    QCOMPARE(error, ENOENT);
    QVERIFY(!host.readFolder(drive.host(QStringLiteral("FS98/A.cfg")), Host::Stamp::Always, &facts, &error));
    QCOMPARE(error, ENOTDIR);
    QCOMPARE(host.stampFolder(drive.host(QStringLiteral("FS98/A.cfg")), &stamp), ENOTDIR);
    QCOMPARE(host.entryKind(drive.host(QStringLiteral("FS98/A.cfg"))), EntryKind::File);
    QCOMPARE(host.entryKind(drive.host(QStringLiteral("FS98/cub"))), EntryKind::Folder);
    QCOMPARE(host.entryKind(drive.host(QStringLiteral("FS98/gone"))), EntryKind::Missing);

    // Through the program's file system: the hidden folder is no folder of the list.
    QCOMPARE(testFileSystem().readFolder(QStringLiteral("C:\\FS98")).listing->folders,
             QStringList({"Beaver", "cub"}));
    int openError = 0;
    QVERIFY(!host.openFile(drive.host(QStringLiteral("FS98/cub")), &openError));
    QCOMPARE(openError, EISDIR);
    const auto file = host.openFile(drive.host(QStringLiteral("FS98/A.cfg")), &openError);
    QVERIFY(file);
    QCOMPARE(file->readAll(), QByteArray("a"));
}

void TestWindowsHost::longPaths()
{
    // Beyond the 260 characters of a plain Windows path, and a name that is a device's
    // elsewhere ("nul"): read, opened and renamed all the same.
    TestDrive drive;
    QString relative;
    while (drive.host(relative).size() < 300)
        relative += QStringLiteral("Long folder name %1/").arg(relative.size());
    relative += QStringLiteral("nul");
    QVERIFY(::CreateDirectoryW(reinterpret_cast<const wchar_t *>(WindowsHost::longPath(drive.host()).utf16()), nullptr)
            || ::GetLastError() == ERROR_ALREADY_EXISTS);
    QString built = drive.host();
    for (const QString &part : relative.split(QLatin1Char('/'))) {
        built += QLatin1Char('\\') + part;
        QVERIFY2(::CreateDirectoryW(reinterpret_cast<const wchar_t *>(WindowsHost::longPath(built).utf16()), nullptr),
                 qPrintable(QStringLiteral("%1: error %2").arg(built).arg(::GetLastError())));
    }
    const QString cfg = WindowsHost::longPath(built + QStringLiteral("\\aircraft.cfg"));
    const HANDLE created = ::CreateFileW(reinterpret_cast<const wchar_t *>(cfg.utf16()), GENERIC_WRITE, 0, nullptr,
                                         CREATE_NEW, 0, nullptr);
    QVERIFY(created != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(created, "title", 5, &written, nullptr);
    ::CloseHandle(created);

    WindowsHost host;
    FolderFacts facts;
    int error = 0;
    const auto listing = host.readFolder(built, Host::Stamp::Always, &facts, &error);
    QVERIFY2(listing, qPrintable(QString::number(error)));
    QCOMPARE(listing->files, QStringList{"aircraft.cfg"});
    const auto file = host.openFile(built + QStringLiteral("\\aircraft.cfg"), &error);
    QVERIFY(file);
    QCOMPARE(file->readAll(), QByteArray("title"));
    file->close();
    QCOMPARE(host.renameInFolder(built, QStringLiteral("aircraft.cfg"), QStringLiteral("aircraft.dis"), {}), 0);
    QCOMPARE(host.readFolder(built, Host::Stamp::Always, &facts, &error)->files, QStringList{"aircraft.dis"});
    // QTemporaryDir cannot remove a tree this deep.
    const QString doomed = WindowsHost::longPath(built + QStringLiteral("\\aircraft.dis"));
    ::DeleteFileW(reinterpret_cast<const wchar_t *>(doomed.utf16()));
    for (QString folder = built; folder.size() > drive.host().size(); folder = folder.left(folder.lastIndexOf(QLatin1Char('\\'))))
        ::RemoveDirectoryW(reinterpret_cast<const wchar_t *>(WindowsHost::longPath(folder).utf16()));
}

void TestWindowsHost::renameRefusesTakenName_data()
{
    QTest::addColumn<QString>("taken");
    QTest::newRow("same letters") << "aircraft.dis";
    QTest::newRow("capitals") << "AIRCRAFT.DIS";
    QTest::newRow("mixed") << "Aircraft.Dis";
}

void TestWindowsHost::renameRefusesTakenName()
{
    // The system finds a name in any letter case: the rename refuses, and both files stay.
    QFETCH(QString, taken);
    TestDrive drive;
    drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), "enabled");
    drive.writeFile(QStringLiteral("Cub/") + taken, "parked");
    WindowsHost host;
    FileChoice choice;
    QCOMPARE(host.identify(drive.host(QStringLiteral("Cub")), QStringLiteral("aircraft.cfg"), &choice), 0);
    for (const FileChoice &given : {FileChoice{}, choice})
        QCOMPARE(host.renameInFolder(drive.host(QStringLiteral("Cub")), QStringLiteral("aircraft.cfg"),
                                     QStringLiteral("aircraft.dis"), given),
                 EEXIST);
    QStringList both{"aircraft.cfg", taken};
    both.sort();
    QCOMPARE(drive.names(QStringLiteral("Cub")), both);
    QCOMPARE(drive.readFile(QStringLiteral("Cub/aircraft.cfg")), QByteArray("enabled"));
    QCOMPARE(drive.readFile(QStringLiteral("Cub/") + taken), QByteArray("parked"));
    const Raised raised = raisedBy([] {
        testFileSystem().rename(QStringLiteral("C:\\Cub"), QStringLiteral("aircraft.cfg"),
                                      QStringLiteral("aircraft.dis"));
    });
    QCOMPARE(raised.number, ErrorNumber::FileAlreadyExists);
}

void TestWindowsHost::renameActsOnTheFileChosen_data()
{
    QTest::addColumn<QString>("change"); // what another program did after the choice
    QTest::addColumn<int>("error");
    QTest::newRow("nothing") << "" << 0;
    QTest::newRow("saved in place") << "saved" << 0;
    // The rename acts on the name: a file under it is the one chosen or saved in its place.
    QTest::newRow("another file moved in") << "moved" << 0;
    QTest::newRow("a twin in other letter case") << "twin" << ENOENT;
    QTest::newRow("the folder swapped") << "folder" << ENOTDIR;
    QTest::newRow("the file gone") << "gone" << ENOENT;
}

void TestWindowsHost::renameActsOnTheFileChosen()
{
    // The choice holds the folder's and the file's identity (volume serial and file index).
    QFETCH(QString, change);
    QFETCH(int, error);
    TestDrive drive;
    drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), "chosen");
    drive.writeFile(QStringLiteral("Other/aircraft.cfg"), "other");
    const QString folder = drive.host(QStringLiteral("Cub"));
    WindowsHost host;
    FileChoice choice;
    QCOMPARE(host.identify(folder, QStringLiteral("aircraft.cfg"), &choice), 0);
    QVERIFY(choice.isKnown());
    QCOMPARE(choice.name, QStringLiteral("aircraft.cfg"));
    QVERIFY(choice.folder != choice.file);
    const QString file = drive.host(QStringLiteral("Cub/aircraft.cfg"));
    if (change == QLatin1String("saved")) {
        QVERIFY(QFile::remove(file));
        drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), "saved");
    } else if (change == QLatin1String("moved")) {
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::rename(drive.host(QStringLiteral("Other/aircraft.cfg")), file));
    } else if (change == QLatin1String("twin")) {
        QVERIFY(QFile::remove(file));
        drive.writeFile(QStringLiteral("Cub/AIRCRAFT.CFG"), "twin");
    } else if (change == QLatin1String("folder")) {
        QVERIFY(QDir().rename(folder, drive.host(QStringLiteral("Old"))));
        QVERIFY(QDir().rename(drive.host(QStringLiteral("Other")), folder));
    } else if (change == QLatin1String("gone")) {
        QVERIFY(QFile::remove(file));
    }
    QCOMPARE(host.renameInFolder(folder, QStringLiteral("aircraft.cfg"), QStringLiteral("aircraft.dis"), choice),
             error);
    if (error != 0)
        QVERIFY(!drive.names(QStringLiteral("Cub")).contains(QStringLiteral("aircraft.dis")));
    else
        QCOMPARE(drive.names(QStringLiteral("Cub")), QStringList{"aircraft.dis"});
}

void TestWindowsHost::systemDrives()
{
    // The system's drives: C: among them, each at its root, in the order of their letters.
    const QList<DriveRoot> drives = WindowsHost().driveRoots();
    QVERIFY(!drives.isEmpty());
    bool hasC = false;
    for (qsizetype i = 0; i < drives.size(); ++i) {
        QCOMPARE(drives.at(i).hostRoot, QString(drives.at(i).letter) + QStringLiteral(":\\"));
        if (i > 0)
            QVERIFY(drives.at(i - 1).letter < drives.at(i).letter);
        hasC = hasC || drives.at(i).letter == QLatin1Char('C');
    }
    QVERIFY(hasC);
    QVERIFY(!WindowsHost().currentFolder().isEmpty());
}

void TestWindowsHost::changesReported()
{
    // A file's name changed reports its folder's watch; a folder's, a folder moved. Each
    // watch reports once: the folder is watched anew for the next change.
    TestDrive drive;
    drive.makeFolder(QStringLiteral("FS98"));
    WindowsWatcher watcher;
    const QString folder = drive.host(QStringLiteral("FS98"));
    const int files = watcher.watch(folder);
    QVERIFY(files >= 0);
    QVERIFY(watcher.watch(drive.host(QStringLiteral("gone"))) < 0);
    FolderWatcher::Reports reports;
    watcher.takeReports(&reports);
    QVERIFY(reports.watches.empty());

    drive.writeFile(QStringLiteral("FS98/aircraft.cfg"), "x");
    QTRY_VERIFY((watcher.takeReports(&reports), !reports.watches.empty()));
    QCOMPARE(reports.watches, std::vector<int>{files});
    QVERIFY(!reports.foldersMoved);
    reports = {};
    drive.writeFile(QStringLiteral("FS98/aircraft.dis"), "x");
    QTest::qWait(100);
    watcher.takeReports(&reports);
    QVERIFY(reports.watches.empty());

    const int again = watcher.watch(folder);
    QVERIFY(again >= 0 && again != files);
    drive.makeFolder(QStringLiteral("FS98/Cub"));
    QTRY_VERIFY((watcher.takeReports(&reports), reports.foldersMoved));
    QCOMPARE(reports.watches, std::vector<int>{again});

    // Unwatched, a folder reports nothing.
    const int last = watcher.watch(folder);
    watcher.unwatch(last);
    reports = {};
    QVERIFY(QFile::remove(drive.host(QStringLiteral("FS98/aircraft.dis"))));
    QTest::qWait(100);
    watcher.takeReports(&reports);
    QVERIFY(reports.watches.empty());
}

void TestWindowsHost::removedWatchedFolder()
{
    // A folder removed while watched is only marked for removal while the watch holds it
    // open; it goes once its watch has reported.
    TestDrive drive;
    drive.makeFolder(QStringLiteral("A/Other"));
    WindowsWatcher watcher;
    const int watch = watcher.watch(drive.host(QStringLiteral("A")));
    const int above = watcher.watchMoves(drive.host());
    QVERIFY(watch >= 0 && above >= 0);
    QVERIFY(QDir(drive.host(QStringLiteral("A"))).removeRecursively());
    FolderWatcher::Reports reports;
    QTRY_VERIFY((watcher.takeReports(&reports), reports.foldersMoved));
    QTRY_VERIFY(!QFileInfo::exists(drive.host(QStringLiteral("A"))));
    WindowsHost host;
    FolderFacts facts;
    int error = 0;
    QVERIFY(!host.readFolder(drive.host(QStringLiteral("A")), Host::Stamp::Always, &facts, &error));
    QCOMPARE(error, ENOENT);
}

void TestWindowsHost::callGivenUpIsCancelled()
{
    // A call that waits on the system for ever, as on a share that stopped answering (here a
    // read of a pipe nobody writes to), given up by the window's thread: the call is cancelled
    // and its reader ends.
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    QVERIFY(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    const auto result = std::make_shared<std::atomic<int>>(-1);
    const auto reading = std::make_shared<std::atomic<bool>>(false);
    // Given up once the reader waits in the read.
    DiskThreads::setWaiter([reading](const std::function<bool()> &) {
        while (!*reading)
            QThread::msleep(10);
        QThread::msleep(100);
        throw std::runtime_error("given up");
    });
    bool raised = false;
    try {
        DiskThreads::run([readEnd, result, reading] {
            char one;
            DWORD count = 0;
            *reading = true;
            *result = ::ReadFile(readEnd, &one, 1, &count, nullptr) ? 0 : int(::GetLastError());
        });
    } catch (const std::runtime_error &) {
        raised = true;
    }
    DiskThreads::setWaiter({});
    QVERIFY(raised);
    QTRY_COMPARE(result->load(), int(ERROR_OPERATION_ABORTED));
    QCOMPARE(WindowsHost::errorNumber(ERROR_OPERATION_ABORTED), ETIMEDOUT);
    ::CloseHandle(writeEnd);
    ::CloseHandle(readEnd);
}

QTEST_GUILESS_MAIN(TestWindowsHost)
#include "tst_windowshost.moc"
