#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// Window layouts are given in twips, 15 to a logical pixel.
constexpr int pixels(int twips) { return (twips + 7) / 15; }

// Places a widget in its container by left, top, width and height in twips.
void place(QWidget *widget, int left, int top, int width, int height);

// A font by the name and point size the windows give, sized in pixels so that layouts in
// twips hold whatever the screen's resolution. Every property of it counts as set, so that
// nothing of a desktop theme's font (its style name, hinting, spacing) blends into it.
QFont namedFont(const QString &family, double points, bool bold = false, bool italic = false);
// The font of the controls that have none of their own: "MS Sans Serif" 8.25.
QFont defaultFont();

// Colours given as RGB hex values: text colour on background colour.
void setColours(QWidget *widget, QRgb text, QRgb background);
void setBackground(QWidget *widget, QRgb background);
// The background of a window's client area or of a pane, which the controls in it keep out of.
void setPaneBackground(QWidget *widget, QRgb background);
