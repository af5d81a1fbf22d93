#include "program.h"

#include "apperror.h"
#include "cappedlistaccessible.h"
#include "filesystem.h"
#include "folderlistaccessible.h"
#include "hostnames.h"
#include "layout.h"
#include "readerevents.h"
#include "readerthreads.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

std::function<void(const QString &)> g_messageBox;
std::function<void()> g_end;
bool g_ended = false;
// Guards running between here and the nearest Qt frame; only the outermost one may stop the
// unwinding of an ended program, since it is the one that Qt called.
int g_guardDepth = 0;
// Waits for a disk under way on the window's thread, and the handlers that came up meanwhile.
int g_diskWaits = 0;
QList<std::function<void()>> g_deferred;
// The file system whose turns the handlers start.
FileSystem *g_fileSystem = nullptr;

void beginTurn(ListingCache::TurnStart start)
{
    if (g_fileSystem)
        g_fileSystem->beginTurn(start);
}

// Waits for a disk call made on the window's thread: the windows keep painting, and what the
// user types or clicks meanwhile is delivered, in order, once the handler has finished.
void waitForDisk(const std::function<bool()> &done)
{
    ++g_diskWaits;
    const auto waited = qScopeGuard([] { --g_diskWaits; });
    while (!done())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

void wakeWindowThread()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QCoreApplication::postEvent(app, new QEvent(QEvent::User));
}

void runDeferred()
{
    while (!g_deferred.isEmpty() && !g_ended)
        Program::guard(g_deferred.takeFirst());
    g_deferred.clear();
}

void endNow()
{
    g_ended = true;
    if (g_end) {
        g_end();
        return;
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace

namespace Program {

void initialize(QApplication &app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    QFont::insertSubstitution(QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"));
    QFont::insertSubstitution(QStringLiteral("Blockey"), QStringLiteral("DotGothic16"));
    QFont::insertSubstitution(QStringLiteral("PrimaSans BT"), QStringLiteral("DejaVu Sans"));
    // A desktop theme may set the application font again once the program runs; the windows
    // and the message box hold this font as their own and keep it.
    app.setFont(defaultFont());
    CappedListAccessible::install();
    FolderListAccessible::install();
    ReaderEvents::install();
    ReaderThreads::setWake(wakeWindowThread);
    ReaderThreads::setWaiter(waitForDisk);
}

void showMessage(const QString &text)
{
    if (g_messageBox) {
        g_messageBox(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Ru11"), displayText(text), QMessageBox::Ok);
    box.setFont(defaultFont());
    // The box runs its own event loop: handlers it dispatches are called by Qt, not nested in
    // the steps of the handler that showed it.
    const int depth = g_guardDepth;
    g_guardDepth = 0;
    box.exec();
    g_guardDepth = depth;
}

void end()
{
    endNow();
    throw ProgramEnded{};
}

void processEvents()
{
    const int depth = g_guardDepth;
    g_guardDepth = 0;
    QCoreApplication::processEvents();
    g_guardDepth = depth;
    beginTurn(ListingCache::TurnStart::AfterEvents);
    if (g_ended)
        throw ProgramEnded{};
}

void waitForEvents(int timeout)
{
    const int depth = g_guardDepth;
    g_guardDepth = 0;
    QTimer timeUp;
    timeUp.setSingleShot(true);
    timeUp.start(timeout);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    g_guardDepth = depth;
    beginTurn(ListingCache::TurnStart::AfterEvents);
    if (g_ended)
        throw ProgramEnded{};
}

void guard(const std::function<void()> &handler)
{
    if (g_ended || !handler)
        return;
    if (g_diskWaits > 0) {
        g_deferred.append(handler);
        return;
    }
    if (g_guardDepth == 0)
        beginTurn(ListingCache::TurnStart::AnyTime);
    ++g_guardDepth;
    bool failed = true;
    QString failure;
    try {
        handler();
        failed = false;
    } catch (const ProgramEnded &) {
        failed = false;
    } catch (const AppError &error) {
        failure = error.text();
    } catch (const std::exception &error) {
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = QStringLiteral("Unexpected error");
    }
    if (failed && !g_ended) {
        try {
            showMessage(failure);
        } catch (...) {
        }
        endNow();
    }
    --g_guardDepth;
    if (g_ended && g_guardDepth > 0)
        throw ProgramEnded{};
    if (g_guardDepth == 0 && !g_deferred.isEmpty())
        runDeferred();
}

void setMessageBox(std::function<void(const QString &)> messageBox)
{
    g_messageBox = std::move(messageBox);
}

void setEnd(std::function<void()> end) { g_end = std::move(end); }

void setFileSystem(FileSystem *fileSystem) { g_fileSystem = fileSystem; }

void reset()
{
    g_ended = false;
    g_guardDepth = 0;
    g_diskWaits = 0;
    g_deferred.clear();
}

} // namespace Program
