// dinctl ports: the ports the main window's "COM port" menu lists, in its
// order: COM1 to COM4, which it always offers, then the serial devices
// present.

#include "cli/Commands.h"
#include "cli/DinctlRun.h"
#include "link/ExchangeRunner.h"
#include "platform/SerialPorts.h"

#include <QJsonArray>

int PortsCommand(TDinctlRun& Run) {
    std::vector<TSerialPortInfo> Ports;
    for (int I = 1; I <= 4; ++I) {
        const QString Name = QStringLiteral("COM%1").arg(I);
        Ports.push_back({PortDevice(Name), Name});
    }
    for (const TSerialPortInfo& Port : DiscoverSerialPorts())
        Ports.push_back(Port);
    QJsonArray List;
    for (const TSerialPortInfo& Port : Ports) {
        if (Run.Json)
            List.append(QJsonObject{{"path", Port.Path}, {"caption", Port.Caption}});
        else
            Run.Say(Port.Caption); // the path, and the adapter's product where known
    }
    if (Run.Json)
        Run.Say(JsonLine(QJsonObject{{"ports", List}}));
    return dsDone;
}
