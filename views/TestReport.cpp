/*
 * Turns log records into files: a general writer for finished text, and a one-page PDF about one
 * module. The PDF writer first gathers its facts from the records (name, setup, last programming,
 * tests, tester), then draws them from the top down, with the tester and program version fixed to
 * the bottom of the page. Both writers go through QSaveFile, so the target is replaced only by a
 * successful commit. RecordsOfModule supplies the list the PDF is made from, and its order
 * matters, because the first match counts as the newest.
 */
#include "views/TestReport.h"

#include "module/SetupFile.h"

#include "platform/AppServices.h"
#include "platform/Exception.h"
#include "platform/Win1252.h"
#include "records/Settings.h"

#include <QFont>
#include <QFontMetrics>
#include <QJsonValue>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

// The start and the end of a test count as runs of their own, so each gets its own row in the
// report.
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

void SaveTextFile(const QString& FileName, const QByteArray& Text) {
    RefuseLinkIntoAnotherFolder(FileName);
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly))
        throw EInOutError(File.errorString());
    // A short write skips commit() through the ||, and QSaveFile then drops its temporary file
    // when it is destroyed.
    if (File.write(Text) != Text.size() || !File.commit())
        throw EInOutError(File.errorString());
}

QList<TModuleRecord> RecordsOfModule(const QList<TModuleRecord>& All, const TModuleRecord& One) {
    QList<TModuleRecord> Of;
    for (const TModuleRecord& R : All)
        if (R.Id == One.Id && R.Number == One.Number && R.Type == One.Type)
            Of << R;
    return Of;
}

QString TestReportFileName(const TModuleRecord& One) {
    // The ID and number come from the log, of any station: safe characters
    // only, so the proposed name stays in the folder chosen.
    return QStringLiteral("testrapport-%1-%2.pdf")
        .arg(SafeFileName(One.Id), SafeFileName(One.Number));
}

QString VerifyText(const TModuleRecord& R) {
    if (R.Result == rrVerifyMismatch) {
        // The box's first line says that they differ; the fields say how.
        QStringList Lines = R.Message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // "A\nB\nC" becomes "forskel: B; C". A message of a single line is kept, or nothing would
        // follow the caption.
        if (Lines.size() > 1)
            Lines.removeFirst();
        return QStringLiteral("forskel: ") + Lines.join(QStringLiteral("; "));
    }
    // Neither a mismatch nor a success: there is nothing to say about a check.
    if (R.Result != rrOk)
        return QString();
    // An empty ReadBack on a success means nothing was read back to compare with, so the text must
    // not claim a check.
    if (R.ReadBack.isEmpty())
        return QStringLiteral("ikke kontrolleret");
    return QStringLiteral("kontrolleret, som sendt");
}

// Records must be of one module and newest first. An empty list writes no file and raises no
// error. Programming points into Records, which therefore must stay unchanged until the drawing is
// done.
void WriteTestReport(const QString& FileName, const QList<TModuleRecord>& Records) {
    if (Records.isEmpty())
        return;
    const TModuleRecord& Newest = Records.first();
    QString Name, Setup;
    const TModuleRecord* Programming = nullptr;
    for (const TModuleRecord& R : Records) {
        // The newest record may lack a name, so the first one found going back in time is used.
        if (Name.isEmpty())
            Name = R.ModuleName;
        // Only a successful read or programming shows what the module holds; failed attempts and
        // other operations are passed over.
        if (Setup.isEmpty() && R.Result == rrOk && !R.Setup.isEmpty() &&
            (R.Operation == roRead || R.Operation == roProgram))
            Setup = FromAnsi(R.Setup);
        // The newest programming that reached the module; a refused one
        // sent nothing.
        if (!Programming && R.Operation == roProgram &&
            (R.Result == rrOk || R.Result == rrVerifyMismatch))
            Programming = &R;
    }
    QList<TModuleRecord> Tests;
    for (const TModuleRecord& R : Records)
        if (IsTestRun(R))
            Tests.prepend(R); // the report reads in the order done
    // Who tested it, as the newest test says; else the name set now.
    QString Tester;
    // A test without a technician is passed over, so an older test may supply the name.
    for (const TModuleRecord& R : Records)
        if (Tester.isEmpty() && IsTestRun(R))
            Tester = R.Technician;
    if (Tester.isEmpty())
        Tester = Settings().TechnicianName();

    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly))
        throw EInOutError(File.errorString());
    {
        // The block ends the painter first and then the writer, which finishes the PDF into File.
        // Both must be gone before commit(), or the file would be committed incomplete.
        QPdfWriter Pdf(&File);
        Pdf.setPageSize(QPageSize(QPageSize::A4));
        Pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        Pdf.setResolution(300);
        Pdf.setTitle(QStringLiteral("Testrapport ") + Newest.Id);
        Pdf.setCreator(ProgramVersion());
        QPainter P(&Pdf);
        // In dots at 300 per inch, so the page size, margins and resolution are set before the
        // painter starts. A4 less the margins is 170 mm wide, about 2000 dots.
        const int Width = P.viewport().width();
        const int Height = P.viewport().height();
        QFont Font(QStringLiteral("DejaVu Sans"));
        Font.setPointSizeF(10);
        P.setFont(Font);
        // Measured against the PDF, not the screen; with the screen's resolution the lines would
        // come out too close together.
        const int Line = QFontMetrics(Font, &Pdf).lineSpacing();
        int Y = Line;
        QFont Title = Font;
        Title.setPointSizeF(16);
        Title.setBold(true);
        P.setFont(Title);
        P.drawText(0, Y + Line, QStringLiteral("Testrapport"));
        Y += 3 * Line;
        P.setFont(Font);
        const int Value = Width / 5;
        // Draws one caption with its value and moves Y down a line, so the order of the calls is
        // the order on the page. Y is the baseline of the text.
        const auto Field = [&](const QString& Caption, const QString& Text) {
            P.drawText(0, Y, Caption);
            P.drawText(Value, Y, Text);
            Y += Line;
        };
        Field(QStringLiteral("Modul"), Name);
        Field(QStringLiteral("Type"), TypeText(Newest));
        Field(QStringLiteral("ID"), Newest.Id);
        if (!Newest.OutputId.isEmpty())
            Field(QStringLiteral("Ud-ID"), Newest.OutputId);
        Field(QStringLiteral("Nummer"), Newest.Number);
        Field(QStringLiteral("Setup"), Setup);
        if (Programming) {
            Field(QStringLiteral("Programmeret"),
                  RecordTime(*Programming) + QStringLiteral("  ") + FromAnsi(Programming->Setup));
            Field(QStringLiteral("Kontrol"), VerifyText(*Programming));
        } else {
            Field(QStringLiteral("Programmeret"), QStringLiteral("ikke registreret"));
        }
        Y += Line;
        QFont Bold = Font;
        Bold.setBold(true);
        P.setFont(Bold);
        // Left edges of the four columns; at a Width of 2000 they are 0, 540, 860 and 1120, and
        // the last column runs to the right margin.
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
            // A rectangle instead of a point, so a long text is clipped at its column and does not
            // run into the next. It reaches a quarter line below the baseline Y, which leaves room
            // for descenders.
            for (int C = 0; C < 4; ++C)
                P.drawText(QRect(Columns[C], Y - Line + Line / 4,
                                 (C < 3 ? Columns[C + 1] : Width) - Columns[C], Line),
                           Qt::AlignLeft | Qt::AlignVCenter, Texts[C]);
            Y += Line;
        }
        // Handed over with the panel: room for who tested it.
        P.drawText(0, Height - 3 * Line,
                   QStringLiteral("Testet af: ") +
                       (Tester.isEmpty() ? QStringLiteral("______________________") : Tester) +
                       QStringLiteral("     Dato: ____________"));
        P.drawText(0, Height - Line,
                   ProgramVersion() + QStringLiteral(", ") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }
    // Only now does the finished report replace a file of the same name; until here any exception
    // leaves the old one untouched.
    if (!File.commit())
        throw EInOutError(File.errorString());
}
