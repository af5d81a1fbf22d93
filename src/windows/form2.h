/*
 * Holds the about text as static lists that the constructor copies into text boxes.
 */
#pragma once

#include "infowindow.h"

// The about window.
class Form2 : public InfoWindow, public SingleWindow<Form2>
{
    Q_OBJECT
public:
    Form2();
    static const QStringList kText1Lines;
    static const QStringList kText2Lines;
    static const QStringList kText3Lines;
};
