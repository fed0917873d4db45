// A scripted loop check of a cabinet's 120 points, run by dinctl (loopcheck
// run --answers FILE, in process) against a simulated line of 45 modules
// whose field side works itself, beside its floor: what the exchanges and
// pauses alone must take.
//
// The field side answers each point as quickly as a point can pass: a
// digital input is on at the point's first reading and off at its second, an
// analog input reads its expected current from the first reading on (three
// in a row pass it), a counter is given its pulses before every reading
// (the second passes it); the answers file says "g" to every output and set
// point. So each point needs, at the least:
//   digital input   2 exchanges, each with the module's 0.5 s pause, and
//                   the 0.3 s reading pause between them (one test round);
//   analog input    3 exchanges and 2 reading pauses;
//   counter         2 exchanges and 1 reading pause;
//   digital output  2 exchanges (on, off);
//   analog output   one exchange for each set point and one for 4.0 mA.
// The floor is those pauses plus the wire time of every byte that went, at
// 9600 baud (the simulator paces its replies like that wire). What is left
// over the floor is dinctl's own cost: opening, the exchanges over the
// pseudo-terminal, the module log's record of each point.
//
// loop_check [ROUNDS]   (default 3)

#include "cli/Dinctl.h"
#include "link/ModuleOps.h"
#include "module/Plan.h"
#include "platform/AppServices.h"
#include "sim/ModuleSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Baud = 9600;
constexpr double ReadingPause = 0.3; // the loop check's own, between readings

struct TKind {
    TModuleType Type;
    int Modules;
    const char* Signal; // the signal list's columns after the place, %1 the channel
    int Points;         // per module
    int Exchanges;      // per point, at the least
    int ReadingPauses;  // per point, at the least
    int Answers;        // "g" lines per point
};

// 60 + 40 + 8 + 6 + 6 = 120 points.
const TKind Kinds[] = {
    {mdDigInp, 15, "Ind %1;;;;;", 4, 2, 1, 0},
    {mdDigOut, 10, "Ud %1;;;;;", 4, 2, 0, 2},
    {mdAnaIn, 8, "Analog ind;12;0,1;;", 1, 3, 2, 0},
    {mdAnaOut, 6, "Analog ud;;0,2;12 20;", 1, 3, 0, 3},
    {mdCountIn, 6, "Tæller;;;;10", 1, 2, 1, 0},
};

struct TCabinet {
    QByteArray Plan, Signals, Answers;
    int Points = 0, Exchanges = 0; // the exchanges at the least
    double PauseFloor = 0;         // seconds
};

// Tag names the points: each round's are new to the module log.
TCabinet MakeCabinet(const QByteArray& Tag) {
    TCabinet C;
    C.Plan = "Placering;Modultype;Modul ID;Modul nr.\n";
    C.Signals = "Placering;Kanal;Tag;Forventet;Tolerance;Sætpunkter;Pulser\n";
    int M = 0;
    for (const TKind& K : Kinds) {
        for (int I = 0; I < K.Modules; ++I, ++M) {
            const QByteArray Place = "K" + QByteArray::number(M);
            C.Plan += Place + ";" + PlanTypeToken(K.Type).toLatin1() + ";M" +
                      QByteArray::number(M).rightJustified(2, '0') + ";1\n";
            for (int P = 1; P <= K.Points; ++P) {
                const QByteArray Columns =
                    QByteArray(K.Signal).replace("%1", QByteArray::number(P));
                const QByteArray Channel = Columns.left(Columns.indexOf(';'));
                C.Signals += Place + ";" + Channel + ";" + Tag + QByteArray::number(C.Points) +
                             ";" + Columns.mid(Columns.indexOf(';') + 1) + "\n";
                for (int A = 0; A < K.Answers; ++A)
                    C.Answers += "g\n";
                C.PauseFloor += K.Exchanges * ModulePause + K.ReadingPauses * ReadingPause;
                C.Exchanges += K.Exchanges;
                ++C.Points;
            }
        }
    }
    return C;
}

// The line of the plan's modules, its field side as quick as a point can pass.
std::unique_ptr<TModuleSimulator> MakeLine(const TPlan& Plan) {
    auto Sim = std::make_unique<TModuleSimulator>(Plan.Rows[0].Type);
    Sim->SetAddressRule(true);
    Sim->SetLineSpeed(Baud);
    for (int M = 0; M < Plan.Rows.size(); ++M) {
        const TPlanRow& Row = Plan.Rows[M];
        const QByteArray Setup(Row.Setup.data(), TypeFacts(Row.Type).SetupLength);
        if (M == 0)
            Sim->SetSetup(Setup);
        else
            Sim->AddModule(Row.Type, Setup);
        Sim->ChangeModule(M, [](TSimModule& S) {
            S.CountsReads = false;
            S.AnalogIn = 2400; // 12 mA
        });
    }
    // Readings of each module so far; on the simulator's thread only.
    auto Readings = std::make_shared<std::vector<int>>(Plan.Rows.size());
    Sim->SetFieldSide([Readings](int Index, TSimModule& S, const QByteArray& Request) {
        const TModuleTypeFacts& F = TypeFacts(S.Type);
        if (!Request.startsWith(S.Setup.left(3) + F.Family + S.Setup.mid(3, 1)))
            return;
        const int N = ++(*Readings)[size_t(Index)];
        if (F.TestFamily == tfDigitalIn)
            S.Inputs = N % 2 ? 0xF : 0; // on at a point's first reading, off at its second
        if (F.TestFamily == tfCounter)
            S.Counter += 10;
    });
    return Sim;
}

} // namespace

int main(int argc, char* argv[]) {
    TQtEventDispatcherChoice Dispatcher; // as the program's own main
    QCoreApplication App(argc, argv);
    Dispatcher.Release();
    const int Rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    // The module log and the settings in a folder of the benchmark's own,
    // never the technician's.
    QTemporaryDir Dir;
    qputenv("XDG_DATA_HOME", Dir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString PlanFile = Dir.filePath(QStringLiteral("anlaeg.csv"));
    const QString AnswerFile = Dir.filePath(QStringLiteral("svar.txt"));
    const auto Write = [](const QString& Name, const QByteArray& Bytes) {
        QFile File(Name);
        if (File.open(QIODevice::WriteOnly) && File.write(Bytes) == Bytes.size())
            return true;
        std::fprintf(stderr, "cannot write %s\n", qPrintable(Name));
        return false;
    };
    const TCabinet First = MakeCabinet("T-");
    if (!Write(PlanFile, First.Plan) || !Write(AnswerFile, First.Answers))
        return 1;
    const TPlan Plan = ReadPlan(PlanFile);

    std::printf("%-24s %7s %10s %10s %10s %8s %8s\n", "loop check", "points", "exchanges",
                "seconds", "floor s", "x floor", "aim");
    std::vector<double> Ratios;
    for (int R = 0; R < Rounds; ++R) {
        // Each round's points are new to the module log, so every one is tested.
        const TCabinet Cabinet = MakeCabinet("R" + QByteArray::number(R + 1) + "-");
        const QString SignalFile = Dir.filePath(QStringLiteral("signaler-%1.csv").arg(R + 1));
        if (!Write(SignalFile, Cabinet.Signals))
            return 1;
        const std::unique_ptr<TModuleSimulator> Line = MakeLine(Plan);
        std::atomic<int64_t> Bytes = 0;
        std::atomic<int> Exchanges = 0;
        Line->SetOnTraffic([&](const QByteArray& Request, const QByteArray& Reply) {
            Bytes += Request.size() + Reply.size();
            ++Exchanges;
        });
        int Passed = 0;
        TDinctlIo Io;
        Io.Out = [&](const QString& L) {
            if (L.contains(QLatin1String("\"point\":\"passed\"")))
                ++Passed;
        };
        Io.Err = [](const QString& L) { std::fprintf(stderr, "%s\n", qPrintable(L)); };
        QElapsedTimer Clock;
        Clock.start();
        const int Status = RunDinctl(QStringList{"dinctl", "loopcheck", "run", PlanFile, SignalFile,
                                                 "-p", QString::fromStdString(Line->SlavePath()),
                                                 "--answers", AnswerFile, "--json"},
                                     Io);
        const double Seconds = double(Clock.nsecsElapsed()) / 1e9;
        if (Status != 0 || Passed != Cabinet.Points || Exchanges != Cabinet.Exchanges)
            std::fprintf(stderr,
                         "round %d: status %d, %d of %d points passed, %d exchanges of %d\n", R + 1,
                         Status, Passed, Cabinet.Points, int(Exchanges), Cabinet.Exchanges);
        const double Floor = Cabinet.PauseFloor + double(Bytes) * 10 / Baud;
        Ratios.push_back(Seconds / Floor);
        std::printf("%-24s %7d %10d %10.2f %10.2f %8.3f %8s\n",
                    qPrintable(QStringLiteral("round %1").arg(R + 1)), Cabinet.Points,
                    int(Exchanges), Seconds, Floor, Seconds / Floor,
                    Seconds / Floor <= 1.05 ? "<=1.05 ok" : "<=1.05 NO");
    }
    std::sort(Ratios.begin(), Ratios.end());
    std::printf("%-24s %7s %10s %10s %10s %8.3f\n", "median of rounds", "", "", "", "",
                Ratios[Ratios.size() / 2]);
    return 0;
}
