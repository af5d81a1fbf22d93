// Runs on a real X display with a window manager (see on-xvfb): the user's keys and the window
// manager's close while the program waits for a share that does not answer. The program runs
// as the user starts it, its drive C: on a FUSE disk (bindfs) that mirrors another FUSE disk
// whose server is stopped: the mirror has taken the program's request and waits itself, so the
// program's disk thread is stuck in the kernel, where no signal ends it, until the share
// answers again.
#include "fuseserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

class TestDiskWaits : public QObject
{
    Q_OBJECT

private slots:
    void closeEndsAtOnce_data();
    void closeEndsAtOnce();
    void keysDuringParkReachTheNotice();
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

// Why the test cannot run here, or empty.
QString toolsMissing()
{
    if (QString missing = Fuse::missing({QStringLiteral("bindfs")}); !missing.isEmpty())
        return missing;
    for (const char *tool : {"xdotool", "wmctrl"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QLatin1String(tool) + QStringLiteral(" is not installed (scripts/deps installs it)");
    }
    return {};
}

// Where each thread of a process sleeps in the kernel.
QString channels(qint64 pid)
{
    QStringList found;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile channel(tasks + QLatin1Char('/') + task + QStringLiteral("/wchan"));
        if (channel.open(QIODevice::ReadOnly))
            found.append(QString::fromLatin1(channel.readAll()));
    }
    return found.join(QLatin1Char(' '));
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

// The program on drive C:, a bindfs mirror of the share (another bindfs), for the life of the
// object; the share is answering again and the program gone at the end.
class Session
{
public:
    ~Session()
    {
        share.resume();
        if (!program.waitForFinished(10000))
            program.kill();
        program.waitForFinished(10000);
    }

    // Starts the program in a folder of the share, once its main window shows and is active;
    // false, with the reason, when it does not.
    bool start(const QString &folder, QString *why)
    {
        const QString path = qEnvironmentVariable("STOWBAY_PROGRAM");
        if (path.isEmpty() || !QFile::exists(path)) {
            *why = QStringLiteral("STOWBAY_PROGRAM names the program to run");
            return false;
        }
        QDir top(work.path());
        for (const char *made : {"share/Aircraft/Cub", "mirror", "drive", "prefix/dosdevices"})
            top.mkpath(QLatin1String(made));
        QFile config(share_(QStringLiteral("Aircraft/Cub/aircraft.cfg")));
        if (!config.open(QIODevice::WriteOnly) || config.write("[fltsim]\r\ntitle=Piper Cub\r\n") < 0)
            return false;
        config.close();
        if (!share.start(QStringLiteral("bindfs"), {QStringLiteral("-f"), work.filePath(QStringLiteral("share")), work.filePath(QStringLiteral("mirror"))},
                         work.filePath(QStringLiteral("mirror")), why)
            || !drive.start(QStringLiteral("bindfs"), {QStringLiteral("-f"), work.filePath(QStringLiteral("mirror")), work.filePath(QStringLiteral("drive"))},
                            work.filePath(QStringLiteral("drive")), why))
            return false;
        QFile::link(work.filePath(QStringLiteral("drive")), work.filePath(QStringLiteral("prefix/dosdevices/c:")));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WINEPREFIX"), work.filePath(QStringLiteral("prefix")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(work.filePath(QStringLiteral("drive/")) + folder);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(path, {});
        if (!program.waitForStarted()) {
            *why = program.errorString();
            return false;
        }
        const QString main = waitForWindow(kMainTitle);
        if (main.isEmpty()) {
            *why = QStringLiteral("the main window did not show");
            return false;
        }
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
        QThread::msleep(300);
        return true;
    }
    // A path in the share as its own disk holds it.
    QString share_(const QString &relative) const { return work.filePath(QStringLiteral("share/")) + relative; }

    QTemporaryDir work;
    Fuse::Server share;
    Fuse::Server drive;
    QProcess program;
};

} // namespace

void TestDiskWaits::closeEndsAtOnce_data()
{
    // The folder the program starts in; keys after the main window shows, with the focus on the
    // drive list: those that set the program waiting once the share has stopped, and the window
    // that is then closed.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("waiting");
    QTest::addColumn<QString>("closed");
    QTest::newRow("main window, a park")
        << QStringLiteral("Aircraft/Cub")
        << QStringList{QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space"), QStringLiteral("Tab")}
        << QStringList{QStringLiteral("Return")} << kMainTitle;
    QTest::newRow("inventory window, its walk")
        << QStringLiteral("Aircraft")
        << QStringList{QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                       QStringLiteral("Return")}
        << QStringList{QStringLiteral("Return")} << QStringLiteral("Aircraft Inventory");
}

void TestDiskWaits::closeEndsAtOnce()
{
    QFETCH(QString, start);
    QFETCH(QStringList, before);
    QFETCH(QStringList, waiting);
    QFETCH(QString, closed);
    if (const QString missing = toolsMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    Session session;
    QString why;
    QVERIFY2(session.start(start, &why), qPrintable(why));
    QProcess &stowbay = session.program;
    keys(before);
    const QString window = waitForWindow(closed);
    QVERIFY2(!window.isEmpty(), qPrintable(closed + QStringLiteral(" did not show")));
    // Past the kernel's attribute cache (1 s), so that the next step asks the disk.
    QThread::msleep(1500);
    session.share.stop();
    keys(waiting);
    // The mirror has taken the program's request once it waits for the share itself: from then
    // on the program's reader waits where no signal reaches it.
    QElapsedTimer stuck;
    stuck.start();
    while (!(waitsForFuse(stowbay.processId()) && waitsForFuse(session.drive.pid())) && stuck.elapsed() < 10000)
        QThread::msleep(20);
    QVERIFY2(waitsForFuse(stowbay.processId()), qPrintable(QStringLiteral("no thread of the program waits for the disk: ") + channels(stowbay.processId())));
    QVERIFY2(waitsForFuse(session.drive.pid()), qPrintable(QStringLiteral("the mirror has not taken the program's request: ") + channels(session.drive.pid())));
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
    session.share.resume();
    QVERIFY(stowbay.waitForFinished(10000));
    QCOMPARE(stowbay.exitStatus(), QProcess::NormalExit);
    QCOMPARE(stowbay.exitCode(), 0);
}

void TestDiskWaits::keysDuringParkReachTheNotice()
{
    // Space typed while Park waits for the share comes after the handler, to the OK of the
    // notice it opened, and hides the notice; it never reaches "Enable Aircraft", which has
    // the main window's focus by then and would enable the aircraft just parked.
    if (const QString missing = toolsMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    Session session;
    QString why;
    QVERIFY2(session.start(QStringLiteral("Aircraft/Cub"), &why), qPrintable(why));
    // Drive list, folder list, file list: Space selects the aircraft; Tab to "STOWBAY Aircraft".
    keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space"), QStringLiteral("Tab")});
    QThread::msleep(1500);
    session.share.stop();
    keys({QStringLiteral("Return")});
    QElapsedTimer stuck;
    stuck.start();
    while (!waitsForFuse(session.program.processId()) && stuck.elapsed() < 5000)
        QThread::msleep(20);
    QVERIFY2(waitsForFuse(session.program.processId()), "Park did not wait for the disk");
    keys({QStringLiteral("space")});
    QThread::msleep(300);
    session.share.resume();
    QElapsedTimer clock;
    clock.start();
    while (windowsTitled(QStringLiteral("Stowbayed")).isEmpty() && clock.elapsed() < 5000)
        QThread::msleep(50);
    QVERIFY2(!windowsTitled(QStringLiteral("Stowbayed")).isEmpty(), "the notice never opened");
    const auto visibleNotice = [] {
        return !run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Stowbayed$")}).isEmpty();
    };
    while (visibleNotice() && clock.elapsed() < 5000)
        QThread::msleep(50);
    QThread::msleep(500);
    QVERIFY2(!visibleNotice(), "the key did not reach the notice");
    QVERIFY2(windowsTitled(QStringLiteral("Removed from Stowbay")).isEmpty(), "the key enabled the aircraft again");
    QCOMPARE(QDir(session.share_(QStringLiteral("Aircraft/Cub"))).entryList(QDir::Files), QStringList{QStringLiteral("aircraft.dis")});
    QCOMPARE(session.program.state(), QProcess::Running);
    run(QStringLiteral("wmctrl"), {QStringLiteral("-c"), kMainTitle});
    QVERIFY(session.program.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestDiskWaits)
#include "tst_diskwaits.moc"
