#include "aircraftfolder.h"
#include "apperror.h"
#include "deepfolder.h"
#include "filesystem.h"
#include "folderrename.h"
#include "fusemount.h"
#include "linuxhost.h"
#include "raised.h"
#include "testdrive.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// A rename never replaces a file, never leaves one file under two names, never removes a name it
// has not proved to be the file renamed, and renames only the file the user chose: every step
// made to fail, another program acting between any two steps, and another program racing it for
// real, on this machine's disk and on the FUSE disks the machine offers.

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
    ReplaceNewName,    // another program's file is renamed over the new name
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

// "folder/name=bytes (links)" for every file below a folder, sorted; the link count shows a
// file left under two names, and a name set aside and left behind shows as itself.
QStringList contents(const QString &folder)
{
    const QString root = QDir::cleanPath(folder);
    QStringList result;
    QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        struct stat st;
        if (!file.open(QIODevice::ReadOnly) || ::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            result.append(path.mid(root.size() + 1) + QStringLiteral("=<gone>"));
            continue;
        }
        const QString links = st.st_nlink == 1 ? QString() : QStringLiteral(" (%1 links)").arg(st.st_nlink);
        result.append(path.mid(root.size() + 1) + QLatin1Char('=') + QString::fromLatin1(file.readAll()) + links);
    }
    result.sort();
    return result;
}

// The same once libfuse has removed the names it keeps for files removed while open: on a
// FUSE disk that does not remove such a file at once (sshfs, hard_remove off), a name removed
// right after the file was read shows as .fuse_hidden until the kernel's release of the file
// arrives, shortly after (within ten seconds however busy the machine).
QStringList settledContents(const QString &folder)
{
    QStringList found = contents(folder);
    for (int wait = 0; wait < 500 && found.join(QLatin1Char(' ')).contains(QStringLiteral(".fuse_hidden")); ++wait) {
        QThread::msleep(20);
        found = contents(folder);
    }
    return found;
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

// A disk the rename is tried on: this machine's own (an empty root: the temporary folder), or
// a FUSE mount; its files are checked where this machine keeps their link counts.
struct Disk
{
    QString name;
    QString root;
    QString backing;
    QString skip;
    // Whether it makes hard links: where it cannot, another program's new file can be replaced.
    bool links = true;
    // Whether another program can rename folders on it: fusefat loses what a renamed folder
    // holds, whoever renames it.
    bool renamesFolders = true;
    // The same folder of drive C: where its link counts can be read.
    QString backingOf(const TestDrive &drive) const
    {
        return root.isEmpty() ? drive.host() : backing + drive.host().mid(root.size());
    }
};

// A prefix whose drive C: is a given folder.
QString prefixFor(const QTemporaryDir &dir, const QString &driveC)
{
    const QString prefix = dir.path() + QStringLiteral("/prefix");
    QDir().mkpath(prefix + QStringLiteral("/dosdevices"));
    QFile::link(driveC, prefix + QStringLiteral("/dosdevices/c:"));
    return prefix;
}

} // namespace

class TestFolderRename : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void renameFaults_data();
    void renameFaults();
    void renamesOnlyTheChosenFile_data();
    void renamesOnlyTheChosenFile();
    void racingSecondProgram_data();
    void racingSecondProgram();
    void aircraftBeyondTheLongestPath_data();
    void aircraftBeyondTheLongestPath();
    void fuseFileSystems_data();
    void fuseFileSystems();

private:
    const Disk &diskNamed(const QString &name) const;

    QList<Disk> m_disks;
    std::vector<std::unique_ptr<FuseDisk>> m_mounts;
};

void TestFolderRename::initTestCase()
{
    m_disks.append({QStringLiteral("local"), {}, {}, {}});
    const auto add = [&](const char *name, bool (FuseDisk::*mount)(), bool links) {
        auto fuse = std::make_unique<FuseDisk>();
        const bool mounted = (fuse.get()->*mount)();
        m_disks.append({QLatin1String(name), mounted ? fuse->point() : QString(), fuse->backing(),
                        mounted ? QString() : fuse->skip(), links, links});
        m_mounts.push_back(std::move(fuse));
    };
    add("bindfs", &FuseDisk::mountBindfs, true);
    add("ntfs-3g", &FuseDisk::mountNtfs, true);
    add("sshfs", &FuseDisk::mountSshfs, true);
    add("fusefat", &FuseDisk::mountFat, false);
}

void TestFolderRename::cleanupTestCase()
{
    useTestFileSystem(nullptr);
    m_mounts.clear();
}

const Disk &TestFolderRename::diskNamed(const QString &name) const
{
    for (const Disk &disk : m_disks) {
        if (disk.name == name)
            return disk;
    }
    qFatal("no disk %s", qPrintable(name));
}

void TestFolderRename::renameFaults_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<bool>("needsLinks");
    QTest::addColumn<StepErrors>("errors");
    QTest::addColumn<bool>("numberByName");
    QTest::addColumn<Step>("actBefore");
    QTest::addColumn<int>("atCall");
    QTest::addColumn<Act>("act");
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("after");

    // Every case on every disk at hand, each under the disk's name.
    QList<std::function<void()>> rows;
    QString diskName;
    const auto row = [&](const char *name) -> QTestData & {
        return QTest::newRow(qPrintable(diskName + QStringLiteral(": ") + QLatin1String(name))) << diskName << false;
    };
    // A case whose steps exist only where the disk makes hard links.
    const auto linkRow = [&](const char *name) -> QTestData & {
        return QTest::newRow(qPrintable(diskName + QStringLiteral(": ") + QLatin1String(name))) << diskName << true;
    };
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

    for (const Disk &disk : m_disks) {
        diskName = disk.name;
        // How the rename is made on each kind of disk.
        row("kernel rename") << Errors{} << false << Step::None << 1 << Act::None << none << parked;
        linkRow("no-replace unsupported, hard link") << noNoReplace << false << Step::None << 1 << Act::None << none << parked;
        linkRow("hard link on a disk numbering files by name") << noNoReplace << true << Step::None << 1 << Act::None << none << parked;
        row("no hard links (EPERM): plain rename") << Errors{{Step::NoReplace, ENOSYS}, {Step::Link, EPERM}} << false << Step::None << 1 << Act::None << none << parked;
        row("no hard links (EOPNOTSUPP): plain rename") << Errors{{Step::NoReplace, EOPNOTSUPP}, {Step::Link, EOPNOTSUPP}} << false << Step::None << 1 << Act::None << none << parked;
        row("too many links: plain rename") << with(noNoReplace, Step::Link, EMLINK) << false << Step::None << 1 << Act::None << none << parked;

        // A failure at each step: nothing changes its name, and no file keeps two names.
        row("source unreadable") << Errors{{Step::Stat, EIO}} << false << Step::None << 1 << Act::None << int(ErrorNumber::PathFileAccess) << untouched;
        row("disk full") << Errors{{Step::NoReplace, ENOSPC}} << false << Step::None << 1 << Act::None << int(ErrorNumber::DiskFull) << untouched;
        row("quota exceeded") << Errors{{Step::NoReplace, EDQUOT}} << false << Step::None << 1 << Act::None << int(ErrorNumber::DiskFull) << untouched;
        row("read-only mount") << Errors{{Step::NoReplace, EROFS}} << false << Step::None << 1 << Act::None << denied << untouched;
        linkRow("removal refused by the check") << with(noNoReplace, Step::RemovalCheck, EPERM) << false << Step::None << 1 << Act::None << denied << untouched;
        linkRow("disk full on the link") << with(noNoReplace, Step::Link, ENOSPC) << false << Step::None << 1 << Act::None << int(ErrorNumber::DiskFull) << untouched;
        linkRow("new link unreadable") << with(noNoReplace, Step::Stat, EIO, 2) << false << Step::None << 1 << Act::None << int(ErrorNumber::PathFileAccess) << untouched;
        linkRow("old name cannot be set aside") << with(noNoReplace, Step::Rename, EACCES) << false << Step::None << 1 << Act::None << denied << untouched;
        linkRow("unlink refused after the link") << with(noNoReplace, Step::Unlink, EACCES) << false << Step::None << 1 << Act::None << denied << untouched;
        row("read-only mount, plain rename") << with(noLinks, Step::Rename, EROFS) << false << Step::None << 1 << Act::None << denied << untouched;

        // Another program acting between two steps.
        row("old name moved away before the rename") << Errors{} << false << Step::NoReplace << 1 << Act::MoveAway << missing
                                                               << QStringList{"Cub/moved.cfg=CFG", "Piper/aircraft.cfg=PIPER"};
        linkRow("old name moved away before the link") << noNoReplace << false << Step::Link << 1 << Act::MoveAway << missing
                                                             << QStringList{"Cub/moved.cfg=CFG", "Piper/aircraft.cfg=PIPER"};
        row("new name appears before the kernel rename") << Errors{} << false << Step::NoReplace << 1 << Act::NewName << exists << both;
        linkRow("new name appears before the link") << noNoReplace << false << Step::Link << 1 << Act::NewName << exists << both;
        row("new name in capitals appears before the plain rename")
            << noLinks << false << Step::Link << 1 << Act::NewNameInCapitals << exists
            << QStringList{"Cub/AIRCRAFT.DIS=OTHER", "Cub/aircraft.cfg=CFG", "Piper/aircraft.cfg=PIPER"};
        // Both removals refused: the link is never made.
        linkRow("sticky folder refuses both removals") << noNoReplace << false << Step::NoReplace << 1 << Act::Sticky << denied << untouched;
        linkRow("append-only folder refuses both removals") << noNoReplace << false << Step::NoReplace << 1 << Act::AppendOnly << denied << untouched;
        // After the link, the old name is set aside by the first rename and proved before it goes.
        linkRow("editor saves after the link") << noNoReplace << false << Step::Rename << 1 << Act::SaveOver << denied << saved;
        linkRow("editor saves after the link, disk numbering by name") << noNoReplace << true << Step::Rename << 1 << Act::SaveOver << denied << saved;
        linkRow("editor saves the same bytes, disk numbering by name") << noNoReplace << true << Step::Rename << 1 << Act::SaveSameBytes << none << parked;
        linkRow("new name removed after the link") << noNoReplace << false << Step::Rename << 1 << Act::RemoveNewName << denied << untouched;
        // The steps back remove the new link only once it is proved to be the file linked.
        linkRow("new name replaced, then the old name cannot be set aside")
            << with(noNoReplace, Step::Rename, EACCES) << false << Step::Rename << 1 << Act::ReplaceNewName << denied << both;
        linkRow("new name replaced, then the old name cannot be set aside, disk numbering by name")
            << with(noNoReplace, Step::Rename, EACCES) << true << Step::Rename << 1 << Act::ReplaceNewName << denied << both;
        linkRow("folders swapped after the link") << noNoReplace << false << Step::Rename << 1 << Act::SwapFolders << none
                                                        << QStringList{"Cub/aircraft.cfg=PIPER", "Piper/aircraft.dis=CFG"};
        row("folders swapped before the kernel rename") << Errors{} << false << Step::NoReplace << 1 << Act::SwapFolders << none
                                                                  << QStringList{"Cub/aircraft.cfg=PIPER", "Piper/aircraft.dis=CFG"};
        row("folders swapped before the plain rename") << noLinks << false << Step::Rename << 1 << Act::SwapFolders << none
                                                                 << QStringList{"Cub/aircraft.cfg=PIPER", "Piper/aircraft.dis=CFG"};
    }
}

void TestFolderRename::renameFaults()
{
    QFETCH(QString, disk);
    const Disk &on = diskNamed(disk);
    if (!on.skip.isEmpty())
        QSKIP(qPrintable(on.skip));
    QFETCH(bool, needsLinks);
    if (needsLinks && !on.links)
        QSKIP("this disk makes no hard links");
    QFETCH(StepErrors, errors);
    QFETCH(bool, numberByName);
    QFETCH(Step, actBefore);
    QFETCH(int, atCall);
    QFETCH(Act, act);
    QFETCH(int, number);
    QFETCH(QStringList, after);
    if (act == Act::SwapFolders && !on.renamesFolders)
        QSKIP("this disk loses what a renamed folder holds");

    FaultyCalls *calls = nullptr;
    bool appendOnly = false;
    TestDrive drive([&] {
        auto made = std::make_unique<FaultyCalls>();
        calls = made.get();
        return made;
    }, on.root);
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
        case Act::ReplaceNewName:
            drive.writeFile(QStringLiteral("Cub/other.tmp"), "OTHER");
            QCOMPARE(::rename(QFile::encodeName(drive.host(QStringLiteral("Cub/other.tmp"))).constData(),
                              QFile::encodeName(drive.host(QStringLiteral("Cub/aircraft.dis"))).constData()), 0);
            break;
        }
    };
    const auto cleanUp = qScopeGuard([&] {
        if (appendOnly)
            setAppendOnly(drive.host(QStringLiteral("Cub")), false);
    });

    const Raised raised = raisedBy([] { ParkAircraft(testFileSystem(), QStringLiteral("C:\\Cub")); });
    if (raised.number != 0)
        QVERIFY2(raised.text.contains(QStringLiteral("C:\\Cub\\aircraft.")), qPrintable(raised.text));
    if (act == Act::AppendOnly && !appendOnly)
        QSKIP("the append-only flag cannot be set here (a file system without it, or no privilege to set it)");
    QCOMPARE(raised.number, number);
    // No file lost or left under two names, no name set aside left behind.
    QCOMPARE(settledContents(on.backingOf(drive)).join(QStringLiteral(", ")), after.join(QStringLiteral(", ")));
}

void TestFolderRename::renamesOnlyTheChosenFile_data()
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

void TestFolderRename::renamesOnlyTheChosenFile()
{
    QFETCH(QStringList, moves);
    QFETCH(QString, twin);
    QFETCH(int, number);
    QFETCH(QStringList, after);
    TestDrive drive;
    drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), "CFG");
    drive.writeFile(QStringLiteral("Piper/aircraft.cfg"), "PIPER");
    const QString cub = QStringLiteral("C:\\Cub");
    const FileChoice choice = ChooseAircraftFile(testFileSystem(), cub, QStringLiteral("aircraft.cfg"));
    QVERIFY(choice.isKnown());

    for (qsizetype i = 0; i + 1 < moves.size(); i += 2) {
        if (moves[i + 1].isEmpty())
            QVERIFY(QFile::remove(drive.host(moves[i])));
        else
            QVERIFY(QFile::rename(drive.host(moves[i]), drive.host(moves[i + 1])));
    }
    if (!twin.isEmpty())
        drive.writeFile(twin, "TWIN");
    testFileSystem().beginTurn();
    QCOMPARE(raisedBy([&] { ParkAircraft(testFileSystem(), cub, choice); }).number, number);
    QCOMPARE(contents(drive.host()), after);
    // The choice follows the file it names through its renames.
    if (number == 0) {
        EnableAircraft(testFileSystem(), cub, choice);
        QCOMPARE(drive.names(QStringLiteral("Cub")), QStringList{"aircraft.cfg"});
    }
}

void TestFolderRename::racingSecondProgram_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("race");
    for (const Disk &disk : m_disks) {
        for (const char *race : {"swap folders", "save over", "new name", "twin"}) {
            // Letter-case twins only where the choice holds the file's identity.
            if (QLatin1String(race) == QLatin1String("twin") && !disk.root.isEmpty())
                continue;
            QTest::newRow(qPrintable(disk.name + QStringLiteral(": ") + QLatin1String(race))) << disk.name << QString::fromLatin1(race);
        }
    }
}

void TestFolderRename::racingSecondProgram()
{
    // Another program acts once at a random moment while the park runs, step after step: no
    // file is lost, none keeps two names, nothing set aside stays behind, and where the choice
    // holds identities no other aircraft and no twin is parked.
    QFETCH(QString, disk);
    QFETCH(QString, race);
    const Disk &on = diskNamed(disk);
    if (!on.skip.isEmpty())
        QSKIP(qPrintable(on.skip));
    if (race == QLatin1String("swap folders") && !on.renamesFolders)
        QSKIP("this disk loses what a renamed folder holds");
    TestDrive drive({}, on.root);
    const QString backing = on.backingOf(drive);
    const auto path = [&](const QString &relative) { return QFile::encodeName(drive.host(relative)); };
    const auto write = [&](const QString &relative, const QByteArray &bytes) {
        const int fd = ::open(path(relative).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
                qWarning("short write");
            ::close(fd);
        }
    };
    const int steps = on.root.isEmpty() ? 600 : 200;
    std::vector<qint64> firstParks;
    qint64 parkNs = 0;
    int refused = 0;
    int othersLost = 0;
    QRandomGenerator random(20261214);
    for (int step = 0; step < steps; ++step) {
        const QByteArray n = QByteArray::number(step);
        QDir(drive.host()).removeRecursively();
        QDir().mkpath(drive.host(QStringLiteral("Cub")));
        QDir().mkpath(drive.host(QStringLiteral("Piper")));
        write(QStringLiteral("Cub/aircraft.cfg"), "CUB" + n);
        write(QStringLiteral("Piper/aircraft.cfg"), "PIPER" + n);
        if (race == QLatin1String("twin")) {
            QDir().mkpath(drive.host(QStringLiteral("CUB")));
            write(QStringLiteral("CUB/aircraft.cfg"), "TWIN" + n);
        }
        testFileSystem().beginTurn();
        const QString cub = QStringLiteral("C:\\Cub");
        const FileChoice choice = ChooseAircraftFile(testFileSystem(), cub, QStringLiteral("aircraft.cfg"));

        // The first steps time the park alone; the others act at a random moment within it.
        std::atomic<bool> go{false};
        std::atomic<bool> done{false};
        bool created = false;
        const qint64 delay = step < 10 ? -1 : qint64(random.bounded(quint32(parkNs / 1000 + 1)));
        std::thread other([&] {
            while (!go.load() || (delay < 0 && !done.load()))
                std::this_thread::yield();
            if (delay > 0)
                ::usleep(useconds_t(delay));
            if (race == QLatin1String("swap folders") || race == QLatin1String("twin")) {
                ::rename(path(QStringLiteral("Cub")).constData(), path(QStringLiteral("Swap")).constData());
                if (race == QLatin1String("swap folders")) {
                    ::rename(path(QStringLiteral("Piper")).constData(), path(QStringLiteral("Cub")).constData());
                    ::rename(path(QStringLiteral("Swap")).constData(), path(QStringLiteral("Piper")).constData());
                }
            } else if (race == QLatin1String("save over")) {
                write(QStringLiteral("Cub/aircraft.tmp"), "NEW" + n);
                ::rename(path(QStringLiteral("Cub/aircraft.tmp")).constData(), path(QStringLiteral("Cub/aircraft.cfg")).constData());
            } else {
                // A new file, made only where no file stands.
                const int fd = ::open(path(QStringLiteral("Cub/aircraft.dis")).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) {
                    created = ::write(fd, "OTHER" + n, size_t(5 + n.size())) == 5 + n.size();
                    ::close(fd);
                }
            }
        });
        QElapsedTimer timer;
        go = true;
        timer.start();
        try {
            ParkAircraft(testFileSystem(), cub, choice);
        } catch (const AppError &) {
            ++refused;
        }
        const qint64 took = timer.nsecsElapsed();
        done = true;
        other.join();
        if (step < 10)
            firstParks.push_back(took);
        if (step == 9) {
            std::sort(firstParks.begin(), firstParks.end());
            parkNs = firstParks[5];
        }

        const QStringList after = settledContents(backing);
        const QString seen = after.join(QStringLiteral(", "));
        QVERIFY2(!seen.contains(QStringLiteral(" links)")), qPrintable(seen));
        QVERIFY2(!seen.contains(QStringLiteral(".stowbay-")), qPrintable(seen));
        QStringList bytes;
        for (const QString &file : after)
            bytes.append(file.section(QLatin1Char('='), 1));
        bytes.sort();
        if (race == QLatin1String("swap folders")) {
            QCOMPARE(bytes, QStringList({QStringLiteral("CUB") + QString::fromLatin1(n), QStringLiteral("PIPER") + QString::fromLatin1(n)}));
            if (choice.isKnown())
                QVERIFY2(after.contains(QStringLiteral("Cub/aircraft.cfg=PIPER") + QString::fromLatin1(n))
                             || after.contains(QStringLiteral("Piper/aircraft.cfg=PIPER") + QString::fromLatin1(n)),
                         qPrintable(seen));
        } else if (race == QLatin1String("save over")) {
            QVERIFY2(bytes.contains(QStringLiteral("NEW") + QString::fromLatin1(n)), qPrintable(seen));
        } else if (race == QLatin1String("twin")) {
            QVERIFY2(after.contains(QStringLiteral("CUB/aircraft.cfg=TWIN") + QString::fromLatin1(n)), qPrintable(seen));
            QVERIFY2(bytes.contains(QStringLiteral("CUB") + QString::fromLatin1(n)), qPrintable(seen));
        } else if (created) {
            QVERIFY2(bytes.contains(QStringLiteral("CUB") + QString::fromLatin1(n)), qPrintable(seen));
            if (!bytes.contains(QStringLiteral("OTHER") + QString::fromLatin1(n)))
                ++othersLost;
            // Only a disk without hard links leaves that window, as narrow as one folder read.
            if (on.links)
                QVERIFY2(bytes.contains(QStringLiteral("OTHER") + QString::fromLatin1(n)), qPrintable(seen));
        }
        testFileSystem().beginTurn();
    }
    qInfo("%d steps, park %lld us alone (median), %d refused, %d of another program's new files replaced",
          steps, parkNs / 1000, refused, othersLost);
}

void TestFolderRename::aircraftBeyondTheLongestPath_data()
{
    QTest::addColumn<int>("noReplace");
    QTest::addColumn<int>("link");
    QTest::newRow("kernel rename") << 0 << 0;
    QTest::newRow("hard link") << EINVAL << 0;
    QTest::newRow("plain rename") << EINVAL << EPERM;
}

void TestFolderRename::aircraftBeyondTheLongestPath()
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
    QString path = QStringLiteral("C:");
    const int folder = makeFolderBeyondTheLongestPath(drive.host(), QLatin1Char('\\'), &path);
    QVERIFY(folder >= 0);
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
    QCOMPARE(ReadEnabledTitle(testFileSystem(), path), QStringLiteral("Deep"));
    ParkAircraft(testFileSystem(), path);
    QCOMPARE(names(), QStringList{"aircraft.dis"});
    EnableAircraft(testFileSystem(), path);
    QCOMPARE(names(), QStringList{"aircraft.cfg"});
}

void TestFolderRename::fuseFileSystems_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("mount");
    QTest::newRow("FAT through fusefat") << "mkfs.vfat" << QStringList{"fusefat", "-o", "rw+"};
    QTest::newRow("exFAT through exfat-fuse") << "mkfs.exfat" << QStringList{"mount.exfat-fuse"};
}

void TestFolderRename::fuseFileSystems()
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
    useTestFileSystem(std::make_unique<FileSystem>(std::make_unique<LinuxHost>(prefixFor(dir, point))));
    auto names = [&] { return QDir(point + QStringLiteral("/Cub")).entryList(QDir::Files); };

    // The disk opens a folder in any letter case; its path still comes back as stored, the
    // first time and when it is kept.
    QVERIFY(QDir(point).mkpath(QStringLiteral("Cub/Gear")));
    for (int turn = 0; turn < 2; ++turn) {
        testFileSystem().beginTurn();
        QCOMPARE(testFileSystem().readFolder(QStringLiteral("c:\\CUB\\gear")).path, QStringLiteral("C:\\Cub\\Gear"));
        QCOMPARE(testFileSystem().readFolder(QStringLiteral("C:\\cub")).path, QStringLiteral("C:\\Cub"));
    }

    ParkAircraft(testFileSystem(), QStringLiteral("C:\\Cub"));
    QCOMPARE(names(), QStringList{"aircraft.dis"});
    QCOMPARE(ReadParkedTitle(testFileSystem(), QStringLiteral("C:\\Cub")), QStringLiteral(" title=Piper Cub "));
    EnableAircraft(testFileSystem(), QStringLiteral("C:\\Cub"));
    QCOMPARE(names(), QStringList{"aircraft.cfg"});
    QCOMPARE(ReadEnabledTitle(testFileSystem(), QStringLiteral("C:\\Cub")), QStringLiteral("Piper Cub"));

    QFile other(point + QStringLiteral("/Cub/aircraft.dis"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("other");
    other.close();
    testFileSystem().beginTurn();
    QCOMPARE(raisedBy([] { ParkAircraft(testFileSystem(), QStringLiteral("C:\\Cub")); }).number,
             ErrorNumber::FileAlreadyExists);
    QCOMPARE(names(), QStringList({"aircraft.cfg", "aircraft.dis"}));
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), QByteArray("other"));
    useTestFileSystem(nullptr);
}

QTEST_GUILESS_MAIN(TestFolderRename)
#include "tst_folderrename.moc"
