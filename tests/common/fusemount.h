#pragma once

#include "fuseserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// FUSE mounts for tests, mounted by programs that go to the background: bindfs of a folder,
// ntfs-3g and fusefat of an image, and sshfs through an SFTP server of its own. Each test
// that needs one skips itself with the reason where the machine
// lacks FUSE or the programs.

inline bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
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
        Leftovers::forget(m_undo);
        if (!m_point.isEmpty())
            run(QStringLiteral("fusermount3"), {QStringLiteral("-u"), m_point}) || run(QStringLiteral("umount"), {m_point});
        if (!m_loop.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
    }
    void detachLoopDevice(const QString &device) { m_loop = device; }
    // Unmounts the folder when the object goes.
    void setPoint(const QString &point)
    {
        m_point = point;
        m_undo = Leftovers::remember([point] { Leftovers::detail::unmount(point); });
    }
    bool mount(const QString &program, const QStringList &arguments, const QString &point)
    {
        Leftovers::claim(point);
        QString output;
        if (!run(program, arguments, &output)) {
            qWarning("%s failed: %s", qPrintable(program), qPrintable(output));
            return false;
        }
        setPoint(point);
        return true;
    }

private:
    QString m_point;
    QString m_loop;
    int m_undo = 0;
};




// A FUSE disk for the life of the object: the folder where it is mounted and the folder whose
// link counts are this machine's own (the folder that bindfs or sshfs shows, or the mount).
class FuseDisk
{
public:
    ~FuseDisk()
    {
        m_mount.reset();
        m_sftp.reset();
    }

    // Why the disk could not be made; empty when it is mounted.
    const QString &skip() const { return m_skip; }
    QString point() const { return m_dir.path() + QStringLiteral("/mnt"); }
    // Where the files that the mount shows can be seen without it.
    QString backing() const { return m_backing; }

    bool mountBindfs()
    {
        if (!(m_skip = Fuse::missing({QStringLiteral("bindfs")})).isEmpty())
            return false;
        m_backing = folder(QStringLiteral("source"));
        return mount(QStringLiteral("bindfs"), {m_backing, point()});
    }

    bool mountNtfs()
    {
        if (!(m_skip = Fuse::missing({QStringLiteral("ntfs-3g"), QStringLiteral("mkntfs")})).isEmpty())
            return false;
        const QString image = formattedImage(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-q"), QStringLiteral("-f")});
        return !image.isEmpty() && mount(QStringLiteral("ntfs-3g"), {image, point()});
    }

    // FAT through fusefat, on an image: a disk that can neither rename without replacing nor
    // make hard links.
    bool mountFat()
    {
        if (!(m_skip = Fuse::missing({QStringLiteral("fusefat"), QStringLiteral("mkfs.vfat")})).isEmpty())
            return false;
        const QString image = formattedImage(QStringLiteral("mkfs.vfat"), {});
        return !image.isEmpty() && mount(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, point()});
    }

    // sshfs to a folder of this machine through an SFTP server of its own.
    bool mountSshfs() { return mountSshfsWith({}); }
    // The same with sshfs's own options (-o), and the SFTP server behind a relay command.
    bool mountSshfsWith(const QString &options, const QStringList &relay = {})
    {
        if (!(m_skip = Fuse::missing({QStringLiteral("sshfs")}) + Fuse::SftpServer::missing()).isEmpty())
            return false;
        m_sftp = std::make_unique<Fuse::SftpServer>();
        QString why;
        if (!m_sftp->start(&why, relay))
            return fail(why);
        m_backing = folder(QStringLiteral("source"));
        return mount(QStringLiteral("sshfs"), m_sftp->sshfsArguments(m_backing, options) + QStringList{point()});
    }

private:
    // A 32 MiB disk image formatted by a program given the options and then the image; the
    // mount shows the files itself. Empty, with the reason, when it cannot be made.
    QString formattedImage(const QString &format, const QStringList &options)
    {
        const QString image = m_dir.path() + QStringLiteral("/disk.img");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024)) {
            fail(QStringLiteral("cannot make the disk image"));
            return {};
        }
        file.close();
        QString output;
        if (!run(format, options + QStringList{image}, &output)) {
            fail(format + QStringLiteral(" failed: ") + output);
            return {};
        }
        m_backing = point();
        return image;
    }

    QString folder(const QString &name)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    bool fail(const QString &why)
    {
        m_skip = why;
        return false;
    }
    bool mount(const QString &program, const QStringList &arguments, QString *output = nullptr)
    {
        QDir().mkpath(point());
        Leftovers::claim(point());
        auto mounted = std::make_unique<Mount>();
        QString said;
        if (!run(program, arguments, &said)) {
            if (output)
                *output = said;
            return fail(program + QStringLiteral(" could not mount: ") + said);
        }
        mounted->setPoint(point());
        m_mount = std::move(mounted);
        return true;
    }

    QTemporaryDir m_dir;
    QString m_backing;
    QString m_skip;
    std::unique_ptr<Fuse::SftpServer> m_sftp;
    std::unique_ptr<Mount> m_mount;
};
