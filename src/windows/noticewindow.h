#pragma once

#include <QPixmap>
#include <QWidget>

class QPushButton;

// A notice that confirms a rename: a picture that fills the window and an OK button that
// hides it.
class NoticeWindow : public QWidget
{
    Q_OBJECT
public:
    void showWindow();

protected:
    NoticeWindow(const char *name, const QString &caption, const QString &picture, QSize pictureSize);
    void paintEvent(QPaintEvent *event) override;
    void setButton(QPushButton *button);

private:
    QPixmap m_picture;
    QPushButton *m_button = nullptr;
};
