/*
 * Gives the text windows their shared parts: joined text, focusable boxes, an OK button and a set
 * focus on opening.
 */
#include "infowindow.h"

#include "textbox.h"

InfoWindow::InfoWindow(const char *name)
{
    setObjectName(QLatin1String(name));
    setWindowFont(this);
}

void InfoWindow::showWindow()
{
    // A window already open keeps the user's focus; a hidden one starts again at its first
    // control.
    if (!isVisible() && m_firstFocus)
        m_firstFocus->setFocus();
    ::showWindow(this);
}

QString InfoWindow::lines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

TextBox *InfoWindow::makeText(const char *name, const QString &text, int left, int top, int width, int height)
{
    auto *box = makeControl<TextBox>(this, name, left, top, width, height);
    box->setText(text);
    box->setFocusPolicy(Qt::StrongFocus);
    return box;
}

QPushButton *InfoWindow::makeOkButton(const char *name, int left, int top, int width, int height)
{
    QPushButton *button = makeButton(this, name, QStringLiteral("OK"), left, top, width, height);
    // Hiding keeps the window and its controls, so showWindow can open it again.
    onClick(button, [this] { hide(); });
    return button;
}
