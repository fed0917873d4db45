#pragma once
// The line settings with the speed as a plain number (the kernel's termios2),
// so rates without a B-constant (14400, 56000, 128000, 256000) can be set.
// Kept apart because the kernel header that defines termios2 clashes with
// <termios.h>; the flag bits are the same in both.

#include <cstdint>

struct TLineSettings {
    uint32_t IFlag = 0, OFlag = 0, CFlag = 0, LFlag = 0;
    uint8_t Line = 0;
    uint8_t Cc[19] = {};
    uint32_t ISpeed = 0, OSpeed = 0;
};

// The CBAUD field of CFlag and its value for "speed given as a number".
extern const uint32_t LineBaudMask;
extern const uint32_t LineBaudOther;
extern const uint32_t LineInputBaudMask;

// 0 or the errno of the failed ioctl.
int GetLineSettings(int Fd, TLineSettings& Settings);
int SetLineSettings(int Fd, const TLineSettings& Settings);
