/*
 * Times, inside a process of its own, how long the program or a bare Qt window takes from launch
 * to its first paint. Both functions subtract `startedAt` from the same monotonic clock, so the
 * launch itself is counted, and print one result line on standard output that opens with the kind
 * of run. The program's run goes on through the inventory window, a search and its reset, each
 * step relying on the state the one before it left.
 */
#include "startupchild.h"

#include "cappedlist.h"
#include "filesystem.h"
#include "form1.h"
#include "invent.h"
#include "measuring.h"
#include "program.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <memory>
#include <utility>

namespace bench {

int runProgram(int argc, char *argv[], double startedAt, bool openOnly)
{
    // As the program starts: the host made first, reading the current folder while Qt starts.
    std::unique_ptr<Host> host = Host::createNativeReadingCurrentFolder();
    QApplication app(argc, argv);
    QStringList messages;
    installProgramServices(app, messages);
    // Declared outside the guarded block because Program gets only a bare pointer to it, which
    // must stay valid through the whole measurement.
    std::unique_ptr<FileSystem> fileSystem;
    Program::guard([&fileSystem, &host] {
        fileSystem = std::make_unique<FileSystem>(std::move(host));
        Program::setFileSystem(fileSystem.get());
        Form1::instance(*fileSystem).showWindow();
    });
    Form1 &main = Form1::instance();
    PaintWatch mainPainted(&main);
    mainPainted.wait();
    const double startup = monotonicSeconds() - startedAt;

    double start = monotonicSeconds();
    main.findChild<QAction *>(QStringLiteral("Inventory"))->trigger();
    Invent &window = Invent::instance();
    PaintWatch painted(&window);
    painted.wait();
    const double open = monotonicSeconds() - start;
    if (openOnly) {
        std::printf("program %.4f %.4f\n", startup, open);
        return 0;
    }

    auto *search = control<QPushButton>(&window, "cmdSearch");
    auto *found = control<CappedList>(&window, "lstFoundFiles");
    start = monotonicSeconds();
    // The walk's time stops when click() returns; the repaint that follows is waited for but not
    // counted, unlike the reset's below.
    search->click();
    const double walk = monotonicSeconds() - start;
    painted.reset();
    window.update();
    painted.wait();
    const double peak = peakMiB();
    // Read before the second click, which resets the search.
    const qsizetype listed = found->listCount();

    start = monotonicSeconds();
    painted.reset();
    search->click(); // Reset
    window.update();
    painted.wait();
    const double reset = monotonicSeconds() - start;

    std::printf("program %.4f %.4f %.4f %.4f %lld %.1f\n", startup, open, walk, reset,
                qlonglong(listed), peak);
    for (const QString &message : std::as_const(messages))
        std::fprintf(stderr, "warning: the program showed the message \"%s\"\n", qPrintable(message));
    return 0;
}

int runBare(int argc, char *argv[], double startedAt, bool text)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(600, 460);
    if (text) {
        auto *label = new QLabel(QStringLiteral("Aircraft Stowbay"), &window);
        label->setFont(QFont(QStringLiteral("Liberation Sans"), 8));
        label->move(10, 10);
    }
    PaintWatch painted(&window);
    window.show();
    painted.wait();
    std::printf("bare %.4f %.1f\n", monotonicSeconds() - startedAt, peakMiB());
    return 0;
}

} // namespace bench
