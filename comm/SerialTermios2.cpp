/*
 * Moves a descriptor's line settings between the kernel's termios2 and TLineSettings, field by
 * field, through the TCGETS2 and TCSETS2 ioctls.
 */
#include "comm/SerialTermios2.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

// Both memcpy calls copy sizeof Cc bytes, so a size other than NCCS would overrun an array or miss
// control characters.
static_assert(sizeof(TLineSettings::Cc) == NCCS, "termios2 control characters");

const uint32_t LineBaudMask = CBAUD;
const uint32_t LineBaudOther = BOTHER;
const uint32_t LineInputBaudMask = CIBAUD;

int GetLineSettings(int Fd, TLineSettings& Settings) {
    termios2 T{};
    // A failed read leaves Settings as the caller passed it.
    if (ioctl(Fd, TCGETS2, &T) != 0)
        return errno;
    Settings.IFlag = T.c_iflag;
    Settings.OFlag = T.c_oflag;
    Settings.CFlag = T.c_cflag;
    Settings.LFlag = T.c_lflag;
    Settings.Line = T.c_line;
    std::memcpy(Settings.Cc, T.c_cc, sizeof Settings.Cc);
    Settings.ISpeed = T.c_ispeed;
    Settings.OSpeed = T.c_ospeed;
    return 0;
}

int SetLineSettings(int Fd, const TLineSettings& Settings) {
    termios2 T{};
    T.c_iflag = Settings.IFlag;
    T.c_oflag = Settings.OFlag;
    T.c_cflag = Settings.CFlag;
    T.c_lflag = Settings.LFlag;
    T.c_line = Settings.Line;
    std::memcpy(T.c_cc, Settings.Cc, sizeof Settings.Cc);
    T.c_ispeed = Settings.ISpeed;
    T.c_ospeed = Settings.OSpeed;
    // TCSETS2 takes effect at once, without waiting for queued output.
    return ioctl(Fd, TCSETS2, &T) == 0 ? 0 : errno;
}
