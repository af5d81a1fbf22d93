#include "apperror.h"
#include "deepfolder.h"
#include "host.h"
#include "raised.h"
#include "regularfile.h"
#include "testdrive.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Opening a file to read it: only ever an ordinary file, and never a wait on a FIFO or device
// that another program puts in its place.
class TestRegularFile : public QObject
{
    Q_OBJECT

private slots:
    void specialFilesAreRefused();
    void fifoSwappedInIsNeverWaitedOn();
};

void TestRegularFile::specialFilesAreRefused()
{
    // A FIFO where the configuration file or the photo should be: refused at once instead of
    // a read that waits for a writer for ever. A device through a link is refused the same way.
    TestDrive drive;
    drive.makeFolder(QStringLiteral("Cub"));
    QCOMPARE(::mkfifo(QFile::encodeName(drive.host(QStringLiteral("Cub/aircraft.cfg"))).constData(), 0644), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(drive.host(QStringLiteral("Cub/aircraft.BMP"))).constData(), 0644), 0);
    drive.makeFolder(QStringLiteral("Zero"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), drive.host(QStringLiteral("Zero/aircraft.dis"))));
    for (const QString &path : {QStringLiteral("C:\\Cub\\aircraft.cfg"), QStringLiteral("C:\\Cub\\aircraft.BMP"),
                                QStringLiteral("C:\\Zero\\aircraft.dis")}) {
        const Raised raised = raisedBy([&] { testFileSystem().openFile(path); });
        QCOMPARE(raised.number, ErrorNumber::PathFileAccess);
        QCOMPARE(raised.text, QStringLiteral("Path/File access error: %1 is not a file").arg(path));
    }
}

void TestRegularFile::fifoSwappedInIsNeverWaitedOn()
{
    // Another program swaps a FIFO and the configuration file back and forth under its name
    // while it is opened again and again: each open gives the ordinary file or refuses the
    // FIFO at once, whichever it met between its look and its open. The folder lies beyond
    // the longest path the kernel takes at once, so that the look and the open each walk down
    // to it and another program has time to act in between.
    QTemporaryDir dir;
    QString path = dir.path();
    const int folder = makeFolderBeyondTheLongestPath(dir.path(), QLatin1Char('/'), &path);
    QVERIFY(folder >= 0);
    path += QStringLiteral("/aircraft.cfg");
    const int cfg = ::openat(folder, "aircraft.cfg", O_WRONLY | O_CREAT, 0644);
    QVERIFY(cfg >= 0);
    QCOMPARE(::write(cfg, "[fltsim]\r\ntitle=Cub\r\n", 21), ssize_t(21));
    ::close(cfg);
    QCOMPARE(::mkfifoat(folder, "fifo", 0644), 0);

    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done.load())
            ::renameat2(folder, "aircraft.cfg", folder, "fifo", RENAME_EXCHANGE);
    });
    int files = 0, refused = 0, wrong = 0;
    std::atomic<int> opensDone{0};
    auto opens = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20000; ++i, ++opensDone) {
            int error = 0;
            const auto device = openRegularFile(path, &error);
            struct stat opened;
            auto *openedFile = qobject_cast<QFile *>(device.get());
            if (openedFile && ::fstat(openedFile->handle(), &opened) == 0 && S_ISREG(opened.st_mode))
                ++files;
            else if (!device && error == HostError::NotAFile)
                ++refused;
            else
                ++wrong;
        }
    });
    // An open that waits on the FIFO never returns: the opens stop getting on. However slow
    // the machine, ten seconds without one open done is that.
    bool finished = false;
    for (int last = -1; !finished;) {
        const int now = opensDone.load();
        if (now == last)
            break;
        last = now;
        finished = opens.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    done = true;
    other.join();
    if (!finished) {
        // An open waits on the FIFO for a writer: give it one, so that the test can end.
        for (const char *name : {"aircraft.cfg", "fifo"}) {
            const int writer = ::openat(folder, name, O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        opens.wait();
    }
    ::close(folder);
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir.path()});
    QVERIFY2(finished, "an open waited on a FIFO");
    qInfo("%d ordinary files, %d refused", files, refused);
    QCOMPARE(wrong, 0);
    QVERIFY(files > 0);
    QVERIFY(refused > 0);
}

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
