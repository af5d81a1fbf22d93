#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

// FUSE mounts for tests: bindfs of a folder, ntfs-3g of an image, and sshfs through a private
// sshd on 127.0.0.1. Each test that needs one skips itself with the reason where the machine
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
        if (!m_point.isEmpty())
            run(QStringLiteral("fusermount3"), {QStringLiteral("-u"), m_point}) || run(QStringLiteral("umount"), {m_point});
        if (!m_loop.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
    }
    void detachLoopDevice(const QString &device) { m_loop = device; }
    // Unmounts the folder when the object goes.
    void setPoint(const QString &point) { m_point = point; }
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


// Why a FUSE test cannot run here: no FUSE, or one of its programs missing; empty when it can.
inline QString missingFuse(const QStringList &programs)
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


// A FUSE disk for the life of the object: the folder where it is mounted and the folder whose
// link counts are this machine's own (the folder that bindfs or sshfs shows, or the mount).
class FuseDisk
{
public:
    ~FuseDisk()
    {
        m_mount.reset();
        if (m_sshd.state() != QProcess::NotRunning) {
            m_sshd.kill();
            m_sshd.waitForFinished(5000);
        }
    }

    // Why the disk could not be made; empty when it is mounted.
    const QString &skip() const { return m_skip; }
    QString point() const { return m_dir.path() + QStringLiteral("/mnt"); }
    // Where the files that the mount shows can be seen without it.
    QString backing() const { return m_backing; }

    bool mountBindfs()
    {
        if (!(m_skip = missingFuse({QStringLiteral("bindfs")})).isEmpty())
            return false;
        m_backing = folder(QStringLiteral("source"));
        return mount(QStringLiteral("bindfs"), {m_backing, point()});
    }

    bool mountNtfs()
    {
        if (!(m_skip = missingFuse({QStringLiteral("ntfs-3g"), QStringLiteral("mkntfs")})).isEmpty())
            return false;
        const QString image = m_dir.path() + QStringLiteral("/ntfs.img");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024))
            return fail(QStringLiteral("cannot make the disk image"));
        file.close();
        QString output;
        if (!run(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-q"), QStringLiteral("-f"), image}, &output))
            return fail(QStringLiteral("mkntfs failed: ") + output);
        m_backing = point();
        return mount(QStringLiteral("ntfs-3g"), {image, point()});
    }

    // FAT through fusefat, on an image: a disk that can neither rename without replacing nor
    // make hard links.
    bool mountFat()
    {
        if (!(m_skip = missingFuse({QStringLiteral("fusefat"), QStringLiteral("mkfs.vfat")})).isEmpty())
            return false;
        const QString image = m_dir.path() + QStringLiteral("/fat.img");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024))
            return fail(QStringLiteral("cannot make the disk image"));
        file.close();
        QString output;
        if (!run(QStringLiteral("mkfs.vfat"), {image}, &output))
            return fail(QStringLiteral("mkfs.vfat failed: ") + output);
        m_backing = point();
        return mount(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, point()});
    }

    // sshfs to a folder of this machine through an sshd of its own, on a free port, with a new
    // host key and one authorized key.
    bool mountSshfs()
    {
        if (!(m_skip = missingFuse({QStringLiteral("sshfs"), QStringLiteral("ssh-keygen")})).isEmpty())
            return false;
        const QString sshd = QStringLiteral("/usr/sbin/sshd");
        if (!QFile::exists(sshd))
            return fail(QStringLiteral("sshd is not installed (scripts/deps installs openssh-server)"));
        if (!QFile::exists(QStringLiteral("/run/sshd")) && (::geteuid() != 0 || !QDir().mkpath(QStringLiteral("/run/sshd"))))
            return fail(QStringLiteral("sshd needs the folder /run/sshd"));
        const QString keys = folder(QStringLiteral("keys"));
        m_backing = folder(QStringLiteral("source"));
        for (const char *key : {"host", "user"}) {
            if (!run(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                                                    QString(), QStringLiteral("-f"), keys + QLatin1Char('/') + QLatin1String(key)}))
                return fail(QStringLiteral("cannot make the keys for sshd"));
        }
        QFile::copy(keys + QStringLiteral("/user.pub"), keys + QStringLiteral("/authorized_keys"));
        const int free = freePort();
        if (free <= 0)
            return fail(QStringLiteral("no free port on 127.0.0.1"));
        const QString port = QString::number(free);
        m_sshd.setProcessChannelMode(QProcess::MergedChannels);
        m_sshd.start(sshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), QStringLiteral("/dev/null"),
                            QStringLiteral("-h"), keys + QStringLiteral("/host"), QStringLiteral("-p"), port,
                            QStringLiteral("-o"), QStringLiteral("ListenAddress=127.0.0.1"),
                            QStringLiteral("-o"), QStringLiteral("AuthorizedKeysFile=") + keys + QStringLiteral("/authorized_keys"),
                            QStringLiteral("-o"), QStringLiteral("StrictModes=no"), QStringLiteral("-o"), QStringLiteral("UsePAM=no"),
                            QStringLiteral("-o"), QStringLiteral("PidFile=none"),
                            QStringLiteral("-o"), QStringLiteral("Subsystem=sftp internal-sftp")});
        if (!m_sshd.waitForStarted(5000))
            return fail(QStringLiteral("sshd did not start"));
        QString output;
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (m_sshd.state() == QProcess::NotRunning)
                return fail(QStringLiteral("sshd ended: ") + QString::fromLocal8Bit(m_sshd.readAll()));
            if (mount(QStringLiteral("sshfs"), {QStringLiteral("-p"), port, QStringLiteral("-o"),
                                                QStringLiteral("IdentityFile=") + keys + QStringLiteral("/user,StrictHostKeyChecking=no,"
                                                "UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR"),
                                                QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)
                                                    + QStringLiteral("@127.0.0.1:") + m_backing, point()}, &output))
                return true;
            QThread::msleep(100);
        }
        return fail(QStringLiteral("sshfs could not mount: ") + output);
    }

private:
    // A port of 127.0.0.1 that nothing listens on now.
    static int freePort()
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool bound = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0;
        if (probe >= 0)
            ::close(probe);
        return bound ? ntohs(address.sin_port) : -1;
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
    QProcess m_sshd;
    std::unique_ptr<Mount> m_mount;
};
