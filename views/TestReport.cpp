/*
 * Turns module records into cell texts, a CSV file's bytes and a one-page PDF test report.
 * RecordTime and RecordValues make the texts that both outputs share. Files are written through
 * QSaveFile, which replaces the old file at commit, so an error thrown earlier leaves that file
 * alone. WriteTestReport expects one module's records, newest first, as RecordsOfModule gives them
 * from a list in that order.
 */
#include "views/TestReport.h"

#include "platform/AppServices.h"
#include "platform/Exception.h"
#include "platform/Win1252.h"

#include <QFont>
#include <QFontMetrics>
#include <QJsonValue>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

// Quotes a field just when it holds a comma, a quote or a line break. Inner quotes are doubled
// before the outer ones are added, or those would be doubled too: 4" lang becomes "4"" lang".
QString CsvField(QString Text) {
    if (Text.contains(QLatin1Char(',')) || Text.contains(QLatin1Char('"')) ||
        Text.contains(QLatin1Char('\n')) || Text.contains(QLatin1Char('\r'))) {
        Text.replace(QLatin1String("\""), QLatin1String("\"\""));
        Text = QLatin1Char('"') + Text + QLatin1Char('"');
    }
    return Text;
}

// Picks the records that belong in the report's test table; reads and programmings stay out of it.
bool IsTestRun(const TModuleRecord& R) {
    return R.Operation == roTest || R.Operation == roTestStart || R.Operation == roTestEnd;
}

QString TypeText(const TModuleRecord& R) {
    return R.Type ? QString::fromLatin1(ModuleName(*R.Type)) : QString();
}

} // namespace

QString ProgramVersion() {
    return QStringLiteral("%1 %2").arg(QLatin1String(ApplicationTitle),
                                       QLatin1String(DINPROG_VERSION));
}

QString RecordTime(const TModuleRecord& Record) {
    return Record.Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Takes the values that the record has, in a fixed order, and joins them with "; ". A key that is
// absent adds nothing, so a measured zero is shown while a missing measurement is not.
QString RecordValues(const TModuleRecord& R) {
    QStringList Parts;
    const QJsonObject& V = R.Values;
    // The default locale sets the decimal sign. With Danish settings 4 mA reads "ind 4,000 mA",
    // and that comma makes CsvField quote the field.
    const QLocale Locale;
    if (V.contains("analogInMa"))
        Parts
            << QStringLiteral("ind %1 mA").arg(Locale.toString(V["analogInMa"].toDouble(), 'f', 3));
    if (V.contains("analogOutMa"))
        Parts
            << QStringLiteral("ud %1 mA").arg(Locale.toString(V["analogOutMa"].toDouble(), 'f', 1));
    // Read as a double because QJsonValue::toInt gives 0 for a number outside the range of int.
    if (V.contains("counter"))
        Parts << QString::fromUtf8("tæller %1").arg(qint64(V["counter"].toDouble()));
    // Bit 0 is input or output 1, written first as the window's boxes go.
    const auto Bits = [](int Value, int Count) {
        QString S;
        // Value 5 with Count 4 gives "1010": bits 0 and 2 are set, and the lowest is written
        // first.
        for (int I = 0; I < Count; ++I)
            S += (Value >> I) & 1 ? QLatin1Char('1') : QLatin1Char('0');
        return S;
    };
    // As many as the type has; four where the record names no type.
    const auto Width = [&R](int TModuleTypeFacts::*Count) {
        // The member pointer lets one lambda serve both inputs and outputs. A type whose count is
        // 0 also falls back to four, so bits that were recorded still show.
        return R.Type && TypeFacts(*R.Type).*Count > 0 ? TypeFacts(*R.Type).*Count : 4;
    };
    if (V.contains("inputs"))
        Parts << QStringLiteral("ind %1").arg(
            Bits(V["inputs"].toInt(), Width(&TModuleTypeFacts::Inputs)));
    if (V.contains("outputs"))
        Parts << QStringLiteral("ud %1").arg(
            Bits(V["outputs"].toInt(), Width(&TModuleTypeFacts::Outputs)));
    // The totals are written for the record that ends a test; on other operations they are left
    // out.
    if (R.Operation == roTestEnd)
        Parts << QStringLiteral("%1 gennemløb, %2 fejl").arg(R.Count).arg(R.Failures);
    if (!R.Message.isEmpty())
        Parts << R.Message;
    if (!R.File.isEmpty())
        Parts << R.File;
    return Parts.join(QStringLiteral("; "));
}

// The header names 13 columns and Fields must hold the same 13 in the same order, since nothing
// ties a value to its heading but its place.
QByteArray ModuleLogCsv(const QList<TModuleRecord>& Records) {
    QStringList Lines;
    Lines << QString::fromUtf8(
        "Tid,Handling,Resultat,Port,Modul,Type,ID,Nummer,Ud-ID,Setup,Tilbagelæst,Værdier,Kilde");
    for (const TModuleRecord& R : Records) {
        const QStringList Fields = {RecordTime(R),
                                    OperationText(R.Operation),
                                    ResultText(R.Result),
                                    R.Port,
                                    R.ModuleName,
                                    TypeText(R),
                                    R.Id,
                                    R.Number,
                                    R.OutputId,
                                    FromAnsi(R.Setup),
                                    FromAnsi(R.ReadBack),
                                    RecordValues(R),
                                    R.Source};
        QStringList Quoted;
        for (const QString& F : Fields)
            Quoted << CsvField(F);
        Lines << Quoted.join(QLatin1Char(','));
    }
    // The last line is ended too, so an empty list gives the header line and its line break.
    return (Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

void SaveTextFile(const QString& FileName, const QByteArray& Text) {
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly))
        throw EInOutError(File.errorString());
    // A short write counts as a failure. Without a commit, QSaveFile discards its temporary file
    // when it goes out of scope.
    if (File.write(Text) != Text.size() || !File.commit())
        throw EInOutError(File.errorString());
}

QList<TModuleRecord> RecordsOfModule(const QList<TModuleRecord>& All, const TModuleRecord& One) {
    QList<TModuleRecord> Of;
    // The module's name is not compared, so records from before a renaming still belong to it. Two
    // records that both lack a type count as the same type.
    for (const TModuleRecord& R : All)
        if (R.Id == One.Id && R.Number == One.Number && R.Type == One.Type)
            Of << R;
    return Of;
}

void WriteTestReport(const QString& FileName, const QList<TModuleRecord>& Records) {
    // No records, no file: the caller gets no error either.
    if (Records.isEmpty())
        return;
    const TModuleRecord& Newest = Records.first();
    QString Name, Setup;
    // Going from the newest record back, the first name that is not empty wins. The setup comes
    // from the newest read or programming that succeeded, so one from a failed attempt is passed
    // over.
    for (const TModuleRecord& R : Records) {
        if (Name.isEmpty())
            Name = R.ModuleName;
        if (Setup.isEmpty() && R.Result == rrOk && !R.Setup.isEmpty() &&
            (R.Operation == roRead || R.Operation == roProgram))
            Setup = FromAnsi(R.Setup);
    }
    QList<TModuleRecord> Tests;
    for (const TModuleRecord& R : Records)
        if (IsTestRun(R))
            Tests.prepend(R); // the report reads in the order done

    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly))
        throw EInOutError(File.errorString());
    {
        // The inner block ends the painter and then the PDF writer before File is committed; both
        // still write to the file as they finish.
        QPdfWriter Pdf(&File);
        Pdf.setPageSize(QPageSize(QPageSize::A4));
        // A4 less 20 mm on each side leaves 170 x 257 mm, about 2008 x 3035 dots at 300 per inch.
        // Margins and resolution are set before the painter's viewport is read, as the rest is
        // measured from it.
        Pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        Pdf.setResolution(300);
        Pdf.setTitle(QStringLiteral("Testrapport ") + Newest.Id);
        Pdf.setCreator(ProgramVersion());
        QPainter P(&Pdf);
        const int Width = P.viewport().width();
        const int Height = P.viewport().height();
        QFont Font(QStringLiteral("DejaVu Sans"));
        Font.setPointSizeF(10);
        P.setFont(Font);
        // Measured for the PDF's resolution; metrics for the screen would give lines far too
        // close.
        const int Line = QFontMetrics(Font, &Pdf).lineSpacing();
        // Y is the baseline of the next text. The title goes two lines down and the fields start
        // at the fourth.
        int Y = Line;
        QFont Title = Font;
        Title.setPointSizeF(16);
        Title.setBold(true);
        P.setFont(Title);
        P.drawText(0, Y + Line, QStringLiteral("Testrapport"));
        Y += 3 * Line;
        P.setFont(Font);
        const int Value = Width / 5;
        const auto Field = [&](const QString& Caption, const QString& Text) {
            P.drawText(0, Y, Caption);
            P.drawText(Value, Y, Text);
            Y += Line;
        };
        Field(QStringLiteral("Modul"), Name);
        Field(QStringLiteral("Type"), TypeText(Newest));
        Field(QStringLiteral("ID"), Newest.Id);
        // This line is not in every report, so the table's start varies and the room below is
        // worked out from Y later.
        if (!Newest.OutputId.isEmpty())
            Field(QStringLiteral("Ud-ID"), Newest.OutputId);
        Field(QStringLiteral("Nummer"), Newest.Number);
        Field(QStringLiteral("Setup"), Setup);
        Y += Line;
        QFont Bold = Font;
        Bold.setBold(true);
        P.setFont(Bold);
        // Left edges in percent of the width: 2000 dots give 0, 540, 860 and 1120.
        const int Columns[] = {0, Width * 27 / 100, Width * 43 / 100, Width * 56 / 100};
        const QString Heads[] = {QStringLiteral("Tid"), QStringLiteral("Test"),
                                 QStringLiteral("Resultat"), QString::fromUtf8("Værdier")};
        for (int I = 0; I < 4; ++I)
            P.drawText(Columns[I], Y, Heads[I]);
        Y += Line;
        P.setFont(Font);
        // One page: the newest tests are the ones that count, so the oldest
        // give way when there are more than the page holds.
        const int Room = std::max(0, (Height - Y - 5 * Line) / Line);
        const int First = std::max(0, int(Tests.size()) - Room);
        if (Tests.isEmpty())
            P.drawText(0, Y, QStringLiteral("Ingen test registreret"));
        for (int I = First; I < Tests.size(); ++I) {
            const TModuleRecord& T = Tests[I];
            const QString Texts[] = {RecordTime(T), OperationText(T.Operation),
                                     ResultText(T.Result), RecordValues(T)};
            // The box is one line high and ends where the next column starts, so a long text is
            // cut there and does not run into its neighbour. It reaches a quarter line below Y,
            // which keeps the row level with texts drawn on that baseline.
            for (int C = 0; C < 4; ++C)
                P.drawText(QRect(Columns[C], Y - Line + Line / 4,
                                 (C < 3 ? Columns[C + 1] : Width) - Columns[C], Line),
                           Qt::AlignLeft | Qt::AlignVCenter, Texts[C]);
            Y += Line;
        }
        // Handed over with the panel: room for who tested it.
        P.drawText(0, Height - 3 * Line,
                   QStringLiteral("Testet af: ______________________     Dato: ____________"));
        // The time is when the report was written, not when the module was tested.
        P.drawText(0, Height - Line,
                   ProgramVersion() + QStringLiteral(", ") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }
    if (!File.commit())
        throw EInOutError(File.errorString());
}
