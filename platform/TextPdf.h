#pragma once
// Pages of text as a PDF, for the papers a technician hands over: text in
// the PDF's own Helvetica (every reader has it, nothing is embedded), set in
// Windows-1252 as the program's other bytes are, and thin rules. On Qt Core
// alone, so dinctl writes the same pages as the windows without loading Qt
// Gui, which would double the start-up of every dinctl command.
//
// Positions are in points (1/72 inch) from the page's top left corner; a
// text's Y is its baseline.

#include <QByteArray>
#include <QList>
#include <QString>

class TTextPdf {
public:
    enum TStyle { tsRegular, tsBold };

    // A4 in points.
    static constexpr double A4Short = 595.276, A4Long = 841.89;

    TTextPdf(double Width, double Height);

    double Width() const { return FWidth; }
    double Height() const { return FHeight; }
    void SetTitle(const QString& Title) { FTitle = Title; }
    void SetCreator(const QString& Creator) { FCreator = Creator; }

    // Begins a page; the first text or rule begins the first one.
    void NewPage();
    int PageCount() const { return int(FPages.size()); }

    void Text(double X, double Y, const QString& Text, double Size, TStyle Style = tsRegular);
    // Text cut to Width, its end then "...".
    void TextIn(double X, double Y, double Width, const QString& Text, double Size,
                TStyle Style = tsRegular);
    void Rule(double X1, double Y1, double X2, double Y2, double LineWidth = 0.5);

    // How wide Text is set at Size, in points.
    static double TextWidth(const QString& Text, double Size, TStyle Style = tsRegular);
    // Text as much of it as fits Width, with "..." (one character) when cut.
    static QString Fitted(const QString& Text, double Width, double Size, TStyle Style = tsRegular);

    // The whole file.
    QByteArray Bytes() const;

private:
    QByteArray& Page();

    double FWidth, FHeight;
    QString FTitle, FCreator;
    QList<QByteArray> FPages; // each page's content stream
};
