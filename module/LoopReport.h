#pragma once
// The loop check's papers, handed over with the cabinet: "Sløjfetestrapport",
// every point of the signal list with its result, what was seen or typed,
// the time, the technician and the station, as the module log's records have
// them; and the punch list ("Mangelliste"), its failed and skipped points
// alone. A PDF on A4 across, as many pages as the points need, each with a
// line to sign and date. The same bytes for the window and for dinctl.

#include "module/LoopCheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

enum TLoopPaper { lpaReport, lpaPunchList };

// "Sløjfetestrapport", "Mangelliste".
QString LoopPaperTitle(TLoopPaper Paper);

// The paper as a PDF file's bytes. Version names the program on every page,
// beside Printed, the time it was made.
QByteArray LoopPaperPdf(TLoopPaper Paper, const TPlan& Plan, const TSignalList& List,
                        const QList<TModuleRecord>& NewestFirst, const QString& Version,
                        const QDateTime& Printed = QDateTime::currentDateTime());

// The name proposed beside the signal list: "signaler-sloejfetestrapport.pdf",
// "signaler-mangelliste.pdf" (Ext "csv" for the punch list as CSV).
QString LoopPaperFileName(TLoopPaper Paper, const TSignalList& List,
                          const QString& Ext = QStringLiteral("pdf"));

// Writes a paper whole or not at all: a failure leaves a file that was there
// as it was. Throws EInOutError, also for a link into another folder.
void WriteLoopPaper(const QString& FileName, const QByteArray& Bytes);
