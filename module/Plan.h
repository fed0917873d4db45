#pragma once
// A cabinet's plan ("anlæg"): the modules of one installation, one row each,
// as the technician writes them in a spreadsheet and saves them as CSV. The
// program only reads a plan; what has been done to its rows is read from the
// module log.
//
// The file: a header row naming the columns, then one row per module. Columns
// are found by their header, in any order (letters in either case):
//   Placering        a free label, e.g. "K3-12"                   required
//   Modultype        a type's name as every front end takes it
//                    (TypeFromName): the command-line name (diginput,
//                    ...), the main window's caption ("Analog input
//                    modul", ...) or the type's number       required
//   Modul ID         three characters                              required
//   Modul nr.        1-9 or A-F                                    required
//   Ændring på       the types that offer it (analog input): change
//                    level in mA, 0.000-1.275                      (1.000)
//   Delay            the types that offer it (digital output and
//                    in/out): t:mm:ss                            (0:05:00)
//   Modul ID output  the types with an output ID (digital in/out)
//   Note             free text
// Fields are separated by ';' or ',' (the one the header uses), may be quoted
// with '"' (a quote inside written twice, line ends allowed), and the file is
// UTF-8 with or without a byte-order mark. A decimal comma is read like a
// point. Rows whose fields are all empty are passed over, as spreadsheets
// leave them at the end.

#include "link/ModuleOps.h"
#include "link/Protocol.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A plan that cannot be used; nothing of it is loaded. The message names the
// spreadsheet's row (the header is row 1), the column as its header says it,
// and what is wrong, in the main window's words for that field.
inline QString PlanErrorCaption() {
    return QStringLiteral(" ANLÆG FEJL");
}

class EPlanError : public EWarning {
public:
    explicit EPlanError(QString Message) : EWarning(std::move(Message), PlanErrorCaption()) {}
};

struct TPlanRow {
    int Row = 0; // the spreadsheet's row number; the header is row 1
    QString Place;
    TModuleType Type = mdDigInp;
    QString Id, Number, OutputId; // as the main window shows them
    int ChangeLevel = 200;        // item of the change level list, 0.005 mA each
    int Hour = 0, Minute = 5, Second = 0;
    QString Note;
    TModulSetup Setup{}; // what programming the row sends

    // What a test of this row talks to; outputs off (0, 4.0 mA).
    TModuleTarget Target() const;
    // The address of the row's module on the line, e.g. "K12A3".
    QByteArray Address() const;
};

struct TPlan {
    QString File; // absolute path; empty for a plan read from bytes
    QList<TPlanRow> Rows;
};

// Reads a plan from its bytes. Throws EPlanError.
TPlan ParsePlan(const QByteArray& Bytes);

// The largest plan file read: far more than any cabinet's rows.
inline constexpr qint64 MaxPlanBytes = 1024 * 1024;

// Reads the plan file. Throws EPlanError, also for a file that cannot be
// read, is no regular file, is over MaxPlanBytes or is not text.
TPlan ReadPlan(const QString& FileName);

// A plan from bytes read elsewhere (standard input), checked as ReadPlan
// checks a file's; FileName names them in its messages and in Plan.File.
TPlan PlanFromBytes(const QByteArray& Bytes, const QString& FileName);

QString PlanTypeCaption(TModuleType Type); // "Analog input modul", ...
QString PlanTypeToken(TModuleType Type);   // "anain", ...
