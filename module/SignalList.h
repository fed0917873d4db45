#pragma once
// A cabinet's signal list ("signalliste"): every input and output wired to a
// field device, one row per point, as the technician keeps it in a
// spreadsheet beside the plan and saves it as CSV. Read by the plan's rules
// (module/CsvText.h): columns found by their header in any order, a decimal
// comma read like a point, blank rows passed over, and a bad row named by its
// row and column with nothing of the list loaded.
//
//   Placering    the module's place in the plan                  required
//   Kanal        "Ind 1"-"Ind 4", "Ud 1"-"Ud 4", "Analog ind",
//                "Analog ud" or "Tæller", as the module's type
//                has them (TypeChannels)                          required
//   Tag          the point's name, e.g. "PT-101", one per point   required
//   Beskrivelse  what the field device is, e.g. "pumpen"
//   Forventet    analog input: the value expected, in mA          analog input
//   Tolerance    analog points: how far off a value may be, mA    analog points
//   Sætpunkter   analog output: the set points in turn, in mA,
//                separated by blanks or '/'                       analog output
//   Pulser       counter: the pulses at least to count                    (1)
//   Note         free text
//
// A row whose place the plan has not, or whose channel the module's type
// lacks, is refused.

#include "link/ModuleTypes.h"
#include "module/Plan.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

inline QString SignalListErrorCaption() {
    return QStringLiteral(" SIGNALLISTE FEJL");
}

// A signal list that cannot be used; nothing of it is loaded. The message
// names the row (the header is row 1) and the column as its header says it.
class ESignalListError : public EWarning {
public:
    explicit ESignalListError(QString Message)
        : EWarning(std::move(Message), SignalListErrorCaption()) {}
};

enum TChannelKind { ckDigitalIn, ckDigitalOut, ckAnalogIn, ckAnalogOut, ckCounter };

// One input or output of a module; Number 1-4 for a digital one, 0 else.
struct TChannel {
    TChannelKind Kind = ckDigitalIn;
    int Number = 0;
    bool operator==(const TChannel&) const = default;
};

// "Ind 1", "Ud 2", "Analog ind", "Analog ud", "Tæller".
QString ChannelText(const TChannel& Channel);
// The channel a text names, in any case and with blanks around or doubled
// inside ("ind1" too); nothing for another text.
std::optional<TChannel> ChannelFromText(const QString& Text);
// The channels a module of Type has, from its row of the type table.
QList<TChannel> TypeChannels(TModuleType Type);

struct TSignalPoint {
    int Row = 0;       // the spreadsheet's row number; the header is row 1
    int PlanIndex = 0; // the module's row in the plan's rows
    QString Place;
    TChannel Channel;
    QString Tag, Description;
    double ExpectedMa = 0;     // analog input
    double ToleranceMa = 0;    // analog points
    QList<double> SetPointsMa; // analog output
    int Pulses = 1;            // counter
    QString Note;
};

struct TSignalList {
    QString File; // absolute path; empty for a list read from bytes
    QList<TSignalPoint> Points;
};

// Reads a signal list of Plan's modules from its bytes. Throws
// ESignalListError.
TSignalList ParseSignalList(const QByteArray& Bytes, const TPlan& Plan);

// Reads the signal list file; also refuses a file that cannot be read, is
// no regular file, is over MaxPlanBytes or is not text.
TSignalList ReadSignalList(const QString& FileName, const TPlan& Plan);
