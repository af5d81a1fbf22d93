#include "apperror.h"
#include "filesystem.h"
#include "fuseserver.h"
#include "linuxhost.h"
#include "numbers.h"
#include "testdrive.h"

#include <QTest>

#include <cerrno>

class TestFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void driveMapping_data();
    void driveMapping();
    void driveList();
    void noPrefixIsDriveZ();
    void windowsPathOnHostRoots_data();
    void windowsPathOnHostRoots();
    void currentFolderPerDrive();
    void driveFor_data();
    void driveFor();
    void driveNotReady();
    void driveThatDoesNotAnswer();
    void diskGoneBelowTheDrive_data();
    void diskGoneBelowTheDrive();
    void foldersResolveIgnoringCase();
    void findFile_data();
    void findFile();
    void listingFollowsChangesOnDisk();
    void movedFolderAboveIsFollowed();
    void manyFoldersOverManyTurns();
    void settledFoldersStillFollowChanges();
    void sortOrder_data();
    void sortOrder();
    void largeFolderSortsAsSmall();
    void patterns_data();
    void patterns();
    void numbers_data();
    void numbers();
};

namespace {

// A prefix whose drives are: C: and D: on drive_c (two letters on one folder), G: on
// drive_c/games (a root below another root), E: a link to a missing folder, F: a link to a
// file (no drive), and "c::" (a device, no drive). No drive reaches "other".
struct Prefix
{
    QTemporaryDir dir;
    QString path(const QString &relative) const { return dir.path() + QLatin1Char('/') + relative; }
    Prefix()
    {
        QDir top(dir.path());
        top.mkpath(QStringLiteral("prefix/dosdevices"));
        top.mkpath(QStringLiteral("drive_c/games/FS98"));
        top.mkpath(QStringLiteral("other"));
        QFile file(path(QStringLiteral("afile")));
        file.open(QIODevice::WriteOnly);
        const QString devices = path(QStringLiteral("prefix/dosdevices/"));
        QFile::link(path(QStringLiteral("drive_c")), devices + QStringLiteral("c:"));
        QFile::link(path(QStringLiteral("drive_c")), devices + QStringLiteral("d:"));
        QFile::link(path(QStringLiteral("missing")), devices + QStringLiteral("e:"));
        QFile::link(path(QStringLiteral("afile")), devices + QStringLiteral("f:"));
        QFile::link(path(QStringLiteral("drive_c/games")), devices + QStringLiteral("g:"));
        QFile::link(QStringLiteral("/dev/null"), devices + QStringLiteral("c::"));
    }
};

// The Linux host, with a folder and all below it failing with one error, as a disk mounted
// there fails when it has gone.
class FailingHost : public LinuxHost
{
public:
    using LinuxHost::LinuxHost;
    QString failing;
    int failure = 0;

    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp stamp, FolderFacts *facts,
                                                    int *error) override
    {
        if (fails(hostPath)) {
            *error = failure;
            return {};
        }
        return LinuxHost::readFolder(hostPath, stamp, facts, error);
    }
    int stampFolder(const QString &hostPath, FolderStamp *stamp) const override
    {
        return fails(hostPath) ? failure : LinuxHost::stampFolder(hostPath, stamp);
    }
    EntryKind entryKind(const QString &hostPath) const override
    {
        return fails(hostPath) ? EntryKind::Missing : LinuxHost::entryKind(hostPath);
    }

private:
    bool fails(const QString &hostPath) const
    {
        return !failing.isEmpty() && (hostPath == failing || hostPath.startsWith(failing + QLatin1Char('/')));
    }
};

// Drives as a host may give them, with no disk behind them: C: and D: on one folder, G: below
// it, W: a root that ends in a separator, as a Windows host's do.
const QList<DriveRoot> kRoots{{QLatin1Char('C'), QStringLiteral("/p/drive_c"), QStringLiteral("drive_c")},
                              {QLatin1Char('D'), QStringLiteral("/p/drive_c"), QStringLiteral("drive_c")},
                              {QLatin1Char('G'), QStringLiteral("/p/drive_c/games"), QStringLiteral("games")},
                              {QLatin1Char('W'), QStringLiteral("W:\\"), QStringLiteral("W:")}};

} // namespace

void TestFileSystem::driveMapping_data()
{
    QTest::addColumn<QString>("hostPath");
    QTest::addColumn<QString>("windowsPath");
    QTest::newRow("drive root, first letter of two") << "drive_c" << "C:\\";
    QTest::newRow("deepest root wins") << "drive_c/games/FS98" << "G:\\FS98";
    QTest::newRow("root below another root") << "drive_c/games" << "G:\\";
    QTest::newRow("path on no drive") << "other" << "";
    QTest::newRow("name that only starts like a root") << "drive_cx" << "";
}

void TestFileSystem::driveMapping()
{
    QFETCH(QString, hostPath);
    QFETCH(QString, windowsPath);
    Prefix prefix;
    FileSystem fileSystem(std::make_unique<LinuxHost>(prefix.path(QStringLiteral("prefix"))));
    const QString canonical = QFileInfo(prefix.dir.path()).canonicalFilePath() + QLatin1Char('/') + hostPath;
    QCOMPARE(fileSystem.windowsPath(canonical), windowsPath);
}

void TestFileSystem::driveList()
{
    Prefix prefix;
    FileSystem fileSystem(std::make_unique<LinuxHost>(prefix.path(QStringLiteral("prefix"))));
    QStringList letters;
    for (const DriveRoot &drive : fileSystem.drives())
        letters.append(drive.letter);
    QCOMPARE(letters, QStringList({"C", "D", "E", "G"}));
    QCOMPARE(fileSystem.driveText(QLatin1Char('C')), QStringLiteral("c: [drive_c]"));
    QCOMPARE(fileSystem.driveOf(QStringLiteral("g: [games]")), QChar(u'G'));
    // The program's current folder (the build folder) lies on none of these drives, so every
    // drive starts at its root and the first drive is current.
    QCOMPARE(fileSystem.currentDrive(), QChar(u'C'));
    QCOMPARE(fileSystem.currentFolder(QLatin1Char('g')), QStringLiteral("G:\\"));
}

void TestFileSystem::noPrefixIsDriveZ()
{
    QTemporaryDir empty;
    FileSystem fileSystem(std::make_unique<LinuxHost>(empty.path() + QStringLiteral("/none")));
    QCOMPARE(fileSystem.drives().size(), 1);
    QCOMPARE(fileSystem.drives().first().letter, QChar(u'Z'));
    QCOMPARE(fileSystem.windowsPath(QStringLiteral("/usr/lib")), QStringLiteral("Z:\\usr\\lib"));
    QCOMPARE(fileSystem.programFolder(), fileSystem.windowsPath(QDir::current().canonicalPath()));
}

void TestFileSystem::windowsPathOnHostRoots_data()
{
    QTest::addColumn<QString>("hostPath");
    QTest::addColumn<QString>("windowsPath");
    QTest::newRow("separators turned") << "/p/drive_c/FS98/Aircraft" << "C:\\FS98\\Aircraft";
    QTest::newRow("below a root that ends in a separator") << "W:\\FS98\\Aircraft" << "W:\\FS98\\Aircraft";
    QTest::newRow("root that ends in a separator") << "W:\\" << "W:\\";
    QTest::newRow("above every root") << "/p" << "";
}

void TestFileSystem::windowsPathOnHostRoots()
{
    QFETCH(QString, hostPath);
    QFETCH(QString, windowsPath);
    QCOMPARE(Drives(kRoots, QString()).windowsPath(hostPath), windowsPath);
}

void TestFileSystem::currentFolderPerDrive()
{
    const Drives drives(kRoots, QStringLiteral("/p/drive_c/games/FS98"));
    QCOMPARE(drives.currentDrive(), QChar(u'G'));
    QCOMPARE(drives.currentFolder(QLatin1Char('g')), QStringLiteral("G:\\FS98"));
    QCOMPARE(drives.currentFolder(QLatin1Char('C')), QStringLiteral("C:\\"));
    QCOMPARE(drives.currentFolder(QLatin1Char('q')), QStringLiteral("Q:\\"));
    QCOMPARE(drives.driveText(QLatin1Char('q')), QStringLiteral("q:"));
    // A text names a drive by its first letter alone.
    QCOMPARE(drives.driveOf(QStringLiteral("d:\\FS98")), QChar(u'D'));
    QCOMPARE(drives.driveOf(QStringLiteral("games")), QChar(u'G'));
    QVERIFY(drives.driveOf(QStringLiteral("q:")).isNull());
    QVERIFY(drives.driveOf(QString()).isNull());
    // A current folder on no drive: the first drive, at its root.
    const Drives elsewhere(kRoots, QStringLiteral("/home"));
    QCOMPARE(elsewhere.currentDrive(), QChar(u'C'));
    QCOMPARE(elsewhere.currentFolder(QLatin1Char('c')), QStringLiteral("C:\\"));
}

void TestFileSystem::driveFor_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("hostRoot"); // empty where the path is refused
    QTest::addColumn<int>("number");
    QTest::newRow("path") << "g:\\FS98" << "/p/drive_c/games" << 0;
    QTest::newRow("drive alone") << "D:" << "/p/drive_c" << 0;
    QTest::newRow("name after the colon") << "C:FS98" << "" << ErrorNumber::PathNotFound;
    QTest::newRow("slash further on") << "C:\\FS98/Cub" << "" << ErrorNumber::PathNotFound;
    QTest::newRow("zero character") << QStringLiteral("C:\\FS98") + QChar(0) << "" << ErrorNumber::PathNotFound;
    QTest::newRow("no drive") << "\\FS98" << "" << ErrorNumber::PathNotFound;
    QTest::newRow("drive that does not exist") << "Q:\\" << "" << ErrorNumber::DeviceUnavailable;
}

void TestFileSystem::driveFor()
{
    QFETCH(QString, path);
    QFETCH(QString, hostRoot);
    QFETCH(int, number);
    const Drives drives(kRoots, QString());
    try {
        QCOMPARE(drives.driveFor(path).hostRoot, hostRoot);
        QCOMPARE(number, 0);
    } catch (const AppError &error) {
        QCOMPARE(error.number(), number);
    }
}

void TestFileSystem::driveNotReady()
{
    Prefix prefix;
    FileSystem fileSystem(std::make_unique<LinuxHost>(prefix.path(QStringLiteral("prefix"))));
    for (const QString &path : {QStringLiteral("E:\\"), QStringLiteral("e:\\FS98")}) {
        try {
            fileSystem.readFolder(path);
            QFAIL("a drive whose folder is missing was read");
        } catch (const AppError &error) {
            QCOMPARE(error.number(), ErrorNumber::DiskNotReady);
        }
    }
    try {
        fileSystem.readFolder(QStringLiteral("Q:\\"));
        QFAIL("a drive that does not exist was read");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), ErrorNumber::DeviceUnavailable);
    }
}

void TestFileSystem::driveThatDoesNotAnswer()
{
    // Drive H: leads into a FUSE disk whose server has stopped: the drives are still read, H:
    // among them as a drive that is not ready, and the other drives as ever.
    if (const QString missing = Fuse::missing({QStringLiteral("bindfs")}); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    Prefix prefix;
    QTemporaryDir source;
    QVERIFY(QDir(source.path()).mkpath(QStringLiteral("share")));
    const QString point = prefix.path(QStringLiteral("mounted"));
    QVERIFY(QDir().mkpath(point));
    Fuse::Server server;
    QString why;
    QVERIFY2(server.start(QStringLiteral("bindfs"), {QStringLiteral("-f"), source.path(), point}, point, &why), qPrintable(why));
    QVERIFY(QFile::link(point + QStringLiteral("/share"), prefix.path(QStringLiteral("prefix/dosdevices/h:"))));
    server.stop();
    const QList<DriveRoot> drives = LinuxHost(prefix.path(QStringLiteral("prefix"))).driveRoots();
    server.resume();
    QStringList letters;
    for (const DriveRoot &drive : drives)
        letters.append(drive.letter);
    QCOMPARE(letters.join(QString()), QStringLiteral("CDEGH"));
    QCOMPARE(drives.last().label, QStringLiteral("share"));
    QCOMPARE(drives.last().hostRoot, point + QStringLiteral("/share"));
}

void TestFileSystem::diskGoneBelowTheDrive_data()
{
    QTest::addColumn<int>("systemError");
    QTest::addColumn<int>("number");  // raised by a read of a folder on the disk
    QTest::addColumn<bool>("gone");   // checkDisk raises 71
    QTest::newRow("FUSE server died") << ENOTCONN << ErrorNumber::DiskNotReady << true;
    QTest::newRow("no device") << ENODEV << ErrorNumber::DiskNotReady << true;
    QTest::newRow("read error") << EIO << ErrorNumber::PathFileAccess << true;
    QTest::newRow("stale handle") << ESTALE << ErrorNumber::PathFileAccess << true;
    QTest::newRow("access refused") << EACCES << ErrorNumber::PermissionDenied << false;
    QTest::newRow("moved away") << ENOENT << ErrorNumber::PathNotFound << false;
}

void TestFileSystem::diskGoneBelowTheDrive()
{
    // A disk mounted at C:\Disk, read once, then failing. A disk that has gone is named so,
    // not a path that was not found; a read error tells nothing alone, and checkDisk reads the
    // folder afresh, past the listing kept, to tell whether the disk still answers.
    QFETCH(int, systemError);
    QFETCH(int, number);
    QFETCH(bool, gone);
    TestDrive drive;
    drive.makeFolder(QStringLiteral("Disk/Sub/Deeper"));
    auto host = std::make_unique<FailingHost>(drive.prefix());
    FailingHost &failing = *host;
    FileSystem::install(std::make_unique<FileSystem>(std::move(host)));
    FileSystem &fileSystem = FileSystem::instance();
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\Disk")).listing->folders, QStringList{"Sub"});
    failing.failing = drive.host(QStringLiteral("Disk"));
    failing.failure = systemError;
    const auto numberOf = [&](const QString &path) {
        FileSystem::beginTurn();
        try {
            fileSystem.readFolder(path);
        } catch (const AppError &error) {
            return error.number();
        }
        return 0;
    };
    QCOMPARE(numberOf(QStringLiteral("C:\\Disk\\Sub\\Deeper")), number);
    // Spelled otherwise than stored, the path is looked up through the folders above it.
    QCOMPARE(numberOf(QStringLiteral("c:\\disk\\SUB\\deeper")),
             number == ErrorNumber::DiskNotReady ? number : ErrorNumber::PathNotFound);
    int raised = 0;
    try {
        fileSystem.checkDisk(QStringLiteral("C:\\Disk"));
    } catch (const AppError &error) {
        raised = error.number();
        QCOMPARE(error.text(), QStringLiteral("Disk not ready: C:\\Disk cannot be read"));
    }
    QCOMPARE(raised, gone ? ErrorNumber::DiskNotReady : 0);
    fileSystem.checkDisk(QStringLiteral("C:\\"));
}

void TestFileSystem::foldersResolveIgnoringCase()
{
    TestDrive drive;
    drive.makeFolder(QStringLiteral("FS98/Aircraft/Cub"));
    drive.makeFolder(QStringLiteral("FS98/aircraft"));
    FileSystem &fileSystem = FileSystem::instance();
    // The exact spelling first, then any other letter case.
    QCOMPARE(fileSystem.readFolder(QStringLiteral("c:\\fs98\\aircraft")).path, QStringLiteral("C:\\FS98\\aircraft"));
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\FS98\\Aircraft")).path, QStringLiteral("C:\\FS98\\Aircraft"));
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\FS98\\AIRCRAFT\\cub")).path, QStringLiteral("C:\\FS98\\Aircraft\\Cub"));
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\FS98\\aircraft\\..")).path, QStringLiteral("C:\\FS98"));
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\FS98")).listing->folders,
             QStringList({"Aircraft", "aircraft"}));
    try {
        fileSystem.readFolder(QStringLiteral("C:\\FS98\\Missing"));
        QFAIL("a missing folder was read");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), ErrorNumber::PathNotFound);
        QVERIFY(error.text().contains(QStringLiteral("C:\\FS98\\Missing")));
    }
}

void TestFileSystem::findFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("found");
    QTest::newRow("stored in capitals") << QStringList{"A/AIRCRAFT.BMP"} << QStringList{}
                                        << "C:\\A\\aircraft.BMP" << "AIRCRAFT.BMP";
    QTest::newRow("stored in small letters") << QStringList{"A/aircraft.bmp"} << QStringList{}
                                             << "C:\\A\\aircraft.BMP" << "aircraft.bmp";
    QTest::newRow("folder of that name") << QStringList{} << QStringList{"A/aircraft.BMP"}
                                         << "C:\\A\\aircraft.BMP" << "";
    QTest::newRow("hidden file") << QStringList{"A/.aircraft.BMP"} << QStringList{}
                                 << "C:\\A\\.aircraft.BMP" << "";
    QTest::newRow("folder path in other case") << QStringList{"Planes/Cub/aircraft.bmp"} << QStringList{}
                                               << "C:\\PLANES\\cub\\aircraft.BMP" << "aircraft.bmp";
    QTest::newRow("star in a folder name is literal")
        << QStringList{"Wx/aircraft.bmp", "W*/other.bmp"} << QStringList{} << "C:\\W*\\aircraft.BMP" << "";
    QTest::newRow("question mark in a folder name, as its private-use character")
        << QStringList{"Q?/aircraft.bmp"} << QStringList{"Qx"} << "C:\\Q\uF03F\\aircraft.BMP" << "aircraft.bmp";
    QTest::newRow("question mark as such names no folder")
        << QStringList{"Q?/aircraft.bmp"} << QStringList{"Qx"} << "C:\\Q?\\aircraft.BMP" << "";
    QTest::newRow("star in the name is literal") << QStringList{"A/aircraft.bmp"} << QStringList{}
                                                 << "C:\\A\\*.bmp" << "";
    QTest::newRow("missing folder") << QStringList{} << QStringList{} << "C:\\Nowhere\\aircraft.BMP" << "";
}

void TestFileSystem::findFile()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, path);
    QFETCH(QString, found);
    TestDrive drive;
    for (const QString &folder : folders)
        drive.makeFolder(folder);
    for (const QString &file : files)
        drive.writeFile(file, "photo");
    QCOMPARE(FileSystem::instance().findFile(path), found);
}

void TestFileSystem::listingFollowsChangesOnDisk()
{
    // Listings are kept between reads. Within one turn (one handler, one folder of a search)
    // a folder reads as it did at the turn's first look; a change made behind the program's
    // back shows from the next turn on, and the program's own renames at once.
    TestDrive drive;
    drive.writeFile(QStringLiteral("A/aircraft.cfg"), "x");
    FileSystem &fileSystem = FileSystem::instance();
    auto files = [&] { return fileSystem.readFolder(QStringLiteral("C:\\A")).listing->files; };
    QCOMPARE(files(), QStringList{"aircraft.cfg"});
    QVERIFY(QFile::rename(drive.host(QStringLiteral("A/aircraft.cfg")), drive.host(QStringLiteral("A/aircraft.dis"))));
    QCOMPARE(files(), QStringList{"aircraft.cfg"});
    FileSystem::beginTurn();
    QCOMPARE(files(), QStringList{"aircraft.dis"});
    fileSystem.rename(QStringLiteral("C:\\A"), QStringLiteral("aircraft.dis"), QStringLiteral("aircraft.cfg"));
    QCOMPARE(files(), QStringList{"aircraft.cfg"});

    drive.makeFolder(QStringLiteral("A/Sub"));
    FileSystem::beginTurn();
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\A")).listing->folders, QStringList{"Sub"});
    // The same path now leading to another folder.
    QVERIFY(QDir(drive.host(QStringLiteral("A"))).removeRecursively());
    drive.makeFolder(QStringLiteral("A/Other"));
    FileSystem::beginTurn();
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\A")).listing->folders, QStringList{"Other"});
    QVERIFY(QDir(drive.host(QStringLiteral("A"))).removeRecursively());
    FileSystem::beginTurn();
    try {
        fileSystem.readFolder(QStringLiteral("C:\\A"));
        QFAIL("a folder that is gone was read");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), ErrorNumber::PathNotFound);
    }
}

void TestFileSystem::movedFolderAboveIsFollowed()
{
    // A kept, watched listing whose path comes to lead to another folder when a folder above
    // it is moved away and another put in its place.
    TestDrive drive;
    drive.makeFolder(QStringLiteral("FS98/Aircraft/Cub"));
    QTest::qSleep(300); // past the margin that lets change times confirm a listing
    FileSystem &fileSystem = FileSystem::instance();
    auto folders = [&] { return fileSystem.readFolder(QStringLiteral("C:\\FS98\\Aircraft")).listing->folders; };
    for (int turn = 0; turn < 3; ++turn) {
        FileSystem::beginTurn();
        QCOMPARE(folders(), QStringList{"Cub"});
    }
    QVERIFY(QDir(drive.host()).rename(QStringLiteral("FS98"), QStringLiteral("Old")));
    drive.makeFolder(QStringLiteral("FS98/Aircraft/Piper"));
    FileSystem::beginTurn();
    QCOMPARE(folders(), QStringList{"Piper"});
    QCOMPARE(drive.reads(QStringLiteral("FS98/Aircraft")), 2);
}

void TestFileSystem::manyFoldersOverManyTurns()
{
    // Far more folders than the host keeps listings or watches for, each read in two turns so
    // that it is watched: older listings make way, unused watches are cleared in bulk, and
    // every read still shows what is on disk.
    TestDrive drive;
    constexpr int kFolders = 1200;
    for (int i = 0; i < kFolders; ++i)
        drive.writeFile(QStringLiteral("Many/F%1/aircraft.cfg").arg(i), "x");
    FileSystem &fileSystem = FileSystem::instance();
    auto files = [&](int i) {
        return fileSystem.readFolder(QStringLiteral("C:\\Many\\F%1").arg(i)).listing->files;
    };
    // One folder is looked at in every turn, as the walk's start folder is; its listing is
    // kept over the bulk clearings and still follows the disk.
    drive.writeFile(QStringLiteral("Keep/aircraft.cfg"), "x");
    drive.writeFile(QStringLiteral("Keep/model/plane.mdl"), "m");
    auto kept = [&] { return fileSystem.readFolder(QStringLiteral("C:\\Keep")).listing->files; };
    const int late = kFolders - 50; // after the first bulk clearing
    const QString cfg = drive.host(QStringLiteral("Keep/aircraft.cfg"));
    const QString dis = drive.host(QStringLiteral("Keep/aircraft.dis"));
    for (int i = 0; i < kFolders; ++i) {
        QCOMPARE(files(i), QStringList{"aircraft.cfg"});
        QCOMPARE(kept(), QStringList{i == late + 1 ? "aircraft.dis" : "aircraft.cfg"});
        if (i == late)
            QVERIFY(QFile::rename(cfg, dis));
        if (i == late + 1)
            QVERIFY(QFile::rename(dis, cfg));
        FileSystem::beginTurn();
        QCOMPARE(files(i), QStringList{"aircraft.cfg"});
        QCOMPARE(kept(), QStringList{i == late ? "aircraft.dis" : "aircraft.cfg"});
    }
    // Looked at in 2,400 turns, read again only for its two changes (and, at most, once after
    // each change while its times settle).
    QVERIFY2(drive.reads(QStringLiteral("Keep")) <= 5, qPrintable(QString::number(drive.reads(QStringLiteral("Keep")))));
    for (const int i : {0, kFolders - 1}) {
        QVERIFY(QFile::remove(drive.host(QStringLiteral("Many/F%1/aircraft.cfg").arg(i))));
        FileSystem::beginTurn();
        QVERIFY(files(i).isEmpty());
    }
}

void TestFileSystem::settledFoldersStillFollowChanges()
{
    // Folders whose last change lies in the past: a listing looked at again in a later turn is
    // confirmed by the folder's change times instead of a second read, so a change made after
    // the first read, before any watch, must still show.
    TestDrive drive;
    drive.writeFile(QStringLiteral("Changed/aircraft.cfg"), "x");
    drive.writeFile(QStringLiteral("Kept/aircraft.cfg"), "x");
    // Aircraft folders with their model folders: a folder that holds only files is read
    // again, stamped, when it is looked at in a second turn.
    drive.writeFile(QStringLiteral("Changed/model/plane.mdl"), "m");
    drive.writeFile(QStringLiteral("Kept/model/plane.mdl"), "m");
    QTest::qSleep(300);
    FileSystem &fileSystem = FileSystem::instance();
    auto files = [&](const QString &folder) { return fileSystem.readFolder(folder).listing->files; };
    const QString changed = QStringLiteral("C:\\Changed");
    const QString kept = QStringLiteral("C:\\Kept");
    QCOMPARE(files(changed), QStringList{"aircraft.cfg"});
    QCOMPARE(files(kept), QStringList{"aircraft.cfg"});
    QVERIFY(QFile::rename(drive.host(QStringLiteral("Changed/aircraft.cfg")), drive.host(QStringLiteral("Changed/aircraft.dis"))));
    FileSystem::beginTurn();
    QCOMPARE(files(changed), QStringList{"aircraft.dis"});
    QCOMPARE(files(kept), QStringList{"aircraft.cfg"});
    QCOMPARE(drive.reads(QStringLiteral("Changed")), 2);
    QCOMPARE(drive.reads(QStringLiteral("Kept")), 1);
    // From now on both are watched: a change shows at the next turn.
    for (const QString &folder : {QStringLiteral("Changed"), QStringLiteral("Kept")})
        drive.writeFile(folder + QStringLiteral("/aircraft.BMP"), "p");
    FileSystem::beginTurn();
    QCOMPARE(files(changed), QStringList({"aircraft.BMP", "aircraft.dis"}));
    QCOMPARE(files(kept), QStringList({"aircraft.BMP", "aircraft.cfg"}));
}

void TestFileSystem::sortOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("letter case ignored, ties in a fixed order")
        << QStringList{"b", "B", "a", "A", "ab"} << QStringList{"A", "a", "ab", "B", "b"};
    QTest::newRow("digits and marks") << QStringList{"_x", "10", "2", "Zulu", ".hidden"}
                                      << QStringList{".hidden", "10", "2", "_x", "Zulu"};
    QTest::newRow("letters beyond ASCII") << QStringList{"\u00e9t\u00e9", "\u00c9T\u00c9", "Ete", "\u03a3", "\u03c3"}
                                          << QStringList{"Ete", "\u00c9T\u00c9", "\u00e9t\u00e9", "\u03a3", "\u03c3"};
    QTest::newRow("beyond the first plane") << QStringList{"\U00010428", "\U00010400", "z"}
                                            << QStringList{"z", "\U00010400", "\U00010428"};
    QTest::newRow("bytes that are not UTF-8") << QStringList{QString(QChar(0xDCE9)) + "t", "\u00e9t", "et"}
                                              << QStringList{"et", "\u00e9t", QString(QChar(0xDCE9)) + "t"};
    // Long names that agree in their first 16 folded bytes, or all of them.
    QTest::newRow("long names") << QStringList{"Cessna 172 Skyhawk II", "CESSNA 172 SKYHAWK", "cessna 172 skyhawk",
                                               "Cessna 172 Skyhawk", "Cessna 172 SkyhawK i", "Cessna 172 Sky"}
                                << QStringList{"Cessna 172 Sky", "CESSNA 172 SKYHAWK", "Cessna 172 Skyhawk",
                                               "cessna 172 skyhawk", "Cessna 172 SkyhawK i",
                                               "Cessna 172 Skyhawk II"};
}

void TestFileSystem::sortOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    QStringList large = names;
    sortNames(names);
    QCOMPARE(names, sorted);
    // A large folder, sorted another way, in the same order.
    for (int i = 0; i < 40; ++i)
        large.append(QString::fromUcs4(U"\U0010FFFD") + QString::number(i));
    sortNames(large);
    QCOMPARE(large.mid(0, sorted.size()), sorted);
}

void TestFileSystem::largeFolderSortsAsSmall()
{
    // A large folder is sorted another way than a small one; every neighbour of its order is
    // in the order a folder of just those two names would have. Names share long beginnings,
    // so that many agree in their first 16 bytes, and mix letter case, letters beyond ASCII,
    // beyond the first plane, and bytes that are not UTF-8.
    const QStringList parts{"a", "A", "b", "B", " ", "1", "2", "\u00e9", "\u00c9", "\u03c3", "\u03a3",
                            QString::fromUcs4(U"\U00010400"), QString::fromUcs4(U"\U00010428"),
                            QString(QChar(0xDCE9)), "Cessna 172 Skyhawk", "CESSNA 172 SKYHAWK"};
    QStringList names;
    quint32 seed = 12345;
    const auto next = [&seed](quint32 below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    for (int i = 0; i < 3000; ++i) {
        QString name;
        const quint32 length = 1 + next(6);
        for (quint32 j = 0; j < length; ++j)
            name += parts.at(next(quint32(parts.size())));
        names.append(name);
    }
    QStringList sorted = names;
    sortNames(sorted);
    QCOMPARE(sorted.size(), names.size());
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        const std::vector<qsizetype> pair = sortedOrder({sorted.at(i), sorted.at(i - 1)});
        QVERIFY2(pair.front() == 1 || sorted.at(i) == sorted.at(i - 1),
                 qPrintable(QStringLiteral("%1 before %2").arg(sorted.at(i - 1), sorted.at(i))));
    }
}

void TestFileSystem::patterns_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("patterns");
    QTest::addColumn<bool>("matches");
    QTest::newRow("exact") << "aircraft.cfg" << "aircraft.cfg;aircraft.dis" << true;
    QTest::newRow("second pattern, other case") << "AIRCRAFT.DIS" << "aircraft.cfg;aircraft.dis" << true;
    QTest::newRow("no match") << "aircraft.bmp" << "aircraft.cfg;aircraft.dis" << false;
    QTest::newRow("longer name") << "aircraft.cfg.bak" << "aircraft.cfg;aircraft.dis" << false;
    QTest::newRow("all files") << "readme" << "*.*" << true;
    QTest::newRow("wildcards") << "Cub.cfg" << "c?b.*" << true;
    // Letters beyond the first plane are one character, and have letter case too.
    QTest::newRow("other case beyond the first plane") << "\U00010428.cfg" << "\U00010400.cfg" << true;
    QTest::newRow("one character beyond the first plane") << "\U00010428.cfg" << "?.cfg" << true;
    QTest::newRow("star over characters beyond the first plane") << "a\U00010428\U00010429b" << "A*B" << true;
    QTest::newRow("star, then another letter") << "\U00010428x" << "*\U00010401" << false;
}

void TestFileSystem::patterns()
{
    QFETCH(QString, name);
    QFETCH(QString, patterns);
    QFETCH(bool, matches);
    QCOMPARE(FilePattern(patterns).matches(name), matches);
}

void TestFileSystem::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("valueText");
    QTest::newRow("zero as the count starts") << "0" << 0 << " 0";
    QTest::newRow("led by a blank") << " 12" << 12 << " 12";
    QTest::newRow("trailing text") << "  7 aircraft" << 7 << " 7";
    QTest::newRow("negative") << "-3" << -3 << "-3";
    QTest::newRow("no number") << "abc" << 0 << " 0";
    QTest::newRow("empty") << "" << 0 << " 0";
}

void TestFileSystem::numbers()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, valueText);
    QCOMPARE(numberAtStart(text), value);
    QCOMPARE(numberText(value), valueText);
}

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
