// What the module log costs and how fast it finds: records written a second
// (one transaction each, as the program writes them); a search of a log of
// RECORDS records (a million unless told) by a module's ID, by the start of
// an ID, by a day and by a result, as the log window and dinctl log ask; and
// an exchange (the identification on a scripted line, as traffic_bench) with
// its record kept, against none kept: the local log alone, and with the
// outbox sending to a PostgreSQL server of its own. Rounds alternate between
// the cases, so a busy machine slows them alike.
//
//   log_bench [RECORDS] [ROUNDS]

#include "bench/LogFill.h"
#include "link/ModuleOps.h"
#include "link/ScriptedLine.h"
#include "records/LogSql.h"
#include "records/ModuleLog.h"
#include "records/PgTestServer.h"
#include "records/Settings.h"
#include "records/SharedLog.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes its own copy to sort, so the caller's order stays. Values must hold at least one element;
// an even count gives the upper of the two middle ones, as 4 values give index 2.
double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

double MsOf(const std::function<void()>& Body) {
    const auto Start = Clock::now();
    Body();
    return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

// The far end of the scripted line: it knows the identification request only and answers anything
// else with nothing.
QByteArray Answer(const QByteArray& Request) {
    return Request == "***0" ? QByteArray("diginput ver 1\r\n") : QByteArray();
}

// The order matters: the values index Names and Figures in main, and csCount sizes Figures and
// ends the loop over the cases.
enum TCase { csOff, csLocal, csShared, csCount };

// Opening the line stays outside the timed part. The record is built whether or not it is kept, so
// two cases differ by the append alone. With the outbox running, the clock stops without waiting
// for it to finish sending.
double MicrosecondsPerExchange(bool Keep, int Exchanges) {
    TScriptedLine Line(Answer);
    Line.Open();
    const auto Start = Clock::now();
    for (int I = 0; I < Exchanges; ++I) {
        TModuleRecord Record;
        Record.Operation = roIdentify;
        Record.ModuleName =
            QString::fromLatin1(IdentifyModuleOnce(Line.Link).value_or(TIdentity{}).Reply);
        if (Keep)
            (void)AppendModuleRecord(Record);
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - Start).count() / Exchanges;
}

// A Ratio of 0 prints as a dash. Met has three states: negative leaves the column blank for
// figures without an aim, 0 prints NO and anything above prints yes.
void Row(const char* Measure, const char* Subject, const char* Unit, double Value, double Ratio,
         const char* Aim, int Met) {
    std::printf("| %-28s | %-30s | %-5s | %9.2f | %6s | %-9s | %-4s |\n", Measure, Subject, Unit,
                Value, Ratio > 0 ? QByteArray::number(Ratio, 'f', 2).constData() : "-", Aim,
                Met < 0 ? ""
                : Met   ? "yes"
                        : "NO");
}

} // namespace

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    const int Records = Argc > 1 ? std::atoi(Argv[1]) : 1'000'000;
    const int Rounds = Argc > 2 ? std::atoi(Argv[2]) : 7;
    // Settings and logs of the run all live under this folder, which is deleted when main returns.
    QTemporaryDir Dir;
    SetSettingsFile(Dir.filePath(QStringLiteral("dinprog.conf")));
    SetStationName(QStringLiteral("bench"));

    std::printf("| measure                      | subject                        | unit  |    "
                "median |  ratio | aim       | met  |\n");
    std::printf("|------------------------------|--------------------------------|-------|---------"
                "--|--------|-----------|------|\n");

    // Records written a second, one transaction each.
    {
        SetModuleLogFolder(Dir.filePath(QStringLiteral("write")));
        std::vector<double> Rates;
        for (int Round = 0; Round < Rounds; ++Round) {
            constexpr int Batch = 2000;
            const double Ms = MsOf([&] {
                for (int I = 0; I < Batch; ++I)
                    (void)AppendModuleRecord(Sample(I, QDateTime::currentDateTime()));
            });
            // Batch over milliseconds, scaled to a second: 2000 records in 500 ms make 4000 a
            // second. The rounds share one folder, so each writes to a log longer by the batches
            // before it.
            Rates.push_back(Batch / Ms * 1000);
        }
        Row("module log, write", "records a second (each alone)", "1/s", Median(Rates), 0, "-", -1);
    }

    // Searches of a big log.
    {
        SetModuleLogFolder(Dir.filePath(QStringLiteral("search")));
        Fill(Records);
        // A fixed seed, so each run draws the same sequence of IDs and day offsets.
        std::mt19937 Random(7);
        // Runs 5 queries a round, 35 by default, and returns their median. Make runs before the
        // clock starts, so drawing the ID or the day is not counted.
        const auto Time = [&](const std::function<TLogQuery()>& Make) {
            std::vector<double> Ms;
            for (int I = 0; I < 5 * Rounds; ++I) {
                const TLogQuery Q = Make();
                Ms.push_back(MsOf([&] { (void)SearchLocalModuleLog(Q); }));
            }
            return Median(Ms);
        };
        const QByteArray Of = QByteArray::number(Records);
        const double ById = Time([&] {
            TLogQuery Q;
            // The same 20000 as in Sample, so the ID exists once the log holds that many records.
            Q.Id = IdOf(int(Random() % 20000));
            return Q;
        });
        Row("module log, search", ("by ID, " + Of + " records").constData(), "ms", ById, 0,
            "<= 100", ById <= 100);
        const double ByStart = Time([&] {
            TLogQuery Q;
            // Two of three characters cover up to 36 IDs: 0Z takes in 0Z0 to 0ZZ, about 1800
            // records of a million, below the limit.
            Q.Id = IdOf(int(Random() % 20000)).left(2);
            Q.IdPrefix = true;
            Q.Limit = 5000;
            return Q;
        });
        Row("module log, search", "by the start of an ID (window)", "ms", ByStart, 0, "<= 100",
            ByStart <= 100);
        const double ByDay = Time([&] {
            TLogQuery Q;
            // Goes back 999 days at most, which stays inside the three years that Fill covers.
            const auto Span =
                DateSpan(QDate::currentDate().addDays(-int(Random() % 1000)).toString(Qt::ISODate));
            Q.Since = Span->first;
            Q.Until = Span->second;
            Q.Limit = 5000;
            return Q;
        });
        Row("module log, search", "by a day (window)", "ms", ByDay, 0, "<= 100", ByDay <= 100);
        // A million records hold 20000 matches, so here the limit does cut the result.
        const double ByResult = Time([&] {
            TLogQuery Q;
            Q.Result = rrNoReply;
            Q.Limit = 5000;
            return Q;
        });
        Row("module log, search", "by result, newest 5000", "ms", ByResult, 0, "<= 100",
            ByResult <= 100);
    }

    // An exchange and its record.
    {
        TPgTestServer Server;
        // Without a server the run goes on: the shared case is skipped, its figures stay empty and
        // its row is left out at the end.
        if (!Server.Failure().isEmpty())
            std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(Server.Failure()));
        const char* const Names[] = {"no record kept", "local log", "local log + shared log"};
        std::vector<double> Figures[csCount];
        constexpr int Exchanges = 2000;
        for (int Round = 0; Round < Rounds; ++Round)
            for (int Case = csOff; Case < csCount; ++Case) {
                if (Case == csShared && !Server.Failure().isEmpty())
                    continue;
                // Each case keeps a folder of its own through all rounds, so no case adds to the
                // log of another.
                SetModuleLogFolder(Dir.filePath(QStringLiteral("exchange%1").arg(Case)));
                // The address is set before the start, and StopSharedLog ends each case, so the
                // next one changes folder and address with the sending stopped.
                SetSharedLogAddress(Case == csShared ? Server.Address() : QString());
                StartSharedLog();
                (void)MicrosecondsPerExchange(Case != csOff, Exchanges / 10); // warm-up
                Figures[Case].push_back(MicrosecondsPerExchange(Case != csOff, Exchanges));
                StopSharedLog();
            }
        // The case without records is never skipped, so it can serve as the base: 60 us against 50
        // us prints as 1.20, and its own row as 1.00.
        const double Baseline = Median(Figures[csOff]);
        for (int Case = csOff; Case < csCount; ++Case)
            if (!Figures[Case].empty())
                Row("exchange, scripted line", Names[Case], "us", Median(Figures[Case]),
                    Median(Figures[Case]) / Baseline, "-", -1);
    }
    // Turns the log away from the temporary folder before Dir deletes it.
    SetModuleLogFolder({});
    return 0;
}
