// Makes the benchmarks' big module log in FOLDER (modules.sqlite), for
// bench/log_search to search with dinctl and with the sqlite3 tool.
//
//   log_fill FOLDER [RECORDS]

#include "bench/LogFill.h"
#include "records/ModuleLog.h"
#include "records/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    if (Argc < 2) {
        std::fprintf(stderr, "usage: log_fill FOLDER [RECORDS]\n");
        return 2;
    }
    const QString Folder = QString::fromLocal8Bit(Argv[1]);
    const int Records = Argc > 2 ? std::atoi(Argv[2]) : 1'000'000;
    SetSettingsFile(QDir(Folder).filePath(QStringLiteral("dinprog.conf")));
    SetStationName(QStringLiteral("bench"));
    SetModuleLogFolder(Folder);
    Fill(Records);
    CloseModuleLog();
    std::printf("%s\n", qPrintable(ModuleLogDatabase()));
    return 0;
}
