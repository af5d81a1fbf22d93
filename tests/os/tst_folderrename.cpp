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
enum class Step { None, NoReplace, RemovalCheck, Link, Stat, Rename, Unlink, Content };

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
    // Which call of all, counted from 1, the action comes before instead; 0 for none.
    int actBeforeCallNumber = 0;
    // How many calls were made.
    int callsMade = 0;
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
    int content(int folder, const char *name, FileContent *result) override
    {
        return step(Step::Content, [&] { return RenameCalls::content(folder, name, result); });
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
        ++callsMade;
        if (((which == actBefore && call == actAtCall) || callsMade == actBeforeCallNumber) && action)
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
    void racingOnTheFarSide_data();
    void racingOnTheFarSide();
    void chosenByContent_data();
    void chosenByContent();
    void largeFileByContent();
    void diskGoneBetweenSteps_data();
    void diskGoneBetweenSteps();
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
        // The disk stops answering one step (a share's connection cut): it says so, and the
        // steps back leave the file under one name.
        const int notReady = ErrorNumber::DiskNotReady;
        row("disk gone at the first look") << Errors{{Step::Stat, ENOTCONN}} << false << Step::None << 1 << Act::None << notReady << untouched;
        linkRow("disk gone at the link") << with(noNoReplace, Step::Link, ENOTCONN) << false << Step::None << 1 << Act::None << notReady << untouched;
        linkRow("disk gone after the link") << with(noNoReplace, Step::Stat, ECONNRESET, 2) << false << Step::None << 1 << Act::None << notReady << untouched;
        linkRow("disk gone setting the old name aside") << with(noNoReplace, Step::Rename, ENOTCONN) << false << Step::None << 1 << Act::None << notReady << untouched;
        linkRow("disk gone at the removal") << with(noNoReplace, Step::Unlink, ETIMEDOUT) << false << Step::None << 1 << Act::None << notReady << untouched;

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
    // Held open, the chosen file keeps its inode number, so a file saved in its place never
    // gets the same one.
    QFile chosen(drive.host(QStringLiteral("Cub/aircraft.cfg")));
    QVERIFY(chosen.open(QIODevice::ReadOnly));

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
    // Once parked, the choice is the file under the new name, as the main window takes it
    // again; the aircraft then enables.
    if (number == 0) {
        EnableAircraft(testFileSystem(), cub, ChooseAircraftFile(testFileSystem(), cub, QStringLiteral("aircraft.dis")));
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

void TestFolderRename::racingOnTheFarSide_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("race");
    QTest::addColumn<bool>("fixedSteps");
    for (const char *disk : {"bindfs", "sshfs"}) {
        for (const char *race : {"swap folders", "save over", "new name"}) {
            for (const bool fixed : {false, true}) {
                QTest::newRow(qPrintable(QStringLiteral("%1: %2, %3").arg(QLatin1String(disk), QLatin1String(race),
                                                                         fixed ? QStringLiteral("every step") : QStringLiteral("random"))))
                    << QString::fromLatin1(disk) << QString::fromLatin1(race) << fixed;
            }
        }
    }
}

void TestFolderRename::racingOnTheFarSide()
{
    // Another program acts on the far side of a disk that names by path (the folder bindfs
    // mirrors, the sshfs server's own disk), where no descriptor of this machine's pins a
    // folder: once at a random moment of each park, or before each step in turn. No other
    // aircraft is parked, no success is claimed for a file not parked, no file is lost, none
    // keeps two names and nothing set aside stays behind.
    QFETCH(QString, disk);
    QFETCH(QString, race);
    QFETCH(bool, fixedSteps);
    const Disk &on = diskNamed(disk);
    if (!on.skip.isEmpty())
        QSKIP(qPrintable(on.skip));
    FaultyCalls *calls = nullptr;
    TestDrive drive([&] {
        auto made = std::make_unique<FaultyCalls>();
        calls = made.get();
        return made;
    }, on.root);
    const QString backing = on.backingOf(drive);
    const auto write = [](const QString &at, const QByteArray &bytes, int flags = O_TRUNC) {
        const int fd = ::open(QFile::encodeName(at).constData(), O_WRONLY | O_CREAT | flags, 0644);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        ::close(fd);
        return written;
    };
    const auto move = [](const QString &from, const QString &to) {
        ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
    };

    // A clean park counts the steps that the fixed mode acts before, the last one included.
    int stepsOfAPark = 0;
    const int steps = 300;
    std::vector<qint64> firstParks;
    qint64 parkNs = 0;
    int refused = 0, otherParked = 0, falseNotices = 0, lost = 0, twoNames = 0, hidden = 0, fuseHidden = 0;
    QStringList firstSeen;
    QRandomGenerator random(20270104);
    for (int step = 0; step < steps; ++step) {
        // Each park in a folder of its own, made through the mount, so that no client cache
        // holds what an earlier step left.
        const QString at = QStringLiteral("S%1").arg(step);
        const QByteArray n = QByteArray::number(step);
        const QString near = drive.host(at);
        const QString far = backing + QLatin1Char('/') + at;
        QVERIFY(QDir().mkpath(near + QStringLiteral("/Cub")) && QDir().mkpath(near + QStringLiteral("/Piper")));
        QVERIFY(write(near + QStringLiteral("/Cub/aircraft.cfg"), "CUB" + n)
                && write(near + QStringLiteral("/Piper/aircraft.cfg"), "PIPER" + n));
        testFileSystem().beginTurn();
        const QString cub = QStringLiteral("C:\\S%1\\Cub").arg(step);
        const FileChoice choice = ChooseAircraftFile(testFileSystem(), cub, QStringLiteral("aircraft.cfg"));

        bool created = false;
        int actedAt = 0;
        const auto act = [&] {
            actedAt = calls->callsMade;
            if (race == QLatin1String("swap folders")) {
                move(far + QStringLiteral("/Cub"), far + QStringLiteral("/Swap"));
                move(far + QStringLiteral("/Piper"), far + QStringLiteral("/Cub"));
                move(far + QStringLiteral("/Swap"), far + QStringLiteral("/Piper"));
            } else if (race == QLatin1String("save over")) {
                write(far + QStringLiteral("/Cub/aircraft.tmp"), "NEW" + n);
                move(far + QStringLiteral("/Cub/aircraft.tmp"), far + QStringLiteral("/Cub/aircraft.cfg"));
            } else {
                created = write(far + QStringLiteral("/Cub/aircraft.dis"), "OTHER" + n, O_EXCL);
            }
        };
        // Fixed: the first park is clean; then one before each step in turn, the first step
        // being the time between the click and the button. A park without a race (those that
        // time the park alone, the one that counts the steps) has the other program act after it.
        const bool timing = !fixedSteps && step < 10;
        const int before = fixedSteps && stepsOfAPark > 0 ? 1 + (step - 1) % (stepsOfAPark + 1) : 0;
        calls->callsMade = 0;
        calls->actBeforeCallNumber = 0;
        calls->action = nullptr;
        if (before == 1)
            act();
        else if (before > 1) {
            calls->actBeforeCallNumber = before - 1;
            calls->action = act;
        }
        std::atomic<bool> go{false};
        const qint64 delay = fixedSteps || timing ? -1 : qint64(random.bounded(quint32(parkNs / 1000 + 1)));
        std::thread other([&] {
            if (delay < 0)
                return;
            while (!go.load())
                std::this_thread::yield();
            if (delay > 0)
                ::usleep(useconds_t(delay));
            act();
        });
        QElapsedTimer timer;
        go = true;
        timer.start();
        bool parked = true;
        try {
            ParkAircraft(testFileSystem(), cub, choice);
        } catch (const AppError &) {
            parked = false;
            ++refused;
        }
        const qint64 took = timer.nsecsElapsed();
        other.join();
        if (timing || (fixedSteps && before == 0))
            act();
        if (fixedSteps && step == 0)
            stepsOfAPark = calls->callsMade;
        if (timing)
            firstParks.push_back(took);
        if (timing && step == 9) {
            std::sort(firstParks.begin(), firstParks.end());
            parkNs = firstParks[5];
        }

        const QStringList after = settledContents(far);
        const QString seen = after.join(QStringLiteral(", "));
        const auto holds = [&](const char *entry) {
            return after.contains(QLatin1String(entry) + QString::fromLatin1(n));
        };
        QStringList kept;
        for (const QString &file : after)
            kept.append(file.section(QLatin1Char('='), 1).section(QLatin1Char(' '), 0, 0));
        bool wrong = false;
        const auto count = [&](int &counter, bool happened) {
            counter += happened;
            wrong = wrong || happened;
        };
        // A name libfuse hides a file under, removed while the kernel still held it open, is
        // removed by libfuse by the path it knows: in a folder moved on the far side meanwhile
        // it stays, as libfuse's own second name of the file.
        const bool libfuseHidden = seen.contains(QStringLiteral(".fuse_hidden"));
        fuseHidden += libfuseHidden;
        count(twoNames, seen.contains(QStringLiteral(" links)")) && !libfuseHidden);
        count(hidden, seen.contains(QStringLiteral(".stowbay-")));
        if (race == QLatin1String("swap folders")) {
            count(lost, !kept.contains(QStringLiteral("CUB") + QString::fromLatin1(n))
                            || !kept.contains(QStringLiteral("PIPER") + QString::fromLatin1(n)));
            count(otherParked, seen.contains(QStringLiteral("aircraft.dis=PIPER")));
            count(falseNotices, parked && !holds("Piper/aircraft.dis=CUB") && !holds("Cub/aircraft.dis=CUB"));
        } else if (race == QLatin1String("save over")) {
            count(lost, !kept.contains(QStringLiteral("NEW") + QString::fromLatin1(n)));
            count(otherParked, seen.contains(QStringLiteral("aircraft.dis=NEW")));
            count(falseNotices, parked && !holds("Cub/aircraft.dis=CUB"));
        } else {
            count(lost, !kept.contains(QStringLiteral("CUB") + QString::fromLatin1(n))
                            || (created && !kept.contains(QStringLiteral("OTHER") + QString::fromLatin1(n))));
            count(falseNotices, parked && !holds("Cub/aircraft.dis=CUB"));
        }
        if (wrong && firstSeen.size() < 5)
            firstSeen.append(QStringLiteral("step %1 (after call %2 of %3): %4").arg(step).arg(actedAt).arg(calls->callsMade).arg(seen));
        QDir(near).removeRecursively();
        QDir(far).removeRecursively();
    }
    qInfo("%d parks, %d refused; other file parked %d, false notices %d, files lost %d, "
          "two names %d, hidden names %d, libfuse's hidden names %d",
          steps, refused, otherParked, falseNotices, lost, twoNames, hidden, fuseHidden);
    for (const QString &first : firstSeen)
        qInfo("%s", qPrintable(first));
    QCOMPARE(otherParked, 0);
    QCOMPARE(falseNotices, 0);
    QCOMPARE(lost, 0);
    QCOMPARE(twoNames, 0);
    QCOMPARE(hidden, 0);
}

void TestFolderRename::chosenByContent_data()
{
    // What another program does on the far side between the user's choice of a file and the
    // click that parks it, on disks where only what the file holds tells it apart.
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("number");
    for (const char *disk : {"bindfs", "sshfs"}) {
        const auto row = [&](const char *change, int number) {
            QTest::newRow(qPrintable(QLatin1String(disk) + QStringLiteral(": ") + QLatin1String(change)))
                << QString::fromLatin1(disk) << QString::fromLatin1(change) << number;
        };
        row("nothing changed", 0);
        row("folders swapped", ErrorNumber::FileNotFound);
        row("copies of one file swapped", ErrorNumber::FileNotFound);
        row("saved anew with other bytes", ErrorNumber::FileNotFound);
    }
}

void TestFolderRename::chosenByContent()
{
    QFETCH(QString, disk);
    QFETCH(QString, change);
    QFETCH(int, number);
    const Disk &on = diskNamed(disk);
    if (!on.skip.isEmpty())
        QSKIP(qPrintable(on.skip));
    TestDrive drive({}, on.root);
    const bool copies = change == QLatin1String("copies of one file swapped");
    drive.writeFile(QStringLiteral("Cub/aircraft.cfg"), "CUB");
    drive.writeFile(QStringLiteral("Piper/aircraft.cfg"), copies ? "CUB" : "PIPER");
    const QString far = on.backingOf(drive);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(far + QStringLiteral("/Piper/aircraft.cfg")).constData(), times, 0), 0);
    const QString cub = QStringLiteral("C:\\Cub");
    const FileChoice choice = ChooseAircraftFile(testFileSystem(), cub, QStringLiteral("aircraft.cfg"));
    QVERIFY(!choice.isKnown() && choice.isKnownByContent());

    const auto move = [&](const char *from, const char *to) {
        QCOMPARE(::rename(QFile::encodeName(far + QLatin1Char('/') + QLatin1String(from)).constData(),
                          QFile::encodeName(far + QLatin1Char('/') + QLatin1String(to)).constData()), 0);
    };
    if (change == QLatin1String("folders swapped") || copies) {
        move("Cub", "Swap");
        move("Piper", "Cub");
        move("Swap", "Piper");
    } else if (change == QLatin1String("saved anew with other bytes")) {
        QFile saved(far + QStringLiteral("/Cub/aircraft.tmp"));
        QVERIFY(saved.open(QIODevice::WriteOnly) && saved.write("NEW") == 3);
        saved.close();
        move("Cub/aircraft.tmp", "Cub/aircraft.cfg");
    }
    testFileSystem().beginTurn();
    QCOMPARE(raisedBy([&] { ParkAircraft(testFileSystem(), cub, choice); }).number, number);
    const QStringList after = settledContents(far);
    QVERIFY2(!after.join(QLatin1Char(' ')).contains(QStringLiteral("aircraft.dis")) || number == 0, qPrintable(after.join(QLatin1Char(' '))));
    if (number == 0) {
        QCOMPARE(after, QStringList({"Cub/aircraft.dis=CUB", "Piper/aircraft.cfg=PIPER"}));
        // The choice follows the file it names through its renames.
        testFileSystem().beginTurn();
        EnableAircraft(testFileSystem(), cub, choice);
        QCOMPARE(settledContents(far), QStringList({"Cub/aircraft.cfg=CUB", "Piper/aircraft.cfg=PIPER"}));
    }
}

void TestFolderRename::largeFileByContent()
{
    // A configuration file far larger than any read at once is proved to its last byte: it
    // parks and enables on sshfs, under one name, and a file that differs in its last byte
    // only is another.
    const Disk &on = diskNamed(QStringLiteral("sshfs"));
    if (!on.skip.isEmpty())
        QSKIP(qPrintable(on.skip));
    TestDrive drive({}, on.root);
    const QString far = on.backingOf(drive);
    QVERIFY(QDir().mkpath(far + QStringLiteral("/Cub")) && QDir().mkpath(far + QStringLiteral("/Piper")));
    constexpr qint64 kSize = 72 * 1024 * 1024;
    for (const char *folder : {"Cub", "Piper"}) {
        QFile file(far + QLatin1Char('/') + QLatin1String(folder) + QStringLiteral("/aircraft.cfg"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("[fltsim]\r\ntitle=Big\r\n") > 0 && file.resize(kSize - 1));
        QVERIFY(file.seek(kSize - 1) && file.write(folder[0] == 'C' ? "C" : "P") == 1);
    }
    const QString cub = QStringLiteral("C:\\Cub");
    const FileChoice choice = ChooseAircraftFile(testFileSystem(), cub, QStringLiteral("aircraft.cfg"));
    QVERIFY(choice.isKnownByContent());
    ParkAircraft(testFileSystem(), cub, choice);
    const auto names = [&](const char *folder) {
        return QDir(far + QLatin1Char('/') + QLatin1String(folder)).entryList(QDir::Files | QDir::Hidden);
    };
    QCOMPARE(names("Cub"), QStringList{"aircraft.dis"});
    QCOMPARE(QFileInfo(far + QStringLiteral("/Cub/aircraft.dis")).size(), kSize);
    testFileSystem().beginTurn();
    EnableAircraft(testFileSystem(), cub, choice);
    QCOMPARE(names("Cub"), QStringList{"aircraft.cfg"});

    // The other aircraft's file, the same but for its last byte, in the chosen one's place.
    QVERIFY(QFile::rename(far + QStringLiteral("/Cub"), far + QStringLiteral("/Swap")));
    QVERIFY(QFile::rename(far + QStringLiteral("/Piper"), far + QStringLiteral("/Cub")));
    testFileSystem().beginTurn();
    QCOMPARE(raisedBy([&] { ParkAircraft(testFileSystem(), cub, choice); }).number, int(ErrorNumber::FileNotFound));
    QCOMPARE(names("Cub"), QStringList{"aircraft.cfg"});
}

void TestFolderRename::diskGoneBetweenSteps_data()
{
    QTest::addColumn<QString>("disk");
    QTest::newRow("bindfs") << "bindfs";
    QTest::newRow("sshfs") << "sshfs";
}

void TestFolderRename::diskGoneBetweenSteps()
{
    // The disk's server dies before each step of a park in turn: the park says the disk is not
    // ready, naming the path, and no file is lost.
    QFETCH(QString, disk);
    const bool ssh = disk == QLatin1String("sshfs");
    if (const QString missing = Fuse::missing({disk}) + (ssh ? Fuse::SftpServer::missing() : QString()); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    Fuse::SftpServer sftp;
    QString why;
    if (ssh && !sftp.start(&why))
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/source");
    const QString point = dir.path() + QStringLiteral("/mnt");
    QStringList leftHalfWay;
    int steps = 1;
    for (int before = 1; before <= steps + 1; ++before) {
        QDir(source).removeRecursively();
        QVERIFY(QDir().mkpath(source + QStringLiteral("/Cub")) && QDir().mkpath(point));
        QFile cfg(source + QStringLiteral("/Cub/aircraft.cfg"));
        QVERIFY(cfg.open(QIODevice::WriteOnly) && cfg.write("CUB") == 3);
        cfg.close();
        Fuse::Server server;
        const QStringList arguments = ssh ? sftp.sshfsArguments(source, {}) + QStringList{QStringLiteral("-f"), point}
                                          : QStringList{QStringLiteral("-f"), source, point};
        QVERIFY2(server.start(disk, arguments, point, &why), qPrintable(why));
        FaultyCalls *calls = nullptr;
        QTemporaryDir prefix;
        useTestFileSystem(std::make_unique<FileSystem>(std::make_unique<ThreadedHost>(std::make_shared<LinuxHost>(
            prefixFor(prefix, point), [&] {
                auto made = std::make_unique<FaultyCalls>();
                calls = made.get();
                return made;
            }()))));
        const QString cub = QStringLiteral("C:\\Cub");
        const FileChoice choice = ChooseAircraftFile(testFileSystem(), cub, QStringLiteral("aircraft.cfg"));
        QVERIFY(choice.isKnownByContent());
        // The first park counts the steps; each later one loses the disk before one of them.
        if (before > 1) {
            calls->actBeforeCallNumber = before - 1;
            calls->action = [&] { server.kill(); };
        }
        const Raised raised = raisedBy([&] { ParkAircraft(testFileSystem(), cub, choice); });
        // The calls go with the file system's host.
        const int callsMade = calls->callsMade;
        useTestFileSystem(nullptr);
        if (before == 1) {
            QCOMPARE(raised.number, 0);
            steps = callsMade;
            continue;
        }
        QCOMPARE(raised.number, int(ErrorNumber::DiskNotReady));
        QVERIFY2(raised.text.startsWith(QStringLiteral("Disk not ready: C:\\Cub")), qPrintable(raised.text));
        const QStringList after = contents(source);
        QStringList kept;
        for (const QString &file : after)
            kept.append(file.section(QLatin1Char('='), 1).section(QLatin1Char(' '), 0, 0));
        kept.removeDuplicates();
        QCOMPARE(kept, QStringList{"CUB"});
        // Steps back that could not run leave what the steps had made.
        if (after.size() > 1)
            leftHalfWay.append(QStringLiteral("before step %1: %2").arg(before - 1).arg(after.join(QStringLiteral(", "))));
    }
    qInfo("%lld of %d steps leave the file under two names when the disk goes before them",
          qsizetype(leftHalfWay.size()), steps);
    for (const QString &left : leftHalfWay)
        qInfo("%s", qPrintable(left));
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
