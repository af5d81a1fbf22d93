#include "rowfocus.h"

#include "rowaccessible.h"

#include <QAccessible>

#if defined(STOWBAY_ATSPI)
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#endif

#include <utility>

#if defined(STOWBAY_ATSPI)
namespace {

// An object on the accessibility bus as AT-SPI names it: the bus name and the object's path.
struct AtspiObject
{
    QString service;
    QDBusObjectPath path;
};

QDBusArgument &operator<<(QDBusArgument &argument, const AtspiObject &object)
{
    argument.beginStructure();
    argument << object.service << object.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, AtspiObject &object)
{
    argument.beginStructure();
    argument >> object.service >> object.path;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(AtspiObject)
#endif

namespace {

// The list of rows a focus event names, itself or through one of its rows, and the row that
// has the focus; no list where the event names something else or the list has no rows.
QWidget *rowsListOf(QAccessibleEvent *event, QAccessibleInterface **row)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    if (auto *accessibleRow = dynamic_cast<AccessibleRow *>(iface)) {
        *row = accessibleRow;
        return const_cast<QAbstractScrollArea *>(accessibleRow->list());
    }
    auto *rows = dynamic_cast<RowsAccessible *>(iface);
    *row = rows ? rows->focusChild() : nullptr;
    return *row ? static_cast<QWidget *>(rows->object()) : nullptr;
}

} // namespace

bool RowFocus::focus(QAccessibleEvent *event)
{
    QAccessibleInterface *row = nullptr;
    if (QWidget *list = rowsListOf(event, &row)) {
        if (list->hasFocus())
            focusRow(list, row);
        return true;
    }
    leaveList();
    m_named = qobject_cast<QWidget *>(event->object());
    return false;
}

void RowFocus::focusRow(QWidget *list, QAccessibleInterface *row)
{
    QAccessibleEvent focus(row, QAccessible::Focus);
    // Where the last focus event named the list itself (it had no rows then), the bridge says
    // that the list lost the focus as the row takes it: the row's event goes once before the
    // list's state, to have that said before the state, not after it.
    const bool listNamed = m_named == list;
    if (listNamed)
        m_sink.forward(&focus);
    if (m_list != list || listNamed) {
        leaveList();
        m_list = list;
        m_sink.tellFocused(list, true);
    }
    m_sink.forward(&focus);
    m_named = nullptr;
}

void RowFocus::leaveList()
{
    QWidget *list = std::exchange(m_list, nullptr);
    if (list && !list->hasFocus())
        m_sink.tellFocused(list, false);
}

// Tells the reader whether a list has the focus. Qt's bridge on Linux (AT-SPI) passes on a
// change of the focused state only as part of a focus event, so there the program says it on
// the bridge's own connection, as the bridge says it.
void RowFocus::tellFocused(QWidget *list, bool focused, const std::function<void(QAccessibleEvent *)> &forward)
{
#if defined(STOWBAY_ATSPI)
    QDBusConnection bus(QStringLiteral("a11y"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list);
    if (!bus.isConnected() || !iface)
        return;
    static const bool registered = [] {
        qDBusRegisterMetaType<AtspiObject>();
        return true;
    }();
    Q_UNUSED(registered);
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(iface));
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                     QStringLiteral("StateChanged"));
    const AtspiObject self{bus.baseService(), QDBusObjectPath(path)};
    const AtspiObject root{bus.baseService(), QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    signal << QStringLiteral("focused") << int(focused) << 0 << QVariant::fromValue(QDBusVariant(QVariant::fromValue(self)))
           << QVariant::fromValue(root);
    bus.send(signal);
    Q_UNUSED(forward);
#else
    QAccessible::State changed;
    changed.focused = true;
    QAccessibleStateChangeEvent event(list, changed);
    forward(&event);
    Q_UNUSED(focused);
#endif
}
