#pragma once

#include "infowindow.h"

// Help for the inventory tool.
class HelpForm : public InfoWindow, public SingleWindow<HelpForm>
{
    Q_OBJECT
public:
    HelpForm();
    static const QStringList kText1Lines;
};
