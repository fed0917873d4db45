// dinctl ports: the ports the main window's "COM port" menu lists, in its
// order: COM1 to COM4, which it always offers, then the serial devices
// present.

#include "cli/Commands.h"
#include "cli/DinctlRun.h"
#include "link/ExchangeRunner.h"
#include "platform/SerialPorts.h"

#include <QDateTime>
#include <QJsonArray>

int PortsCommand(TDinctlRun& Run) {
    std::vector<TSerialPortInfo> Ports;
    for (int I = 1; I <= 4; ++I) {
        const QString Name = QStringLiteral("COM%1").arg(I);
        Ports.push_back({PortDevice(Name), Name});
    }
    for (const TSerialPortInfo& Port : DiscoverSerialPorts())
        Ports.push_back(Port);
    // With --json a line per port, as every command gives a line per record.
    const QString Now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    for (const TSerialPortInfo& Port : Ports) {
        if (Run.Json)
            Run.Say(JsonLine(QJsonObject{{"time", Now},
                                         {"operation", "port"},
                                         {"port", Port.Path},
                                         {"path", Port.Path},
                                         {"caption", Port.Caption}}));
        else
            Run.Say(Port.Caption); // the path, and the adapter's product where known
    }
    return dsDone;
}
