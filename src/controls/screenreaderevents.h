#pragma once

#include <QString>

#include <functional>

class QAccessibleEvent;
class QWidget;

// What assistive technology hears of the program beyond what Qt tells it by itself.
namespace ScreenReaderEvents {

// Filters the events Qt sends to assistive technology: a control's value and name changes
// reach it at most a few times a second, the latest always following the last change; a focus
// event for a control the keyboard is not on is dropped. What is painted is not touched.
void install();

// Speaks a text through the screen reader without moving the focus: a notification of the
// window that the control is in.
void announce(QWidget *control, const QString &text);

// Sends an event of the program's own controls to assistive technology.
void send(QAccessibleEvent *event);
// Also hands every event sent, announcements included, to a listener, until it is set empty
// again: a test's ear, which hears even where no desktop bridge is active (offscreen).
void setListener(std::function<void(QAccessibleEvent *)> listener);

// Marks a button or label that its container clips away: it stays reachable by Tab, but a
// screen reader is not told that it shows on screen while nothing of it is painted.
void setClipped(QWidget *control);

} // namespace ScreenReaderEvents
