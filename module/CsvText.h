#pragma once
// The spreadsheet's CSV as the plan and the signal list read it: UTF-8 with
// or without a byte-order mark, else the Windows code page; fields separated
// by ';' or ',' (the one the header row uses), quoted with '"' (a quote
// inside written twice, line ends allowed). And a cell as the punch list and
// the log's CSV write it.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>

using TCsvRecord = QStringList;

// The file's text: UTF-8 (a byte-order mark dropped), or the Windows code
// page when the bytes are no UTF-8.
QString CsvText(QByteArray Bytes);

// The text's records of fields, separated as its first row is.
QList<TCsvRecord> CsvRecords(const QString& Text);

// Whether every field of Record is empty or blanks: a row spreadsheets leave.
bool BlankCsvRecord(const TCsvRecord& Record);

// The column a header names: the first column whose names (a row of Names,
// nullptr where a column has fewer) hold it, in any case, blanks folded.
template <typename TColumn, std::size_t Count, std::size_t Forms>
std::optional<TColumn> CsvColumnOf(const char* const (&Names)[Count][Forms],
                                   const QString& Header) {
    const QString Name = Header.simplified().toLower();
    for (std::size_t C = 0; C < Count; ++C)
        for (const char* Known : Names[C])
            if (Known && Name == QString::fromUtf8(Known))
                return TColumn(C);
    return std::nullopt;
}

// One row's fields by column (Columns: where each column stands), and what
// is wrong with one thrown as a TError that names the row and the column as
// its header writes it, or by its caption when the header has no such column.
template <typename TColumn, typename TError> class TCsvRowReader {
public:
    TCsvRowReader(const TCsvRecord& Record, int Row, const QHash<int, int>& Columns,
                  const QStringList& Headers, const char* const* Captions)
        : FRecord(Record), FRow(Row), FColumns(Columns), FHeaders(Headers), FCaptions(Captions) {}

    QString Field(TColumn Column) const {
        const int At = FColumns.value(Column, -1);
        return At >= 0 && At < FRecord.size() ? FRecord[At].trimmed() : QString();
    }

    [[noreturn]] void Fail(TColumn Column, const QString& What) const {
        const int At = FColumns.value(Column, -1);
        const QString Name =
            At >= 0 ? FHeaders[At].simplified() : QString::fromUtf8(FCaptions[Column]);
        throw TError(QStringLiteral("Række %1, kolonne \"%2\": %3").arg(FRow).arg(Name, What));
    }

private:
    const TCsvRecord& FRecord;
    int FRow;
    const QHash<int, int>& FColumns;
    const QStringList& FHeaders;
    const char* const* FCaptions;
};

// Text as one cell of a CSV with this separator: quoted where it must be,
// and shown as text where a spreadsheet would run it as a formula (a cell
// that begins with = + - @, tab or CR, a negative number apart).
QString CsvField(QString Text, QChar Separator);
