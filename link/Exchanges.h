#pragma once
// The single steps an exchange with a module is made of: one request and,
// where the module answers, its reply line. The operations (ModuleOps.h) put
// them together in the order and with the pauses a module expects.
//
// A module that does not answer ends ReadLine with EWarning, so the exchange
// stops there and nothing more of it is sent.

#include "link/DataCom.h"
#include "link/Protocol.h"

#include <QByteArray>
#include <QString>

// Opens the port with the module line settings (9600 baud, 1 stop bit, 8 data
// bits, no parity) when it is not open; an open port is used as it is.
void OpenIfClosed(TComUnit& Link, const QString& PortName);

// Sends "***0" and gives the reply line, its line ending included: the name
// shown, and with IdentifiedType the type found.
QByteArray IdentifyModule(TComUnit& Link);

// Sends "***1" and gives the setup the reply carries. A reply that is not
// a setup of a module of Type (WellFormedSetupReply) throws EGarbledReply:
// another station's test reply, a greeting, a line cut short.
TModulSetup ReadModuleSetup(TComUnit& Link, TModuleType Type);

// Sends the setup characters a module of Type keeps (ProgramRequest). The
// module does not answer, so nothing tells whether it took the setup.
void SendSetup(TComUnit& Link, const TModulSetup& Setup, TModuleType Type);

// Sends the test request (address and value, without line ending) with CR LF
// and gives the reply line. ServeOnce serves events once between request and
// reply, as the analog input test does.
QByteArray TestExchange(TComUnit& Link, const QByteArray& Request, bool ServeOnce);
