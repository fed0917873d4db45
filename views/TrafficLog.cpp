/*
 * Turns line events into rows and running totals, and rows into the texts that are shown, copied
 * and saved. Add counts and appends but leaves the log over its capacity; the caller then calls
 * Trim, which takes the oldest rows. Trimming does not touch the counters, while Clear resets
 * both. The text functions are static and need just a row.
 */
#include "views/TrafficLog.h"

#include "link/LineDiagnosis.h"
#include "platform/Win1252.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>

namespace {

// A control character as the technician knows it from terminal monitors.
QString ByteText(uint8_t Byte) {
    if (Byte == '\r')
        return QStringLiteral("<CR>");
    if (Byte == '\n')
        return QStringLiteral("<LF>");
    // Control codes, DEL and 0x80 to 0x9F are shown by number: 0x02 becomes "<02>" and 0x9B
    // "<9B>".
    if (Byte < 0x20 || Byte == 0x7F || (Byte >= 0x80 && Byte < 0xA0))
        return QStringLiteral("<%1>").arg(Byte, 2, 16, QLatin1Char('0')).toUpper();
    return FromAnsi(QByteArray(1, char(Byte)));
}

} // namespace

int TTrafficLog::Excess() const {
    // The size is unsigned, so it is made an int before the subtraction; 40 rows with room for 100
    // must give 0, not a huge number.
    return std::max(0, int(FRows.size()) - FCapacity);
}

void TTrafficLog::Trim() {
    for (int N = Excess(); N > 0; --N)
        FRows.pop_front();
}

// Must match the number of rows that Add appends: the table model announces this number to its
// view before Add runs.
int TTrafficLog::RowsOf(const TLineEvent& Event) {
    return Event.Kind == leTimeout ? 2 : 1;
}

// The totals take the full length of Event.Bytes, before the row's copy is cut.
void TTrafficLog::Add(const TLineEvent& Event) {
    switch (Event.Kind) {
    case leRequest:
        ++FCounters.Exchanges;
        FCounters.BytesOut += Event.Bytes.size();
        break;
    case leReply:
        ++FCounters.Replies;
        FCounters.BytesIn += Event.Bytes.size();
        break;
    case leTimeout:
        ++FCounters.Timeouts;
        FCounters.BytesIn += Event.Bytes.size();
        break;
    case leDeviceLost:
    case leLineErrors:
    case leFailure:
        ++FCounters.Errors;
        break;
    }
    TTrafficRow Row;
    Row.TimeMs = Event.TimeMs;
    Row.Kind = Event.Kind;
    // Of 1000 bytes the row keeps 256 and a ByteCount of 1000, from which BytesText knows to add
    // "... (1000 byte)".
    Row.Bytes = Event.Bytes.left(RowBytes);
    Row.ByteCount = Event.Bytes.size();
    Row.ReplyMs = Event.ReplyMs;
    Row.Text = Event.Text;
    FRows.push_back(std::move(Row));
    if (Event.Kind == leTimeout) {
        TTrafficRow Diagnosis;
        Diagnosis.TimeMs = Event.TimeMs;
        Diagnosis.Kind = leTimeout;
        Diagnosis.Diagnosis = true;
        // Made from the whole event, not from the shortened row.
        Diagnosis.Text = TimeoutDiagnosis(Event);
        FRows.push_back(std::move(Diagnosis));
    }
}

void TTrafficLog::Clear() {
    FRows.clear();
    FCounters = {};
}

QString TTrafficLog::BytesText(const TTrafficRow& Row, bool Hex) {
    QString Text;
    if (Hex) {
        Text = QString::fromLatin1(Row.Bytes.toHex(' ').toUpper());
    } else {
        // Plain char may be signed; the cast keeps bytes from 0x80 up from turning negative.
        for (const char Byte : Row.Bytes)
            Text += ByteText(uint8_t(Byte));
    }
    if (Row.ByteCount > Row.Bytes.size())
        Text += QStringLiteral(" ... (%1 byte)").arg(Row.ByteCount);
    return Text;
}

QString TTrafficLog::DataText(const TTrafficRow& Row, bool Hex) {
    // A diagnosis row has the kind leTimeout too, so the flag is tested before the switch.
    // Otherwise its empty bytes would be shown instead of its text. DirectionText tests in the
    // same order.
    if (Row.Diagnosis)
        return Row.Text;
    switch (Row.Kind) {
    case leRequest:
    case leReply:
    case leTimeout:
        return BytesText(Row, Hex);
    case leDeviceLost:
        // A loss without a text of its own still gets a readable line.
        if (Row.Text.trimmed().isEmpty())
            return QStringLiteral("Forbindelsen til porten blev afbrudt");
        return Row.Text.trimmed();
    case leLineErrors:
    case leFailure:
        break;
    }
    return Row.Text.trimmed();
}

QString TTrafficLog::DirectionText(const TTrafficRow& Row) {
    if (Row.Diagnosis)
        return QStringLiteral("Diagnose");
    switch (Row.Kind) {
    case leRequest:
        return QStringLiteral("Sendt");
    case leReply:
        return QStringLiteral("Svar");
    case leTimeout:
        return QStringLiteral("Time-out");
    case leDeviceLost:
        return QString::fromUtf8("Enhed væk");
    case leLineErrors:
        return QStringLiteral("Linjefejl");
    case leFailure:
        break;
    }
    return QStringLiteral("Fejl");
}

QString TTrafficLog::TimeText(const TTrafficRow& Row) {
    return QDateTime::fromMSecsSinceEpoch(Row.TimeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString TTrafficLog::ReplyTimeText(const TTrafficRow& Row) {
    // Negative means no reply time; 0 is a real one and shows as "0 ms".
    if (Row.ReplyMs < 0 || Row.Diagnosis)
        return QString();
    return QStringLiteral("%1 ms").arg(Row.ReplyMs);
}

QString TTrafficLog::CountersText(const TTrafficCounters& C) {
    return QStringLiteral("Udvekslinger: %1   Svar: %2   Time-out: %3   Fejl: %4   "
                          "Sendt: %5 byte   Modtaget: %6 byte")
        .arg(C.Exchanges)
        .arg(C.Replies)
        .arg(C.Timeouts)
        .arg(C.Errors)
        .arg(C.BytesOut)
        .arg(C.BytesIn);
}

QString TTrafficLog::RowLine(const TTrafficRow& Row, bool Hex) {
    // An empty reply time keeps its tab, so the data stays in the fourth column when pasted into a
    // spreadsheet.
    return QStringList{TimeText(Row), DirectionText(Row), ReplyTimeText(Row), DataText(Row, Hex)}
        .join(QLatin1Char('\t'));
}

QString TTrafficLog::Text(bool Hex) const {
    QString All;
    for (const TTrafficRow& Row : FRows)
        All += RowLine(Row, Hex) + QLatin1Char('\n');
    return All;
}
