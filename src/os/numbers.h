#pragma once

#include <QString>

// A number's text, led by a blank when it is not negative: 3 gives " 3", -3 gives "-3".
QString numberText(int value);
