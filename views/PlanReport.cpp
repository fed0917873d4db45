/*
 * Draws a plan and the state of its rows as a table on A4 landscape pages and saves it as a PDF.
 * WritePlanReport goes through the rows once, with Y as the baseline of the next line; the lambdas
 * Header and Footer share Y, Page and the painter with that loop. A full page is closed with its
 * footer before the next is begun, and the line for a signature comes after the last row. The
 * output goes through a QSaveFile, so the target is replaced only by the commit at the end.
 */
#include "views/PlanReport.h"

#include "platform/Exception.h"
#include "platform/Win1252.h"
#include "views/PlanView.h"

#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

// A time that was never set gives an empty cell.
QString Time(const QDateTime& At) {
    return At.isValid() ? At.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

} // namespace

void WritePlanReport(const QString& FileName, const TPlan& Plan, const QList<TPlanRowState>& States,
                     const QString& Version, const QString& Technician) {
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly))
        throw EInOutError(File.errorString());
    {
        // The block around the writer and the painter matters: both must be destroyed before
        // File.commit(), because the end of the PDF is written only when the painting ends.
        QPdfWriter Pdf(&File);
        Pdf.setPageSize(QPageSize(QPageSize::A4));
        Pdf.setPageOrientation(QPageLayout::Landscape);
        Pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        // Set before the painter is begun and the font is measured, as both work in dots of this
        // resolution: 9 points become 9 / 72 * 300 = 37.5 dots.
        Pdf.setResolution(300);
        const QString Name = Plan.File.section(QLatin1Char('/'), -1);
        Pdf.setTitle(QString::fromUtf8("Anlægsrapport ") + Name);
        Pdf.setCreator(Version);
        QPainter P(&Pdf);
        // The viewport is the area inside the margins, 267 by 180 mm, or about 3150 dots across.
        // The second column, at 8 percent, then starts near dot 252.
        const int Width = P.viewport().width();
        const int Height = P.viewport().height();
        QFont Font(QStringLiteral("DejaVu Sans"));
        Font.setPointSizeF(9);
        const int Line = QFontMetrics(Font, &Pdf).lineSpacing();
        QFont Bold = Font;
        Bold.setBold(true);
        QFont Title = Font;
        Title.setPointSizeF(16);
        Title.setBold(true);

        // An in/out module's two addresses and the time of the row's
        // state - a failure's too - each read whole.
        const int Columns[] = {0,
                               Width * 8 / 100,
                               Width * 24 / 100,
                               Width * 35 / 100,
                               Width * 57 / 100,
                               Width * 67 / 100,
                               Width * 78 / 100,
                               Width * 89 / 100};
        const QString Heads[] = {QStringLiteral("Placering"), QStringLiteral("Modultype"),
                                 QStringLiteral("Adresse"),   QStringLiteral("Tilstand"),
                                 QStringLiteral("Tid"),       QStringLiteral("Programmeret"),
                                 QStringLiteral("Testet"),    QStringLiteral("Station")};
        // Columns, Heads and Texts are read with the same index, so a new column must be added to
        // all three and counted here.
        constexpr int ColumnCount = 8;
        int Y = 0, Page = 1;
        // Leaves Y at the first row's baseline: 1 line, then 4, 6 and at last 7 lines from the
        // top. It also leaves the plain font set, which the rows and the footer rely on.
        const auto Header = [&] {
            Y = Line;
            P.setFont(Title);
            P.drawText(0, Y + Line, QString::fromUtf8("Anlægsrapport"));
            Y += 3 * Line;
            P.setFont(Font);
            P.drawText(0, Y, QString::fromUtf8("Anlæg: ") + Name);
            P.drawText(Width / 2, Y, ProgressText(States));
            Y += 2 * Line;
            P.setFont(Bold);
            for (int C = 0; C < ColumnCount; ++C)
                P.drawText(Columns[C], Y, Heads[C]);
            Y += Line;
            P.setFont(Font);
        };
        // Reads Page when it is called, so it must run before Page is counted up.
        const auto Footer = [&] {
            P.drawText(
                0, Height - Line,
                Version + QStringLiteral(", ") +
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                    QStringLiteral(", side %1").arg(Page));
        };
        Header();
        for (int I = 0; I < Plan.Rows.size(); ++I) {
            // Tested before a row is drawn, so a page is begun only when there is a row for it. A
            // row is drawn no lower than 5 lines from the bottom, which keeps the signature line,
            // 3 lines up, and the footer, 1 line up, free.
            if (Y > Height - 5 * Line) {
                Footer();
                Pdf.newPage();
                ++Page;
                Header();
            }
            const TPlanRow& Row = Plan.Rows[I];
            // A row beyond the end of States is printed with a default state instead of reading
            // past the list.
            const TPlanRowState State = I < States.size() ? States[I] : TPlanRowState();
            const QString Texts[ColumnCount] = {Row.Place,
                                                PlanTypeCaption(Row.Type),
                                                PlanAddressText(Row),
                                                PlanStateText(State),
                                                PlanStateTime(State),
                                                Time(State.ProgrammedAt),
                                                Time(State.TestedAt),
                                                State.Station};
            // The box reaches from three quarters of a line above Y to a quarter below, so the
            // text sits about the baseline. It ends where the next column starts, or at Width for
            // the last one, and a longer text is clipped there.
            for (int C = 0; C < ColumnCount; ++C)
                P.drawText(QRect(Columns[C], Y - Line + Line / 4,
                                 (C + 1 < ColumnCount ? Columns[C + 1] : Width) - Columns[C], Line),
                           Qt::AlignLeft | Qt::AlignVCenter, Texts[C]);
            Y += Line;
        }
        // Handed over with the cabinet: room for who did the work.
        P.drawText(
            0, Height - 3 * Line,
            QStringLiteral("Udført af: ") +
                (Technician.isEmpty() ? QStringLiteral("______________________") : Technician) +
                QStringLiteral("     Dato: ____________"));
        // The last page's footer, outside the loop: a plan without rows still gives one complete
        // page.
        Footer();
    }
    // A write that failed during the painting also shows here, since commit then returns false and
    // leaves the former file in place.
    if (!File.commit())
        throw EInOutError(File.errorString());
}
