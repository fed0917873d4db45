#pragma once
// The device layer for a serial device server: a TCP connection in place of
// a serial device, raw or with the Telnet COM port option (see
// NetworkPort.h), and the device the program uses, which opens a network
// port name over the network and any other name as a serial device of the
// system.
//
// A network device waits, while it looks the host up, connects and has the
// server confirm the line settings, by serving the application's events, so
// the windows stay responsive; each wait has a bound. Received bytes are
// read on the component's own thread (WatchReceiveOnOwnThread); the watcher
// thread has nothing to wait for and only waits to be stopped.

#include "platform/NetworkPort.h"
#include "comm/SerialDevice.h"

#include <QString>
#include <memory>

struct TNetworkBounds {
    uint32_t LookupMs = 4000;  // a host name to an address
    uint32_t ConnectMs = 4000; // the connection to be taken
    uint32_t ConfirmMs = 2000; // the server to confirm the line settings
};

// Error codes of a network device beyond the system's own: ENOENT for a host
// that is not known, ETIMEDOUT for a lookup or connection that took longer
// than its bound, EINVAL for line settings the server refused, ECONNRESET
// for a connection the server ended.
std::shared_ptr<TSerialDevice> CreateNetworkSerialDevice(TNetworkBounds Bounds = {});

// Network port names over the network, every other name as a serial device.
std::shared_ptr<TSerialDevice> CreateSerialDevice();
