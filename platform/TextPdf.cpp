/*
 * Builds a PDF in memory from calls that place text and rules. Each call appends drawing operators
 * to the last page's content stream, turning the caller's distance from the top into PDF's
 * distance from the bottom. Measuring and drawing go through the same conversion to bytes, so a
 * text is set in the bytes it was measured in. Bytes then numbers the objects, joins them and
 * records where each begins; it changes no state, so drawing may go on afterwards.
 */
#include "platform/TextPdf.h"

#include "platform/Win1252.h"

namespace {

// Helvetica's advance widths, in thousandths of the size, for the bytes 0x20
// to 0xFF of Windows-1252 (0 where the code page has no character).
constexpr short RegularWidths[224] = {
    278,  278, 355, 556, 556,  889, 667, 191, 333, 333, 389, 584,  278, 333,  278,  278,  556, 556,
    556,  556, 556, 556, 556,  556, 556, 556, 278, 278, 584, 584,  584, 556,  1015, 667,  667, 722,
    722,  667, 611, 778, 722,  278, 500, 667, 556, 833, 722, 778,  667, 778,  722,  667,  611, 722,
    667,  944, 667, 667, 611,  278, 278, 278, 469, 556, 333, 556,  556, 500,  556,  556,  278, 556,
    556,  222, 222, 500, 222,  833, 556, 556, 556, 556, 333, 500,  278, 556,  500,  722,  500, 500,
    500,  334, 260, 334, 584,  278, 556, 0,   222, 556, 333, 1000, 556, 556,  333,  1000, 667, 333,
    1000, 0,   611, 0,   0,    222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500,  333,  944, 0,
    500,  667, 278, 333, 556,  556, 556, 556, 260, 556, 333, 737,  370, 556,  584,  333,  737, 333,
    400,  584, 333, 333, 333,  556, 537, 278, 333, 333, 365, 556,  834, 834,  834,  611,  667, 667,
    667,  667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278,  278, 278,  722,  722,  778, 778,
    778,  778, 778, 584, 778,  722, 722, 722, 722, 667, 667, 611,  556, 556,  556,  556,  556, 556,
    889,  500, 556, 556, 556,  556, 278, 278, 278, 278, 556, 556,  556, 556,  556,  556,  556, 584,
    611,  556, 556, 556, 556,  500, 556, 500,
};
// Same index as RegularWidths, and its zeros must stand at the same places, because SetBytes looks
// for them in the regular table only.
constexpr short BoldWidths[224] = {
    278,  333, 474, 556, 556,  889, 722, 238, 333, 333, 389, 584,  278, 333,  278, 278,  556, 556,
    556,  556, 556, 556, 556,  556, 556, 556, 333, 333, 584, 584,  584, 611,  975, 722,  722, 722,
    722,  667, 611, 778, 722,  278, 556, 722, 611, 833, 722, 778,  667, 778,  722, 667,  611, 722,
    667,  944, 667, 667, 611,  333, 278, 333, 584, 556, 333, 556,  611, 556,  611, 556,  333, 611,
    611,  278, 278, 556, 278,  889, 611, 611, 611, 611, 389, 556,  333, 611,  556, 778,  556, 556,
    500,  389, 280, 389, 584,  278, 556, 0,   278, 556, 500, 1000, 556, 556,  333, 1000, 667, 333,
    1000, 0,   611, 0,   0,    278, 278, 500, 500, 350, 556, 1000, 333, 1000, 556, 333,  944, 0,
    500,  667, 278, 333, 556,  556, 556, 556, 280, 556, 333, 737,  370, 556,  584, 333,  737, 333,
    400,  584, 333, 333, 333,  611, 556, 278, 333, 333, 365, 556,  834, 834,  834, 611,  722, 722,
    722,  722, 722, 722, 1000, 722, 667, 667, 667, 667, 278, 278,  278, 278,  722, 722,  778, 778,
    778,  778, 778, 584, 778,  722, 722, 722, 722, 667, 667, 611,  556, 556,  556, 556,  556, 556,
    889,  556, 556, 556, 556,  556, 278, 278, 278, 278, 611, 611,  611, 611,  611, 611,  611, 584,
    611,  611, 611, 611, 611,  556, 611, 556,
};

// The bytes a text is set in: a character the code page lacks, or a control
// character, is set as '?'.
QByteArray SetBytes(const QString& Text) {
    QByteArray Bytes = ToAnsi(Text);
    // After this loop every byte is 0x20 or above and has a width, which BytesWidth needs for its
    // index.
    for (char& B : Bytes) {
        const auto U = static_cast<unsigned char>(B);
        if (U < 0x20 || RegularWidths[U - 0x20] == 0)
            B = '?';
    }
    return Bytes;
}

double BytesWidth(const QByteArray& Bytes, double Size, TTextPdf::TStyle Style) {
    const short* Widths = Style == TTextPdf::tsBold ? BoldWidths : RegularWidths;
    long Sum = 0;
    for (char B : Bytes)
        Sum += Widths[static_cast<unsigned char>(B) - 0x20];
    return Sum * Size / 1000.0;
}

// A PDF string of the bytes: the file stays 7-bit, its own parentheses and
// backslash escaped.
QByteArray PdfString(const QByteArray& Bytes) {
    QByteArray Out = "(";
    for (char B : Bytes) {
        // The byte is made unsigned first, since a plain char may be negative from 0x80 up. Such a
        // byte becomes three octal digits, 0xF8 as \370, so a digit that follows it cannot be read
        // as part of the escape.
        const auto U = static_cast<unsigned char>(B);
        if (B == '(' || B == ')' || B == '\\')
            Out += '\\' + QByteArray(1, B);
        else if (U >= 0x80)
            Out += '\\' + QByteArray::number(U, 8).rightJustified(3, '0');
        else
            Out += B;
    }
    return Out + ')';
}

// A text string of the document's information: UTF-16 with its mark.
QByteArray InfoString(const QString& Text) {
    // Each UTF-16 unit takes four hex digits, "A" giving 0041, so titles are not limited to the
    // code page as page text is.
    QByteArray Out = "<FEFF";
    for (QChar C : Text)
        Out += QByteArray::number(C.unicode(), 16).rightJustified(4, '0').toUpper();
    return Out + '>';
}

// PDF numbers have no exponent form, hence the fixed notation. 12.00 shortens to "12" and 0.50 to
// "0.5"; -0.001 rounds to "-0.00", shrinks to "-0" and ends as "0".
QByteArray Number(double Value) {
    QByteArray Text = QByteArray::number(Value, 'f', 2);
    while (Text.endsWith('0'))
        Text.chop(1);
    if (Text.endsWith('.'))
        Text.chop(1);
    return Text == "-0" ? "0" : Text;
}

} // namespace

TTextPdf::TTextPdf(double Width, double Height) : FWidth(Width), FHeight(Height) {}

void TTextPdf::NewPage() {
    FPages.append(QByteArray());
}

// Drawing reaches the last page only, so a page is finished once NewPage has been called after it.
QByteArray& TTextPdf::Page() {
    if (FPages.isEmpty())
        NewPage();
    return FPages.last();
}

void TTextPdf::Text(double X, double Y, const QString& Text, double Size, TStyle Style) {
    // An empty text returns before Page() is called, so it does not begin a page.
    const QByteArray Bytes = SetBytes(Text);
    if (Bytes.isEmpty())
        return;
    // PDF measures Y from the bottom edge: on upright A4 a baseline at 100 is written as 841.89 -
    // 100 = 741.89.
    Page() += "BT /" + QByteArray(Style == tsBold ? "F2 " : "F1 ") + Number(Size) + " Tf " +
              Number(X) + ' ' + Number(FHeight - Y) + " Td " + PdfString(Bytes) + " Tj ET\n";
}

void TTextPdf::TextIn(double X, double Y, double Width, const QString& Text, double Size,
                      TStyle Style) {
    // Where Fitted finds no room it gives an empty string, and Text then draws nothing.
    this->Text(X, Y, Fitted(Text, Width, Size, Style), Size, Style);
}

void TTextPdf::Rule(double X1, double Y1, double X2, double Y2, double LineWidth) {
    Page() += Number(LineWidth) + " w " + Number(X1) + ' ' + Number(FHeight - Y1) + " m " +
              Number(X2) + ' ' + Number(FHeight - Y2) + " l S\n";
}

double TTextPdf::TextWidth(const QString& Text, double Size, TStyle Style) {
    return BytesWidth(SetBytes(Text), Size, Style);
}

QString TTextPdf::Fitted(const QString& Text, double Width, double Size, TStyle Style) {
    // One line: a line break in a note is a blank here.
    QString Line = Text;
    // Dropping the carriage return makes a CR LF pair one blank, not two.
    Line.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    if (TextWidth(Line, Size, Style) <= Width)
        return Line;
    const QString Ellipsis(QChar(0x2026));
    // The ellipsis is measured along with the text, so the result fits with it included. It is
    // 1000 thousandths wide, so at size 10 a Width under 10 points leaves nothing and the result
    // is empty.
    while (!Line.isEmpty() && TextWidth(Line + Ellipsis, Size, Style) > Width)
        Line.chop(1);
    return Line.isEmpty() ? QString() : Line.trimmed() + Ellipsis;
}

QByteArray TTextPdf::Bytes() const {
    // A copy, so that a document with nothing drawn gets one blank page here without PageCount
    // changing.
    QList<QByteArray> Pages = FPages;
    if (Pages.isEmpty())
        Pages << QByteArray();
    // Objects: 1 catalog, 2 the page tree, 3 and 4 the fonts, 5 the
    // information, then each page and its content.
    QList<QByteArray> Objects;
    QByteArray Kids;
    for (qsizetype I = 0; I < Pages.size(); ++I)
        Kids += QByteArray::number(6 + 2 * I) + " 0 R ";
    Objects << "<< /Type /Catalog /Pages 2 0 R >>";
    Objects << "<< /Type /Pages /Kids [ " + Kids + "] /Count " + QByteArray::number(Pages.size()) +
                   " >>";
    Objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    Objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding "
               "/WinAnsiEncoding >>";
    QByteArray Info = "<< /Producer " + InfoString(FCreator);
    if (!FTitle.isEmpty())
        Info += " /Title " + InfoString(FTitle);
    if (!FCreator.isEmpty())
        Info += " /Creator " + InfoString(FCreator);
    Objects << Info + " >>";
    for (qsizetype I = 0; I < Pages.size(); ++I) {
        Objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(FWidth) + ' ' +
                       Number(FHeight) +
                       "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents " +
                       QByteArray::number(7 + 2 * I) + " 0 R >>";
        // Length counts the content alone, not the line break after "stream". The content needs
        // none added before "endstream", as each operator line ends with its own.
        Objects << "<< /Length " + QByteArray::number(Pages[I].size()) + " >>\nstream\n" +
                       Pages[I] + "endstream";
    }
    // The four bytes above 0x7F in a comment line mark the file as binary to programs that
    // transfer it.
    QByteArray File = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> Offsets;
    for (qsizetype I = 0; I < Objects.size(); ++I) {
        // Taken before the object is appended, so the offset points at the first digit of its
        // number.
        Offsets << File.size();
        File += QByteArray::number(I + 1) + " 0 obj\n" + Objects[I] + "\nendobj\n";
    }
    const qsizetype Xref = File.size();
    // Entry 0 is the head of the free list, so the count is one more than the objects: a single
    // page makes 7 objects and 8 entries.
    File += "xref\n0 " + QByteArray::number(Objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, ten digits and ten more with the blank before the line
    // break, because readers reach an entry by multiplying.
    for (const qsizetype Offset : Offsets)
        File += QByteArray::number(Offset).rightJustified(10, '0') + " 00000 n \n";
    File += "trailer\n<< /Size " + QByteArray::number(Objects.size() + 1) +
            " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + QByteArray::number(Xref) + "\n%%EOF\n";
    return File;
}
