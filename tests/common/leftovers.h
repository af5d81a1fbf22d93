#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <sys/prctl.h>
#include <unistd.h>

// What a test mounts or starts is gone after it, however it ends. Three layers:
// - the guard objects (Mount, Fuse::Server) undo their work when they go,
//   and register that work here, so that an exception that escapes a test (std::terminate)
//   still undoes it;
// - a child process gets SIGTERM when the test process dies, killed or crashed (a FUSE server
//   in the foreground then unmounts itself);
// - the temporary folder that holds a mount or a server's files is stamped with its owner, and
//   the next run of any such test clears what an owner that has gone left there (its FUSE
//   mounts, its processes, the folder), before it mounts anything itself.
namespace Leftovers {

namespace detail {

inline const QString &ownerFile()
{
    static const QString name = QStringLiteral(".stowbay-test-owner");
    return name;
}

// The process namespace this process sees others in: a stamp made in another one names a
// process that cannot be looked up from here.
inline QByteArray processNamespace()
{
    char target[64];
    const ssize_t length = ::readlink("/proc/self/ns/pid", target, sizeof target);
    return length > 0 ? QByteArray(target, length) : QByteArray();
}

// A process as the owner stamp names it: its namespace, its id and the kernel's start time of
// it, so that a process id used again by another program does not pass for the owner.
inline QByteArray ownerOf(const QByteArray &pid)
{
    QFile stat(QStringLiteral("/proc/") + QString::fromLatin1(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? processNamespace() + ' ' + pid + ' ' + fields.at(19) : QByteArray();
}

// Whether a stamp's owner is gone for sure: a stamp this process cannot judge (another
// namespace, an unreadable stamp) counts as alive, so that nothing of it is touched.
inline bool isGone(const QByteArray &stamp)
{
    const QList<QByteArray> fields = stamp.split(' ');
    if (fields.size() != 3 || fields.at(0) != processNamespace() || processNamespace().isEmpty())
        return false;
    return ownerOf(fields.at(1)) != stamp;
}

// The FUSE mounts at or below a folder, deepest first.
inline QStringList fuseMountsBelow(const QString &folder)
{
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    QStringList points;
    if (!info.open(QIODevice::ReadOnly))
        return points;
    for (const QByteArray &line : info.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size() || !fields.at(dash + 1).startsWith("fuse"))
            continue;
        const QString point = QString::fromLocal8Bit(fields.at(4)).replace(QStringLiteral("\\040"), QStringLiteral(" "));
        if (point == folder || point.startsWith(folder + QLatin1Char('/')))
            points.append(point);
    }
    std::sort(points.begin(), points.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return points;
}

// The processes whose command line names a path below a folder.
inline QList<pid_t> processesUsing(const QString &folder)
{
    QList<pid_t> found;
    const QByteArray needle = QFile::encodeName(folder) + '/';
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number || pid == ::getpid())
            continue;
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            found.append(pid);
    }
    return found;
}

inline void unmount(const QString &point)
{
    if (QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-q"), point}) != 0)
        QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-q"), QStringLiteral("-z"), point});
}

// Clears a folder an owner that has gone left: its processes first (a stopped FUSE server is
// woken to end), then what is still mounted, then the folder, once nothing is mounted in it.
inline void clearFolder(const QString &folder)
{
    QList<pid_t> running = processesUsing(folder);
    for (const pid_t pid : std::as_const(running)) {
        ::kill(pid, SIGCONT);
        ::kill(pid, SIGTERM);
    }
    for (int wait = 0; wait < 100 && !running.isEmpty(); ++wait) {
        QThread::msleep(20);
        running = processesUsing(folder);
    }
    for (const pid_t pid : std::as_const(running))
        ::kill(pid, SIGKILL);
    for (const QString &point : fuseMountsBelow(folder))
        unmount(point);
    if (fuseMountsBelow(folder).isEmpty())
        QDir(folder).removeRecursively();
}

inline std::mutex &lock()
{
    static std::mutex mutex;
    return mutex;
}

inline std::map<int, std::function<void()>> &undos()
{
    static std::map<int, std::function<void()>> registered;
    return registered;
}

inline std::terminate_handler &previousTerminate()
{
    static std::terminate_handler previous = nullptr;
    return previous;
}

// Undoes the work of every guard object still there, the last registered first, as the
// objects would have gone.
inline void undoAll()
{
    std::map<int, std::function<void()>> pending;
    {
        std::lock_guard guard(lock());
        pending.swap(undos());
    }
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        it->second();
}

[[noreturn]] inline void undoAllAndTerminate()
{
    undoAll();
    if (previousTerminate())
        previousTerminate()();
    std::abort();
}

} // namespace detail

// The top temporary folder that holds a path (the test's QTemporaryDir), or empty.
inline QString topTemporaryFolder(const QString &path)
{
    const QString temp = QDir(QDir::tempPath()).canonicalPath();
    const QString full = QFileInfo(path).absoluteFilePath();
    if (!full.startsWith(temp + QLatin1Char('/')))
        return {};
    return temp + QLatin1Char('/') + full.mid(temp.size() + 1).section(QLatin1Char('/'), 0, 0);
}

// Clears, once in a process, what earlier test runs whose processes have gone left in the
// temporary folders they stamped.
inline void clearWhatGoneRunsLeft()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QDirIterator folders(QDir::tempPath(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        while (folders.hasNext()) {
            const QString folder = folders.next();
            QFile stamp(folder + QLatin1Char('/') + detail::ownerFile());
            if (stamp.open(QIODevice::ReadOnly) && detail::isGone(stamp.readAll().trimmed())) {
                qWarning("clearing what a test run that has gone left in %s", qPrintable(folder));
                detail::clearFolder(folder);
            }
        }
    });
}

// Stamps the temporary folder that holds a path with this process as its owner, after
// clearing what gone runs left.
inline void claim(const QString &path)
{
    clearWhatGoneRunsLeft();
    const QString top = topTemporaryFolder(path);
    if (top.isEmpty())
        return;
    QFile stamp(top + QLatin1Char('/') + detail::ownerFile());
    if (stamp.exists() || !stamp.open(QIODevice::WriteOnly))
        return;
    stamp.write(detail::ownerOf(QByteArray::number(::getpid())) + '\n');
}

// Registers what undoes a guard object's work, for an end by std::terminate; returns the
// number that forget takes once the object has undone it itself.
inline int remember(std::function<void()> undo)
{
    static int next = 0;
    static std::once_flag installed;
    std::call_once(installed, [] { detail::previousTerminate() = std::set_terminate(detail::undoAllAndTerminate); });
    std::lock_guard guard(detail::lock());
    detail::undos().emplace(++next, std::move(undo));
    return next;
}

inline void forget(int id)
{
    std::lock_guard guard(detail::lock());
    detail::undos().erase(id);
}

// Makes a child process end when the test process dies, however it dies.
inline void endWithTheTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace Leftovers
