#pragma once
// The real ser2net in front of a serial device, on the loopback at a free
// port, for tests and benchmarks: started and stopped by them, its
// configuration in a temporary folder of its own.

#include "platform/NetworkPort.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>

class TSer2netProcess {
public:
    // Picks a free port; nothing runs yet.
    TSer2netProcess(QString Device, TNetworkKind Kind);
    ~TSer2netProcess();

    // What ser2net says to each client as it connects (its "banner"), and
    // whether a second client is turned away ("Port already in use") instead
    // of taking the port from the first. Set before Start.
    void SetBanner(const QString& Text) { FBanner = Text; }
    void SetTurnAwaySecondClient(bool On) { FTurnAway = On; }

    // Starts ser2net and waits (bounded) until it takes connections. False
    // when it is not installed or does not come up; Error() says why.
    bool Start();
    // Ends ser2net, which drops its connections at once.
    void Stop();
    bool Running() const;

    // The port name the program opens: socket:// or rfc2217://127.0.0.1:PORT.
    QString PortName() const;
    uint16_t Port() const { return FPort; }
    QString Error() const { return FError; }

private:
    QString FDevice;
    TNetworkKind FKind;
    uint16_t FPort = 0;
    QTemporaryDir FDir;
    QProcess FProcess;
    QString FError;
    QString FBanner;
    bool FTurnAway = false;
};
