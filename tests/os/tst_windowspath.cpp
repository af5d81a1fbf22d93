/*
 * Checks joining, splitting and drive letter lookup on paths as plain strings, with no file or
 * drive set up for them. Each function ending in _data fills a table of inputs and expected
 * results, and Qt Test then runs the slot of the same name without that ending once per row. The
 * slot fetches its columns by name, so the names and types in both must agree. Rows for Windows
 * paths are the same on every system, while those for host paths are chosen at compile time.
 */
#include "nativepath.h"
#include "windowspath.h"

#include <QTest>

// Qt Test finds its checks among the private slots, so a new check or table must be declared here
// as one to be run.
class TestWindowsPath : public QObject
{
    Q_OBJECT

private slots:
    void join_data();
    void join();
    void split_data();
    void split();
    void driveLetter_data();
    void driveLetter();
    void hostPaths_data();
    void hostPaths();
};

void TestWindowsPath::join_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("at a drive root") << "C:\\" << "FS98" << "C:\\FS98";
    QTest::newRow("below a drive root") << "C:\\FS98\\Aircraft" << "Cub" << "C:\\FS98\\Aircraft\\Cub";
    // One character longer than a root: the folder still gets its separator, where "C:\" must not
    // get a second one.
    QTest::newRow("folder of one letter") << "C:\\F" << "Cub" << "C:\\F\\Cub";
    QTest::newRow("drive root, no name") << "C:\\" << "" << "C:\\";
    QTest::newRow("root and components") << "D:\\" << "FS98\\Aircraft" << "D:\\FS98\\Aircraft";
    // No backslash is put in after a bare drive, so the result does not start at the drive's root.
    QTest::newRow("drive without its backslash") << "C:" << "FS98" << "C:FS98";
}

void TestWindowsPath::join()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(joinWindowsPath(folder, name), path);
}

void TestWindowsPath::split_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("last"); // lastComponent
    QTest::newRow("below a folder") << "C:\\FS98\\Cub" << "C:\\FS98" << "Cub" << "Cub";
    QTest::newRow("at a drive root") << "C:\\Cub" << "C:\\" << "Cub" << "Cub";
    QTest::newRow("drive root") << "C:\\" << "C:\\" << "" << "";
    // The one row where the two functions differ: the split completes the drive to its root and
    // leaves no name, while lastComponent gives the text back whole.
    QTest::newRow("drive without its backslash") << "c:" << "c:\\" << "" << "c:";
    QTest::newRow("trailing backslash") << "C:\\FS98\\" << "C:\\FS98" << "" << "";
    QTest::newRow("dots are names") << "C:\\FS98\\.." << "C:\\FS98" << ".." << "..";
    QTest::newRow("slash does not separate") << "C:\\FS98/Cub" << "C:\\" << "FS98/Cub" << "FS98/Cub";
}

void TestWindowsPath::split()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, last);
    QCOMPARE(splitWindowsPath(path), std::make_pair(folder, name));
    QCOMPARE(lastComponent(path), last);
}

// A path's drive needs a backslash or the end after its colon; a drive text takes anything there
// but a backslash. So "d:" alone counts as both, and "C:FS98" only as a drive text. Either way the
// letter comes back as a capital.
void TestWindowsPath::driveLetter_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("letter"); // empty where the path starts with no drive
    QTest::addColumn<QString>("textLetter"); // the drive it names as a drive text
    QTest::newRow("path") << "C:\\FS98" << "C" << "";
    QTest::newRow("small letter") << "g:\\" << "G" << "";
    QTest::newRow("drive alone") << "d:" << "D" << "D";
    QTest::newRow("name after the colon") << "C:FS98" << "" << "C";
    QTest::newRow("slash after the colon") << "C:/FS98" << "" << "C";
    QTest::newRow("drive list text") << "c: [drive_c]" << "" << "C";
    QTest::newRow("digit") << "1:\\" << "" << "";
    QTest::newRow("digit drive text") << "1: [x]" << "" << "";
    // A letter to Unicode but no drive: a test for letters in general would wrongly accept it.
    QTest::newRow("letter beyond ASCII") << "\u00c9:\\" << "" << "";
    QTest::newRow("no colon") << "C\\FS98" << "" << "";
    QTest::newRow("letter alone") << "C" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("no drive") << "\\FS98" << "" << "";
}

void TestWindowsPath::driveLetter()
{
    QFETCH(QString, path);
    QFETCH(QString, letter);
    QFETCH(QString, textLetter);
    const QChar found = driveLetterOf(path);
    // A null QChar made into a QString gives one character, not an empty string, and would not
    // equal the empty column.
    QCOMPARE(found.isNull() ? QString() : QString(found), letter);
    // The root built from a found letter must lead back to that letter.
    if (!found.isNull())
        QCOMPARE(driveLetterOf(driveRootPath(found)), found);
    const QChar named = driveOfDriveText(path);
    QCOMPARE(named.isNull() ? QString() : QString(named), textLetter);
}

void TestWindowsPath::hostPaths_data()
{
    // Host paths of the system the program runs on: a join and the split of what it gave.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent"); // the folder the split gives back
#ifdef Q_OS_WIN
    QTest::newRow("below a folder") << "C:\\w\\drive_c" << "FS98" << "C:\\w\\drive_c\\FS98" << "C:\\w\\drive_c";
    QTest::newRow("at the root") << "C:\\" << "FS98" << "C:\\FS98" << "C:\\";
    // The parent differs from the folder given: the join uses the separator already there, and the
    // split drops it.
    QTest::newRow("folder that ends in a separator") << "C:\\w\\" << "FS98" << "C:\\w\\FS98" << "C:\\w";
    QTest::newRow("share") << "\\\\server\\share" << "FS98" << "\\\\server\\share\\FS98"
                           << "\\\\server\\share";
#else
    QTest::newRow("below a folder") << "/w/drive_c" << "FS98" << "/w/drive_c/FS98" << "/w/drive_c";
    QTest::newRow("at the root") << "/" << "usr" << "/usr" << "/";
    QTest::newRow("folder that ends in a separator") << "/w/drive_c/" << "FS98" << "/w/drive_c/FS98"
                                                     << "/w/drive_c";
#endif
}

void TestWindowsPath::hostPaths()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, parent);
    QCOMPARE(joinHostPath(folder, name), path);
    // Reached only if the join matched, as QCOMPARE leaves the function on failure; so this splits
    // the very text the join gave.
    QCOMPARE(splitHostPath(path), std::make_pair(parent, name));
}

// Needs no display, as it starts a QCoreApplication.
QTEST_GUILESS_MAIN(TestWindowsPath)
#include "tst_windowspath.moc"
