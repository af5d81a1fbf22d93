/*
 * Builds the accessible tree of a list that paints its own rows. The list's interface makes a
 * row's interface when its index is first asked for, registers it with QAccessible and keeps only
 * the id, so later requests get the same object until dropRows. In area mode one intermediate
 * child stands between list and rows, and it passes row requests back to the list. Rows and area
 * hold just a guarded pointer to the widget and look up its interface at each call.
 */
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
    auto *rows = dynamic_cast<RowsAccessible *>(QAccessible::queryAccessibleInterface(m_list.data()));
    return rows ? rows->rowParent() : nullptr;
}

namespace {

// The area of a list that shows its rows: the rows' parent where the list holds them in it.
class RowArea : public QAccessibleInterface
{
public:
    explicit RowArea(QAbstractScrollArea *list) : m_list(list) {}

    bool isValid() const override { return rows() != nullptr; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return rows(); }
    QAccessibleInterface *child(int index) const override { return rows() ? rows()->rowItem(index) : nullptr; }
    int childCount() const override { return rows() ? rows()->rowCount() : 0; }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *row = dynamic_cast<const AccessibleRow *>(child);
        // Once the lists are gone both pointers are null and compare equal; isValid is then what
        // turns the answer into -1.
        return row && row->list() == m_list && row->isValid() ? row->row() : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override { return rows() ? rows()->rowAtPoint(x, y) : nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_list)
            return {};
        const QWidget *viewport = m_list->viewport();
        return QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    }
    QAccessible::Role role() const override { return QAccessible::Client; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!m_list)
            state.invalid = true;
        else
            state.invisible = !m_list->isVisible();
        return state;
    }

private:
    RowsAccessible *rows() const
    {
        // Looked up at each call because the list's interface can be deleted and made anew while
        // the widget lives on.
        return m_list ? dynamic_cast<RowsAccessible *>(QAccessible::queryAccessibleInterface(m_list.data())) : nullptr;
    }

    QPointer<QAbstractScrollArea> m_list;
};

} // namespace

QRect AccessibleRow::rect() const
{
    if (!isValid())
        return {};
    const QRect row = rowRect();
    // Only the corner needs mapping: a row at (0, 40) in a viewport whose corner is at (100, 300)
    // on screen starts at (100, 340).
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
    state.selected = isCurrent();
    state.focused = isKeyboardRow() && m_list->hasFocus();
    state.invisible = !m_list->isVisible();
    // A partly visible row counts as on screen: in a viewport 100 high, a row 20 high at y 90
    // still intersects, one at y 100 does not.
    state.offscreen = !m_list->viewport()->rect().intersects(rowRect());
    return state;
}

RowsAccessible::~RowsAccessible()
{
    dropRows();
    if (m_area)
        QAccessible::deleteAccessibleInterface(m_area);
}

int RowsAccessible::childCount() const
{
    return m_inArea ? 1 : rowCount();
}

QAccessibleInterface *RowsAccessible::child(int index) const
{
    if (m_inArea)
        return index == 0 ? area() : nullptr;
    return rowItem(index);
}

QAccessibleInterface *RowsAccessible::area() const
{
    // Zero means not made yet. Keeping the id yields one area object, which the pointer comparison
    // in indexOfChild relies on.
    if (!m_area)
        m_area = QAccessible::registerAccessibleInterface(new RowArea(view()));
    return QAccessible::accessibleInterface(m_area);
}

QAccessibleInterface *RowsAccessible::rowParent() const
{
    return m_inArea ? area() : const_cast<RowsAccessible *>(this);
}

QAccessibleInterface *RowsAccessible::rowItem(int index) const
{
    if (index < 0 || index >= rowCount())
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
    if (m_inArea)
        return child && child == area() ? 0 : -1;
    const auto *row = dynamic_cast<const AccessibleRow *>(child);
    // A row kept from a longer list is refused: row 7 gives -1 once only 5 rows remain.
    return row && row->list() == view() && row->isValid() ? row->row() : -1;
}

QAccessibleInterface *RowsAccessible::rowAtPoint(int x, int y) const
{
    const QPoint inViewport = view()->viewport()->mapFromGlobal(QPoint(x, y));
    if (!view()->viewport()->rect().contains(inViewport))
        return nullptr;
    // Where rowAt finds no row its -1 fails the range check in rowItem, so the result is null.
    return rowItem(rowAt(inViewport));
}

QAccessibleInterface *RowsAccessible::childAt(int x, int y) const
{
    if (m_inArea)
        return area()->rect().contains(x, y) ? area() : nullptr;
    return rowAtPoint(x, y);
}

QAccessibleInterface *RowsAccessible::focusChild() const
{
    if (!view()->hasFocus())
        return nullptr;
    // The row is returned directly even in area mode, without a stop at the area.
    return rowItem(keyboardRow());
}

void RowsAccessible::dropRows()
{
    // The table is emptied before the deletions, so it never holds an id whose interface is
    // already gone. The area stays, as it belongs to no particular row.
    const auto rows = std::exchange(m_rows, {});
    for (const QAccessible::Id id : rows)
        QAccessible::deleteAccessibleInterface(id);
}
