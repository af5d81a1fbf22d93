#include "noticewindow.h"

#include "program.h"
#include "windowkit.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QPainter>

namespace {

// A notice reads as a dialog; its message, drawn in its picture, is its description, which a
// screen reader speaks when the notice opens.
QAccessibleInterface *noticeInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("NoticeWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Dialog);
    return nullptr;
}

} // namespace

NoticeWindow::NoticeWindow(const char *name, const QString &caption, const QString &picture,
                           QSize pictureSize, const QString &message)
    : m_pictureName(picture), m_pictureSize(pictureSize), m_picture(programPicture(picture, pictureSize))
{
    static const bool accessible = [] {
        QAccessible::installFactory(noticeInterface);
        return true;
    }();
    Q_UNUSED(accessible);
    setAccessibleDescription(message);
    setObjectName(QLatin1String(name));
    setWindowFont(this);
    setWindowTitle(caption);
    setFrame(this, Frame::FixedSingle);
}

void NoticeWindow::setButton(QPushButton *button)
{
    m_button = button;
    onClick(button, [this] { hideAndReturn(); });
}

void NoticeWindow::showWindow()
{
    QWidget *active = QApplication::activeWindow();
    if (active && active != this)
        m_returnTo = active;
    ::showWindow(this);
    m_button->setFocus();
}

void NoticeWindow::hideAndReturn()
{
    hide();
    // The window manager may hand the focus to any window; the user goes on where the
    // rename was made, on the button that undoes it.
    if (m_returnTo && m_returnTo->isVisible())
        Program::activate(m_returnTo);
}

void NoticeWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    Program::guard([this] { hideAndReturn(); });
}

void NoticeWindow::paintEvent(QPaintEvent *)
{
    // Drawn anew for the screen the window is on, at its scale.
    if (!qFuzzyCompare(m_picture.devicePixelRatio(), devicePixelRatioF()))
        m_picture = programPicture(m_pictureName, m_pictureSize, devicePixelRatioF());
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}
