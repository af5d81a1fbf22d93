#include "rowaccessible.h"

#include <QWidget>
#include <QWindow>

#include <utility>

QWindow *AccessibleRow::window() const
{
    return m_list ? m_list->window()->windowHandle() : nullptr;
}

QAccessibleInterface *AccessibleRow::parent() const
{
    return QAccessible::queryAccessibleInterface(m_list.data());
}

QRect AccessibleRow::rect() const
{
    if (!isValid())
        return {};
    const QRect row = rowRect();
    return QRect(m_list->viewport()->mapToGlobal(row.topLeft()), row.size());
}

QAccessible::State AccessibleRow::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state.selectable = true;
    state.focusable = true;
    const bool current = isCurrent();
    state.selected = current;
    state.focused = current && m_list->hasFocus();
    state.invisible = !m_list->isVisible();
    state.offscreen = !m_list->viewport()->rect().intersects(rowRect());
    return state;
}

QAccessibleInterface *RowsAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    const auto found = m_rows.constFind(index);
    if (found != m_rows.constEnd())
        return QAccessible::accessibleInterface(*found);
    AccessibleRow *row = makeRow(index);
    m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
    return row;
}

int RowsAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *row = dynamic_cast<const AccessibleRow *>(child);
    return row && row->list() == view() && row->isValid() ? row->row() : -1;
}

QAccessibleInterface *RowsAccessible::childAt(int x, int y) const
{
    const QPoint inViewport = view()->viewport()->mapFromGlobal(QPoint(x, y));
    if (!view()->viewport()->rect().contains(inViewport))
        return nullptr;
    return child(rowAt(inViewport));
}

QAccessibleInterface *RowsAccessible::focusChild() const
{
    if (!view()->hasFocus())
        return nullptr;
    return child(currentRow());
}

void RowsAccessible::dropRows()
{
    const auto rows = std::exchange(m_rows, {});
    for (const QAccessible::Id id : rows)
        QAccessible::deleteAccessibleInterface(id);
}
