#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QAccessibleEvent;
class QAccessibleInterface;

// Tells a screen reader where the focus is when it rests on a row of a list that draws its
// rows itself (RowsAccessible).
//
// A reader that looks for the focused row of a list without a selection interface (Orca, over
// Qt 6.4, whose bridge offers none) first asks the list whether it has the focus itself, and
// else asks every row from the first down for its state: seconds in a list of thousands, at
// every key. So the reader is told that the list has the focus before it is told that a row
// has it, and never that the list lost the focus to its own row; it is told that the list
// lost the focus once the keyboard has left the list.
class RowFocus
{
public:
    // Where the words go: a focus event to the desktop's bridge, and whether a list has the
    // focus.
    struct Sink
    {
        std::function<void(QAccessibleEvent *)> forward;
        std::function<void(QWidget *, bool)> tellFocused;
    };

    explicit RowFocus(Sink sink) : m_sink(std::move(sink)) {}

    // Takes a focus event about to go to the bridge. Returns true where it has said all there
    // is to say (the event named a list of rows or one of its rows); false where the caller
    // forwards the event as it is.
    bool focus(QAccessibleEvent *event);

    // Tells the reader whether a list has the focus: on Linux on the bridge's own AT-SPI
    // connection, elsewhere as a state change event handed to forward.
    static void tellFocused(QWidget *list, bool focused, const std::function<void(QAccessibleEvent *)> &forward);

private:
    void focusRow(QWidget *list, QAccessibleInterface *row);
    void leaveList();

    Sink m_sink;
    // The list whose row has the focus, as the reader was told.
    QPointer<QWidget> m_list;
    // The control the last forwarded focus event named: Qt's bridge tells the reader that it
    // lost the focus when the next focus event comes.
    QPointer<QWidget> m_named;
};
