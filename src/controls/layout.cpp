#include "layout.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>
#include <cmath>

void place(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
}

namespace {

// The face a font name stands for: the name itself where the system has that face, else the
// first of its substitutes that the system has, as Qt would choose it. Asked for by its own
// name, a face the system lacks would first have the system sort all its fonts by how near
// they come to the missing one, and the face found would bring that sorted list along as its
// fallbacks for missing letters where it is otherwise made when a letter is missing.
QString installedFamily(const QString &family)
{
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(family, Qt::CaseInsensitive))
        return family;
    const QStringList substitutes = QFont::substitutes(family);
    for (const QString &substitute : substitutes) {
        // Spelled as the system spells it (Qt keeps substitutes in lower case).
        for (const QString &face : installed) {
            if (face.compare(substitute, Qt::CaseInsensitive) == 0)
                return face;
        }
    }
    return family;
}

} // namespace

QFont namedFont(const QString &family, double points, bool bold, bool italic)
{
    QFont font(installedFamily(family));
    // The old sans serif system face is a bitmap face whose letters run smaller than those of
    // a scalable face of the same size; its substitute is scaled to take the same room.
    const double scale = family == QLatin1String("MS Sans Serif") ? 0.92 : 1.0;
    font.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0 * scale)));
    font.setBold(bold);
    font.setItalic(italic);
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

QFont defaultFont()
{
    return namedFont(QStringLiteral("MS Sans Serif"), 8.25);
}

namespace {

// Buttons and drop-down lists draw their face in the button colours, other controls in the
// window and text-field colours.
bool hasButtonFace(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget);
}

} // namespace

void setColours(QWidget *widget, QRgb text, QRgb background)
{
    QPalette palette = widget->palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, QColor(text));
    widget->setPalette(palette);
    setBackground(widget, background);
}

void setBackground(QWidget *widget, QRgb background)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(background));
    palette.setColor(QPalette::Base, QColor(background));
    if (hasButtonFace(widget))
        palette.setColor(QPalette::Button, QColor(background));
    // A fixed background takes fixed text with it, the classic black (grey when disabled, as
    // classic buttons draw it), where no text colour was given: a dark desktop theme's light
    // text on a fixed light face could not be read.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        if (palette.isBrushSet(QPalette::Active, role))
            continue;
        palette.setColor(role, Qt::black);
        palette.setColor(QPalette::Disabled, role, QColor(0x808080));
    }
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setPaneBackground(QWidget *widget, QRgb background)
{
    // Only the window colour, which the controls inside take for nothing but their margins.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(background));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}
