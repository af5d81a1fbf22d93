#pragma once

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

// One row of a list that draws its rows itself, as a screen reader sees it: a leaf of the list,
// named and placed by the list. What differs between lists (its text, role and where the row
// lies) comes from the list's own row class.
class AccessibleRow : public QAccessibleInterface
{
public:
    AccessibleRow(QAbstractScrollArea *list, int row) : m_list(list), m_row(row) {}

    bool isValid() const override { return m_list && m_row < rowCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    // Selectable and focusable, selected where it is the list's current row, focused where it
    // is the row the keyboard acts on while the list has the focus; offscreen where scrolled
    // out of sight.
    QAccessible::State state() const override;

    const QAbstractScrollArea *list() const { return m_list.data(); }
    int row() const { return m_row; }

protected:
    virtual int rowCount() const = 0;
    // Where the row lies in the list's viewport.
    virtual QRect rowRect() const = 0;
    virtual bool isCurrent() const = 0;
    // The row the keyboard acts on: the current row, unless the list says otherwise.
    virtual bool isKeyboardRow() const { return isCurrent(); }

    QPointer<QAbstractScrollArea> m_list;
    int m_row;
};

// A list whose rows are AccessibleRow interfaces, each made only when a reader asks for its row
// and kept by row, so a long list costs nothing until read.
//
// The rows are the list's children, or, where the list holds them InArea, the children of the
// list's one child, the area that shows them (a client area, which readers pass over). A
// reader that names a flat list counts its items by asking every child for its role (Orca
// does each time the focus enters a list): seconds in a list of thousands, for a count the
// reader speaks as "List with N items". Through the area it meets one child that is no item.
class RowsAccessible : public QAccessibleWidget
{
public:
    enum class Rows { AsChildren, InArea };

    RowsAccessible(QAbstractScrollArea *list, QAccessible::Role role, Rows rows = Rows::AsChildren)
        : QAccessibleWidget(list, role), m_inArea(rows == Rows::InArea)
    {
    }
    ~RowsAccessible() override;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    // The number of rows, and the interface of one, made when first asked for.
    virtual int rowCount() const = 0;
    QAccessibleInterface *rowItem(int index) const;
    // What a row names as its parent: the list or its area.
    QAccessibleInterface *rowParent() const;
    // The row at a point on the screen, or none.
    QAccessibleInterface *rowAtPoint(int x, int y) const;

    // The number of row interfaces made so far.
    int builtRowCount() const { return static_cast<int>(m_rows.size()); }

protected:
    virtual AccessibleRow *makeRow(int index) const = 0;
    // The row at a point of the viewport, or -1.
    virtual int rowAt(const QPoint &inViewport) const = 0;
    // The row the keyboard acts on, which has the focus while the list has it, or -1.
    virtual int keyboardRow() const = 0;
    // Forgets the rows made, after the list has drawn other rows in their places.
    void dropRows();

private:
    QAbstractScrollArea *view() const { return static_cast<QAbstractScrollArea *>(widget()); }
    QAccessibleInterface *area() const;

    const bool m_inArea;
    mutable QHash<int, QAccessible::Id> m_rows;
    mutable QAccessible::Id m_area = 0;
};

// Makes every widget of the class answer with the interface make gives it.
template <class Interface, class Widget>
void installAccessibleFactory(const char *className)
{
    static const char *const name = className;
    QAccessible::installFactory([](const QString &key, QObject *object) -> QAccessibleInterface * {
        if (key == QLatin1String(name) && object && object->isWidgetType())
            return new Interface(static_cast<Widget *>(object));
        return nullptr;
    });
}
