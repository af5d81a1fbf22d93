/*
 * Formats an int in decimal; zero counts as non-negative: " 0".
 */
#include "numbers.h"

QString numberText(int value)
{
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}
