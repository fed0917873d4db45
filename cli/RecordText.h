#pragma once
// The local log's record text (ToJson's, compact) read where dinctl log
// prints it, without parsing it into a record: a search of a month or the
// whole log then prints about as fast as SQLite reads it. Each reader gives
// up on text it cannot vouch for, and the caller takes the long way through
// the record, so both ways print the same bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QVarLengthArray>
#include <cstring>
#include <optional>

// A key of the top level of compact object text: its name, where its opening
// quote stands and where its value begins.
struct TTopKey {
    QByteArrayView Name;
    qsizetype Start = 0, Value = 0;
};
using TTopKeys = QVarLengthArray<TTopKey, 32>;

// The top-level keys of compact object text, in the text's order; false
// when it is not one object.
bool TopKeys(QByteArrayView Text, TTopKeys& Keys);

// The plain string value at At of Text ("..." without escapes, ASCII), or
// nothing.
std::optional<QByteArrayView> PlainString(QByteArrayView Text, qsizetype At);

// The string value at At of Text that reads as it stands: no escapes, no
// control characters, valid UTF-8 (letters beyond ASCII kept). Nothing for
// any other value.
std::optional<QByteArrayView> TextString(QByteArrayView Text, qsizetype At);

// Bytes put at the end of Out. QByteArray::append takes the general way of
// an insert, which a listing pays for on every piece of every line.
inline void AddBytes(QByteArray& Out, const char* Data, qsizetype Size) {
    if (Size <= 0)
        return; // an empty view may have no bytes at all
    const qsizetype At = Out.size();
    Out.resize(At + Size);
    std::memcpy(Out.data() + At, Data, size_t(Size));
}
inline void AddBytes(QByteArray& Out, QByteArrayView Bytes) {
    AddBytes(Out, Bytes.data(), Bytes.size());
}
inline void AddByte(QByteArray& Out, char C) {
    AddBytes(Out, &C, 1);
}
