#include "cappedlistaccessible.h"

#include "cappedlist.h"
#include "hostnames.h"
#include "screenreaderevents.h"

namespace {

// Where no entry is chosen, the keys act from the first one: Down or Up choose it.
int keyboardRowOf(const CappedList *list)
{
    return list->listIndex() < 0 && list->listCount() > 0 ? 0 : list->listIndex();
}

// One entry of the list.
class CappedListRow : public AccessibleRow
{
public:
    CappedListRow(CappedList *list, int row) : AccessibleRow(list, row) {}

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? displayText(list()->list(m_row)) : QString();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

protected:
    int rowCount() const override { return list()->listCount(); }
    QRect rowRect() const override { return list()->rowRect(m_row); }
    bool isCurrent() const override { return m_row == list()->listIndex(); }
    bool isKeyboardRow() const override { return m_row == keyboardRowOf(list()); }

private:
    const CappedList *list() const { return static_cast<const CappedList *>(m_list.data()); }
};

} // namespace

void CappedListAccessible::install()
{
    installAccessibleFactory<CappedListAccessible, CappedList>("CappedList");
}

CappedListAccessible::CappedListAccessible(CappedList *list) : RowsAccessible(list, QAccessible::List, Rows::InArea)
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
}

CappedList *CappedListAccessible::list() const
{
    return static_cast<CappedList *>(widget());
}

int CappedListAccessible::rowCount() const
{
    return list()->listCount();
}

AccessibleRow *CappedListAccessible::makeRow(int index) const
{
    return new CappedListRow(list(), index);
}

int CappedListAccessible::rowAt(const QPoint &inViewport) const
{
    return list()->rowAt(inViewport.y());
}

int CappedListAccessible::keyboardRow() const
{
    return keyboardRowOf(list());
}

void CappedListAccessible::announceRowsAdded(int last)
{
    // One notice for each batch, naming its newest row; the list answers with its new count.
    // The interface exists only once a reader has asked for it, so no notice costs anything
    // before that.
    if (QAccessibleInterface *row = rowItem(last)) {
        QAccessibleEvent event(row, QAccessible::ObjectCreated);
        ScreenReaderEvents::send(&event);
    }
}

void CappedListAccessible::announceCleared()
{
    dropRows();
    m_selectedRow = -1;
    QAccessibleEvent event(list(), QAccessible::ObjectReorder);
    ScreenReaderEvents::send(&event);
}

void CappedListAccessible::announceCurrentRow(int row)
{
    const int previous = std::exchange(m_selectedRow, row);
    // The row that lost the highlight reports itself unselected, the new one selected.
    for (const int changed : {previous, row}) {
        if (QAccessibleInterface *item = rowItem(changed)) {
            QAccessibleEvent event(item, QAccessible::Selection);
            ScreenReaderEvents::send(&event);
        }
    }
    if (row >= 0 && list()->hasFocus()) {
        QAccessibleEvent focus(rowItem(row), QAccessible::Focus);
        ScreenReaderEvents::send(&focus);
    }
}
