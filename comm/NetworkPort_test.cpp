// Network port names: what each spelling stands for, and the malformed ones
// with why each is refused.

#include "comm/CommInt.h"
#include "comm/CommTestSupport.h"
#include "platform/NetworkPort.h"

#include <gtest/gtest.h>

namespace {

struct TGoodName {
    const char* Name;
    TNetworkKind Kind;
    const char* Host;
    uint16_t Port;
    const char* Canonical;
};

const TGoodName GoodNames[] = {
    {"socket://plc1:4001", nkRaw, "plc1", 4001, "socket://plc1:4001"},
    {"tcp://Tavle-7.Plant.local:4001", nkRaw, "tavle-7.plant.local", 4001,
     "socket://tavle-7.plant.local:4001"},
    {"RFC2217://10.0.0.5:2217", nkRfc2217, "10.0.0.5", 2217, "rfc2217://10.0.0.5:2217"},
    {"socket://[fe80::1]:1", nkRaw, "fe80::1", 1, "socket://[fe80::1]:1"},
    {"rfc2217://[::FFFF:10.1.2.3]:65535", nkRfc2217, "::ffff:10.1.2.3", 65535,
     "rfc2217://[::ffff:10.1.2.3]:65535"},
};

TEST(NetworkPort, GoodNamesStandForTheirServer) {
    for (const TGoodName& G : GoodNames) {
        SCOPED_TRACE(G.Name);
        QString Why;
        const auto Port = ParseNetworkPort(QString::fromUtf8(G.Name), &Why);
        ASSERT_TRUE(Port) << Why.toStdString();
        EXPECT_TRUE(IsNetworkPortName(QString::fromUtf8(G.Name)));
        EXPECT_EQ(Port->Kind, G.Kind);
        EXPECT_EQ(Port->Host, QString::fromUtf8(G.Host));
        EXPECT_EQ(Port->Port, G.Port);
        EXPECT_EQ(Port->Name(), QString::fromUtf8(G.Canonical));
        // Two spellings of one server are one device to the link.
        EXPECT_EQ(TCustomComm::DevicePath(QString::fromUtf8(G.Name)), QByteArray(G.Canonical));
    }
}

TEST(NetworkPort, MalformedNamesAreRefusedWithAReason) {
    const char* Bad[] = {
        "socket://plc1",          // no port
        "socket://plc1:",         // empty port
        "socket://:4001",         // no host
        "socket://plc1:0",        // port 0 is no port
        "socket://plc1:65536",    // beyond 16 bits
        "socket://plc1:40a1",     // not a number
        "socket://plc1:4001/x",   // a path means nothing to a device server
        "socket://fe80::1:4001",  // IPv6 without brackets: which colon is the port's?
        "socket://[fe80::1]4001", // bracket without the colon
        "socket://[fe80::1:4001", // bracket never closed
        "socket://[plc1]:4001",   // brackets hold IPv6 addresses only
        "rfc2217://pl c1:4001",   // a blank in a host name
        "tcp://-plc1:4001",       // a host name does not begin with a dash
    };
    for (const char* Name : Bad) {
        SCOPED_TRACE(Name);
        QString Why;
        EXPECT_TRUE(IsNetworkPortName(QString::fromUtf8(Name)));
        EXPECT_FALSE(ParseNetworkPort(QString::fromUtf8(Name), &Why));
        EXPECT_TRUE(
            Why.startsWith(QString::fromUtf8("Ugyldig netværksport: ") + QString::fromUtf8(Name)))
            << Why.toStdString();
    }
}

TEST(NetworkPort, DevicesAndComNamesAreNoNetworkPorts) {
    for (const char* Name : {"COM1", "/dev/ttyUSB0", "socket:/plc1:4001", "udp://plc1:4001", ""})
        EXPECT_FALSE(IsNetworkPortName(QString::fromUtf8(Name))) << Name;
}

} // namespace
