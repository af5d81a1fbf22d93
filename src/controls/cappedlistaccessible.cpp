#include "cappedlistaccessible.h"

#include "cappedlist.h"
#include "hostnames.h"
#include "readerevents.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// One entry of the list.
class CappedListRow : public QAccessibleInterface
{
public:
    CappedListRow(CappedList *list, int row) : m_list(list), m_row(row) {}

    bool isValid() const override { return m_list && m_row < m_list->listCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return m_list ? m_list->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_list.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? displayText(m_list->list(m_row)) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect row = m_list->rowRect(m_row);
        return QRect(m_list->viewport()->mapToGlobal(row.topLeft()), row.size());
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        const bool current = m_row == m_list->listIndex();
        state.selected = current;
        state.focused = current && m_list->hasFocus();
        state.invisible = !m_list->isVisible();
        state.offscreen = !m_list->viewport()->rect().intersects(m_list->rowRect(m_row));
        return state;
    }

    const CappedList *list() const { return m_list.data(); }
    int row() const { return m_row; }

private:
    QPointer<CappedList> m_list;
    int m_row;
};

QAccessibleInterface *makeInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("CappedList") && object && object->isWidgetType())
        return new CappedListAccessible(static_cast<CappedList *>(object));
    return nullptr;
}

} // namespace

void CappedListAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

CappedListAccessible::CappedListAccessible(CappedList *list) : QAccessibleWidget(list, QAccessible::List)
{
    m_selectedRow = list->listIndex();
    m_connections = {
        QObject::connect(list, &CappedList::rowsAdded, list, [this](int, int last) { announceRowsAdded(last); }),
        QObject::connect(list, &CappedList::rowsCleared, list, [this] { announceCleared(); }),
        QObject::connect(list, &CappedList::currentRowChanged, list, [this](int row) { announceCurrentRow(row); }),
    };
}

CappedListAccessible::~CappedListAccessible()
{
    for (const auto &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    for (const QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
}

CappedList *CappedListAccessible::list() const
{
    return static_cast<CappedList *>(widget());
}

int CappedListAccessible::childCount() const
{
    return list()->listCount();
}

QAccessibleInterface *CappedListAccessible::child(int index) const
{
    if (index < 0 || index >= list()->listCount())
        return nullptr;
    const auto found = m_rows.constFind(index);
    if (found != m_rows.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto *row = new CappedListRow(list(), index);
    m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
    return row;
}

int CappedListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *row = dynamic_cast<const CappedListRow *>(child);
    return row && row->list() == list() && row->isValid() ? row->row() : -1;
}

QAccessibleInterface *CappedListAccessible::childAt(int x, int y) const
{
    const QPoint inViewport = list()->viewport()->mapFromGlobal(QPoint(x, y));
    if (!list()->viewport()->rect().contains(inViewport))
        return nullptr;
    return child(list()->rowAt(inViewport.y()));
}

QAccessibleInterface *CappedListAccessible::focusChild() const
{
    if (!list()->hasFocus())
        return nullptr;
    return child(list()->listIndex());
}

void CappedListAccessible::announceRowsAdded(int last)
{
    // One notice for each batch, naming its newest row; the list answers with its new count.
    // The interface exists only once a reader has asked for it, so no notice costs anything
    // before that.
    if (QAccessibleInterface *row = child(last)) {
        QAccessibleEvent event(row, QAccessible::ObjectCreated);
        ReaderEvents::send(&event);
    }
}

void CappedListAccessible::announceCleared()
{
    const auto rows = std::exchange(m_rows, {});
    for (const QAccessible::Id id : rows)
        QAccessible::deleteAccessibleInterface(id);
    m_selectedRow = -1;
    QAccessibleEvent event(list(), QAccessible::ObjectReorder);
    ReaderEvents::send(&event);
}

void CappedListAccessible::announceCurrentRow(int row)
{
    const int previous = std::exchange(m_selectedRow, row);
    // The row that lost the highlight reports itself unselected, the new one selected.
    for (const int changed : {previous, row}) {
        if (QAccessibleInterface *item = child(changed)) {
            QAccessibleEvent event(item, QAccessible::Selection);
            ReaderEvents::send(&event);
        }
    }
    if (row >= 0 && list()->hasFocus()) {
        QAccessibleEvent focus(child(row), QAccessible::Focus);
        ReaderEvents::send(&focus);
    }
}
