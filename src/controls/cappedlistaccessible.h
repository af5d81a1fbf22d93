#pragma once

#include "rowaccessible.h"

#include <QList>
#include <QMetaObject>

class CappedList;

// What a screen reader sees of a capped list: a list with one item per entry, in the area that
// shows them, named by the entry's text, the highlighted entry selected. An item's interface
// is made only when a reader asks for that row and is kept by row, so a full list costs
// nothing until read.
class CappedListAccessible : public RowsAccessible
{
public:
    explicit CappedListAccessible(CappedList *list);
    ~CappedListAccessible() override;

    // Makes every capped list answer with this interface.
    static void install();

    int rowCount() const override;

protected:
    AccessibleRow *makeRow(int index) const override;
    int rowAt(const QPoint &inViewport) const override;
    int keyboardRow() const override;

private:
    CappedList *list() const;
    void announceRowsAdded(int last);
    void announceCleared();
    void announceCurrentRow(int row);

    QList<QMetaObject::Connection> m_connections;
    int m_selectedRow = -1;
};
