#include "drivelist.h"
#include "filelist.h"
#include "folderlist.h"
#include "testdrive.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTest>

// The lists that show the disk: built without a look at it, they read a folder once given
// one, the file list sharing the folder list's reading.
class TestDiskLists : public QObject
{
    Q_OBJECT

private slots:
    void builtWithoutReadingTheDisk();
};

void TestDiskLists::builtWithoutReadingTheDisk()
{
    TestDrive drive;
    drive.writeFile(QStringLiteral("FS98/Aircraft/Cub/aircraft.cfg"), "[fltsim]\r\n");
    // The program started in the aircraft's folder.
    const QString saved = QDir::currentPath();
    const auto restore = qScopeGuard([&] { QDir::setCurrent(saved); });
    QDir::setCurrent(drive.host(QStringLiteral("FS98/Aircraft/Cub")));
    drive.reinstall();
    FileSystem &fileSystem = testFileSystem();
    QWidget window;
    auto *drives = new DriveList(fileSystem, &window);
    auto *folders = new FolderList(fileSystem, &window);
    auto *files = new FileList(fileSystem, &window);
    window.show();
    QCOMPARE(drive.reads(QStringLiteral("FS98/Aircraft/Cub")), 0);
    QCOMPARE(drives->drive().left(2), QStringLiteral("c:"));
    QCOMPARE(folders->listCount(), 0);
    QCOMPARE(files->listCount(), 0);

    folders->setPath(fileSystem.programFolder());
    files->setFolder(folders->folder());
    QCOMPARE(folders->path(), QStringLiteral("C:\\FS98\\Aircraft\\Cub"));
    QCOMPARE(files->listCount(), 1);
    QCOMPARE(files->list(0), QStringLiteral("aircraft.cfg"));
    QCOMPARE(drive.reads(QStringLiteral("FS98/Aircraft/Cub")), 1);
}

QTEST_MAIN(TestDiskLists)
#include "tst_disklists.moc"
