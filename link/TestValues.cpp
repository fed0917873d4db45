/*
 * Counts ignore the locale and currents follow it: 7 gives "00007", and 2400 gives 12 with three
 * decimals.
 */
#include "link/TestValues.h"

#include <QLocale>

QString AnalogInText(int32_t Value) {
    QLocale Locale;
    Locale.setNumberOptions(Locale.numberOptions() | QLocale::OmitGroupSeparator);
    return Locale.toString(double(Value) * 0.005, 'f', 3);
}

QString CounterText(int32_t Value) {
    return QString::number(uint32_t(Value)).rightJustified(5, QLatin1Char('0'));
}
