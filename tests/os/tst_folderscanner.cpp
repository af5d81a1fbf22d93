#include "apperror.h"
#include "filesystem.h"
#include "hostnames.h"
#include "raised.h"
#include "testdrive.h"

#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Folders as the disk holds them: names of any bytes are each listed once, as a name of their
// own, and lead back to their own folder and files.
class TestFolderScanner : public QObject
{
    Q_OBJECT

private slots:
    void foldersNamedInOtherCodePages();
    void namesWindowsCannotHold();
};

namespace {

// What a file holds, opened by its Windows path.
QByteArray bytesOf(const QString &path)
{
    return testFileSystem().openFile(path)->readAll();
}

} // namespace

void TestFolderScanner::foldersNamedInOtherCodePages()
{
    // Folders unpacked from old archives: names in a Windows code page, and three names that a
    // lossy decoding would all show as one. Each folder's file holds its name in hex.
    TestDrive drive;
    const QByteArray root = QFile::encodeName(drive.host());
    const QList<QByteArray> folders{"Caf\xe9 Racer", "\xe9t\xe9", "\xe8t\xe8", "\xef\xbf\xbdt\xef\xbf\xbd"};
    for (const QByteArray &folder : folders) {
        QVERIFY(::mkdir(root + folder, 0755) == 0);
        const QByteArray path = root + folder + "/aircraft.cfg";
        FILE *out = ::fopen(path.constData(), "w");
        QVERIFY(out);
        ::fputs(folder.toHex().constData(), out);
        ::fclose(out);
    }
    FileSystem &fileSystem = testFileSystem();
    const QStringList names = fileSystem.readFolder(QStringLiteral("C:\\")).listing->folders;
    QCOMPARE(names.size(), folders.size());
    QVERIFY(names.contains(QStringLiteral("Caf") + QChar(0xDCE9) + QStringLiteral(" Racer")));
    for (const QByteArray &folder : folders) {
        const QString path = QStringLiteral("C:\\") + decodeHostName(folder);
        QCOMPARE(fileSystem.readFolder(path).path, path);
        QCOMPARE(bytesOf(path + QStringLiteral("\\aircraft.cfg")), folder.toHex());
    }
    // Renaming the file of one of the look-alikes renames its own file and no other.
    const QString one = QStringLiteral("C:\\") + decodeHostName("\xe8t\xe8");
    fileSystem.rename(one, QStringLiteral("aircraft.cfg"), QStringLiteral("aircraft.dis"));
    QCOMPARE(QFile::exists(QString::fromUtf8(root) + QStringLiteral("/\u00e8t\u00e8/aircraft.dis")), false);
    QVERIFY(::access(root + "\xe8t\xe8/aircraft.dis", F_OK) == 0);
    for (const QByteArray &other : {QByteArray("\xe9t\xe9"), QByteArray("\xef\xbf\xbdt\xef\xbf\xbd")})
        QVERIFY(::access(root + other + "/aircraft.cfg", F_OK) == 0);
    QCOMPARE(bytesOf(one + QStringLiteral("\\aircraft.dis")), QByteArray("e874e8"));
    fileSystem.rename(one, QStringLiteral("aircraft.dis"), QStringLiteral("aircraft.cfg"));
    QVERIFY(::access(root + "\xe8t\xe8/aircraft.cfg", F_OK) == 0);
    QCOMPARE(displayText(one), QStringLiteral("C:\\\u00e8t\u00e8"));
    // QTemporaryDir cannot remove names that are not UTF-8.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), drive.host()});
}

void TestFolderScanner::namesWindowsCannotHold()
{
    // A folder "a\b" beside a folder "a" holding "b", as a Linux archive may unpack them: each
    // opens, and its file renames, as itself.
    TestDrive drive;
    const QByteArray root = QFile::encodeName(drive.host());
    QVERIFY(::mkdir(root + "a\\b", 0755) == 0);
    drive.writeFile(QStringLiteral("a\\b/aircraft.cfg"), "Backslash");
    drive.writeFile(QStringLiteral("a/b/aircraft.cfg"), "Nested");
    drive.writeFile(QStringLiteral("Q?/aircraft.cfg"), "Question");
    FileSystem &fileSystem = testFileSystem();
    QCOMPARE(fileSystem.readFolder(QStringLiteral("C:\\")).listing->folders,
             QStringList({"a", "a\uF05Cb", "Q\uF03F"}));

    const QString backslash = QStringLiteral("C:\\a\uF05Cb");
    QCOMPARE(fileSystem.readFolder(backslash).path, backslash);
    QCOMPARE(bytesOf(backslash + QStringLiteral("\\aircraft.cfg")), QByteArray("Backslash"));
    QCOMPARE(bytesOf(QStringLiteral("C:\\a\\b\\aircraft.cfg")), QByteArray("Nested"));
    QCOMPARE(bytesOf(QStringLiteral("C:\\Q\uF03F\\aircraft.cfg")), QByteArray("Question"));
    QCOMPARE(displayText(backslash), QStringLiteral("C:\\a\uFF3Cb"));
    fileSystem.rename(backslash, QStringLiteral("aircraft.cfg"), QStringLiteral("aircraft.dis"));
    QCOMPARE(drive.names(QStringLiteral("a\\b")), QStringList{"aircraft.dis"});
    QCOMPARE(drive.names(QStringLiteral("a/b")), QStringList{"aircraft.cfg"});
    fileSystem.rename(backslash, QStringLiteral("aircraft.dis"), QStringLiteral("aircraft.cfg"));
    QCOMPARE(drive.names(QStringLiteral("a\\b")), QStringList{"aircraft.cfg"});

    // The characters as typed name no folder: the host holds none under that text.
    for (const QString &path : {QStringLiteral("C:\\Q?"), QStringLiteral("C:\\q?")})
        QCOMPARE(raisedBy([&] { fileSystem.readFolder(path); }).number, ErrorNumber::PathNotFound);
    QCOMPARE(fileSystem.findFile(QStringLiteral("C:\\Q\uF03F\\aircraft.cfg")), QStringLiteral("aircraft.cfg"));
    QCOMPARE(fileSystem.findFile(QStringLiteral("C:\\Q?\\aircraft.cfg")), QString());
}

QTEST_GUILESS_MAIN(TestFolderScanner)
#include "tst_folderscanner.moc"
