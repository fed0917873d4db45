#pragma once
// What the traffic view keeps of the line: the rows it shows, bounded, and
// the counters, which count everything. Widget-free, so its bounds and texts
// are tested without a display.
//
// A chattering line can fill a time-out's bytes up to the size of the link's
// receive ring; a row keeps only the first RowBytes of them (it says how many
// came), and the log keeps only the last Capacity rows, so neither memory nor
// the window's work grows with the flood.

#include "link/LineWatch.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>

struct TTrafficRow {
    int64_t TimeMs = 0; // milliseconds since the epoch (UTC)
    TLineEventKind Kind = leRequest;
    bool Diagnosis = false; // the line added after a time-out
    QByteArray Bytes;       // at most RowBytes of them
    int64_t ByteCount = 0;  // how many there were
    int64_t ReplyMs = -1;
    QString Text;
};

struct TTrafficCounters {
    int64_t Exchanges = 0; // requests sent
    int64_t Replies = 0;
    int64_t Timeouts = 0;
    int64_t Errors = 0; // failures, devices lost, line errors
    int64_t BytesOut = 0;
    int64_t BytesIn = 0; // reply lines and what came before a time-out
};

class TTrafficLog {
public:
    static constexpr int DefaultCapacity = 10000; // rows: the last 5000 exchanges or so
    static constexpr int RowBytes = 256;

    explicit TTrafficLog(int Capacity = DefaultCapacity) : FCapacity(Capacity) {}

    // Counts Event and adds its rows at the end: RowsOf(Event), a time-out's
    // diagnosis after it. Trim then drops the Excess rows at the front, so a
    // model can tell its view of each step.
    void Add(const TLineEvent& Event);
    static int RowsOf(const TLineEvent& Event);
    int Excess() const;
    void Trim();
    void Clear();

    const std::deque<TTrafficRow>& Rows() const { return FRows; }
    const TTrafficCounters& Counters() const { return FCounters; }
    int Capacity() const { return FCapacity; }

    // The row's bytes as text, control characters as <CR>, <LF>, <00>..., or
    // as hexadecimal pairs; "... (N byte)" when only the first were kept.
    static QString BytesText(const TTrafficRow& Row, bool Hex);
    // What a row says besides its bytes: the time-out's, the loss's or the
    // failure's text.
    static QString DataText(const TTrafficRow& Row, bool Hex);
    static QString DirectionText(const TTrafficRow& Row);
    static QString TimeText(const TTrafficRow& Row);      // hh:mm:ss.zzz, local time
    static QString ReplyTimeText(const TTrafficRow& Row); // "12 ms", empty without one
    static QString CountersText(const TTrafficCounters& Counters);
    // One tab-separated line per row, for the clipboard and the text file.
    static QString RowLine(const TTrafficRow& Row, bool Hex);
    QString Text(bool Hex) const;

private:
    int FCapacity;
    std::deque<TTrafficRow> FRows;
    TTrafficCounters FCounters;
};
