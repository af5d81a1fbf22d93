#include "aircraftfolder.h"
#include "apperror.h"
#include "boolean.h"
#include "filesystem.h"
#include "hostnames.h"
#include "linuxhost.h"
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
    void renameFaults_data();
    void renameFaults();
    void renamesOnlyTheChosenFile_data();
    void renamesOnlyTheChosenFile();
    void specialFilesAreRefused();
    void aircraftBeyondTheLongestPath_data();
    void aircraftBeyondTheLongestPath();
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

// A step of the rename, as the calls a test controls see it.
enum class Step { None, NoReplace, RemovalCheck, Link, Stat, Rename, Unlink };

// Another program's action between two steps of a rename.
enum class Act {
    None,
    MoveAway,          // the old name is moved away
    NewName,           // a file appears under the new name
    NewNameInCapitals, // the same in other letter case
    Sticky,            // the folder refuses every removal from here on
    AppendOnly,        // the folder is made append-only
    SaveOver,          // an editor saves the configuration file: new bytes renamed over it
    SaveSameBytes,     // the same, with the bytes it held
    SwapFolders,       // the aircraft's folder and another aircraft's swap places
    RemoveNewName,     // the new name is removed
};

// A step that fails with an error at one of its calls, counted from 1.
struct Fault
{
    Step step;
    int error;
    int call = 1;
};
using StepErrors = QList<Fault>;

// Rename steps that fail with a given error, or let another program act first. A fault applies
// to one call only, so the steps back after a failure work.
class FaultyCalls : public RenameCalls
{
public:
    StepErrors errors;
    Step actBefore = Step::None;
    // Which call of that step the action comes before, from 1.
    int actAtCall = 1;
    std::function<void()> action;
    // Numbers files by name, as sshfs and other FUSE disks without inode numbers of their own
    // do: two links of one file then look like two files.
    bool numberByName = false;

    int renameNoReplace(int folder, const char *from, const char *to) override
    {
        return step(Step::NoReplace, [&] { return RenameCalls::renameNoReplace(folder, from, to); });
    }
    int link(int folder, const char *from, const char *to) override
    {
        return step(Step::Link, [&] { return RenameCalls::link(folder, from, to); });
    }
    int unlink(int folder, const char *name) override
    {
        return step(Step::Unlink, [&] { return RenameCalls::unlink(folder, name); });
    }
    int removable(int folder, const char *name) override
    {
        return step(Step::RemovalCheck, [&] { return RenameCalls::removable(folder, name); });
    }
    int rename(int folder, const char *from, const char *to) override
    {
        return step(Step::Rename, [&] { return RenameCalls::rename(folder, from, to); });
    }
    int stat(int folder, const char *name, struct stat *result) override
    {
        return step(Step::Stat, [&] {
            const int error = RenameCalls::stat(folder, name, result);
            if (error == 0 && numberByName)
                result->st_ino = qHash(QByteArray(name));
            return error;
        });
    }

private:
    int step(Step which, const std::function<int()> &real)
    {
        const int call = ++m_calls[which];
        if (which == actBefore && call == actAtCall && action)
            std::exchange(action, nullptr)();
        for (qsizetype i = 0; i < errors.size(); ++i) {
            if (errors[i].step == which && errors[i].call <= call)
                return errors.takeAt(i).error;
        }
        return real();
    }
    QMap<Step, int> m_calls;
};

// "folder/name=bytes (links)" for every file below a folder of the drive, sorted; the link
// count shows a file left under two names.
QStringList contents(const TestDrive &drive, const QString &folder = {})
{
    QStringList result;
    QDirIterator files(drive.host(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        struct stat st;
        if (!file.open(QIODevice::ReadOnly) || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        const QString links = st.st_nlink == 1 ? QString() : QStringLiteral(" (%1 links)").arg(st.st_nlink);
        result.append(path.mid(drive.host(folder).size()) + QLatin1Char('=') + QString::fromLatin1(file.readAll()) + links);
    }
    result.sort();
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

// Sets or clears a folder's append-only flag; false where the file system keeps none.
bool setAppendOnly(const QString &folder, bool on)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return set;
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
    QTest::addColumn<StepErrors>("errors");
    QTest::addColumn<bool>("numberByName");
    QTest::addColumn<Step>("actBefore");
    QTest::addColumn<int>("atCall");
    QTest::addColumn<Act>("act");
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("after");

    using Errors = StepErrors;
    const Errors noNoReplace{{Step::NoReplace, EINVAL}};
    const Errors noLinks{{Step::NoReplace, EINVAL}, {Step::Link, EPERM}};
    const auto with = [](Errors errors, Step step, int error, int call = 1) {
        errors.append({step, error, call});
        return errors;
    };
    const QStringList parked{"Cub/aircraft.dis=CFG", "Piper/aircraft.cfg=PIPER"};
    const QStringList untouched{"Cub/aircraft.cfg=CFG", "Piper/aircraft.cfg=PIPER"};
    const QStringList both{"Cub/aircraft.cfg=CFG", "Cub/aircraft.dis=OTHER", "Piper/aircraft.cfg=PIPER"};
    const QStringList saved{"Cub/aircraft.cfg=NEW", "Cub/aircraft.dis=CFG", "Piper/aircraft.cfg=PIPER"};
    const int none = 0;
    const int denied = ErrorNumber::PermissionDenied;
    const int exists = ErrorNumber::FileAlreadyExists;
    const int missing = ErrorNumber::FileNotFound;

    // How the rename is made on each kind of disk.
    QTest::newRow("kernel rename") << Errors{} << false << Step::None << 1 << Act::None << none << parked;
    QTest::newRow("no-replace unsupported, hard link") << noNoReplace << false << Step::None << 1 << Act::None << none << parked;
    QTest::newRow("hard link on a disk numbering files by name") << noNoReplace << true << Step::None << 1 << Act::None << none << parked;
    QTest::newRow("no hard links (EPERM): plain rename") << Errors{{Step::NoReplace, ENOSYS}, {Step::Link, EPERM}} << false << Step::None << 1 << Act::None << none << parked;
    QTest::newRow("no hard links (EOPNOTSUPP): plain rename") << Errors{{Step::NoReplace, EOPNOTSUPP}, {Step::Link, EOPNOTSUPP}} << false << Step::None << 1 << Act::None << none << parked;
    QTest::newRow("too many links: plain rename") << with(noNoReplace, Step::Link, EMLINK) << false << Step::None << 1 << Act::None << none << parked;

    // A failure at each step: nothing changes its name, and no file keeps two names.
    QTest::newRow("source unreadable") << Errors{{Step::Stat, EIO}} << false << Step::None << 1 << Act::None << int(ErrorNumber::PathFileAccess) << untouched;
    QTest::newRow("disk full") << Errors{{Step::NoReplace, ENOSPC}} << false << Step::None << 1 << Act::None << int(ErrorNumber::DiskFull) << untouched;
    QTest::newRow("quota exceeded") << Errors{{Step::NoReplace, EDQUOT}} << false << Step::None << 1 << Act::None << int(ErrorNumber::DiskFull) << untouched;
    QTest::newRow("read-only mount") << Errors{{Step::NoReplace, EROFS}} << false << Step::None << 1 << Act::None << denied << untouched;
    QTest::newRow("removal refused by the check") << with(noNoReplace, Step::RemovalCheck, EPERM) << false << Step::None << 1 << Act::None << denied << untouched;
    QTest::newRow("disk full on the link") << with(noNoReplace, Step::Link, ENOSPC) << false << Step::None << 1 << Act::None << int(ErrorNumber::DiskFull) << untouched;
    QTest::newRow("new link unreadable") << with(noNoReplace, Step::Stat, EIO, 2) << false << Step::None << 1 << Act::None << int(ErrorNumber::PathFileAccess) << untouched;
    QTest::newRow("old name cannot be set aside") << with(noNoReplace, Step::Rename, EACCES) << false << Step::None << 1 << Act::None << denied << untouched;
    QTest::newRow("unlink refused after the link") << with(noNoReplace, Step::Unlink, EACCES) << false << Step::None << 1 << Act::None << denied << untouched;
    QTest::newRow("read-only mount, plain rename") << with(noLinks, Step::Rename, EROFS) << false << Step::None << 1 << Act::None << denied << untouched;

    // Another program acting between two steps.
    QTest::newRow("old name moved away before the rename") << Errors{} << false << Step::NoReplace << 1 << Act::MoveAway << missing
                                                           << QStringList{"Cub/moved.cfg=CFG", "Piper/aircraft.cfg=PIPER"};
    QTest::newRow("old name moved away before the link") << noNoReplace << false << Step::Link << 1 << Act::MoveAway << missing
                                                         << QStringList{"Cub/moved.cfg=CFG", "Piper/aircraft.cfg=PIPER"};
    QTest::newRow("new name appears before the kernel rename") << Errors{} << false << Step::NoReplace << 1 << Act::NewName << exists << both;
    QTest::newRow("new name appears before the link") << noNoReplace << false << Step::Link << 1 << Act::NewName << exists << both;
    QTest::newRow("new name in capitals appears before the plain rename")
        << noLinks << false << Step::Link << 1 << Act::NewNameInCapitals << exists
        << QStringList{"Cub/AIRCRAFT.DIS=OTHER", "Cub/aircraft.cfg=CFG", "Piper/aircraft.cfg=PIPER"};
    // Both removals refused: the link is never made.
    QTest::newRow("sticky folder refuses both removals") << noNoReplace << false << Step::NoReplace << 1 << Act::Sticky << denied << untouched;
    QTest::newRow("append-only folder refuses both removals") << noNoReplace << false << Step::NoReplace << 1 << Act::AppendOnly << denied << untouched;
    // After the link, the old name is set aside by the first rename and proved before it goes.
    QTest::newRow("editor saves after the link") << noNoReplace << false << Step::Rename << 1 << Act::SaveOver << denied << saved;
    QTest::newRow("editor saves after the link, disk numbering by name") << noNoReplace << true << Step::Rename << 1 << Act::SaveOver << denied << saved;
    QTest::newRow("editor saves the same bytes, disk numbering by name") << noNoReplace << true << Step::Rename << 1 << Act::SaveSameBytes << none << parked;
    QTest::newRow("new name removed after the link") << noNoReplace << false << Step::Rename << 1 << Act::RemoveNewName << denied << untouched;
    QTest::newRow("folders swapped after the link") << noNoReplace << false << Step::Rename << 1 << Act::SwapFolders << none
                                                    << QStringList{"Cub/aircraft.cfg=PIPER", "Piper/aircraft.dis=CFG"};
    QTest::newRow("folders swapped before the kernel rename") << Errors{} << false << Step::NoReplace << 1 << Act::SwapFolders << none
                                                              << QStringList{"Cub/aircraft.cfg=PIPER", "Piper/aircraft.dis=CFG"};
    QTest::newRow("folders swapped before the plain rename") << noLinks << false << Step::Rename << 1 << Act::SwapFolders << none
                                                             << QStringList{"Cub/aircraft.cfg=PIPER", "Piper/aircraft.dis=CFG"};
}

void TestDisks::renameFaults()
{
    QFETCH(StepErrors, errors);
    QFETCH(bool, numberByName);
    QFETCH(Step, actBefore);
    QFETCH(int, atCall);
    QFETCH(Act, act);
    QFETCH(int, number);
    QFETCH(QStringList, after);

    FaultyCalls *calls = nullptr;
    bool appendOnly = false;
    TestDrive drive([&] {
        auto made = std::make_unique<FaultyCalls>();
        calls = made.get();
        return made;
    });
    drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), "CFG");
    drive.writeFile(QStringLiteral("Piper/aircraft.cfg"), "PIPER");
    calls->errors = errors;
    calls->numberByName = numberByName;
    calls->actBefore = actBefore;
    calls->actAtCall = atCall;
    const auto saveOver = [&](const QByteArray &bytes) {
        drive.writeFile(QStringLiteral("Cub/aircraft.tmp"), bytes);
        ::rename(QFile::encodeName(drive.host(QStringLiteral("Cub/aircraft.tmp"))).constData(),
                 QFile::encodeName(drive.host(QStringLiteral("Cub/aircraft.cfg"))).constData());
    };
    calls->action = [&] {
        switch (act) {
        case Act::None:
            break;
        case Act::MoveAway:
            QFile::rename(drive.host(QStringLiteral("Cub/aircraft.cfg")), drive.host(QStringLiteral("Cub/moved.cfg")));
            break;
        case Act::NewName:
            drive.writeFile(QStringLiteral("Cub/aircraft.dis"), "OTHER");
            break;
        case Act::NewNameInCapitals:
            drive.writeFile(QStringLiteral("Cub/AIRCRAFT.DIS"), "OTHER");
            break;
        case Act::Sticky:
            calls->errors.append({Step::RemovalCheck, EPERM});
            break;
        case Act::AppendOnly:
            appendOnly = setAppendOnly(drive.host(QStringLiteral("Cub")), true);
            break;
        case Act::SaveOver:
            saveOver("NEW");
            break;
        case Act::SaveSameBytes:
            saveOver("CFG");
            break;
        case Act::SwapFolders:
            QVERIFY(QFile::rename(drive.host(QStringLiteral("Cub")), drive.host(QStringLiteral("Swap"))));
            QVERIFY(QFile::rename(drive.host(QStringLiteral("Piper")), drive.host(QStringLiteral("Cub"))));
            QVERIFY(QFile::rename(drive.host(QStringLiteral("Swap")), drive.host(QStringLiteral("Piper"))));
            break;
        case Act::RemoveNewName:
            QVERIFY(QFile::remove(drive.host(QStringLiteral("Cub/aircraft.dis"))));
            break;
        }
    };
    const auto cleanUp = qScopeGuard([&] {
        if (appendOnly)
            setAppendOnly(drive.host(QStringLiteral("Cub")), false);
    });

    int raised = 0;
    try {
        ParkAircraft(QStringLiteral("C:\\Cub"));
    } catch (const AppError &error) {
        raised = error.number();
        QVERIFY2(error.text().contains(QStringLiteral("C:\\Cub\\aircraft.")), qPrintable(error.text()));
    }
    if (act == Act::AppendOnly && !appendOnly)
        QSKIP("the append-only flag cannot be set here (a file system without it, or no privilege to set it)");
    QCOMPARE(raised, number);
    // No file lost or left under two names, no name set aside left behind.
    QCOMPARE(contents(drive), after);
}

void TestDisks::renamesOnlyTheChosenFile_data()
{
    // What another program does between the user's choice of a file and the click that parks
    // it (pairs of names moved, to an empty name when removed), and a file it writes then. On
    // this case-sensitive disk, a twin in other letter case is another file.
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<QString>("twin");
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("after");

    const QStringList piper{"Piper/aircraft.cfg=PIPER"};
    QTest::newRow("nothing changed") << QStringList{} << "" << 0
                                     << QStringList{"Cub/aircraft.dis=CFG"} + piper;
    QTest::newRow("file saved anew under its name") << QStringList{"Cub/aircraft.cfg", ""} << "Cub/aircraft.cfg" << 0
                                                    << QStringList{"Cub/aircraft.dis=TWIN"} + piper;
    QTest::newRow("folder moved away, a twin beside it") << QStringList{"Cub", "Moved"} << "CUB/aircraft.cfg"
                                                         << int(ErrorNumber::PathNotFound)
                                                         << QStringList{"CUB/aircraft.cfg=TWIN", "Moved/aircraft.cfg=CFG"} + piper;
    QTest::newRow("file moved away, a twin beside it") << QStringList{"Cub/aircraft.cfg", "Cub/old.cfg"} << "Cub/Aircraft.CFG"
                                                       << int(ErrorNumber::FileNotFound)
                                                       << QStringList{"Cub/Aircraft.CFG=TWIN", "Cub/old.cfg=CFG"} + piper;
    QTest::newRow("folders swapped") << QStringList{"Cub", "Swap", "Piper", "Cub", "Swap", "Piper"} << ""
                                     << int(ErrorNumber::PathNotFound)
                                     << QStringList{"Cub/aircraft.cfg=PIPER", "Piper/aircraft.cfg=CFG"};
}

void TestDisks::renamesOnlyTheChosenFile()
{
    QFETCH(QStringList, moves);
    QFETCH(QString, twin);
    QFETCH(int, number);
    QFETCH(QStringList, after);
    TestDrive drive;
    drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), "CFG");
    drive.writeFile(QStringLiteral("Piper/aircraft.cfg"), "PIPER");
    const QString cub = QStringLiteral("C:\\Cub");
    const FileChoice choice = ChooseAircraftFile(cub, QStringLiteral("aircraft.cfg"));
    QVERIFY(choice.isKnown());

    for (qsizetype i = 0; i + 1 < moves.size(); i += 2) {
        if (moves[i + 1].isEmpty())
            QVERIFY(QFile::remove(drive.host(moves[i])));
        else
            QVERIFY(QFile::rename(drive.host(moves[i]), drive.host(moves[i + 1])));
    }
    if (!twin.isEmpty())
        drive.writeFile(twin, "TWIN");
    FileSystem::beginTurn();
    int raised = 0;
    try {
        ParkAircraft(cub, choice);
    } catch (const AppError &error) {
        raised = error.number();
    }
    QCOMPARE(raised, number);
    QCOMPARE(contents(drive), after);
    // The choice follows the file it names through its renames.
    if (number == 0) {
        EnableAircraft(cub, choice);
        QCOMPARE(drive.names(QStringLiteral("Cub")), QStringList{"aircraft.cfg"});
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

void TestDisks::aircraftBeyondTheLongestPath_data()
{
    QTest::addColumn<int>("noReplace");
    QTest::addColumn<int>("link");
    QTest::newRow("kernel rename") << 0 << 0;
    QTest::newRow("hard link") << EINVAL << 0;
    QTest::newRow("plain rename") << EINVAL << EPERM;
}

void TestDisks::aircraftBeyondTheLongestPath()
{
    // An aircraft nested past the 4096 bytes of path the kernel takes at once: its title is
    // read, and it parks and enables by every way of renaming.
    QFETCH(int, noReplace);
    QFETCH(int, link);
    FaultyCalls *calls = nullptr;
    TestDrive drive([&] {
        auto made = std::make_unique<FaultyCalls>();
        calls = made.get();
        return made;
    });
    if (noReplace != 0)
        calls->errors.append({Step::NoReplace, noReplace});
    if (link != 0)
        calls->errors.append({Step::Link, link});
    int folder = ::open(QFile::encodeName(drive.host()).constData(), O_RDONLY | O_DIRECTORY);
    QString path = QStringLiteral("C:");
    for (int level = 0; level < 18; ++level) {
        const QByteArray name = QByteArray(250, char('a' + level));
        QCOMPARE(::mkdirat(folder, name.constData(), 0755), 0);
        const int next = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = next;
        QVERIFY(folder >= 0);
        path += QLatin1Char('\\') + QString::fromLatin1(name);
    }
    const int file = ::openat(folder, "aircraft.cfg", O_WRONLY | O_CREAT, 0644);
    QVERIFY(file >= 0);
    QCOMPARE(::write(file, "[fltsim]\r\ntitle=Deep\r\n", 22), ssize_t(22));
    ::close(file);
    const auto cleanUp = qScopeGuard([&] {
        ::close(folder);
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), drive.host()});
    });
    const auto names = [&] {
        QStringList found;
        for (const char *name : {"aircraft.cfg", "aircraft.dis"}) {
            if (::faccessat(folder, name, F_OK, 0) == 0)
                found.append(QString::fromLatin1(name));
        }
        return found;
    };
    QCOMPARE(ReadEnabledTitle(path), QStringLiteral("Deep"));
    ParkAircraft(path);
    QCOMPARE(names(), QStringList{"aircraft.dis"});
    EnableAircraft(path);
    QCOMPARE(names(), QStringList{"aircraft.cfg"});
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
