// dinctl ports: the serial devices, as the port menu lists them.

#include "cli/Commands.h"
#include "cli/DinctlRun.h"
#include "platform/SerialPorts.h"

#include <QJsonArray>

int PortsCommand(TDinctlRun& Run) {
    QJsonArray List;
    for (const TSerialPortInfo& Port : DiscoverSerialPorts()) {
        if (Run.Json)
            List.append(QJsonObject{{"path", Port.Path}, {"caption", Port.Caption}});
        else
            Run.Say(Port.Caption); // the path, and the adapter's product where known
    }
    if (Run.Json)
        Run.Say(JsonLine(QJsonObject{{"ports", List}}));
    return dsDone;
}
