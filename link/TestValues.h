#pragma once
// The values a reading test gives, as the test window and the command line
// show them.

#include <QString>
#include <cstdint>

// The analog input value, in counts of 0.005 mA, as mA with three decimals
// and the decimal mark of the default locale; no group separators.
QString AnalogInText(int32_t Value);

// The count in decimal, "0" put in front up to five characters; longer counts
// stay whole. The reply's 32 bits are a count, so they are read unsigned: a
// counter past 2^31 shows as the large number it is, not as a negative one.
QString CounterText(int32_t Value);
