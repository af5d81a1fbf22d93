#include "aircraftfolder.h"
#include "apperror.h"
#include "boolean.h"
#include "iteminput.h"
#include "raised.h"
#include "testdrive.h"

#include <QTest>
#include <algorithm>

#ifndef Q_OS_WIN
#include "folderpermissions.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

class TestAircraftFolder : public QObject
{
    Q_OBJECT

private slots:
    void joinPath_data();
    void joinPath();
    void trimPath_data();
    void trimPath();
    void photoTest_data();
    void photoTest();
    void titles_data();
    void titles();
    void badConfigurationFiles_data();
    void badConfigurationFiles();
    void hugeLineReadsInBoundedMemory_data();
    void hugeLineReadsInBoundedMemory();
    void longItemsAreCutAtTheLimit_data();
    void longItemsAreCutAtTheLimit();
    void renameRefused_data();
    void renameRefused();
#ifndef Q_OS_WIN
    // Folder permissions that refuse a rename: Linux only.
    void renameRefusedByReadOnlyFolder();
#endif
    void parkAndEnableStoreSmallLetters();
    void actsOnTheFileSystemGiven();
};

// A drive root already ends in a backslash and gets no second one. "D:\P" is just one character
// longer than a root, yet still needs the separator.
void TestAircraftFolder::joinPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("drive root") << "C:\\" << "aircraft.cfg" << "C:\\aircraft.cfg";
    QTest::newRow("folder") << "D:\\Planes\\Cub" << "aircraft.cfg" << "D:\\Planes\\Cub\\aircraft.cfg";
    QTest::newRow("folder of one letter") << "D:\\P" << "aircraft.BMP" << "D:\\P\\aircraft.BMP";
}

void TestAircraftFolder::joinPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(JoinPath(folder, name), path);
}

// The last part is what follows the last backslash: a root has nothing after it and gives an empty
// text, a path without a backslash comes back whole.
void TestAircraftFolder::trimPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("last");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("drive root") << "C:\\" << "";
    QTest::newRow("plain name") << "aircraft.BMP" << "aircraft.BMP";
    QTest::newRow("photo path") << "C:\\FS98\\Cub\\aircraft.BMP" << "aircraft.BMP";
    QTest::newRow("colon and slash do not separate") << "C:a/b" << "C:a/b";
}

void TestAircraftFolder::trimPath()
{
    QFETCH(QString, path);
    QFETCH(QString, last);
    QCOMPARE(TrimPath(path), last);
}

// The photo is found in whatever case its name is stored, as on Windows, though the host's file
// names are case-sensitive. A folder of that name does not count.
void TestAircraftFolder::photoTest_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("asFolder");
    QTest::addColumn<int>("hasPhoto");
    QTest::newRow("capitals") << "AIRCRAFT.BMP" << false << kTrue;
    QTest::newRow("small letters") << "aircraft.bmp" << false << kTrue;
    QTest::newRow("as named") << "aircraft.BMP" << false << kTrue;
    QTest::newRow("a folder of that name") << "aircraft.BMP" << true << kFalse;
    QTest::newRow("another picture") << "cub.bmp" << false << kFalse;
}

void TestAircraftFolder::photoTest()
{
    QFETCH(QString, stored);
    QFETCH(bool, asFolder);
    QFETCH(int, hasPhoto);
    TestDrive drive;
    if (asFolder)
        drive.makeFolder(QStringLiteral("Cub/") + stored);
    else
        drive.writeFile(QStringLiteral("Cub/") + stored, "BM");
    QCOMPARE(HasPhoto(testFileSystem(), QStringLiteral("C:\\Cub")), hasPhoto);
    QCOMPARE(PhotoPath(QStringLiteral("C:\\Cub")), QStringLiteral("C:\\Cub\\aircraft.BMP"));
}

void TestAircraftFolder::titles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("parked");
    QTest::newRow("key and name") << QByteArray("[fltsim]\r\ntitle=Piper Cub\r\nmodel=\r\n")
                                  << "Piper Cub" << " title=Piper Cub ";
    QTest::newRow("LF line ends") << QByteArray("[fltsim]\ntitle=Cub\n") << "Cub" << " title=Cub ";
    QTest::newRow("two equals") << QByteArray("x\r\na=b=c\r\n") << "b=c" << " a=b=c ";
    QTest::newRow("no equals") << QByteArray("x\r\nPiper Cub\r\n") << "Piper Cub" << " Piper Cub ";
    QTest::newRow("trailing equals") << QByteArray("x\r\ntitle=\r\n") << "" << " title= ";
    QTest::newRow("comma in line 1") << QByteArray("a,title=Early\r\ntitle=Late\r\n") << "Early" << " title=Early ";
    QTest::newRow("comma in line 2") << QByteArray("x\r\ntitle=Cub, yellow\r\n") << "Cub" << " title=Cub ";
    QTest::newRow("quoted item keeps its comma")
        << QByteArray("x\r\n\"title=Cub, yellow\"\r\n") << "Cub, yellow" << " title=Cub, yellow ";
    QTest::newRow("text after the closing quote dropped")
        << QByteArray("x\r\n\"title=Cub\" yellow, red\r\n") << "Cub" << " title=Cub ";
    QTest::newRow("blanks before skipped, after kept") << QByteArray("x\r\n   title=Cub  \r\n") << "Cub  " << " title=Cub   ";
    QTest::newRow("empty line is an empty item") << QByteArray("x\r\n\r\ntitle=Cub\r\n") << "" << "  ";
    QTest::newRow("no line end at the end") << QByteArray("x\r\ntitle=Cub") << "Cub" << " title=Cub ";
    QTest::newRow("Windows-1252 bytes") << QByteArray("x\r\ntitle=Caf\xe9 \x80\x92\r\n")
                                        << QString::fromUtf8("Café €’") << QString::fromUtf8(" title=Café €’ ");
    QTest::newRow("unbalanced quote runs to the end") << QByteArray("x\r\n\"title=Cub\r\nmore")
                                                      << "Cub\r\nmore" << " title=Cub\r\nmore ";
}

void TestAircraftFolder::titles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, enabled);
    QFETCH(QString, parked);
    TestDrive drive;
    drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), content);
    drive.writeFile(QStringLiteral("Cub/aircraft.dis"), content);
    QCOMPARE(ReadEnabledTitle(testFileSystem(), QStringLiteral("C:\\Cub")), enabled);
    QCOMPARE(ReadParkedTitle(testFileSystem(), QStringLiteral("C:\\Cub")), parked);
}

void TestAircraftFolder::badConfigurationFiles_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("number");
    QTest::newRow("one line") << "file" << QByteArray("title=Cub\r\n") << ErrorNumber::InputPastEnd;
    QTest::newRow("one line without line end") << "file" << QByteArray("title=Cub") << ErrorNumber::InputPastEnd;
    QTest::newRow("empty file") << "file" << QByteArray() << ErrorNumber::InputPastEnd;
    QTest::newRow("binary bytes") << "file" << QByteArray("\0\x01\xff\xfe\0", 5) << ErrorNumber::InputPastEnd;
    QTest::newRow("missing") << "none" << QByteArray() << ErrorNumber::FileNotFound;
    QTest::newRow("folder in its place") << "folder" << QByteArray() << ErrorNumber::PathFileAccess;
#ifndef Q_OS_WIN
    // Links, FIFOs and devices as Linux makes them.
    QTest::newRow("dangling link") << "link" << QByteArray() << ErrorNumber::FileNotFound;
    // Refused at once, instead of a read that waits for a writer for ever or never ends.
    QTest::newRow("FIFO in its place") << "fifo" << QByteArray() << ErrorNumber::PathFileAccess;
    QTest::newRow("device through a link") << "device" << QByteArray() << ErrorNumber::PathFileAccess;
#endif
}

void TestAircraftFolder::badConfigurationFiles()
{
    QFETCH(QString, setUp);
    QFETCH(QByteArray, content);
    QFETCH(int, number);
    TestDrive drive;
    drive.makeFolder(QStringLiteral("Cub"));
    if (setUp == QLatin1String("file"))
        drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), content);
    else if (setUp == QLatin1String("folder"))
        drive.makeFolder(QStringLiteral("Cub/aircraft.cfg"));
#ifndef Q_OS_WIN
    else if (setUp == QLatin1String("link"))
        QFile::link(drive.host(QStringLiteral("Cub/gone")), drive.host(QStringLiteral("Cub/aircraft.cfg")));
    else if (setUp == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(drive.host(QStringLiteral("Cub/aircraft.cfg"))).constData(), 0644), 0);
    else if (setUp == QLatin1String("device"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), drive.host(QStringLiteral("Cub/aircraft.cfg"))));
#endif
    const Raised raised = raisedBy([] { ReadEnabledTitle(testFileSystem(), QStringLiteral("C:\\Cub")); });
    QCOMPARE(raised.number, number);
    QVERIFY(raised.text.contains(QStringLiteral("C:\\Cub")));
}

namespace {

// The 64-bit type matters beyond range: the "length" column takes qint64 values, and std::min
// needs both its arguments of one type.
constexpr qint64 kMiB = 1024 * 1024;

// A field of /proc/self/status, in KiB.
qint64 statusKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of zero, so a loop that asks atEnd() first would stop at
    // once; readAll() reads until nothing more comes.
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon keeps a field from matching a longer name that starts alike. From "VmHWM:
        // 20480 kB" the part after the colon is trimmed to "20480 kB", and its first word gives
        // 20480.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// How much the process's peak resident memory grew while f ran, in KiB. The peak is first set
// back to the current size (5 to clear_refs), so that earlier tests do not hide the growth.
template <typename F>
qint64 peakGrowthKiB(F f)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    // QFile buffers what is written; closing sends the "5" to the kernel before the first reading,
    // not after f has run.
    clear.close();
    const qint64 before = statusKiB("VmHWM");
    f();
    return statusKiB("VmHWM") - before;
}

// Writes length bytes of fill to the file, or a hole of that length when fill is empty.
void writeFill(QFile *file, const QByteArray &fill, qint64 length)
{
    if (fill.isEmpty()) {
        // Seeking past the end does not lengthen the file by itself: the hole becomes part of it
        // once the caller writes something after it. It then reads as zero bytes.
        QVERIFY(file->seek(file->pos() + length));
        return;
    }
    // One block serves for all writes and the last is cut to what is left: 100 MiB takes 100 full
    // writes, 100000 bytes take a single short one.
    const QByteArray block(kMiB, fill.at(0));
    for (qint64 left = length; left > 0; left -= kMiB)
        QCOMPARE(file->write(block.constData(), std::min(left, kMiB)), std::min(left, kMiB));
}

} // namespace

// The head decides which item the huge line is: with an empty head it is the first, after
// "[fltsim]" the second. The number 0 means that no error is expected.
void TestAircraftFolder::hugeLineReadsInBoundedMemory_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("number");
    // No second item: the first is passed over as it is read, then the reader fails.
    QTest::newRow("skipped first line") << QByteArray() << ErrorNumber::InputPastEnd;
    // The title itself: only its first 64 Ki characters are kept.
    QTest::newRow("title line") << QByteArray("[fltsim]\r\n") << 0;
}

void TestAircraftFolder::hugeLineReadsInBoundedMemory()
{
    // A 100 MB line held as text would take 200 MB; reading it must not take a tenth of that.
    QFETCH(QByteArray, head);
    QFETCH(int, number);
    TestDrive drive;
    drive.makeFolder(QStringLiteral("Cub"));
    QFile file(drive.host(QStringLiteral("Cub/aircraft.cfg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(head);
    writeFill(&file, "x", 100 * kMiB);
    file.close();
    QString title;
    int error = 0;
    const qint64 growth = peakGrowthKiB([&] {
        error = raisedBy([&] { title = ReadEnabledTitle(testFileSystem(), QStringLiteral("C:\\Cub")); }).number;
    });
#ifdef Q_OS_WIN
    Q_UNUSED(growth); // measured through Linux's /proc
#else
    QVERIFY2(growth < 20 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(growth)));
#endif
    QCOMPARE(error, number);
    QCOMPARE(title, number == 0 ? QString(ItemInput::kItemLimit, QLatin1Char('x')) : QString());
}

void TestAircraftFolder::longItemsAreCutAtTheLimit_data()
{
    // Each file: "head", then length bytes of "fill" (a hole when empty), then "tail". The
    // second item is cut at the limit, and the third is read where it stands.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("fill");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QString>("item");
    constexpr qsizetype limit = ItemInput::kItemLimit;
    const QByteArray line = "[fltsim]\r\n";
    QTest::newRow("20 MB title line") << line << QByteArray("A") << 20 * kMiB << QByteArray("\r\nmodel=\r\n")
                                      << QString(limit, QLatin1Char('A'));
    QTest::newRow("64 MB of zero bytes") << line << QByteArray(1, '\0') << 64 * kMiB
                                         << QByteArray("\r\nmodel=\r\n") << QString(limit, QChar(0));
    QTest::newRow("64 MB hole") << line << QByteArray() << 64 * kMiB << QByteArray("\r\nmodel=\r\n")
                                << QString(limit, QChar(0));
    const QString quoted = QStringLiteral("title=Cub, yellow ");
    QTest::newRow("quoted, a comma inside, text after the quote")
        << QByteArray("[fltsim]\r\n\"title=Cub, yellow ") << QByteArray("y") << qint64(100000)
        << QByteArray("\" and more,model=\r\n") << quoted + QString(limit - quoted.size(), QLatin1Char('y'));
    QTest::newRow("exactly the limit") << line << QByteArray("z") << qint64(limit) << QByteArray(",model=")
                                       << QString(limit, QLatin1Char('z'));
    QTest::newRow("one over the limit, then a lone CR") << line << QByteArray("z") << qint64(limit + 1)
                                                        << QByteArray("\rmodel=") << QString(limit, QLatin1Char('z'));
}

void TestAircraftFolder::longItemsAreCutAtTheLimit()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, fill);
    QFETCH(qint64, length);
    QFETCH(QByteArray, tail);
    QFETCH(QString, item);
    TestDrive drive;
    drive.makeFolder(QStringLiteral("Cub"));
    QFile file(drive.host(QStringLiteral("Cub/aircraft.cfg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(head);
    writeFill(&file, fill, length);
    file.write(tail);
    file.close();
    ItemInput reader(testFileSystem(), QStringLiteral("C:\\Cub\\aircraft.cfg"));
    reader.skipItem();
    const QString second = reader.readItem();
    QCOMPARE(second.size(), item.size());
    QVERIFY(second == item);
    QCOMPARE(reader.readItem(), QStringLiteral("model="));
}

void TestAircraftFolder::renameRefused_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("park");
    QTest::addColumn<int>("number");
    QTest::newRow("park with both names present") << QStringList{"aircraft.cfg", "aircraft.dis"} << true
                                                  << ErrorNumber::FileAlreadyExists;
    QTest::newRow("enable with both names present") << QStringList{"aircraft.cfg", "aircraft.dis"} << false
                                                    << ErrorNumber::FileAlreadyExists;
    // The host could hold "aircraft.dis" beside "AIRCRAFT.DIS", so a plain rename would succeed;
    // the names must be compared without regard to case.
    QTest::newRow("new name present in other case") << QStringList{"aircraft.cfg", "AIRCRAFT.DIS"} << true
                                                    << ErrorNumber::FileAlreadyExists;
    // The old name is missing and the new one is taken; the missing one decides the error.
    QTest::newRow("old name missing") << QStringList{"aircraft.dis"} << true << ErrorNumber::FileNotFound;
    QTest::newRow("nothing there") << QStringList{} << false << ErrorNumber::FileNotFound;
}

void TestAircraftFolder::renameRefused()
{
    QFETCH(QStringList, files);
    QFETCH(bool, park);
    QFETCH(int, number);
    TestDrive drive;
    drive.makeFolder(QStringLiteral("Cub"));
    for (const QString &name : files)
        drive.writeFile(QStringLiteral("Cub/") + name, name.toUtf8());
    const QString cub = QStringLiteral("C:\\Cub");
    FileSystem &fileSystem = testFileSystem();
    QCOMPARE(raisedBy([&] { park ? ParkAircraft(fileSystem, cub) : EnableAircraft(fileSystem, cub); }).number, number);
    QStringList sorted = files;
    sorted.sort();
    QCOMPARE(drive.names(QStringLiteral("Cub")), sorted);
    for (const QString &name : files)
        QCOMPARE(drive.readFile(QStringLiteral("Cub/") + name), name.toUtf8());
}

#ifndef Q_OS_WIN
void TestAircraftFolder::renameRefusedByReadOnlyFolder()
{
    TestDrive drive;
    drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), "cfg");
    ::chmod(drive.host(QStringLiteral("Cub")).toLocal8Bit().constData(), 0555);
    {
        const FolderPermissionsApply permissions;
        if (!permissions.apply())
            QSKIP("the superuser's power over folder permissions cannot be set aside here");
        QCOMPARE(raisedBy([] { ParkAircraft(testFileSystem(), QStringLiteral("C:\\Cub")); }).number,
                 ErrorNumber::PermissionDenied);
    }
    ::chmod(drive.host(QStringLiteral("Cub")).toLocal8Bit().constData(), 0755);
    QCOMPARE(drive.names(QStringLiteral("Cub")), QStringList{"aircraft.cfg"});
    QCOMPARE(drive.readFile(QStringLiteral("Cub/aircraft.cfg")), QByteArray("cfg"));
}
#endif

void TestAircraftFolder::parkAndEnableStoreSmallLetters()
{
    TestDrive drive;
    drive.writeFile(QStringLiteral("Cub/AIRCRAFT.CFG"), "cfg");
    ParkAircraft(testFileSystem(), QStringLiteral("C:\\Cub"));
    QCOMPARE(drive.names(QStringLiteral("Cub")), QStringList{"aircraft.dis"});
    EnableAircraft(testFileSystem(), QStringLiteral("C:\\Cub"));
    QCOMPARE(drive.names(QStringLiteral("Cub")), QStringList{"aircraft.cfg"});
    QCOMPARE(drive.readFile(QStringLiteral("Cub/aircraft.cfg")), QByteArray("cfg"));
}

void TestAircraftFolder::actsOnTheFileSystemGiven()
{
    // Two prefixes with an aircraft at the same path: one file system is installed, the other
    // is the test's own. Each operation reads and renames on the one it is given.
    TestDrive own;
    own.writeFile(QStringLiteral("Cub/aircraft.cfg"), "x\r\ntitle=Own Cub\r\n");
    own.writeFile(QStringLiteral("Cub/aircraft.BMP"), "BM");
    FileSystem ownFileSystem(own.newHost<NativeHost>());
    TestDrive installed;
    installed.writeFile(QStringLiteral("Cub/aircraft.cfg"), "x\r\ntitle=Installed Cub\r\n");
    const QString cub = QStringLiteral("C:\\Cub");

    QCOMPARE(ReadEnabledTitle(ownFileSystem, cub), QStringLiteral("Own Cub"));
    QCOMPARE(HasPhoto(ownFileSystem, cub), kTrue);
    QCOMPARE(HasPhoto(testFileSystem(), cub), kFalse);
    ParkAircraft(ownFileSystem, cub, ChooseAircraftFile(ownFileSystem, cub, kEnabledFile));
    QCOMPARE(own.names(QStringLiteral("Cub")), QStringList({"aircraft.BMP", "aircraft.dis"}));
    QCOMPARE(installed.names(QStringLiteral("Cub")), QStringList{"aircraft.cfg"});
    QCOMPARE(ReadParkedTitle(ownFileSystem, cub), QStringLiteral(" title=Own Cub "));
    QCOMPARE(ReadEnabledTitle(testFileSystem(), cub), QStringLiteral("Installed Cub"));
}

// No window is made, so a main without a GUI application is enough and the test runs without a
// display. The moc file is included after the class because a Q_OBJECT class defined in a source
// file needs its generated code there.
QTEST_GUILESS_MAIN(TestAircraftFolder)
#include "tst_aircraftfolder.moc"
