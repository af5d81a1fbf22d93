#pragma once

#include <QString>

// The number a text starts with, leading blanks skipped: "0" gives 0, " 12" gives 12,
// "abc" gives 0.
int numberAtStart(const QString &text);

// A number's text, led by a blank when it is not negative: 3 gives " 3", -3 gives "-3".
QString numberText(int value);
