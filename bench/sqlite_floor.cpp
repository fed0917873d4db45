// The least a Qt Core program can do for a search of the module log: the
// application object made, the file opened read-only through SQLite's own
// interface, the query run and each record's text written as it is, and
// nothing else (no settings, no driver, no checks). bench/log_search puts it
// beside dinctl log and the sqlite3 tool, to show what of dinctl's time is
// the platform's.
//
//     sqlite_floor FILE QUERY
#include <QCoreApplication>
#include <cstdio>
#include <sqlite3.h>

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    if (Argc != 3)
        return 2;
    sqlite3* Db = nullptr;
    if (sqlite3_open_v2(Argv[1], &Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_stmt* Query = nullptr;
    if (sqlite3_prepare_v2(Db, Argv[2], -1, &Query, nullptr) != SQLITE_OK)
        return 1;
    int Step = SQLITE_ROW;
    while ((Step = sqlite3_step(Query)) == SQLITE_ROW) {
        std::fwrite(sqlite3_column_text(Query, 1), 1, size_t(sqlite3_column_bytes(Query, 1)),
                    stdout);
        std::fputc('\n', stdout);
    }
    sqlite3_finalize(Query);
    sqlite3_close(Db);
    return Step == SQLITE_DONE ? 0 : 1;
}
