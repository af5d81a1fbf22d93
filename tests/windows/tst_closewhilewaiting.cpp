// Runs on a real X display with a window manager (see on-xvfb): the window manager's close of
// the program's window while it waits for a share that does not answer. The program runs as
// the user starts it, its drive C: on a FUSE disk (bindfs) that mirrors another FUSE disk
// whose server is stopped: the mirror has taken the program's request and waits itself, so the
// program's reader thread is stuck in the kernel, where no signal ends it, until the share
// answers again.
#include "fuseserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

class TestCloseWhileWaiting : public QObject
{
    Q_OBJECT

private slots:
    void closeEndsAtOnce_data();
    void closeEndsAtOnce();
};

namespace {

const QString kMainTitle = QStringLiteral("Aircraft Stowbay");

QString run(const QString &program, const QStringList &arguments, int timeout = 10000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeout)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The X windows that show a title, visible or not.
QStringList windowsTitled(const QString &title)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                           QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The visible window with the title, once it shows; empty when it does not within 20 s.
QString waitForWindow(const QString &title)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')},
               20000)
        .section(QLatin1Char('\n'), -1);
}

void keys(const QStringList &names)
{
    for (const QString &name : names) {
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), name});
        QThread::msleep(150);
    }
}

// The state letter of each thread of a process ("R", "S", "D", "Z"...).
QString threadStates(qint64 pid)
{
    QString states;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close > 0 && close + 2 < line.size())
            states += QLatin1Char(line.at(close + 2));
    }
    return states;
}

// Whether a thread of the process waits for a FUSE server's answer.
bool waitsForFuse(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile channel(tasks + QLatin1Char('/') + task + QStringLiteral("/wchan"));
        if (channel.open(QIODevice::ReadOnly) && channel.readAll() == "request_wait_answer")
            return true;
    }
    return false;
}

// Whether the thread that ran the windows has ended (the process may stay for a stuck reader).
bool windowThreadEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && (line.at(close + 2) == 'Z' || line.at(close + 2) == 'X');
}

} // namespace

void TestCloseWhileWaiting::closeEndsAtOnce_data()
{
    // Keys after the main window shows, with the focus on the drive list: those that set the
    // program waiting once the share has stopped, and the window that is then closed.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("waiting");
    QTest::addColumn<QString>("closed");
    QTest::newRow("main window, a folder opened")
        << QStringList{QStringLiteral("Tab"), QStringLiteral("Down")} << QStringList{QStringLiteral("Return")}
        << kMainTitle;
    QTest::newRow("inventory window, its walk")
        << QStringList{QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                       QStringLiteral("Return")}
        << QStringList{QStringLiteral("Return")} << QStringLiteral("Aircraft Inventory");
}

void TestCloseWhileWaiting::closeEndsAtOnce()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, waiting);
    QFETCH(QString, closed);
    const QString program = qEnvironmentVariable("STOWBAY_PROGRAM");
    QVERIFY2(!program.isEmpty() && QFile::exists(program), "STOWBAY_PROGRAM names the program to run");
    if (const QString missing = Fuse::missing({QStringLiteral("bindfs")}); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    for (const char *tool : {"xdotool", "wmctrl"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QLatin1String(tool) + QStringLiteral(" is not installed (scripts/deps installs it)")));
    }

    QTemporaryDir work;
    QDir top(work.path());
    for (const char *folder : {"share/Aircraft/Cub", "mirror", "drive", "prefix/dosdevices"})
        QVERIFY(top.mkpath(QLatin1String(folder)));
    {
        QFile config(work.filePath(QStringLiteral("share/Aircraft/Cub/aircraft.cfg")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[fltsim]\r\ntitle=Piper Cub\r\n");
    }
    Fuse::Server share;
    Fuse::Server drive;
    QString why;
    QVERIFY2(share.start(QStringLiteral("bindfs"), {QStringLiteral("-f"), work.filePath(QStringLiteral("share")), work.filePath(QStringLiteral("mirror"))},
                         work.filePath(QStringLiteral("mirror")), &why),
             qPrintable(why));
    QVERIFY2(drive.start(QStringLiteral("bindfs"), {QStringLiteral("-f"), work.filePath(QStringLiteral("mirror")), work.filePath(QStringLiteral("drive"))},
                         work.filePath(QStringLiteral("drive")), &why),
             qPrintable(why));
    QVERIFY(QFile::link(work.filePath(QStringLiteral("drive")), work.filePath(QStringLiteral("prefix/dosdevices/c:"))));

    QProcess stowbay;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), work.filePath(QStringLiteral("prefix")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    stowbay.setProcessEnvironment(environment);
    stowbay.setWorkingDirectory(work.filePath(QStringLiteral("drive/Aircraft")));
    stowbay.setProcessChannelMode(QProcess::ForwardedChannels);
    stowbay.start(program, {});
    QVERIFY(stowbay.waitForStarted());
    const auto cleanup = qScopeGuard([&] {
        share.resume();
        if (!stowbay.waitForFinished(10000))
            stowbay.kill();
        stowbay.waitForFinished(10000);
    });
    const QString main = waitForWindow(kMainTitle);
    QVERIFY2(!main.isEmpty(), "the main window did not show");
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
    QThread::msleep(300);
    keys(before);
    const QString window = waitForWindow(closed);
    QVERIFY2(!window.isEmpty(), qPrintable(closed + QStringLiteral(" did not show")));
    // Past the kernel's attribute cache (1 s), so that the next step asks the disk.
    QThread::msleep(1500);
    share.stop();
    keys(waiting);
    QElapsedTimer stuck;
    stuck.start();
    while (!waitsForFuse(stowbay.processId()) && stuck.elapsed() < 5000)
        QThread::msleep(20);
    QVERIFY2(waitsForFuse(stowbay.processId()), "no thread of the program waits for the disk");
    QThread::msleep(300);
    QCOMPARE(stowbay.state(), QProcess::Running);
    QVERIFY(!windowsTitled(closed).isEmpty());

    QElapsedTimer clock;
    clock.start();
    run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window});
    qint64 ended = -1;
    qint64 gone = -1;
    while (clock.elapsed() < 3000 && (ended < 0 || gone < 0)) {
        if (ended < 0 && windowThreadEnded(stowbay.processId()))
            ended = clock.elapsed();
        if (gone < 0 && windowsTitled(kMainTitle).isEmpty() && windowsTitled(QStringLiteral("Aircraft Inventory")).isEmpty())
            gone = clock.elapsed();
        QThread::msleep(20);
    }
    qInfo("window thread ended after %lld ms, windows gone after %lld ms; threads: %s", ended, gone,
          qPrintable(threadStates(stowbay.processId())));
    QVERIFY2(ended >= 0 && ended < 1000, qPrintable(QString::number(ended)));
    QVERIFY2(gone >= 0 && gone < 1000, qPrintable(QString::number(gone)));
    // The reader is still stuck, beyond the reach of any signal: the process goes once the
    // share answers.
    QVERIFY2(threadStates(stowbay.processId()).contains(QLatin1Char('D')), qPrintable(threadStates(stowbay.processId())));
    share.resume();
    QVERIFY(stowbay.waitForFinished(10000));
    QCOMPARE(stowbay.exitStatus(), QProcess::NormalExit);
    QCOMPARE(stowbay.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestCloseWhileWaiting)
#include "tst_closewhilewaiting.moc"
