#include "drives.h"
#include "raised.h"

#include <QTest>

// The drives a Windows program sees over the host's folders: which drive a host path lies on,
// each drive's current folder, and the drive a Windows path names.
class TestDrives : public QObject
{
    Q_OBJECT

private slots:
    void windowsPathOnHostRoots_data();
    void windowsPathOnHostRoots();
    void currentFolderPerDrive();
    void driveFor_data();
    void driveFor();
};

namespace {

// Drives as a host may give them, with no disk behind them: C: and D: on one folder, G: below
// it, W: a root that ends in a separator, as a Windows host's do.
const QList<DriveRoot> kRoots{{QLatin1Char('C'), QStringLiteral("/p/drive_c"), QStringLiteral("drive_c")},
                              {QLatin1Char('D'), QStringLiteral("/p/drive_c"), QStringLiteral("drive_c")},
                              {QLatin1Char('G'), QStringLiteral("/p/drive_c/games"), QStringLiteral("games")},
                              {QLatin1Char('W'), QStringLiteral("W:\\"), QStringLiteral("W:")}};

} // namespace

void TestDrives::windowsPathOnHostRoots_data()
{
    QTest::addColumn<QString>("hostPath");
    QTest::addColumn<QString>("windowsPath");
    QTest::newRow("separators turned") << "/p/drive_c/FS98/Aircraft" << "C:\\FS98\\Aircraft";
    QTest::newRow("below a root that ends in a separator") << "W:\\FS98\\Aircraft" << "W:\\FS98\\Aircraft";
    QTest::newRow("root that ends in a separator") << "W:\\" << "W:\\";
    QTest::newRow("above every root") << "/p" << "";
}

void TestDrives::windowsPathOnHostRoots()
{
    QFETCH(QString, hostPath);
    QFETCH(QString, windowsPath);
    QCOMPARE(Drives(kRoots, QString()).windowsPath(hostPath), windowsPath);
}

void TestDrives::currentFolderPerDrive()
{
    const Drives drives(kRoots, QStringLiteral("/p/drive_c/games/FS98"));
    QCOMPARE(drives.currentDrive(), QChar(u'G'));
    QCOMPARE(drives.currentFolder(QLatin1Char('g')), QStringLiteral("G:\\FS98"));
    QCOMPARE(drives.currentFolder(QLatin1Char('C')), QStringLiteral("C:\\"));
    QCOMPARE(drives.currentFolder(QLatin1Char('q')), QStringLiteral("Q:\\"));
    QCOMPARE(drives.driveText(QLatin1Char('q')), QStringLiteral("q:"));
    QCOMPARE(Drives({{QLatin1Char('C'), QStringLiteral("/p/drive_c"), QString()}}, QString()).driveText(QLatin1Char('c')),
             QStringLiteral("c:"));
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

void TestDrives::driveFor_data()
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

void TestDrives::driveFor()
{
    QFETCH(QString, path);
    QFETCH(QString, hostRoot);
    QFETCH(int, number);
    const Drives drives(kRoots, QString());
    QString found;
    QCOMPARE(raisedBy([&] { found = drives.driveFor(path).hostRoot; }).number, number);
    QCOMPARE(found, hostRoot);
}

QTEST_GUILESS_MAIN(TestDrives)
#include "tst_drives.moc"
