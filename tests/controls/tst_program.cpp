#include "apperror.h"
#include "layout.h"
#include "program.h"

#include <QApplication>
#include <QFontInfo>
#include <QTest>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

// The error policy as the program runs it, with no end service replaced: an error no handler
// caught shows its text and ends the process at once, with what it wrote flushed, before any
// further step runs.
class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Program::initialize(*static_cast<QApplication *>(QCoreApplication::instance())); }
    void errorEndsTheProcess();
    void namedFontsDrawTheFaceQtChooses_data();
    void namedFontsDrawTheFaceQtChooses();
};

void TestProgram::errorEndsTheProcess()
{
    int out[2];
    QCOMPARE(pipe(out), 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The child: its output goes to the pipe; only the message box is replaced, by one
        // that writes the text there too.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        Program::reset();
        Program::setEnd({});
        Program::setMessageBox([](const QString &text) { std::printf("message: %s\n", qPrintable(text)); });
        std::printf("started\n"); // held in stdio's buffer until the end flushes it
        Program::guard([] {
            Program::guard([] { throw AppError(ErrorNumber::FileNotFound, QStringLiteral("File not found: C:\\x")); });
            std::printf("a step after the error\n");
        });
        std::printf("the handler returned\n");
        std::fflush(stdout);
        _exit(3);
    }
    close(out[1]);
    QByteArray written;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        written.append(buffer, n);
    close(out[0]);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(written, QByteArray("started\nmessage: File not found: C:\\x\n"));
}

void TestProgram::namedFontsDrawTheFaceQtChooses_data()
{
    QTest::addColumn<QString>("family");
    for (const char *family : {"MS Sans Serif", "Arial Narrow", "Blockey", "Comic Sans MS", "Courier New",
                               "PrimaSans BT", "Liberation Sans", "No Such Face"})
        QTest::newRow(family) << QString::fromLatin1(family);
}

void TestProgram::namedFontsDrawTheFaceQtChooses()
{
    // A font the windows name is asked for by its substitute where the system lacks it: the
    // face drawn is the one Qt finds for the name itself.
    QFETCH(QString, family);
    const QFont named = namedFont(family, 9.75);
    QFont plain(family);
    plain.setPixelSize(named.pixelSize());
    QCOMPARE(QFontInfo(named).family(), QFontInfo(plain).family());
    QCOMPARE(QFontInfo(named).pixelSize(), QFontInfo(plain).pixelSize());
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
