#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QMetaObject>

class CappedList;

// What a screen reader sees of a capped list: a list with one item per entry, named by the
// entry's text, the highlighted entry selected. An item's interface is made only when a
// reader asks for that row and is kept by row, so a full list costs nothing until read.
class CappedListAccessible : public QAccessibleWidget
{
public:
    explicit CappedListAccessible(CappedList *list);
    ~CappedListAccessible() override;

    // Makes every capped list answer with this interface.
    static void install();

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    // The number of item interfaces made so far.
    int builtRowCount() const { return static_cast<int>(m_rows.size()); }

private:
    CappedList *list() const;
    void announceRowsAdded(int last);
    void announceCleared();
    void announceCurrentRow(int row);

    mutable QHash<int, QAccessible::Id> m_rows;
    QList<QMetaObject::Connection> m_connections;
    int m_selectedRow = -1;
};
