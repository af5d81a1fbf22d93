#include "drives.h"
#include "fusemount.h"
#include "fuseserver.h"
#include "winedrives.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

// The drives of a Wine prefix: which of its dosdevices entries are drives, where each leads,
// and a prefix that holds none.
class TestWineDrives : public QObject
{
    Q_OBJECT

private slots:
    void driveMapping_data();
    void driveMapping();
    void driveList();
    void noPrefixIsDriveZ();
    void driveThatDoesNotAnswer();
    void slowShareIsADrive_data();
    void slowShareIsADrive();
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

// The drives of a prefix, with the program's current folder, as the file system takes them.
Drives drivesOf(const QString &prefix)
{
    return Drives(wineDriveRoots(prefix), currentHostFolder());
}

} // namespace

void TestWineDrives::driveMapping_data()
{
    QTest::addColumn<QString>("hostPath");
    QTest::addColumn<QString>("windowsPath");
    QTest::newRow("drive root, first letter of two") << "drive_c" << "C:\\";
    QTest::newRow("deepest root wins") << "drive_c/games/FS98" << "G:\\FS98";
    QTest::newRow("root below another root") << "drive_c/games" << "G:\\";
    QTest::newRow("path on no drive") << "other" << "";
    QTest::newRow("name that only starts like a root") << "drive_cx" << "";
}

void TestWineDrives::driveMapping()
{
    QFETCH(QString, hostPath);
    QFETCH(QString, windowsPath);
    Prefix prefix;
    const QString canonical = QFileInfo(prefix.dir.path()).canonicalFilePath() + QLatin1Char('/') + hostPath;
    QCOMPARE(drivesOf(prefix.path(QStringLiteral("prefix"))).windowsPath(canonical), windowsPath);
}

void TestWineDrives::driveList()
{
    Prefix prefix;
    const Drives drives = drivesOf(prefix.path(QStringLiteral("prefix")));
    QStringList letters;
    for (const DriveRoot &drive : drives.list())
        letters.append(drive.letter);
    QCOMPARE(letters, QStringList({"C", "D", "E", "G"}));
    QCOMPARE(drives.driveText(QLatin1Char('C')), QStringLiteral("c: [drive_c]"));
    QCOMPARE(drives.driveOf(QStringLiteral("g: [games]")), QChar(u'G'));
    // The program's current folder (the build folder) lies on none of these drives, so every
    // drive starts at its root and the first drive is current.
    QCOMPARE(drives.currentDrive(), QChar(u'C'));
    QCOMPARE(drives.currentFolder(QLatin1Char('g')), QStringLiteral("G:\\"));
}

void TestWineDrives::noPrefixIsDriveZ()
{
    QTemporaryDir empty;
    const Drives drives = drivesOf(empty.path() + QStringLiteral("/none"));
    QCOMPARE(drives.list().size(), 1);
    QCOMPARE(drives.list().first().letter, QChar(u'Z'));
    QCOMPARE(drives.windowsPath(QStringLiteral("/usr/lib")), QStringLiteral("Z:\\usr\\lib"));
    QCOMPARE(drives.currentFolder(drives.currentDrive()), drives.windowsPath(QDir::current().canonicalPath()));
}

void TestWineDrives::driveThatDoesNotAnswer()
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
    const QList<DriveRoot> drives = wineDriveRoots(prefix.path(QStringLiteral("prefix")));
    server.resume();
    QStringList letters;
    for (const DriveRoot &drive : drives)
        letters.append(drive.letter);
    QCOMPARE(letters.join(QString()), QStringLiteral("CDEGH"));
    QCOMPARE(drives.last().label, QStringLiteral("share"));
    QCOMPARE(drives.last().hostRoot, point + QStringLiteral("/share"));
}

void TestWineDrives::slowShareIsADrive_data()
{
    // The share is sshfs through a relay that delays each direction, as a share over Wi-Fi or
    // a VPN does; the program starts in an aircraft folder on it.
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("prefixOnShare");
    QTest::newRow("prefix on the share, 5 ms each way") << 5 << true;
    QTest::newRow("drives on the share, 60 ms each way") << 60 << false;
}

void TestWineDrives::slowShareIsADrive()
{
    QFETCH(int, delay);
    QFETCH(bool, prefixOnShare);
    FuseDisk disk;
    const QStringList relay{QStringLiteral(STOWBAY_DELAYPROXY), QString::number(delay)};
    if (!disk.mountSshfsWith({}, relay)) {
        if (!disk.skip().isEmpty())
            QSKIP(qPrintable(disk.skip()));
        QFAIL("sshfs did not mount");
    }
    QDir backing(disk.backing());
    QVERIFY(backing.mkpath(QStringLiteral("drive_c/FS98/Aircraft/Cub")));
    QVERIFY(backing.mkpath(QStringLiteral("other")));
    const QString share = disk.point();
    Prefix local;
    QString prefix;
    if (prefixOnShare) {
        // A home folder on the share, with the prefix in it: its links lead out of their folder,
        // which this machine's sshfs refuses to read.
        QVERIFY(backing.mkpath(QStringLiteral("prefix/dosdevices")));
        QVERIFY(QFile::link(QStringLiteral("../../drive_c"), disk.backing() + QStringLiteral("/prefix/dosdevices/c:")));
        prefix = share + QStringLiteral("/prefix");
    } else {
        // Drives on the share: H: holds the start folder, I: nothing the program looks at,
        // so that its check is a round trip that nothing has cached.
        QVERIFY(QFile::link(share + QStringLiteral("/drive_c"), local.path(QStringLiteral("prefix/dosdevices/h:"))));
        QVERIFY(QFile::link(share + QStringLiteral("/other"), local.path(QStringLiteral("prefix/dosdevices/i:"))));
        prefix = local.path(QStringLiteral("prefix"));
    }
    const QString saved = QDir::currentPath();
    const auto back = qScopeGuard([&] { QDir::setCurrent(saved); });
    QVERIFY(QDir::setCurrent(share + QStringLiteral("/drive_c/FS98/Aircraft")));
    QElapsedTimer clock;
    clock.start();
    const Drives drives = drivesOf(prefix);
    qInfo("drives read in %lld ms", clock.elapsed());
    for (const DriveRoot &drive : drives.list()) {
        QVERIFY2(!drive.hostRoot.endsWith(QLatin1String("/dosdevices")), qPrintable(drive.hostRoot));
        if (drive.hostRoot.startsWith(share))
            QVERIFY2(QFileInfo(drive.hostRoot).isDir(), qPrintable(drive.hostRoot));
    }
    // The windows open where the program was started, on the share.
    const QString start = drives.currentFolder(drives.currentDrive());
    QVERIFY2(start.endsWith(QLatin1String("\\FS98\\Aircraft")), qPrintable(start));
    if (!prefixOnShare) {
        QCOMPARE(start, QStringLiteral("H:\\FS98\\Aircraft"));
        QCOMPARE(drives.driveFor(QStringLiteral("I:\\")).hostRoot, share + QStringLiteral("/other"));
    }
}

QTEST_GUILESS_MAIN(TestWineDrives)
#include "tst_winedrives.moc"
