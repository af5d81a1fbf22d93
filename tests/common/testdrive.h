#pragma once

#include "filesystem.h"
#include "nativepath.h"
#include "threadedhost.h"
#ifdef Q_OS_WIN
#include "windowshost.h"
using NativeHost = WindowsHost;
#else
#include "linuxhost.h"
using NativeHost = LinuxHost;
#endif

#include <QDir>
#include <QHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <mutex>

// Returns once a change just made behind the program's back has reached its change reports:
// at once on Linux (inotify queues it before the call that made it returns) and on Windows;
// under Wine, which passes the kernel's reports on through its server, a moment later.
inline void waitForChangeReports()
{
#ifdef Q_OS_WIN
    QTest::qWait(200);
#endif
}

// The host the program uses, counting how often each folder is read from the disk.
class CountingHost : public NativeHost
{
public:
    using NativeHost::NativeHost;
    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp stamp,
                                                    FolderFacts *facts, int *error) override
    {
        {
            // The walk's readers read side by side.
            std::lock_guard lock(m_reads->mutex);
            ++m_reads->count[hostPath];
        }
        return NativeHost::readFolder(hostPath, stamp, facts, error);
    }
    struct Reads
    {
        std::mutex mutex;
        QHash<QString, int> count;
    };
    std::shared_ptr<Reads> m_reads = std::make_shared<Reads>();
};

// The file system the tests act on, as the program's start makes one: the live TestDrive's, or
// one a test made on a prefix of its own.
inline std::unique_ptr<FileSystem> &testFileSystemSlot()
{
    static std::unique_ptr<FileSystem> fileSystem;
    return fileSystem;
}
inline FileSystem &testFileSystem()
{
    if (!testFileSystemSlot())
        qFatal("the test made no file system (TestDrive)");
    return *testFileSystemSlot();
}
inline void useTestFileSystem(std::unique_ptr<FileSystem> fileSystem) { testFileSystemSlot() = std::move(fileSystem); }

// A drive C: that is the folder "drive_c" of a temporary folder, or a new folder on another
// disk, made the program's file system for the life of the object. On Linux the drive is a
// Wine prefix's, whose dosdevices lead to it; on Windows the host is given the drives.
class TestDrive
{
public:
#ifdef Q_OS_WIN
    TestDrive()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("prefix"));
        m_driveC = QDir::toNativeSeparators(m_dir.path() + QStringLiteral("/drive_c"));
        QDir().mkpath(m_driveC);
        m_drives.append({QLatin1Char('C'), m_driveC, QStringLiteral("drive_c")});
        reinstall();
    }
#else
    explicit TestDrive(std::function<std::unique_ptr<RenameCalls>()> calls = {}, const QString &onDisk = {})
        : m_calls(std::move(calls))
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("prefix/dosdevices"));
        if (onDisk.isEmpty()) {
            m_driveC = m_dir.path() + QStringLiteral("/drive_c");
            QDir().mkpath(m_driveC);
            QFile::link(QStringLiteral("../../drive_c"), m_dir.path() + QStringLiteral("/prefix/dosdevices/c:"));
        } else {
            m_driveC = onDisk + QStringLiteral("/drive-") + QFileInfo(m_dir.path()).fileName();
            QDir().mkpath(m_driveC);
            QFile::link(m_driveC, m_dir.path() + QStringLiteral("/prefix/dosdevices/c:"));
        }
        reinstall();
    }
#endif
    ~TestDrive() { useTestFileSystem(nullptr); }

    // Reads the drives again, after a test changed them.
    void reinstall()
    {
#ifdef Q_OS_WIN
        auto host = std::make_shared<CountingHost>(m_drives);
#else
        auto calls = m_calls ? m_calls() : std::make_unique<RenameCalls>();
        auto host = std::make_shared<CountingHost>(prefix(), std::move(calls));
#endif
        m_reads = host->m_reads;
        // As the program does: where the program's event processing waits for the disk, calls
        // run on disk threads.
        useTestFileSystem(std::make_unique<FileSystem>(std::make_unique<ThreadedHost>(std::move(host))));
    }
    // One more drive, whose root is the host folder (a folder that is not there is a drive
    // that is not ready); reinstall() reads it.
    void addDrive(QChar letter, const QString &hostFolder)
    {
#ifdef Q_OS_WIN
        const QString root = QDir::toNativeSeparators(hostFolder);
        qsizetype at = 0;
        while (at < m_drives.size() && m_drives.at(at).letter < letter)
            ++at;
        m_drives.insert(at, {letter, root, splitHostPath(root).second});
#else
        QVERIFY(QFile::link(hostFolder, prefix() + QStringLiteral("/dosdevices/") + letter.toLower() + QLatin1Char(':')));
#endif
    }
    // A host of the program's kind over these drives.
    template <class HostType>
    std::unique_ptr<HostType> newHost() const
    {
#ifdef Q_OS_WIN
        return std::make_unique<HostType>(m_drives);
#else
        return std::make_unique<HostType>(prefix());
#endif
    }
    // How often a folder of drive C: was read from the disk.
    int reads(const QString &relative) const
    {
        std::lock_guard lock(m_reads->mutex);
        return m_reads->count.value(host(relative));
    }

    QString prefix() const { return m_dir.path() + QStringLiteral("/prefix"); }
    // The host path of a path on drive C:, given with forward slashes.
    QString host(const QString &relative = {}) const
    {
#ifdef Q_OS_WIN
        return relative.isEmpty() ? m_driveC : m_driveC + QLatin1Char('\\') + QDir::toNativeSeparators(relative);
#else
        return m_driveC + QLatin1Char('/') + relative;
#endif
    }
    void makeFolder(const QString &relative) const { QVERIFY(QDir().mkpath(host(relative))); }
    void writeFile(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(host(relative)).path());
        QFile file(host(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray readFile(const QString &relative) const
    {
        QFile file(host(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The names in a folder of drive C:, sorted.
    QStringList names(const QString &relative = {}) const
    {
        return QDir(host(relative)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                              QDir::Name);
    }

private:
    QTemporaryDir m_dir;
    QString m_driveC;
#ifdef Q_OS_WIN
    QList<DriveRoot> m_drives;
#else
    std::function<std::unique_ptr<RenameCalls>()> m_calls;
#endif
    std::shared_ptr<CountingHost::Reads> m_reads;
};
