#pragma once
// The device layer the program uses: a serial device of the system, through
// termios, ioctl and poll.

#include "comm/SerialDevice.h"

#include <memory>

std::shared_ptr<TSerialDevice> CreatePosixSerialDevice();
