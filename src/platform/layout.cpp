/*
 * Places widgets and sets their fonts and colours, converting layout units and points to pixels.
 */
#include "layout.h"

#include <QPalette>
#include <QWidget>
#include <cmath>

void place(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
}

QFont namedFont(const QString &family, double points, bool bold, bool italic)
{
    QFont font(family);
    // Points at 96 dots per inch, whatever the screen reports: 12 points give 16 pixels, 9.75 give
    // 13.
    font.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void setColours(QWidget *widget, QRgb text, QRgb background)
{
    QPalette palette = widget->palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, QColor(text));
    widget->setPalette(palette);
    // Runs after the text palette is set, because it starts from the widget's current palette and
    // so keeps those colours.
    setBackground(widget, background);
}

void setBackground(QWidget *widget, QRgb background)
{
    QPalette palette = widget->palette();
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, QColor(background));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}
