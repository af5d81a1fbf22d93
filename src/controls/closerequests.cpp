/*
 * Turns a window system's request to close a marked top-level window into one flag. On the xcb
 * platform a native event filter sees X11 events before Qt handles them; while the watching
 * callback returns true, a delete request for a window marked by setEndsProgram() sets the flag
 * and goes no further. take() reads the flag and clears it in one step, so a request is reported
 * once. Without STOWBAY_XCB, or on another platform, no filter is installed and take() stays
 * false.
 */
#include "closerequests.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <utility>

#ifdef STOWBAY_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

namespace {

const char *const kEndsProgram = "endsProgramOnClose";
bool g_requested = false;

#ifdef STOWBAY_XCB
class CloseFilter : public QAbstractNativeEventFilter
{
public:
    explicit CloseFilter(bool (*watching)()) : m_watching(watching) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !m_watching())
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks an event sent by another client, as a window manager's close request
        // is: 0xA1 masked with 0x7F gives 33, XCB_CLIENT_MESSAGE.
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (client->format != 32 || client->type != atom("WM_PROTOCOLS")
            || client->data.data32[0] != atom("WM_DELETE_WINDOW"))
            return false;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            // internalWinId() is 0 for a widget that has no native window yet, where winId() would
            // create one.
            if (window->internalWinId() == client->window && window->property(kEndsProgram).toBool()) {
                g_requested = true;
                return true;
            }
        }
        return false;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        const QByteArray key(name);
        const auto known = m_atoms.constFind(key);
        if (known != m_atoms.constEnd())
            return *known;
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        xcb_atom_t value = XCB_ATOM_NONE;
        if (connection) {
            const auto cookie = xcb_intern_atom(connection, 1, uint16_t(key.size()), key.constData());
            if (xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr)) {
                value = reply->atom;
                std::free(reply);
            }
        }
        // Kept even when it is XCB_ATOM_NONE, so a name costs one round trip to the server, not
        // one per message.
        m_atoms.insert(key, value);
        return value;
    }

    bool (*m_watching)();
    QHash<QByteArray, xcb_atom_t> m_atoms;
};
#endif

} // namespace

namespace CloseRequests {

void install(bool (*watching)())
{
#ifdef STOWBAY_XCB
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QCoreApplication::instance()->installNativeEventFilter(new CloseFilter(watching));
#else
    Q_UNUSED(watching);
#endif
}

void setEndsProgram(QWidget *window) { window->setProperty(kEndsProgram, true); }

bool take() { return std::exchange(g_requested, false); }

} // namespace CloseRequests
