// dinctl ports: the ports the main window's "COM port" menu lists, in its
// order: COM1 to COM4, which it always offers, then the serial devices
// present.

#include "cli/Commands.h"
#include "cli/DinctlRecord.h"
#include "cli/DinctlRun.h"
#include "link/ExchangeRunner.h"
#include "platform/SerialPorts.h"

#include <QDateTime>

int PortsCommand(TDinctlRun& Run) {
    std::vector<TSerialPortInfo> Ports;
    for (int I = 1; I <= 4; ++I) {
        const QString Name = QStringLiteral("COM%1").arg(I);
        Ports.push_back({PortDevice(Name), Name});
    }
    for (const TSerialPortInfo& Port : DiscoverSerialPorts())
        Ports.push_back(Port);
    // With --json a line per port, as every command gives a line per record.
    const QDateTime Now = QDateTime::currentDateTimeUtc();
    for (const TSerialPortInfo& Port : Ports) {
        if (Run.Json) {
            QJsonObject Line =
                DinctlLine(QStringLiteral("port"), Port.Path, QStringLiteral("ok"), {}, Now);
            Line["path"] = Port.Path;
            Line["caption"] = Port.Caption;
            Run.Say(JsonLine(Line));
        } else
            Run.Say(Port.Caption); // the path, and the adapter's product where known
    }
    return dsDone;
}
