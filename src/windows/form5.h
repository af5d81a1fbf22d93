#pragma once

#include "infowindow.h"

// How to make an aircraft's photo.
class Form5 : public InfoWindow, public SingleWindow<Form5>
{
    Q_OBJECT
public:
    Form5();
    static const QStringList kText1Lines;
    static const QString kText2Line;
};
