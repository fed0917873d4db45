// Which ports are remembered for the next start: never a pseudo-terminal,
// told by its path or, for a link to one, by the device's major number. The
// simulator's pseudo-terminals are real ones.

#include "link/ChosenPort.h"

#include "sim/ModuleSimulator.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ChosenPort, PseudoTerminalsAreToldByPathAndByDevice) {
    TModuleSimulator Sim(mdDigInp);
    const QString SimPath = QString::fromStdString(Sim.SlavePath());
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    // A stable name pointing at a pseudo-terminal, as socat's link= makes one.
    const QString LinkToPts = Dir.filePath(QStringLiteral("ttyV0"));
    ASSERT_TRUE(QFile::link(SimPath, LinkToPts));
    const QString LinkToNull = Dir.filePath(QStringLiteral("ttyNull"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), LinkToNull));
    struct Case {
        QString Name;
        bool PseudoTerminal;
    } Cases[] = {
        {SimPath, true},
        {QStringLiteral("/dev/pts/15"), true}, // gone, by its path alone
        {QStringLiteral("/dev//pts/./3"), true},
        {QStringLiteral("/dev/ptmx"), true},
        {LinkToPts, true},
        {QStringLiteral("COM1"), false},
        {QStringLiteral("/dev/ttyUSB0"), false},
        {QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"), false},
        {QStringLiteral("socket://tavle7:4001"), false},
        {QStringLiteral("rfc2217://tavle7:4002"), false},
        {QStringLiteral("/dev/null"), false}, // a character device of another kind
        {LinkToNull, false},
        {QString(), false},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(IsPseudoTerminal(C.Name), C.PseudoTerminal) << C.Name.toStdString();
}

TEST(ChosenPort, OnlyARealPortIsRemembered) {
    TModuleSimulator Sim(mdDigInp);
    const QString SimPath = QString::fromStdString(Sim.SlavePath());
    TChosenPort Port;
    EXPECT_EQ(Port.Remembered(), QStringLiteral("COM1")) << "before any choice";
    Port.Choose(QStringLiteral("COM3"), pcRemembered);
    EXPECT_EQ(Port.Remembered(), QStringLiteral("COM3"));
    struct Step {
        const char* Name;
        QString Chosen;
        bool SimulatedModule; // the menu's simulated module
        QString Remembered;
    } Steps[] = {
        {"the simulated module", SimPath, true, QStringLiteral("COM3")},
        {"an adapter", QStringLiteral("/dev/ttyUSB0"), false, QStringLiteral("/dev/ttyUSB0")},
        // The simulated installation's bench, chosen as --port chooses.
        {"a pseudo-terminal given", QStringLiteral("/dev/pts/15"), false,
         QStringLiteral("/dev/ttyUSB0")},
        {"a device server", QStringLiteral("socket://tavle7:4001"), false,
         QStringLiteral("socket://tavle7:4001")},
    };
    for (const Step& S : Steps) {
        Port.SetSimulatedPath(S.SimulatedModule ? SimPath : QString());
        Port.Choose(S.Chosen);
        EXPECT_EQ(Port.Name(), S.Chosen) << S.Name << ": chosen all the same";
        EXPECT_EQ(Port.Remembered(), S.Remembered) << S.Name;
    }
}
