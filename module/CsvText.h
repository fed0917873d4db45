#pragma once
// The spreadsheet's CSV as the plan and the signal list read it: UTF-8 with
// or without a byte-order mark, else the Windows code page; fields separated
// by ';' or ',' (the one the header row uses), quoted with '"' (a quote
// inside written twice, line ends allowed).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

using TCsvRecord = QStringList;

// The file's text: UTF-8 (a byte-order mark dropped), or the Windows code
// page when the bytes are no UTF-8.
QString CsvText(QByteArray Bytes);

// The text's records of fields, separated as its first row is.
QList<TCsvRecord> CsvRecords(const QString& Text);

// Whether every field of Record is empty or blanks: a row spreadsheets leave.
bool BlankCsvRecord(const TCsvRecord& Record);
