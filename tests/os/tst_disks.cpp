#include "aircraftfolder.h"
#include "apperror.h"
#include "boolean.h"
#include "filesystem.h"
#include "hostnames.h"
#include "linuxhost.h"
#include "fusemount.h"
#include "testdrive.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// What the program does on disks other than a local ext4 one: file systems that cannot rename
// without replacing or make hard links, rename steps that fail half-way, names that are not
// UTF-8, special files, and mounts whose changes the kernel does not report.
class TestDisks : public QObject
{
    Q_OBJECT

private slots:
    void specialFilesAreRefused();
    void sparseConfigurationFiles();
    void nameBytesRoundTrip_data();
    void nameBytesRoundTrip();
    void foldersNamedInOtherCodePages();
    void namesWindowsCannotHold();
    void dotsNeverLeaveTheDrive_data();
    void dotsNeverLeaveTheDrive();
    void listingsKeptOnlyWhereChangesAreReported_data();
    void listingsKeptOnlyWhereChangesAreReported();
    void fuseFileSystems_data();
    void fuseFileSystems();
    void changeOnTheFarSideOfAMount();
};

namespace {

// A prefix whose drive C: is a given folder.
QString prefixFor(const QTemporaryDir &dir, const QString &driveC)
{
    const QString prefix = dir.path() + QStringLiteral("/prefix");
    QDir().mkpath(prefix + QStringLiteral("/dosdevices"));
    QFile::link(driveC, prefix + QStringLiteral("/dosdevices/c:"));
    return prefix;
}

} // namespace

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

void TestDisks::sparseConfigurationFiles()
{
    // Holes read as zero bytes: one in the first item is passed over, one in the title is
    // kept up to the reader's limit of 64 Ki characters an item ("title=" included), and a file
    // that is one hole holds no second item.
    TestDrive drive;
    const auto write = [&](const QString &folder, const QList<QByteArray> &pieces) {
        drive.makeFolder(folder);
        QFile file(drive.host(folder + QStringLiteral("/aircraft.cfg")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const QByteArray &piece : pieces) {
            if (piece.startsWith("hole:"))
                QVERIFY(file.seek(file.pos() + piece.mid(5).toLongLong()));
            else
                file.write(piece);
        }
        QVERIFY(file.resize(file.pos()));
    };
    write(QStringLiteral("First"), {"[fltsim", "hole:8388608", "]\r\ntitle=After the hole\r\n"});
    write(QStringLiteral("Title"), {"[fltsim]\r\ntitle=", "hole:1048576", "\r\n"});
    write(QStringLiteral("Empty"), {"hole:1073741824"});
    QCOMPARE(ReadEnabledTitle(QStringLiteral("C:\\First")), QStringLiteral("After the hole"));
    QCOMPARE(ReadEnabledTitle(QStringLiteral("C:\\Title")), QString(64 * 1024 - 6, QChar(0)));
    try {
        ReadEnabledTitle(QStringLiteral("C:\\Empty"));
        QFAIL("a title was read from a file of zero bytes");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), ErrorNumber::InputPastEnd);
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
    // Characters no Windows name holds show as their full-width forms or control pictures.
    QTest::newRow("backslash") << QByteArray("a\\b") << "a\uff3cb";
    QTest::newRow("the others Windows refuses") << QByteArray(":*?\"<>|") << "\uff1a\uff0a\uff1f\uff02\uff1c\uff1e\uff5c";
    QTest::newRow("control characters") << QByteArray("\x01\t\x1f") << "\u2401\u2409\u241f";
    // A name that really holds a private-use character keeps it as bytes, or it would read
    // like the name holding a backslash.
    QTest::newRow("private-use character of the backslash") << QByteArray("a\xef\x81\x9c" "b") << "a\u00ef\u0081\u0153b";
    QTest::newRow("private-use character of no mapped byte") << QByteArray("\xef\x81\x81") << "\uf041";
}

void TestDisks::nameBytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString name = decodeHostName(bytes);
    QCOMPARE(encodeHostName(name), bytes);
    QCOMPARE(displayText(name), shown);
    // Valid UTF-8 decodes as UTF-8 unless it holds a byte or character that is mapped;
    // anything else differs from every valid name.
    const QString refused = QStringLiteral("\\:*?\"<>|\x01\t\x1f");
    bool mapped = false;
    for (const QChar c : refused)
        mapped = mapped || bytes.contains(char(c.unicode())) || QString::fromUtf8(bytes).contains(QChar(0xF000 + c.unicode()));
    QCOMPARE(name == QString::fromUtf8(bytes), QString::fromUtf8(bytes).toUtf8() == bytes && !mapped);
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

void TestDisks::namesWindowsCannotHold()
{
    // A folder "a\b" beside a folder "a" holding "b", as a Linux archive may unpack them: each
    // opens, parks and enables as itself.
    TestDrive drive;
    const QByteArray root = QFile::encodeName(drive.host());
    QVERIFY(::mkdir(root + "a\\b", 0755) == 0);
    drive.writeFile(QStringLiteral("a\\b/aircraft.cfg"), "[fltsim]\r\ntitle=Backslash\r\n");
    drive.writeFile(QStringLiteral("a/b/aircraft.cfg"), "[fltsim]\r\ntitle=Nested\r\n");
    drive.writeFile(QStringLiteral("Q?/aircraft.cfg"), "[fltsim]\r\ntitle=Question\r\n");
    FileSystem &fileSystem = FileSystem::instance();
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\")).listing->folders,
             QStringList({"a", "a\uF05Cb", "Q\uF03F"}));

    const QString backslash = QStringLiteral("C:\\a\uF05Cb");
    QCOMPARE(fileSystem.readFolder(backslash).path, backslash);
    QCOMPARE(ReadEnabledTitle(backslash), QStringLiteral("Backslash"));
    QCOMPARE(ReadEnabledTitle(QStringLiteral("C:\\a\\b")), QStringLiteral("Nested"));
    QCOMPARE(ReadEnabledTitle(QStringLiteral("C:\\Q\uF03F")), QStringLiteral("Question"));
    QCOMPARE(displayText(backslash), QStringLiteral("C:\\a\uFF3Cb"));
    ParkAircraft(backslash);
    QCOMPARE(drive.names(QStringLiteral("a\\b")), QStringList{"aircraft.dis"});
    QCOMPARE(drive.names(QStringLiteral("a/b")), QStringList{"aircraft.cfg"});
    EnableAircraft(backslash);
    QCOMPARE(drive.names(QStringLiteral("a\\b")), QStringList{"aircraft.cfg"});

    // The characters as typed name no folder: the host holds none under that text.
    for (const QString &path : {QStringLiteral("C:\\Q?"), QStringLiteral("C:\\q?")}) {
        try {
            fileSystem.readFolder(path);
            QFAIL("a path with a question mark was read");
        } catch (const AppError &error) {
            QCOMPARE(error.number(), ErrorNumber::PathNotFound);
        }
    }
    QCOMPARE(FileExist(QStringLiteral("C:\\Q\uF03F\\aircraft.cfg")), kTrue);
    QCOMPARE(FileExist(QStringLiteral("C:\\Q?\\aircraft.cfg")), kFalse);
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
    // What each kind of disk can be trusted for: its change reports (a listing kept on a watch
    // alone), its keys (a folder link found by device and inode), and inode numbers kept on
    // the disk (a file chosen by the user still known by its number at the click).
    QTest::addColumn<qint64>("type");
    QTest::addColumn<bool>("blockDevice");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<bool>("keysIdentify");
    QTest::addColumn<bool>("numbersStored");
    QTest::newRow("ext4") << qint64(EXT4_SUPER_MAGIC) << true << true << true << true;
    QTest::newRow("xfs") << qint64(XFS_SUPER_MAGIC) << true << true << true << true;
    QTest::newRow("btrfs") << qint64(BTRFS_SUPER_MAGIC) << false << true << true << true;
    QTest::newRow("tmpfs") << qint64(TMPFS_MAGIC) << false << true << true << true;
    QTest::newRow("vfat") << qint64(MSDOS_SUPER_MAGIC) << true << true << true << false;
    QTest::newRow("exfat") << qint64(EXFAT_SUPER_MAGIC) << true << true << true << false;
    QTest::newRow("ntfs3") << qint64(0x7366746E) << true << true << true << true;
    QTest::newRow("fuseblk") << qint64(FUSE_SUPER_MAGIC) << true << true << true << false;
    QTest::newRow("FUSE") << qint64(FUSE_SUPER_MAGIC) << false << false << false << false;
    QTest::newRow("NFS") << qint64(NFS_SUPER_MAGIC) << false << false << false << false;
    QTest::newRow("SMB2") << qint64(0xFE534D42) << false << false << false << false;
    QTest::newRow("CIFS") << qint64(0xFF534D42) << false << false << false << false;
    QTest::newRow("9p") << qint64(V9FS_MAGIC) << false << false << false << false;
    QTest::newRow("overlay") << qint64(OVERLAYFS_SUPER_MAGIC) << false << false << false << false;
    QTest::newRow("unknown") << qint64(0x12345678) << true << false << false << false;
}

void TestDisks::listingsKeptOnlyWhereChangesAreReported()
{
    QFETCH(qint64, type);
    QFETCH(bool, blockDevice);
    QFETCH(bool, reported);
    QFETCH(bool, keysIdentify);
    QFETCH(bool, numbersStored);
    const ListingCache::DiskRule rule = ListingCache::diskRule(type, blockDevice);
    QCOMPARE(rule.reported, reported);
    QCOMPARE(rule.keysIdentify, keysIdentify);
    QCOMPARE(rule.numbersStored, numbersStored);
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
    if (const QString missing = Fuse::missing({format, mount.first()}); !missing.isEmpty())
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

    // The disk opens a folder in any letter case; its path still comes back as stored, the
    // first time and when it is kept.
    QVERIFY(QDir(point).mkpath(QStringLiteral("Cub/Gear")));
    for (int turn = 0; turn < 2; ++turn) {
        FileSystem::beginTurn();
        QCOMPARE(FileSystem::instance().readFolder(QStringLiteral("c:\\CUB\\gear")).path, QStringLiteral("C:\\Cub\\Gear"));
        QCOMPARE(FileSystem::instance().readFolder(QStringLiteral("C:\\cub")).path, QStringLiteral("C:\\Cub"));
    }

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
