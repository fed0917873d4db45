/*
 * Lays a loop check out as a paged PDF table and saves it. LoopPaperPdf takes rows and point
 * states from the signal list and the records, works out column edges and rows per page once, then
 * draws each page complete, from title and counts through its slice of the rows to the signature
 * line and foot. It returns bytes and touches no file; WriteLoopPaper puts such bytes on disk, and
 * LoopPaperFileName offers a name for them.
 */
#include "module/LoopReport.h"

#include "module/SetupFile.h"
#include "platform/Exception.h"
#include "platform/TextPdf.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

// Points, as a sheet's margin of 15 mm and its type.
constexpr double Margin = 42.52;
constexpr double Size = 8.5, TitleSize = 16, Lead = 12.5;

struct TColumn {
    const char* Head;
    double Share; // of the width
};
// The shares add up to 1.00, so the last column ends at the right margin; widening one means
// narrowing another. Cells must give its texts in this same order.
constexpr TColumn Columns[] = {
    {"Tag", 0.08},      {"Placering", 0.06}, {"Kanal", 0.07}, {"Beskrivelse", 0.13},
    {"Resultat", 0.08}, {"Værdi", 0.20},     {"Note", 0.15},  {"Tid", 0.095},
    {"Tekniker", 0.07}, {"Station", 0.065},
};
constexpr int ColumnCount = int(std::size(Columns));

QStringList Cells(const TLoopReportRow& R) {
    return {R.Tag,   R.Place, R.Channel, R.Description, LoopPointStateText(R.State),
            R.Value, R.Note,  R.Time,    R.Technician,  R.Station};
}

QString CountsText(const QList<TLoopPointState>& States) {
    return QStringLiteral("%1; %2 fejl, %3 sprunget over, %4 ikke testet")
        .arg(LoopProgressText(States))
        .arg(States.count(lpFailed))
        .arg(States.count(lpSkipped))
        .arg(States.count(lpNotTested));
}

} // namespace

QString LoopPaperTitle(TLoopPaper Paper) {
    return Paper == lpaReport ? QString::fromUtf8("Sløjfetestrapport")
                              : QStringLiteral("Mangelliste");
}

QByteArray LoopPaperPdf(TLoopPaper Paper, const TPlan& Plan, const TSignalList& List,
                        const QList<TModuleRecord>& NewestFirst, const QString& Version,
                        const QDateTime& Printed) {
    const QList<TLoopReportRow> Rows = LoopReportRows(List, NewestFirst, Paper == lpaPunchList);
    // Taken over the whole signal list, also for the punch list, so the counts line can speak of
    // points that have no row on that paper.
    const QList<TLoopPointState> States = LoopPointStates(List, NewestFirst);
    TTextPdf Pdf(TTextPdf::A4Long, TTextPdf::A4Short);
    const QString Title = LoopPaperTitle(Paper);
    const QString PlanName = QFileInfo(Plan.File).fileName();
    const QString ListName = QFileInfo(List.File).fileName();
    Pdf.SetTitle(ListName.isEmpty() ? Title : Title + QLatin1Char(' ') + ListName);
    Pdf.SetCreator(Version);

    const double Width = Pdf.Width() - 2 * Margin;
    // X[C] is the left edge of column C, and the one extra entry is the right edge of the last. A
    // column's texts get X[C + 1] - X[C], less 4 points kept free before its neighbour.
    double X[ColumnCount + 1] = {Margin};
    for (int C = 0; C < ColumnCount; ++C)
        X[C + 1] = X[C] + Columns[C].Share * Width;
    // The first row's baseline, and the last row's: below it the lines to
    // sign and the page's foot.
    const double Top = Margin + TitleSize + 5.8 * Lead;
    const double Bottom = Pdf.Height() - Margin - 4 * Lead;
    // Whole line steps that fit between the two baselines, plus one for the row on Top itself. On
    // a page 595 points high Top is 131.02 and Bottom 502.48, so 371.46 / 12.5 gives 29 steps and
    // 30 rows.
    const int PerPage = std::max(1, int((Bottom - Top) / Lead) + 1);
    // Rounds up: 61 rows at 30 a page make 3 pages. With no rows the division gives 0, and the max
    // still makes one page to sign.
    const int Pages = std::max(1, int((Rows.size() + PerPage - 1) / PerPage));
    const QString PrintedText = Printed.toString(QStringLiteral("yyyy-MM-dd HH:mm"));

    for (int Page = 0; Page < Pages; ++Page) {
        Pdf.NewPage();
        double Y = Margin + TitleSize;
        Pdf.Text(Margin, Y, Title, TitleSize, TTextPdf::tsBold);
        Y += 1.8 * Lead;
        Pdf.Text(Margin, Y, QString::fromUtf8("Anlæg: ") + PlanName, Size);
        Pdf.Text(Margin + Width / 3, Y, QStringLiteral("Signalliste: ") + ListName, Size);
        Y += Lead;
        Pdf.Text(Margin, Y, CountsText(States), Size);
        Y += 1.6 * Lead;
        for (int C = 0; C < ColumnCount; ++C)
            Pdf.TextIn(X[C], Y, X[C + 1] - X[C] - 4, QString::fromUtf8(Columns[C].Head), Size,
                       TTextPdf::tsBold);
        Pdf.Rule(Margin, Y + 3.5, Margin + Width, Y + 3.5);
        Y = Top;
        const qsizetype First = qsizetype(Page) * PerPage;
        for (qsizetype I = First; I < std::min(Rows.size(), First + PerPage); ++I) {
            const QStringList Texts = Cells(Rows[I]);
            for (int C = 0; C < ColumnCount; ++C)
                Pdf.TextIn(X[C], Y, X[C + 1] - X[C] - 4, Texts[C], Size);
            Y += Lead;
        }
        if (Rows.isEmpty())
            Pdf.Text(Margin, Y,
                     Paper == lpaPunchList ? QStringLiteral("Ingen mangler")
                                           : QStringLiteral("Ingen punkter"),
                     Size);
        // Each page signed: a page handed over alone still says who answers
        // for it.
        const double Sign = Pdf.Height() - Margin - 2 * Lead;
        Pdf.Text(Margin, Sign, QStringLiteral("Underskrift:"), Size);
        Pdf.Rule(Margin + 55, Sign + 2, Margin + 300, Sign + 2);
        Pdf.Text(Margin + 330, Sign, QStringLiteral("Dato:"), Size);
        Pdf.Rule(Margin + 357, Sign + 2, Margin + 480, Sign + 2);
        Pdf.Text(Margin, Pdf.Height() - Margin,
                 QStringLiteral("%1, %2, side %3 af %4")
                     .arg(Version, PrintedText)
                     .arg(Page + 1)
                     .arg(Pages),
                 Size - 1);
    }
    return Pdf.Bytes();
}

QString LoopPaperFileName(TLoopPaper Paper, const TSignalList& List, const QString& Ext) {
    // completeBaseName cuts only the last suffix: signaler.v2.csv gives signaler.v2. The folder is
    // dropped too, so the result is a bare name.
    const QString Base = List.File.isEmpty() ? QStringLiteral("signalliste")
                                             : QFileInfo(List.File).completeBaseName();
    return Base +
           (Paper == lpaReport ? QStringLiteral("-sloejfetestrapport.")
                               : QStringLiteral("-mangelliste.")) +
           Ext;
}

void WriteLoopPaper(const QString& FileName, const QByteArray& Bytes) {
    RefuseLinkIntoAnotherFolder(FileName);
    QSaveFile File(FileName);
    // QSaveFile writes to a temporary file, and commit puts it in the place of the old one. The
    // tests run left to right, so a failed open or a short write never reaches commit.
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size() || !File.commit())
        throw EInOutError(File.errorString());
}
