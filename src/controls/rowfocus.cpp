#include "rowfocus.h"

#include "rowaccessible.h"

#include <QAccessible>

#include <utility>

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
