#pragma once

#include "filesystem.h"
#include "linuxhost.h"
#include "readerhost.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <mutex>

// The Linux host, counting how often each folder is read from the disk.
class CountingLinuxHost : public LinuxHost
{
public:
    using LinuxHost::LinuxHost;
    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp stamp,
                                                    FolderFacts *facts, int *error) override
    {
        {
            // The walk's readers read side by side.
            std::lock_guard lock(m_reads->mutex);
            ++m_reads->count[hostPath];
        }
        return LinuxHost::readFolder(hostPath, stamp, facts, error);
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

// A Wine prefix in a temporary folder whose drive C: is the folder "drive_c" beside it, or a
// new folder on another disk, made the tests' file system for the life of the object.
class TestDrive
{
public:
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
    ~TestDrive() { useTestFileSystem(nullptr); }

    // Reads the drives again, after a test changed the prefix.
    void reinstall()
    {
        auto calls = m_calls ? m_calls() : std::make_unique<RenameCalls>();
        auto linuxHost = std::make_shared<CountingLinuxHost>(prefix(), std::move(calls));
        m_reads = linuxHost->m_reads;
        // As the program does: where the program's event processing waits for the disk, calls
        // run on reader threads.
        useTestFileSystem(std::make_unique<FileSystem>(std::make_unique<ReaderHost>(std::move(linuxHost))));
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
        return m_driveC + QLatin1Char('/') + relative;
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
    std::function<std::unique_ptr<RenameCalls>()> m_calls;
    std::shared_ptr<CountingLinuxHost::Reads> m_reads;
};
