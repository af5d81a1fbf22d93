#pragma once

#include "windowkit.h"

#include <QStringList>
#include <QWidget>

class TextBox;

// A window that only shows fixed text; one instance, shown modeless.
class InfoWindow : public QWidget
{
    Q_OBJECT
public:
    void showWindow();

    // Lines of a text box, each followed by a line break (CR LF).
    static QString lines(const QStringList &lines);

protected:
    explicit InfoWindow(const char *name);
    TextBox *makeText(const char *name, const QString &text, int left, int top, int width, int height);
    // An OK button that hides the window.
    QPushButton *makeOkButton(const char *name, int left, int top, int width, int height);
    // The control that has the focus whenever the window opens: the first of its tab chain.
    void setFirstFocus(QWidget *control) { m_firstFocus = control; }

private:
    QWidget *m_firstFocus = nullptr;
};
