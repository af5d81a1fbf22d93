#include "aircraftfolder.h"
#include "apperror.h"
#include "boolean.h"
#include "testdrive.h"

#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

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
    void hugeLineReadsInBoundedMemory();
    void renameRefused_data();
    void renameRefused();
    void renameRefusedByReadOnlyFolder();
    void parkAndEnableStoreSmallLetters();
};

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
    QCOMPARE(HasPhoto(QStringLiteral("C:\\Cub")), hasPhoto);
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
    QCOMPARE(ReadEnabledTitle(QStringLiteral("C:\\Cub")), enabled);
    QCOMPARE(ReadParkedTitle(QStringLiteral("C:\\Cub")), parked);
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
    QTest::newRow("dangling link") << "link" << QByteArray() << ErrorNumber::FileNotFound;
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
    else if (setUp == QLatin1String("link"))
        QFile::link(drive.host(QStringLiteral("Cub/gone")), drive.host(QStringLiteral("Cub/aircraft.cfg")));
    try {
        ReadEnabledTitle(QStringLiteral("C:\\Cub"));
        QFAIL("a title was read");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), number);
        QVERIFY(error.text().contains(QStringLiteral("C:\\Cub")));
    }
}

void TestAircraftFolder::hugeLineReadsInBoundedMemory()
{
    // One 100 MB line and no second item: the first item is passed over as it is read, so the
    // reader fails on the missing second one without holding the line.
    TestDrive drive;
    drive.makeFolder(QStringLiteral("Cub"));
    QFile file(drive.host(QStringLiteral("Cub/aircraft.cfg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray block(1024 * 1024, 'x');
    for (int i = 0; i < 100; ++i)
        file.write(block);
    file.close();
    try {
        ReadEnabledTitle(QStringLiteral("C:\\Cub"));
        QFAIL("a title was read");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), ErrorNumber::InputPastEnd);
    }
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
    QTest::newRow("new name present in other case") << QStringList{"aircraft.cfg", "AIRCRAFT.DIS"} << true
                                                    << ErrorNumber::FileAlreadyExists;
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
    try {
        park ? ParkAircraft(QStringLiteral("C:\\Cub")) : EnableAircraft(QStringLiteral("C:\\Cub"));
        QFAIL("the rename went ahead");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), number);
    }
    QStringList sorted = files;
    sorted.sort();
    QCOMPARE(drive.names(QStringLiteral("Cub")), sorted);
    for (const QString &name : files)
        QCOMPARE(drive.readFile(QStringLiteral("Cub/") + name), name.toUtf8());
}

void TestAircraftFolder::renameRefusedByReadOnlyFolder()
{
    if (::geteuid() == 0)
        QSKIP("access rights do not bind the superuser");
    TestDrive drive;
    drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), "cfg");
    ::chmod(drive.host(QStringLiteral("Cub")).toLocal8Bit().constData(), 0555);
    try {
        ParkAircraft(QStringLiteral("C:\\Cub"));
        QFAIL("the rename went ahead");
    } catch (const AppError &error) {
        QCOMPARE(error.number(), ErrorNumber::PermissionDenied);
    }
    ::chmod(drive.host(QStringLiteral("Cub")).toLocal8Bit().constData(), 0755);
    QCOMPARE(drive.names(QStringLiteral("Cub")), QStringList{"aircraft.cfg"});
    QCOMPARE(drive.readFile(QStringLiteral("Cub/aircraft.cfg")), QByteArray("cfg"));
}

void TestAircraftFolder::parkAndEnableStoreSmallLetters()
{
    TestDrive drive;
    drive.writeFile(QStringLiteral("Cub/AIRCRAFT.CFG"), "cfg");
    ParkAircraft(QStringLiteral("C:\\Cub"));
    QCOMPARE(drive.names(QStringLiteral("Cub")), QStringList{"aircraft.dis"});
    EnableAircraft(QStringLiteral("C:\\Cub"));
    QCOMPARE(drive.names(QStringLiteral("Cub")), QStringList{"aircraft.cfg"});
    QCOMPARE(drive.readFile(QStringLiteral("Cub/aircraft.cfg")), QByteArray("cfg"));
}

QTEST_GUILESS_MAIN(TestAircraftFolder)
#include "tst_aircraftfolder.moc"
