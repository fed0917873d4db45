#pragma once
// What the line did when a module stayed silent, in plain words for the
// technician: whether anything came at all, the line errors since the port
// opened, the modem lines where the device tells them, and which device the
// port name stands for. One line, for the traffic view and the command line's
// log alike; the boxes keep their own texts.

#include "link/LineWatch.h"

#include <QString>

// The diagnosis of a leTimeout event.
QString TimeoutDiagnosis(const TLineEvent& Event);

// The device a port name ends on, links followed ("/dev/serial/by-id/usb-..."
// is "/dev/ttyUSB0"); the path as the name gives it where it does not exist.
QString ResolvedPortDevice(const QString& PortName);
