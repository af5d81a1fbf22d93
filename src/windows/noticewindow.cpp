#include "noticewindow.h"

#include "windowkit.h"

#include <QPainter>

NoticeWindow::NoticeWindow(const char *name, const QString &caption, const QString &picture,
                           QSize pictureSize)
    : m_picture(programPicture(picture, pictureSize))
{
    setObjectName(QLatin1String(name));
    setWindowTitle(caption);
    setFrame(this, Frame::FixedSingle);
}

void NoticeWindow::setButton(QPushButton *button)
{
    m_button = button;
    onClick(button, [this] { hide(); });
}

void NoticeWindow::showWindow()
{
    ::showWindow(this);
    m_button->setFocus();
}

void NoticeWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}
