#pragma once

#include "filesystem.h"
#include "linuxhost.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

// The Linux host, counting how often each folder is read from the disk.
class CountingLinuxHost : public LinuxHost
{
public:
    using LinuxHost::LinuxHost;
    std::shared_ptr<const FolderListing> readFolder(const QString &hostPath, Stamp stamp,
                                                    FolderFacts *facts, int *error) override
    {
        ++(*m_reads)[hostPath];
        return LinuxHost::readFolder(hostPath, stamp, facts, error);
    }
    std::shared_ptr<QHash<QString, int>> m_reads = std::make_shared<QHash<QString, int>>();
};

// A Wine prefix in a temporary folder whose drive C: is the folder "drive_c" beside it, or a
// new folder on another disk, made the program's file system for the life of the object.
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
    ~TestDrive() { FileSystem::install(nullptr); }

    // Reads the drives again, after a test changed the prefix.
    void reinstall()
    {
        auto calls = m_calls ? m_calls() : std::make_unique<RenameCalls>();
        auto linuxHost = std::make_unique<CountingLinuxHost>(prefix(), std::move(calls));
        m_reads = linuxHost->m_reads;
        FileSystem::install(std::make_unique<FileSystem>(std::move(linuxHost)));
    }
    // How often a folder of drive C: was read from the disk.
    int reads(const QString &relative) const { return m_reads->value(host(relative)); }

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
    std::shared_ptr<QHash<QString, int>> m_reads;
};
