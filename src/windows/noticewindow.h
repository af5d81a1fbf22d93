#pragma once

#include <QPixmap>
#include <QPointer>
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
    // The message is what the picture says, for those who cannot see it.
    NoticeWindow(const char *name, const QString &caption, const QString &picture, QSize pictureSize,
                 const QString &message);
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void setButton(QPushButton *button);

private:
    void hideAndReturn();

    QString m_pictureName;
    QSize m_pictureSize;
    QPixmap m_picture;
    // The window that was active when the notice opened, which gets the focus back.
    QPointer<QWidget> m_returnTo;
    QPushButton *m_button = nullptr;
};
