#include "apperror.h"
#include "filesystem.h"
#include "nativepath.h"
#include "raised.h"
#include "testdrive.h"

#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <map>

#ifndef Q_OS_WIN
#include "fusemount.h"
#endif

class TestFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void driveNotReady_data();
    void driveNotReady();
    void diskGoneBelowTheDrive_data();
    void diskGoneBelowTheDrive();
    void foldersResolveIgnoringCase();
    void findFile_data();
    void findFile();
#ifndef Q_OS_WIN
    // Linux only: twins in letter case need a disk that tells them apart.
    void renameOfLetterCaseTwins_data();
    void renameOfLetterCaseTwins();
#endif
    void dotsNeverLeaveTheDrive_data();
    void dotsNeverLeaveTheDrive();
    void listingFollowsChangesOnDisk();
#ifndef Q_OS_WIN
    // Linux only: a host over the Linux one that caches folder attributes as a FUSE client does.
    void ownRenameShowsWhereTheDiskTellsNothing();
#endif
    void movedFolderAboveIsFollowed();
    void manyFoldersOverManyTurns();
    void settledFoldersStillFollowChanges();
#ifndef Q_OS_WIN
    // FUSE disks: Linux only.
    void changeOnTheFarSideOfAMount();
#endif
};

namespace {

#ifndef Q_OS_WIN
// A prefix whose drive C: is a given folder.
QString prefixFor(const QTemporaryDir &dir, const QString &driveC)
{
    const QString prefix = dir.path() + QStringLiteral("/prefix");
    QDir().mkpath(prefix + QStringLiteral("/dosdevices"));
    QFile::link(driveC, prefix + QStringLiteral("/dosdevices/c:"));
    return prefix;
}
#endif

// The host, with a folder and all below it failing with one error, as a disk mounted there
// fails when it has gone.
class FailingHost : public NativeHost
{
public:
    using NativeHost::NativeHost;
    QString failing;
    int failure = 0;

    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp stamp, FolderFacts *facts,
                                                    int *error) override
    {
        if (fails(hostPath)) {
            *error = failure;
            return {};
        }
        return NativeHost::readFolder(hostPath, stamp, facts, error);
    }
    int stampFolder(const QString &hostPath, FolderStamp *stamp) const override
    {
        return fails(hostPath) ? failure : NativeHost::stampFolder(hostPath, stamp);
    }
    EntryKind entryKind(const QString &hostPath) const override
    {
        return fails(hostPath) ? EntryKind::Missing : NativeHost::entryKind(hostPath);
    }

private:
    bool fails(const QString &hostPath) const
    {
        return !failing.isEmpty() && (hostPath == failing || hostPath.startsWith(failing + kHostSeparator));
    }
};

#ifndef Q_OS_WIN
// A FUSE client that caches attributes and reports no change (sshfs with its attribute cache):
// a folder keeps the times it was first seen with, and they look long settled.
class AttributeCachingHost : public LinuxHost
{
public:
    using LinuxHost::LinuxHost;

    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp stamp, FolderFacts *facts,
                                                    int *error) override
    {
        auto listing = LinuxHost::readFolder(hostPath, stamp, facts, error);
        if (listing && facts->stamped)
            facts->stamp = firstSeen(hostPath, facts->stamp);
        return listing;
    }
    int stampFolder(const QString &hostPath, FolderStamp *stamp) const override
    {
        const int error = LinuxHost::stampFolder(hostPath, stamp);
        if (error == 0)
            *stamp = firstSeen(hostPath, *stamp);
        return error;
    }
    qint64 fileSystemType(const QString &) const override { return kFuse; }
    qint64 now() const override { return LinuxHost::now() + 60'000'000'000; }
    std::unique_ptr<FolderWatcher> createWatcher() override { return nullptr; }

private:
    static constexpr qint64 kFuse = 0x65735546;
    FolderStamp firstSeen(const QString &hostPath, const FolderStamp &now) const
    {
        return m_seen.try_emplace(hostPath, now).first->second;
    }
    mutable std::map<QString, FolderStamp> m_seen;
};
#endif

} // namespace

void TestFileSystem::driveNotReady_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("number");
    QTest::newRow("root of a drive whose folder is missing") << "E:\\" << ErrorNumber::DiskNotReady;
    QTest::newRow("folder on that drive") << "e:\\FS98" << ErrorNumber::DiskNotReady;
    QTest::newRow("drive that does not exist") << "Q:\\" << ErrorNumber::DeviceUnavailable;
}

void TestFileSystem::driveNotReady()
{
    QFETCH(QString, path);
    QFETCH(int, number);
    // Drive E: leads to a folder that is not there, as a disc not inserted does.
    TestDrive drive;
    drive.addDrive(QLatin1Char('E'), drive.prefix() + QStringLiteral("/missing"));
    drive.reinstall();
    QCOMPARE(raisedBy([&] { testFileSystem().readFolder(path); }).number, number);
}

void TestFileSystem::diskGoneBelowTheDrive_data()
{
    QTest::addColumn<int>("systemError");
    QTest::addColumn<int>("number");  // raised by a read of a folder on the disk
    QTest::addColumn<bool>("gone");   // checkDisk raises 71
    QTest::newRow("FUSE server died") << ENOTCONN << ErrorNumber::DiskNotReady << true;
    QTest::newRow("no device") << ENODEV << ErrorNumber::DiskNotReady << true;
    QTest::newRow("read error") << EIO << ErrorNumber::PathFileAccess << true;
#ifdef ESTALE
    QTest::newRow("stale handle") << ESTALE << ErrorNumber::PathFileAccess << true;
#endif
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
    auto host = drive.newHost<FailingHost>();
    FailingHost &failing = *host;
    useTestFileSystem(std::make_unique<FileSystem>(std::move(host)));
    FileSystem &fileSystem = testFileSystem();
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\Disk")).listing->folders, QStringList{"Sub"});
    failing.failing = drive.host(QStringLiteral("Disk"));
    failing.failure = systemError;
    const auto numberOf = [&](const QString &path) {
        testFileSystem().beginTurn();
        return raisedBy([&] { fileSystem.readFolder(path); }).number;
    };
    QCOMPARE(numberOf(QStringLiteral("C:\\Disk\\Sub\\Deeper")), number);
    // Spelled otherwise than stored, the path is looked up through the folders above it.
    QCOMPARE(numberOf(QStringLiteral("c:\\disk\\SUB\\deeper")),
             number == ErrorNumber::DiskNotReady ? number : ErrorNumber::PathNotFound);
    const Raised raised = raisedBy([&] { fileSystem.checkDisk(QStringLiteral("C:\\Disk")); });
    QCOMPARE(raised.number, gone ? ErrorNumber::DiskNotReady : 0);
    if (gone)
        QCOMPARE(raised.text, QStringLiteral("Disk not ready: C:\\Disk cannot be read"));
    QCOMPARE(raisedBy([&] { fileSystem.checkDisk(QStringLiteral("C:\\")); }).number, 0);
}

void TestFileSystem::foldersResolveIgnoringCase()
{
    TestDrive drive;
    drive.makeFolder(QStringLiteral("FS98/Aircraft/Cub"));
#ifdef Q_OS_WIN
    const QStringList folders{"Aircraft"};
#else
    // Twins in letter case, as a Linux disk holds them.
    drive.makeFolder(QStringLiteral("FS98/aircraft"));
    const QStringList folders{"Aircraft", "aircraft"};
#endif
    FileSystem &fileSystem = testFileSystem();
    // The exact spelling first, then any other letter case.
    QCOMPARE(fileSystem.readFolder(QStringLiteral("c:\\fs98\\aircraft")).path, QStringLiteral("C:\\FS98\\") + folders.last());
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\FS98\\Aircraft")).path, QStringLiteral("C:\\FS98\\Aircraft"));
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\FS98\\AIRCRAFT\\cub")).path, QStringLiteral("C:\\FS98\\Aircraft\\Cub"));
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\FS98\\aircraft\\..")).path, QStringLiteral("C:\\FS98"));
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\FS98")).listing->folders, folders);
    const Raised missing = raisedBy([&] { fileSystem.readFolder(QStringLiteral("C:\\FS98\\Missing")); });
    QCOMPARE(missing.number, ErrorNumber::PathNotFound);
    QVERIFY(missing.text.contains(QStringLiteral("C:\\FS98\\Missing")));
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
#ifndef Q_OS_WIN
    // Linux only: names hidden by their dot, names that Windows cannot hold.
    QTest::newRow("hidden file") << QStringList{"A/.aircraft.BMP"} << QStringList{}
                                 << "C:\\A\\.aircraft.BMP" << "";
#endif
    QTest::newRow("folder path in other case") << QStringList{"Planes/Cub/aircraft.bmp"} << QStringList{}
                                               << "C:\\PLANES\\cub\\aircraft.BMP" << "aircraft.bmp";
#ifndef Q_OS_WIN
    QTest::newRow("star in a folder name is literal")
        << QStringList{"Wx/aircraft.bmp", "W*/other.bmp"} << QStringList{} << "C:\\W*\\aircraft.BMP" << "";
    QTest::newRow("question mark in a folder name, as its private-use character")
        << QStringList{"Q?/aircraft.bmp"} << QStringList{"Qx"} << "C:\\Q\uF03F\\aircraft.BMP" << "aircraft.bmp";
    QTest::newRow("question mark as such names no folder")
        << QStringList{"Q?/aircraft.bmp"} << QStringList{"Qx"} << "C:\\Q?\\aircraft.BMP" << "";
#endif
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
    QCOMPARE(testFileSystem().findFile(path), found);
}

#ifndef Q_OS_WIN
void TestFileSystem::renameOfLetterCaseTwins_data()
{
    // Two files whose names differ only in letter case, and no identity known: the one spelled
    // as asked is renamed, else the first of them in the folder's order.
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("exact spelling, listed second") << "aircraft.cfg" << QStringList{"AIRCRAFT.CFG=upper", "aircraft.dis=lower"};
    QTest::newRow("exact spelling, listed first") << "AIRCRAFT.CFG" << QStringList{"aircraft.cfg=lower", "aircraft.dis=upper"};
    QTest::newRow("neither spelled so") << "Aircraft.Cfg" << QStringList{"aircraft.cfg=lower", "aircraft.dis=upper"};
}

void TestFileSystem::renameOfLetterCaseTwins()
{
    QFETCH(QString, oldName);
    QFETCH(QStringList, after);
    TestDrive drive;
    drive.writeFile(QStringLiteral("Cub/AIRCRAFT.CFG"), "upper");
    drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), "lower");
    testFileSystem().rename(QStringLiteral("C:\\Cub"), oldName, QStringLiteral("aircraft.dis"));
    QStringList found;
    for (const QString &name : drive.names(QStringLiteral("Cub")))
        found.append(name + QLatin1Char('=') + QString::fromLatin1(drive.readFile(QStringLiteral("Cub/") + name)));
    QCOMPARE(found, after);
}
#endif

void TestFileSystem::dotsNeverLeaveTheDrive_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("host");
    QTest::newRow("two levels up from one down") << "C:\\FS98\\..\\.." << "";
    QTest::newRow("up from the root") << "C:\\.." << "";
    QTest::newRow("dot at the end") << "C:\\FS98\\." << "FS98";
    QTest::newRow("up at the end") << "C:\\FS98\\Aircraft\\.." << "FS98";
    QTest::newRow("file after dots") << "C:\\..\\..\\FS98\\aircraft.cfg" << "FS98/aircraft.cfg";
}

void TestFileSystem::dotsNeverLeaveTheDrive()
{
    QFETCH(QString, path);
    QFETCH(QString, host);
    TestDrive drive;
    drive.writeFile(QStringLiteral("FS98/aircraft.cfg"), "x");
    drive.makeFolder(QStringLiteral("FS98/Aircraft"));
    const QString root = QFileInfo(drive.host()).canonicalFilePath();
    const QString got = QFileInfo(testFileSystem().hostFile(path)).canonicalFilePath();
    QCOMPARE(got, host.isEmpty() ? root : root + QLatin1Char('/') + host);
}

void TestFileSystem::listingFollowsChangesOnDisk()
{
    // Listings are kept between reads. Within one turn (one handler, one folder of a search)
    // a folder reads as it did at the turn's first look; a change made behind the program's
    // back shows from the next turn on, and the program's own renames at once.
    TestDrive drive;
    drive.writeFile(QStringLiteral("A/aircraft.cfg"), "x");
    FileSystem &fileSystem = testFileSystem();
    auto files = [&] { return fileSystem.readFolder(QStringLiteral("C:\\A")).listing->files; };
    QCOMPARE(files(), QStringList{"aircraft.cfg"});
    QVERIFY(QFile::rename(drive.host(QStringLiteral("A/aircraft.cfg")), drive.host(QStringLiteral("A/aircraft.dis"))));
    QCOMPARE(files(), QStringList{"aircraft.cfg"});
    waitForChangeReports();
    testFileSystem().beginTurn();
    QCOMPARE(files(), QStringList{"aircraft.dis"});
    fileSystem.rename(QStringLiteral("C:\\A"), QStringLiteral("aircraft.dis"), QStringLiteral("aircraft.cfg"));
    QCOMPARE(files(), QStringList{"aircraft.cfg"});

    drive.makeFolder(QStringLiteral("A/Sub"));
    waitForChangeReports();
    testFileSystem().beginTurn();
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\A")).listing->folders, QStringList{"Sub"});
    // The same path now leading to another folder.
    QVERIFY(QDir(drive.host(QStringLiteral("A"))).removeRecursively());
    drive.makeFolder(QStringLiteral("A/Other"));
    waitForChangeReports();
    testFileSystem().beginTurn();
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\A")).listing->folders, QStringList{"Other"});
    QVERIFY(QDir(drive.host(QStringLiteral("A"))).removeRecursively());
    waitForChangeReports();
    testFileSystem().beginTurn();
    QCOMPARE(raisedBy([&] { fileSystem.readFolder(QStringLiteral("C:\\A")); }).number, ErrorNumber::PathNotFound);
}

#ifndef Q_OS_WIN
void TestFileSystem::ownRenameShowsWhereTheDiskTellsNothing()
{
    // Where neither change reports nor change times tell of a change, the program's own rename
    // still shows at once: it forgets the folder's listing itself.
    QTemporaryDir dir;
    const QString driveC = dir.path() + QStringLiteral("/drive_c");
    QDir().mkpath(driveC + QStringLiteral("/Cub"));
    QFile cfg(driveC + QStringLiteral("/Cub/aircraft.cfg"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.close();
    useTestFileSystem(std::make_unique<FileSystem>(std::make_unique<AttributeCachingHost>(prefixFor(dir, driveC))));
    const auto uninstall = qScopeGuard([] { useTestFileSystem(nullptr); });
    FileSystem &fileSystem = testFileSystem();
    auto files = [&] { return fileSystem.readFolder(QStringLiteral("C:\\Cub")).listing->files; };
    // Looked at over several turns, so that its listing is kept.
    for (int turn = 0; turn < 3; ++turn) {
        testFileSystem().beginTurn();
        QCOMPARE(files(), QStringList{"aircraft.cfg"});
    }
    fileSystem.rename(QStringLiteral("C:\\Cub"), QStringLiteral("aircraft.cfg"), QStringLiteral("aircraft.dis"));
    QCOMPARE(files(), QStringList{"aircraft.dis"});
    testFileSystem().beginTurn();
    QCOMPARE(files(), QStringList{"aircraft.dis"});
}
#endif

void TestFileSystem::movedFolderAboveIsFollowed()
{
    // A kept, watched listing whose path comes to lead to another folder when a folder above
    // it is moved away and another put in its place.
    TestDrive drive;
    drive.makeFolder(QStringLiteral("FS98/Aircraft/Cub"));
    QTest::qSleep(300); // past the margin that lets change times confirm a listing
    FileSystem &fileSystem = testFileSystem();
    auto folders = [&] { return fileSystem.readFolder(QStringLiteral("C:\\FS98\\Aircraft")).listing->folders; };
    for (int turn = 0; turn < 3; ++turn) {
        testFileSystem().beginTurn();
        QCOMPARE(folders(), QStringList{"Cub"});
    }
    QVERIFY(QDir(drive.host()).rename(QStringLiteral("FS98"), QStringLiteral("Old")));
    drive.makeFolder(QStringLiteral("FS98/Aircraft/Piper"));
    waitForChangeReports();
    testFileSystem().beginTurn();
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
    FileSystem &fileSystem = testFileSystem();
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
        if (i == late || i == late + 1)
            waitForChangeReports();
        testFileSystem().beginTurn();
        QCOMPARE(files(i), QStringList{"aircraft.cfg"});
        QCOMPARE(kept(), QStringList{i == late ? "aircraft.dis" : "aircraft.cfg"});
    }
    // Looked at in 2,400 turns, read again only for its two changes (and, at most, once after
    // each change while its times settle).
    QVERIFY2(drive.reads(QStringLiteral("Keep")) <= 5, qPrintable(QString::number(drive.reads(QStringLiteral("Keep")))));
    for (const int i : {0, kFolders - 1}) {
        QVERIFY(QFile::remove(drive.host(QStringLiteral("Many/F%1/aircraft.cfg").arg(i))));
        waitForChangeReports();
        testFileSystem().beginTurn();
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
    FileSystem &fileSystem = testFileSystem();
    auto files = [&](const QString &folder) { return fileSystem.readFolder(folder).listing->files; };
    const QString changed = QStringLiteral("C:\\Changed");
    const QString kept = QStringLiteral("C:\\Kept");
    QCOMPARE(files(changed), QStringList{"aircraft.cfg"});
    QCOMPARE(files(kept), QStringList{"aircraft.cfg"});
    QVERIFY(QFile::rename(drive.host(QStringLiteral("Changed/aircraft.cfg")), drive.host(QStringLiteral("Changed/aircraft.dis"))));
    waitForChangeReports();
    testFileSystem().beginTurn();
    QCOMPARE(files(changed), QStringList{"aircraft.dis"});
    QCOMPARE(files(kept), QStringList{"aircraft.cfg"});
    QCOMPARE(drive.reads(QStringLiteral("Changed")), 2);
    QCOMPARE(drive.reads(QStringLiteral("Kept")), 1);
    // From now on both are watched: a change shows at the next turn.
    for (const QString &folder : {QStringLiteral("Changed"), QStringLiteral("Kept")})
        drive.writeFile(folder + QStringLiteral("/aircraft.BMP"), "p");
    waitForChangeReports();
    testFileSystem().beginTurn();
    QCOMPARE(files(changed), QStringList({"aircraft.BMP", "aircraft.dis"}));
    QCOMPARE(files(kept), QStringList({"aircraft.BMP", "aircraft.cfg"}));
}

#ifndef Q_OS_WIN
void TestFileSystem::changeOnTheFarSideOfAMount()
{
    // A change made below a FUSE mount (here the folder that bindfs shows) is not reported to
    // the mount's watchers; the program still sees it at its next turn.
    if (const QString missing = Fuse::missing({QStringLiteral("bindfs")}); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/source");
    const QString point = dir.path() + QStringLiteral("/mnt");
    QDir().mkpath(source + QStringLiteral("/Cub"));
    QDir().mkpath(point);
    QFile cfg(source + QStringLiteral("/Cub/aircraft.cfg"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write("x\r\ntitle=Cub\r\n");
    cfg.close();
    Mount mounted;
    QVERIFY(mounted.mount(QStringLiteral("bindfs"), {source, point}, point));
    useTestFileSystem(std::make_unique<FileSystem>(std::make_unique<LinuxHost>(prefixFor(dir, point))));
    FileSystem &fileSystem = testFileSystem();
    auto files = [&] { return fileSystem.readFolder(QStringLiteral("C:\\Cub")).listing->files; };

    // Looked at over several turns, as the main window looks at the folder it shows.
    for (int turn = 0; turn < 3; ++turn) {
        testFileSystem().beginTurn();
        QCOMPARE(files(), QStringList{"aircraft.cfg"});
    }
    QVERIFY(QFile::rename(source + QStringLiteral("/Cub/aircraft.cfg"), source + QStringLiteral("/Cub/aircraft.dis")));
    testFileSystem().beginTurn();
    QCOMPARE(files(), QStringList{"aircraft.dis"});
    fileSystem.rename(QStringLiteral("C:\\Cub"), QStringLiteral("aircraft.dis"), QStringLiteral("aircraft.cfg"));
    QCOMPARE(files(), QStringList{"aircraft.cfg"});
    QVERIFY(QFile::rename(source + QStringLiteral("/Cub/aircraft.cfg"), source + QStringLiteral("/Cub/aircraft.dis")));
    testFileSystem().beginTurn();
    QCOMPARE(files(), QStringList{"aircraft.dis"});
    useTestFileSystem(nullptr);
}
#endif

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
