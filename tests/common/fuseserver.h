#pragma once

#include "leftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <sys/vfs.h>
#include <unistd.h>

#include <csignal>

// FUSE mounts for tests: a FUSE server run in the foreground as a child of the test, so that a
// test can kill it as a crash would, and an SFTP server for sshfs to reach.
namespace Fuse {

// Why a FUSE test cannot run here: no FUSE, or one of the programs missing; empty when it can.
inline QString missing(const QStringList &programs)
{
    if (!QFile::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("this machine offers no FUSE (/dev/fuse is missing)");
    for (const QString &program : programs + QStringList{QStringLiteral("fusermount3")}) {
        if (QStandardPaths::findExecutable(program).isEmpty()
            && QStandardPaths::findExecutable(program, {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")}).isEmpty())
            return program + QStringLiteral(" is not installed (scripts/deps test installs it)");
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
        Leftovers::forget(m_undo);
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
        Leftovers::claim(point);
        Leftovers::endWithTheTest(m_process);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
        for (int wait = 0; wait < 500 && m_process.state() != QProcess::NotRunning; ++wait) {
            if (isFuseMount(point)) {
                m_point = point;
                const pid_t pid = pid_t(m_process.processId());
                m_undo = Leftovers::remember([pid, point] {
                    ::kill(pid, SIGCONT);
                    Leftovers::detail::unmount(point);
                    ::kill(pid, SIGKILL);
                });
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
    int m_undo = 0;
};

// An SFTP server for sshfs, without a network or a system service: Debian's sftp-server, which
// sshfs starts itself in place of ssh (its ssh_command) and talks to through a pipe, as this
// user. sshfs reaches it with sshfsArguments().
class SftpServer
{
public:
    SftpServer() = default;
    SftpServer(const SftpServer &) = delete;
    SftpServer &operator=(const SftpServer &) = delete;

    // The server's program, or empty when it is not installed.
    static QString program()
    {
        for (const char *path : {"/usr/lib/openssh/sftp-server", "/usr/libexec/sftp-server", "/usr/lib/ssh/sftp-server"}) {
            if (QFileInfo(QLatin1String(path)).isExecutable())
                return QLatin1String(path);
        }
        return {};
    }

    // Why it cannot run here, or empty.
    static QString missing()
    {
        if (program().isEmpty())
            return QStringLiteral("sftp-server is not installed (package openssh-sftp-server)");
        return {};
    }

    // Writes the command sshfs runs: sshfs hands it the arguments it would give ssh, which the
    // server must not see.
    // With a relay, sshfs talks to the server through that command, which is given the
    // server's program as its last arguments (bench_delayproxy DELAY_MS, say).
    bool start(QString *why, const QStringList &relay = {})
    {
        QFile command(m_dir.path() + QStringLiteral("/sftp"));
        QByteArray line = "exec";
        for (const QString &word : relay + QStringList{program()})
            line += " '" + QFile::encodeName(word) + "'";
        if (!m_dir.isValid() || !command.open(QIODevice::WriteOnly)
            || command.write("#!/bin/sh\n" + line + "\n") < 0
            || !command.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            *why = QStringLiteral("cannot write the SFTP server's command in ") + m_dir.path();
            return false;
        }
        m_command = command.fileName();
        return true;
    }

    // The arguments that mount `remote`, a folder of this machine, through this server, with
    // sshfs's own options added.
    QStringList sshfsArguments(const QString &remote, const QString &options) const
    {
        return {QStringLiteral("-o"),
                QStringLiteral("ssh_command=") + m_command + (options.isEmpty() ? QString() : QLatin1Char(',') + options),
                QStringLiteral("localhost:") + remote};
    }

private:
    QTemporaryDir m_dir;
    QString m_command;
};

} // namespace Fuse
