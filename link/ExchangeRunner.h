#pragma once
// The one way an operation reaches a module: the runner opens the chosen
// device, holds the link busy from the open to the last pause, and keeps the
// rules that make an exchange safe for every caller alike.
//
// - A port open on another device than the chosen one is closed and the
//   chosen one opened: an exchange never goes to a device nobody chose.
// - A port that will not open says why and what to do (join "dialout", close
//   the program that holds it) on a line of its own.
// - A device lost in the middle of an exchange is reported once, by the port
//   component or by the transfer that found it gone; what fails after it (the
//   reply that never comes, a write to the closed port) ends the exchange
//   quietly.
// - Closing the program during an exchange is quiet: a reply cut short by the
//   shutdown is no failure of the module.

#include <QString>
#include <functional>
#include <optional>

#include "link/DataCom.h"

class TChosenPort;

class TExchangeRunner {
public:
    // Holds Link busy until destroyed; nothing is opened yet.
    TExchangeRunner(TComUnit& Link, QString PortName);
    TExchangeRunner(const TExchangeRunner&) = delete;
    TExchangeRunner& operator=(const TExchangeRunner&) = delete;

    // Opens the chosen device when the port is closed or open on another one,
    // then runs Operation. True when it ran to its end; false when it ended
    // quietly (device lost and reported, program closing). Other failures
    // pass to the caller's boundary.
    bool Run(const std::function<void()>& Operation);

    TComUnit& Link() const { return FLink; }

private:
    void Open();
    bool RunOperation(const std::function<void()>& Operation);

    TComUnit& FLink;
    QString FPortName;
    TExchange FBusy;
};

// The device a port name stands for ("COM1" is /dev/ttyS0), as the
// technician reads it.
QString PortDevice(const QString& PortName);

// Whether two port names stand for the same device.
bool SamePortDevice(const QString& A, const QString& B);

// Link follows Port while it is idle: a port left open on another device than
// the one chosen is closed, so the next exchange opens the chosen one and no
// exchange goes to a module nobody chose. An exchange running now keeps its
// device. Ends with Link or Port.
QMetaObject::Connection FollowChosenPort(TComUnit& Link, const TChosenPort& Port);
