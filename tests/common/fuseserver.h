#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <csignal>

// FUSE mounts for tests: a FUSE server run in the foreground as a child of the test, so that a
// test can kill it as a crash would, and a private sshd for sshfs to reach.
namespace Fuse {

// Why a FUSE test cannot run here: no FUSE, or one of the programs missing; empty when it can.
inline QString missing(const QStringList &programs)
{
    if (!QFile::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("this machine offers no FUSE (/dev/fuse is missing)");
    for (const QString &program : programs + QStringList{QStringLiteral("fusermount3")}) {
        if (QStandardPaths::findExecutable(program).isEmpty()
            && QStandardPaths::findExecutable(program, {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")}).isEmpty())
            return program + QStringLiteral(" is not installed (scripts/deps installs it)");
    }
    return {};
}

inline bool isFuseMount(const QString &point)
{
    struct statfs fileSystem;
    return ::statfs(QFile::encodeName(point).constData(), &fileSystem) == 0 && fileSystem.f_type == 0x65735546;
}

// A FUSE server that mounts a folder for the life of the object; unmounted at the end, killed
// or not.
class Server
{
public:
    Server() = default;
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;
    ~Server()
    {
        if (m_point.isEmpty())
            return;
        resume();
        if (QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), m_point}) != 0)
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), m_point});
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Starts the server, which must stay in the foreground (-f), and waits until the mount is
    // there; false, with the server's messages in why, when it does not come.
    bool start(const QString &program, const QStringList &arguments, const QString &point, QString *why)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
        for (int wait = 0; wait < 500 && m_process.state() != QProcess::NotRunning; ++wait) {
            if (isFuseMount(point)) {
                m_point = point;
                return true;
            }
            QThread::msleep(10);
        }
        m_process.kill();
        m_process.waitForFinished(5000);
        *why = program + QStringLiteral(" did not mount: ") + QString::fromLocal8Bit(m_process.readAll());
        return false;
    }

    // Kills the server as a crash would, and waits until it has gone: its mount then answers
    // every request with ENOTCONN.
    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }

    // Stops the server as a share stops answering: every request to its mount waits.
    void stop() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_process.processId()), SIGCONT); }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_point;
};

// A free TCP port on 127.0.0.1, or 0.
inline int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

inline bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

// An sshd for this user alone, on a free port of 127.0.0.1, with its own host key and one
// authorized key, for the life of the object; sshfs reaches it with sshfsArguments().
class PrivateSshd
{
public:
    PrivateSshd() = default;
    PrivateSshd(const PrivateSshd &) = delete;
    PrivateSshd &operator=(const PrivateSshd &) = delete;
    ~PrivateSshd()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Why it cannot run here, or empty.
    static QString missing()
    {
        if (!QFile::exists(QStringLiteral("/usr/sbin/sshd")))
            return QStringLiteral("/usr/sbin/sshd is not installed (package openssh-server)");
        for (const char *tool : {"sshfs", "ssh", "ssh-keygen"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                return QLatin1String(tool) + QStringLiteral(" is not installed (packages sshfs, openssh-client)");
        }
        // sshd insists on its privilege separation folder, which the system's own sshd makes.
        if (!QFile::exists(QStringLiteral("/run/sshd")) && (::geteuid() != 0 || !QDir().mkpath(QStringLiteral("/run/sshd"))))
            return QStringLiteral("sshd needs the folder /run/sshd (as root: mkdir -m 755 /run/sshd)");
        return {};
    }

    bool start(QString *why)
    {
        const QString keys = m_keys.path();
        for (const QString &key : {QStringLiteral("host"), QStringLiteral("user")}) {
            if (QProcess::execute(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                                 QStringLiteral("-N"), QString(), QStringLiteral("-f"), keys + QLatin1Char('/') + key})
                != 0) {
                *why = QStringLiteral("ssh-keygen could not make a key");
                return false;
            }
        }
        QFile::copy(keys + QStringLiteral("/user.pub"), keys + QStringLiteral("/authorized_keys"));
        m_port = freePort();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("/usr/sbin/sshd"),
                        {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), QStringLiteral("/dev/null"),
                         QStringLiteral("-h"), keys + QStringLiteral("/host"), QStringLiteral("-p"), QString::number(m_port),
                         QStringLiteral("-o"), QStringLiteral("ListenAddress=127.0.0.1"),
                         QStringLiteral("-o"), QStringLiteral("AuthorizedKeysFile=") + keys + QStringLiteral("/authorized_keys"),
                         QStringLiteral("-o"), QStringLiteral("StrictModes=no"), QStringLiteral("-o"), QStringLiteral("UsePAM=no"),
                         QStringLiteral("-o"), QStringLiteral("PidFile=none"),
                         QStringLiteral("-o"), QStringLiteral("Subsystem=sftp internal-sftp")});
        for (int wait = 0; wait < 500 && m_process.state() != QProcess::NotRunning && !accepts(m_port); ++wait)
            QThread::msleep(10);
        if (m_port == 0 || !accepts(m_port)) {
            *why = QStringLiteral("the private sshd did not start: ") + QString::fromLocal8Bit(m_process.readAll());
            return false;
        }
        return true;
    }

    // The arguments that mount `remote`, a folder of this machine, through this sshd, with
    // sshfs's own options added.
    QStringList sshfsArguments(const QString &remote, const QString &options) const
    {
        const passwd *user = ::getpwuid(::geteuid());
        return {QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-o"),
                QStringLiteral("IdentityFile=%1/user,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                               "BatchMode=yes,LogLevel=ERROR").arg(m_keys.path())
                    + (options.isEmpty() ? QString() : QLatin1Char(',') + options),
                QString::fromLocal8Bit(user ? user->pw_name : "root") + QStringLiteral("@127.0.0.1:") + remote};
    }

private:
    QTemporaryDir m_keys;
    QProcess m_process;
    int m_port = 0;
};

} // namespace Fuse
