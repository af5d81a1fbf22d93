#include "program.h"

#include "apperror.h"
#include "cappedlistaccessible.h"
#include "filesystem.h"
#include "folderlistaccessible.h"
#include "hostnames.h"
#include "layout.h"
#include "screenreaderevents.h"
#include "diskthreads.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QTimer>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface_p.h>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(STOWBAY_XCB) && QT_CONFIG(xcb)
#include <sys/socket.h>
#include <xcb/xcb.h>
#endif

namespace {

std::function<void(const QString &)> g_messageBox;
std::function<void()> g_end;
bool g_ended = false;
// Guards running between here and the nearest Qt frame; only the outermost one may stop the
// unwinding of an ended program, since it is the one that Qt called.
int g_guardDepth = 0;
// Waits for a disk under way on the window's thread.
int g_diskWaits = 0;
// The file system whose turns the handlers start.
FileSystem *g_fileSystem = nullptr;

void beginTurn(ListingCache::TurnStart start)
{
    if (g_fileSystem)
        g_fileSystem->beginTurn(start);
}

using WindowSystemEvent = QWindowSystemInterfacePrivate::WindowSystemEvent;

// What came up while a handler waited for a disk, in the order it came: a handler, or the
// user's input as the window system handed it over.
struct Deferred
{
    std::function<void()> handler;
    std::unique_ptr<WindowSystemEvent> input;
};
std::deque<Deferred> g_deferred;

// The window the program last made active, until the window system reports the active window
// next: it makes it so a moment later, and keys typed during a wait go to it, as they would
// once the handler had shown it.
QPointer<QWidget> g_activated;

template <class Event>
std::unique_ptr<WindowSystemEvent> copyAs(const WindowSystemEvent *event)
{
    return std::make_unique<Event>(*static_cast<const Event *>(event));
}

// A copy of the user's input, kept for later; null for anything else, which is handled now.
std::unique_ptr<WindowSystemEvent> keptInput(const WindowSystemEvent *event)
{
    using W = QWindowSystemInterfacePrivate;
    switch (event->type) {
    case W::Mouse:
        return copyAs<W::MouseEvent>(event);
    case W::Wheel:
        return copyAs<W::WheelEvent>(event);
    case W::Key:
        return copyAs<W::KeyEvent>(event);
    case W::Touch:
        return copyAs<W::TouchEvent>(event);
    case W::Enter:
        return copyAs<W::EnterEvent>(event);
    case W::Leave:
        return copyAs<W::LeaveEvent>(event);
    case W::Tablet:
        return copyAs<W::TabletEvent>(event);
    case W::TabletEnterProximity:
        return copyAs<W::TabletEnterProximityEvent>(event);
    case W::TabletLeaveProximity:
        return copyAs<W::TabletLeaveProximityEvent>(event);
    case W::ContextMenu:
        return copyAs<W::ContextMenuEvent>(event);
#ifndef QT_NO_GESTURES
    case W::Gesture:
        return copyAs<W::GestureEvent>(event);
#endif
    default:
        return nullptr;
    }
}

// Qt holds the window manager's close request back together with the user's input when it is
// told to leave input for later, so a wait processes every event and keeps the input here.
class InputKeeper : public QWindowSystemEventHandler
{
public:
    bool sendEvent(WindowSystemEvent *event) override
    {
        if (g_diskWaits > 0) {
            if (std::unique_ptr<WindowSystemEvent> kept = keptInput(event)) {
                g_deferred.push_back({{}, std::move(kept)});
                return true;
            }
        }
        return QWindowSystemEventHandler::sendEvent(event);
    }
};

void runDeferred();

// Waits for a disk call made on the window's thread: the windows keep painting and can be
// closed, and what the user types or clicks meanwhile is delivered, in order, once the
// handler has finished.
void waitForDisk(const std::function<bool()> &done)
{
    ++g_diskWaits;
    const auto waited = qScopeGuard([] { --g_diskWaits; });
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (g_ended)
            throw ProgramEnded{};
    }
    // Input kept while no handler ran is delivered once the wait is over, after whatever
    // called it.
    if (g_diskWaits == 1 && g_guardDepth == 0 && !g_deferred.empty())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { runDeferred(); }, Qt::QueuedConnection);
}

// Delivers kept input as the window system would deliver it now: a key to the window that has
// the keyboard (the platform, too, sends keys to its focus window), a click where it was made.
void replay(std::unique_ptr<WindowSystemEvent> input)
{
    if (input->type == QWindowSystemInterfacePrivate::Key) {
        QWindow *keyboard = g_activated && g_activated->isVisible() ? g_activated->windowHandle()
                                                                    : QGuiApplication::focusWindow();
        if (keyboard)
            static_cast<QWindowSystemInterfacePrivate::KeyEvent *>(input.get())->window = keyboard;
    }
    QGuiApplicationPrivate::processWindowSystemEvent(input.get());
}

void wakeWindowThread()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QCoreApplication::postEvent(app, new QEvent(QEvent::User));
}

void runDeferred()
{
    while (!g_deferred.empty() && !g_ended && g_diskWaits == 0) {
        Deferred next = std::move(g_deferred.front());
        g_deferred.pop_front();
        if (next.handler)
            Program::guard(next.handler);
        else
            replay(std::move(next.input));
    }
    if (g_ended)
        g_deferred.clear();
}

// Every window leaves the screen before the process ends: a disk thread stuck in the kernel
// keeps the process, and with it the connection to the display, until its disk answers.
void leaveScreen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        window->hide();
#if defined(STOWBAY_XCB) && QT_CONFIG(xcb)
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        // The server destroys the windows of a connection that closes.
        if (xcb_connection_t *connection = x11->connection(); connection && !xcb_connection_has_error(connection)) {
            xcb_flush(connection);
            ::shutdown(xcb_get_file_descriptor(connection), SHUT_RDWR);
        }
    }
#endif
}

void endNow()
{
    g_ended = true;
    if (g_end) {
        g_end();
        return;
    }
    leaveScreen();
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace

namespace Program {

void initialize(QApplication &app)
{
#if defined(__GLIBC__)
    // glibc raises the size from which a block is mapped on its own to that of the largest
    // such block freed, up to 32 MiB: once the listing of a folder of many thousand names has
    // gone, every block below its size comes from a heap, and a heap gives back only what lies
    // at its top. A walk's readers, each with its own heap, then keep megabytes they freed.
    // At a fixed size, large blocks go back to the system when they are freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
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
    ScreenReaderEvents::install();
    DiskThreads::setWake(wakeWindowThread);
    DiskThreads::setWaiter(waitForDisk);
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &app, [] { g_activated = nullptr; });
    static InputKeeper keeper;
    QWindowSystemInterfacePrivate::installWindowSystemEventHandler(&keeper);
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
        g_deferred.push_back({handler, {}});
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
    if (g_guardDepth == 0 && !g_deferred.empty())
        runDeferred();
}

void closeWindow()
{
    // A handler waiting for a disk is given up: the wait raises once it sees the end.
    if (g_diskWaits > 0) {
        if (!g_ended)
            endNow();
        return;
    }
    guard([] { end(); });
}

void activate(QWidget *window)
{
    g_activated = window;
    window->activateWindow();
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
    g_activated = nullptr;
}

} // namespace Program
