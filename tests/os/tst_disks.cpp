#include "aircraftfolder.h"
#include "apperror.h"
#include "filesystem.h"
#include "hostnames.h"
#include "linuxhost.h"
#include "testdrive.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <linux/magic.h>
#include <sys/stat.h>
#include <unistd.h>

// What the program does on disks other than a local ext4 one: file systems that cannot rename
// without replacing or make hard links, rename steps that fail half-way, names that are not
// UTF-8, special files, and mounts whose changes the kernel does not report.
class TestDisks : public QObject
{
    Q_OBJECT

private slots:
    void renameFaults_data();
    void renameFaults();
    void specialFilesAreRefused();
    void nameBytesRoundTrip_data();
    void nameBytesRoundTrip();
    void foldersNamedInOtherCodePages();
    void dotsNeverLeaveTheDrive_data();
    void dotsNeverLeaveTheDrive();
    void listingsKeptOnlyWhereChangesAreReported_data();
    void listingsKeptOnlyWhereChangesAreReported();
    void fuseFileSystems_data();
    void fuseFileSystems();
    void changeOnTheFarSideOfAMount();
};

namespace {

// Rename steps that fail with a given error, or run another program's action first.
class FaultyCalls : public RenameCalls
{
public:
    int noReplaceError = 0;
    int linkError = 0;
    int unlinkError = 0;
    int renameError = 0;
    QString actBefore; // "no-replace", "link", "unlink" or "rename"
    std::function<void()> action;

    int renameNoReplace(const char *from, const char *to) override
    {
        return step(QStringLiteral("no-replace"), noReplaceError, [&] { return RenameCalls::renameNoReplace(from, to); });
    }
    int link(const char *from, const char *to) override
    {
        return step(QStringLiteral("link"), linkError, [&] { return RenameCalls::link(from, to); });
    }
    int unlink(const char *path) override
    {
        // Only the first unlink, of the old name, fails: the clean-up of the new one must work.
        const int error = std::exchange(unlinkError, 0);
        return step(QStringLiteral("unlink"), error, [&] { return RenameCalls::unlink(path); });
    }
    int rename(const char *from, const char *to) override
    {
        return step(QStringLiteral("rename"), renameError, [&] { return RenameCalls::rename(from, to); });
    }

private:
    int step(const QString &name, int error, const std::function<int()> &real)
    {
        if (name == actBefore && action)
            std::exchange(action, nullptr)();
        return error != 0 ? error : real();
    }
};

// "name=bytes" for every file of a folder, sorted.
QStringList contents(const TestDrive &drive, const QString &folder)
{
    QStringList result;
    for (const QString &name : drive.names(folder))
        result.append(name + QLatin1Char('=') + QString::fromLatin1(drive.readFile(folder + QLatin1Char('/') + name)));
    return result;
}

bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

// A FUSE mount for the life of the object.
class Mount
{
public:
    ~Mount()
    {
        if (!m_point.isEmpty())
            run(QStringLiteral("fusermount3"), {QStringLiteral("-u"), m_point}) || run(QStringLiteral("umount"), {m_point});
        if (!m_loop.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
    }
    void detachLoopDevice(const QString &device) { m_loop = device; }
    bool mount(const QString &program, const QStringList &arguments, const QString &point)
    {
        QString output;
        if (!run(program, arguments, &output)) {
            qWarning("%s failed: %s", qPrintable(program), qPrintable(output));
            return false;
        }
        m_point = point;
        return true;
    }

private:
    QString m_point;
    QString m_loop;
};

// A prefix whose drive C: is a given folder.
QString prefixFor(const QTemporaryDir &dir, const QString &driveC)
{
    const QString prefix = dir.path() + QStringLiteral("/prefix");
    QDir().mkpath(prefix + QStringLiteral("/dosdevices"));
    QFile::link(driveC, prefix + QStringLiteral("/dosdevices/c:"));
    return prefix;
}

// Why a FUSE test cannot run here: no FUSE, or one of its programs missing; empty when it can.
QString missingFuse(const QStringList &programs)
{
    if (!QFile::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("this machine offers no FUSE (/dev/fuse is missing)");
    for (const QString &program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty()
            && QStandardPaths::findExecutable(program, {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")}).isEmpty())
            return program + QStringLiteral(" is not installed (scripts/deps installs it)");
    }
    return {};
}

} // namespace

void TestDisks::renameFaults_data()
{
    QTest::addColumn<int>("noReplace");
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("unlink");
    QTest::addColumn<int>("rename");
    QTest::addColumn<QString>("actBefore");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("after");

    const QStringList parked{"aircraft.dis=CFG"};
    const QStringList untouched{"aircraft.cfg=CFG"};
    const QStringList both{"aircraft.cfg=CFG", "aircraft.dis=OTHER"};
    QTest::newRow("kernel rename") << 0 << 0 << 0 << 0 << "" << "" << 0 << parked;
    QTest::newRow("no-replace unsupported, hard link") << EINVAL << 0 << 0 << 0 << "" << "" << 0 << parked;
    QTest::newRow("no hard links (EPERM): plain rename") << ENOSYS << EPERM << 0 << 0 << "" << "" << 0 << parked;
    QTest::newRow("no hard links (EOPNOTSUPP): plain rename") << EOPNOTSUPP << EOPNOTSUPP << 0 << 0 << "" << "" << 0 << parked;
    QTest::newRow("too many links: plain rename") << EINVAL << EMLINK << 0 << 0 << "" << "" << 0 << parked;
    QTest::newRow("unlink refused after the link") << EINVAL << 0 << EACCES << 0 << "" << ""
                                                   << ErrorNumber::PermissionDenied << untouched;
    QTest::newRow("old name moved away before the unlink") << EINVAL << 0 << 0 << 0 << "unlink" << "move away"
                                                           << ErrorNumber::FileNotFound << QStringList{"moved.cfg=CFG"};
    QTest::newRow("old name moved away before the rename") << 0 << 0 << 0 << 0 << "no-replace" << "move away"
                                                           << ErrorNumber::FileNotFound << QStringList{"moved.cfg=CFG"};
    QTest::newRow("new name appears before the kernel rename") << 0 << 0 << 0 << 0 << "no-replace" << "new name"
                                                               << ErrorNumber::FileAlreadyExists << both;
    QTest::newRow("new name appears before the link") << EINVAL << 0 << 0 << 0 << "link" << "new name"
                                                      << ErrorNumber::FileAlreadyExists << both;
    QTest::newRow("new name in capitals appears before the plain rename")
        << EINVAL << EPERM << 0 << 0 << "link" << "new name in capitals" << ErrorNumber::FileAlreadyExists
        << QStringList{"AIRCRAFT.DIS=OTHER", "aircraft.cfg=CFG"};
    QTest::newRow("disk full") << ENOSPC << 0 << 0 << 0 << "" << "" << ErrorNumber::DiskFull << untouched;
    QTest::newRow("disk full on the link") << EINVAL << ENOSPC << 0 << 0 << "" << "" << ErrorNumber::DiskFull << untouched;
    QTest::newRow("quota exceeded") << EDQUOT << 0 << 0 << 0 << "" << "" << ErrorNumber::DiskFull << untouched;
    QTest::newRow("read-only mount") << EROFS << 0 << 0 << 0 << "" << "" << ErrorNumber::PermissionDenied << untouched;
    QTest::newRow("read-only mount, plain rename") << EINVAL << EPERM << 0 << EROFS << "" << ""
                                                   << ErrorNumber::PermissionDenied << untouched;
}

void TestDisks::renameFaults()
{
    QFETCH(int, noReplace);
    QFETCH(int, link);
    QFETCH(int, unlink);
    QFETCH(int, rename);
    QFETCH(QString, actBefore);
    QFETCH(QString, action);
    QFETCH(int, number);
    QFETCH(QStringList, after);

    FaultyCalls *calls = nullptr;
    TestDrive drive([&] {
        auto made = std::make_unique<FaultyCalls>();
        calls = made.get();
        return made;
    });
    drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), "CFG");
    calls->noReplaceError = noReplace;
    calls->linkError = link;
    calls->unlinkError = unlink;
    calls->renameError = rename;
    calls->actBefore = actBefore;
    calls->action = [&] {
        if (action == QLatin1String("move away"))
            QFile::rename(drive.host(QStringLiteral("Cub/aircraft.cfg")), drive.host(QStringLiteral("Cub/moved.cfg")));
        else if (action == QLatin1String("new name"))
            drive.writeFile(QStringLiteral("Cub/aircraft.dis"), "OTHER");
        else if (action == QLatin1String("new name in capitals"))
            drive.writeFile(QStringLiteral("Cub/AIRCRAFT.DIS"), "OTHER");
    };

    int raised = 0;
    try {
        ParkAircraft(QStringLiteral("C:\\Cub"));
    } catch (const AppError &error) {
        raised = error.number();
        QVERIFY2(error.text().contains(QStringLiteral("C:\\Cub\\aircraft.")), qPrintable(error.text()));
    }
    QCOMPARE(raised, number);
    QCOMPARE(contents(drive, QStringLiteral("Cub")), after);
    // A hard link left behind would show as a second name; also check the link count.
    struct stat st;
    for (const QString &entry : after) {
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        QCOMPARE(::stat(QFile::encodeName(drive.host(QStringLiteral("Cub/") + name)).constData(), &st), 0);
        QCOMPARE(st.st_nlink, nlink_t(1));
    }
}

void TestDisks::specialFilesAreRefused()
{
    // A FIFO where the configuration file or the photo should be: refused at once instead of
    // a read that waits for a writer for ever.
    TestDrive drive;
    drive.makeFolder(QStringLiteral("Cub"));
    QCOMPARE(::mkfifo(QFile::encodeName(drive.host(QStringLiteral("Cub/aircraft.cfg"))).constData(), 0644), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(drive.host(QStringLiteral("Cub/aircraft.BMP"))).constData(), 0644), 0);
    for (const QString &path : {QStringLiteral("C:\\Cub\\aircraft.cfg"), QStringLiteral("C:\\Cub\\aircraft.BMP")}) {
        try {
            FileSystem::instance().openFile(path);
            QFAIL("a FIFO was opened");
        } catch (const AppError &error) {
            QCOMPARE(error.number(), ErrorNumber::PathFileAccess);
            QCOMPARE(error.text(), QStringLiteral("Path/File access error: %1 is not a file").arg(path));
        }
    }
    try {
        ReadEnabledTitle(QStringLiteral("C:\\Cub"));
        QFAIL("a title was read from a FIFO");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), ErrorNumber::PathFileAccess);
    }
    // A device through a link is refused the same way, and nothing is read from it.
    drive.makeFolder(QStringLiteral("Zero"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), drive.host(QStringLiteral("Zero/aircraft.dis"))));
    try {
        ReadParkedTitle(QStringLiteral("C:\\Zero"));
        QFAIL("a title was read from a device");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), ErrorNumber::PathFileAccess);
    }
}

void TestDisks::nameBytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("Piper Cub") << "Piper Cub";
    QTest::newRow("UTF-8") << QByteArray("Caf\xc3\xa9") << "Caf\u00e9";
    QTest::newRow("Latin-1 byte") << QByteArray("Caf\xe9 Racer") << "Caf\u00e9 Racer";
    QTest::newRow("Windows-1252 byte") << QByteArray("\x80uro") << "\u20acuro";
    QTest::newRow("four-byte UTF-8") << QByteArray("\xf0\x9f\x9b\xa9") << "\U0001F6E9";
    QTest::newRow("code point U+10080, then a stray byte") << QByteArray("\xf0\x90\x82\x80\x80") << "\U00010080\u20ac";
    QTest::newRow("lead byte at the end") << QByteArray("ab\xc3") << "ab\u00c3";
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << "\u00c0\u00af";
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb3\xa9") << "\u00ed\u00b3\u00a9";
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << "\u00f4\u0090\u20ac\u20ac";
    QTest::newRow("replacement character itself") << QByteArray("\xef\xbf\xbd") << "\ufffd";
}

void TestDisks::nameBytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString name = decodeHostName(bytes);
    QCOMPARE(encodeHostName(name), bytes);
    QCOMPARE(displayText(name), shown);
    // Valid UTF-8 decodes as UTF-8; anything else differs from every valid name.
    QCOMPARE(name == QString::fromUtf8(bytes), QString::fromUtf8(bytes).toUtf8() == bytes);
}

void TestDisks::foldersNamedInOtherCodePages()
{
    // Folders unpacked from old archives: names in a Windows code page, and three names that a
    // lossy decoding would all show as one.
    TestDrive drive;
    const QByteArray root = QFile::encodeName(drive.host());
    const QList<QByteArray> folders{"Caf\xe9 Racer", "\xe9t\xe9", "\xe8t\xe8", "\xef\xbf\xbdt\xef\xbf\xbd"};
    for (const QByteArray &folder : folders) {
        QVERIFY(::mkdir(root + folder, 0755) == 0);
        const QByteArray path = root + folder + "/aircraft.cfg";
        FILE *out = ::fopen(path.constData(), "w");
        QVERIFY(out);
        ::fprintf(out, "[fltsim]\r\ntitle=%s\r\n", folder.toHex().constData());
        ::fclose(out);
    }
    FileSystem &fileSystem = FileSystem::instance();
    const QStringList names = fileSystem.readFolder(QStringLiteral("C:\\")).listing->folders;
    QCOMPARE(names.size(), folders.size());
    QVERIFY(names.contains(QStringLiteral("Caf") + QChar(0xDCE9) + QStringLiteral(" Racer")));
    for (const QByteArray &folder : folders) {
        const QString path = QStringLiteral("C:\\") + decodeHostName(folder);
        QCOMPARE(fileSystem.readFolder(path).path, path);
        QCOMPARE(ReadEnabledTitle(path), QString::fromLatin1(folder.toHex()));
    }
    // Parking and enabling one of the look-alikes renames its own file and no other.
    const QString one = QStringLiteral("C:\\") + decodeHostName("\xe8t\xe8");
    ParkAircraft(one);
    QCOMPARE(QFile::exists(QString::fromUtf8(root) + QStringLiteral("/\u00e8t\u00e8/aircraft.dis")), false);
    QVERIFY(::access(root + "\xe8t\xe8/aircraft.dis", F_OK) == 0);
    for (const QByteArray &other : {QByteArray("\xe9t\xe9"), QByteArray("\xef\xbf\xbdt\xef\xbf\xbd")})
        QVERIFY(::access(root + other + "/aircraft.cfg", F_OK) == 0);
    QCOMPARE(ReadParkedTitle(one), QStringLiteral(" title=e874e8 "));
    EnableAircraft(one);
    QVERIFY(::access(root + "\xe8t\xe8/aircraft.cfg", F_OK) == 0);
    QCOMPARE(displayText(one), QStringLiteral("C:\\\u00e8t\u00e8"));
    // QTemporaryDir cannot remove names that are not UTF-8.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), drive.host()});
}

void TestDisks::dotsNeverLeaveTheDrive_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("host");
    QTest::newRow("two levels up from one down") << "C:\\FS98\\..\\.." << "";
    QTest::newRow("up from the root") << "C:\\.." << "";
    QTest::newRow("dot at the end") << "C:\\FS98\\." << "FS98";
    QTest::newRow("up at the end") << "C:\\FS98\\Aircraft\\.." << "FS98";
    QTest::newRow("file after dots") << "C:\\..\\..\\FS98\\aircraft.cfg" << "FS98/aircraft.cfg";
}

void TestDisks::dotsNeverLeaveTheDrive()
{
    QFETCH(QString, path);
    QFETCH(QString, host);
    TestDrive drive;
    drive.writeFile(QStringLiteral("FS98/aircraft.cfg"), "x");
    drive.makeFolder(QStringLiteral("FS98/Aircraft"));
    const QString root = QFileInfo(drive.host()).canonicalFilePath();
    const QString got = QFileInfo(FileSystem::instance().hostFile(path)).canonicalFilePath();
    QCOMPARE(got, host.isEmpty() ? root : root + QLatin1Char('/') + host);
}

void TestDisks::listingsKeptOnlyWhereChangesAreReported_data()
{
    QTest::addColumn<qint64>("type");
    QTest::addColumn<bool>("blockDevice");
    QTest::addColumn<bool>("reported");
    QTest::newRow("ext4") << qint64(EXT4_SUPER_MAGIC) << true << true;
    QTest::newRow("xfs") << qint64(XFS_SUPER_MAGIC) << true << true;
    QTest::newRow("btrfs") << qint64(BTRFS_SUPER_MAGIC) << false << true;
    QTest::newRow("tmpfs") << qint64(TMPFS_MAGIC) << false << true;
    QTest::newRow("vfat") << qint64(MSDOS_SUPER_MAGIC) << true << true;
    QTest::newRow("exfat") << qint64(EXFAT_SUPER_MAGIC) << true << true;
    QTest::newRow("ntfs3") << qint64(0x7366746E) << true << true;
    QTest::newRow("fuseblk") << qint64(FUSE_SUPER_MAGIC) << true << true;
    QTest::newRow("FUSE") << qint64(FUSE_SUPER_MAGIC) << false << false;
    QTest::newRow("NFS") << qint64(NFS_SUPER_MAGIC) << false << false;
    QTest::newRow("SMB2") << qint64(0xFE534D42) << false << false;
    QTest::newRow("CIFS") << qint64(0xFF534D42) << false << false;
    QTest::newRow("9p") << qint64(V9FS_MAGIC) << false << false;
    QTest::newRow("overlay") << qint64(OVERLAYFS_SUPER_MAGIC) << false << false;
    QTest::newRow("unknown") << qint64(0x12345678) << true << false;
}

void TestDisks::listingsKeptOnlyWhereChangesAreReported()
{
    QFETCH(qint64, type);
    QFETCH(bool, blockDevice);
    QFETCH(bool, reported);
    QCOMPARE(CachingHost::diskRule(type, blockDevice).reported, reported);
}

void TestDisks::fuseFileSystems_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("mount");
    QTest::newRow("FAT through fusefat") << "mkfs.vfat" << QStringList{"fusefat", "-o", "rw+"};
    QTest::newRow("exFAT through exfat-fuse") << "mkfs.exfat" << QStringList{"mount.exfat-fuse"};
}

void TestDisks::fuseFileSystems()
{
    // File systems that can neither rename without replacing nor make hard links: parking and
    // enabling still work, and still never replace a file.
    QFETCH(QString, format);
    QFETCH(QStringList, mount);
    if (const QString missing = missingFuse({format, mount.first()}); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QTemporaryDir dir;
    const QString image = dir.path() + QStringLiteral("/disk.img");
    const QString point = dir.path() + QStringLiteral("/mnt");
    QDir().mkpath(point);
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(32 * 1024 * 1024));
    file.close();
    QString output;
    QVERIFY2(run(format, {image}, &output), qPrintable(output));
    Mount mounted;
    QString device = image;
    if (mount.first() == QLatin1String("mount.exfat-fuse") && ::geteuid() == 0) {
        // Run by the superuser, exfat-fuse mounts block devices only.
        if (!run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &device))
            QSKIP("exfat-fuse needs a loop device when run as root, and none can be set up here");
        device = device.trimmed();
        mounted.detachLoopDevice(device);
    }
    QVERIFY(mounted.mount(mount.first(), mount.mid(1) + QStringList{device, point}, point));

    QVERIFY(QDir(point).mkpath(QStringLiteral("Cub")));
    QFile cfg(point + QStringLiteral("/Cub/aircraft.cfg"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write("[fltsim]\r\ntitle=Piper Cub\r\n");
    cfg.close();
    FileSystem::install(std::make_unique<FileSystem>(std::make_unique<LinuxHost>(prefixFor(dir, point))));
    auto names = [&] { return QDir(point + QStringLiteral("/Cub")).entryList(QDir::Files); };

    ParkAircraft(QStringLiteral("C:\\Cub"));
    QCOMPARE(names(), QStringList{"aircraft.dis"});
    QCOMPARE(ReadParkedTitle(QStringLiteral("C:\\Cub")), QStringLiteral(" title=Piper Cub "));
    EnableAircraft(QStringLiteral("C:\\Cub"));
    QCOMPARE(names(), QStringList{"aircraft.cfg"});
    QCOMPARE(ReadEnabledTitle(QStringLiteral("C:\\Cub")), QStringLiteral("Piper Cub"));

    QFile other(point + QStringLiteral("/Cub/aircraft.dis"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("other");
    other.close();
    FileSystem::beginTurn();
    try {
        ParkAircraft(QStringLiteral("C:\\Cub"));
        QFAIL("a file was replaced");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), ErrorNumber::FileAlreadyExists);
    }
    QCOMPARE(names(), QStringList({"aircraft.cfg", "aircraft.dis"}));
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), QByteArray("other"));
    FileSystem::install(nullptr);
}

void TestDisks::changeOnTheFarSideOfAMount()
{
    // A change made below a FUSE mount (here the folder that bindfs shows) is not reported to
    // the mount's watchers; the program still sees it at its next turn.
    if (const QString missing = missingFuse({QStringLiteral("bindfs")}); !missing.isEmpty())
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
    FileSystem::install(std::make_unique<FileSystem>(std::make_unique<LinuxHost>(prefixFor(dir, point))));
    FileSystem &fileSystem = FileSystem::instance();
    auto files = [&] { return fileSystem.readFolder(QStringLiteral("C:\\Cub")).listing->files; };

    // Looked at over several turns, as the main window looks at the folder it shows.
    for (int turn = 0; turn < 3; ++turn) {
        FileSystem::beginTurn();
        QCOMPARE(files(), QStringList{"aircraft.cfg"});
    }
    QVERIFY(QFile::rename(source + QStringLiteral("/Cub/aircraft.cfg"), source + QStringLiteral("/Cub/aircraft.dis")));
    FileSystem::beginTurn();
    QCOMPARE(files(), QStringList{"aircraft.dis"});
    EnableAircraft(QStringLiteral("C:\\Cub"));
    QCOMPARE(files(), QStringList{"aircraft.cfg"});
    QVERIFY(QFile::rename(source + QStringLiteral("/Cub/aircraft.cfg"), source + QStringLiteral("/Cub/aircraft.dis")));
    FileSystem::beginTurn();
    QCOMPARE(files(), QStringList{"aircraft.dis"});
    FileSystem::install(nullptr);
}

QTEST_GUILESS_MAIN(TestDisks)
#include "tst_disks.moc"
