#include "module/CsvText.h"

#include "platform/Win1252.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// Splits the text into records of fields. A quoted field runs to the quote
// that is not doubled, line ends and separators included; a CR before a line
// end belongs to the line end.
QList<TCsvRecord> SplitRecords(const QString& Text, QChar Separator) {
    QList<TCsvRecord> Records;
    TCsvRecord Record;
    QString Field;
    bool Quoted = false, FieldStarted = false;
    const auto EndField = [&] {
        Record << Field;
        Field.clear();
        FieldStarted = false;
    };
    const auto EndRecord = [&] {
        EndField();
        Records << Record;
        Record.clear();
    };
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const QChar C = Text[I];
        if (Quoted) {
            if (C == QLatin1Char('"')) {
                if (I + 1 < Text.size() && Text[I + 1] == QLatin1Char('"')) {
                    Field += C;
                    ++I;
                } else
                    Quoted = false;
            } else
                Field += C;
        } else if (C == QLatin1Char('"') && !FieldStarted) {
            Quoted = FieldStarted = true;
        } else if (C == Separator) {
            EndField();
        } else if (C == QLatin1Char('\n')) {
            EndRecord();
        } else if (C == QLatin1Char('\r')) {
            if (I + 1 < Text.size() && Text[I + 1] == QLatin1Char('\n'))
                continue;
            EndRecord();
        } else {
            Field += C;
            FieldStarted = true;
        }
    }
    if (FieldStarted || !Field.isEmpty() || !Record.isEmpty())
        EndRecord();
    return Records;
}

// The separator is the one the header row uses; a header holding neither
// has one column.
QChar SeparatorOf(const QString& Text) {
    bool Quoted = false;
    for (const QChar C : Text) {
        if (C == QLatin1Char('"'))
            Quoted = !Quoted;
        else if (!Quoted && (C == QLatin1Char(';') || C == QLatin1Char(',')))
            return C;
        else if (!Quoted && (C == QLatin1Char('\n') || C == QLatin1Char('\r')))
            break;
    }
    return QLatin1Char(';');
}

// A spreadsheet runs a cell that begins with one of these as a formula
// (tab and CR too, after it trims them): a module's name, an ID, another
// station's name or a note must never run in the technician's spreadsheet.
// Such a cell begins with an apostrophe, which shows it as text. A negative
// number is a number and stays one.
bool RunsAsFormula(const QString& Text) {
    static const QRegularExpression Negative(QStringLiteral("^-[0-9]+([.,][0-9]+)?$"));
    return !Text.isEmpty() && QStringLiteral("=+-@\t\r").contains(Text[0]) &&
           !Negative.match(Text).hasMatch();
}

} // namespace

QString CsvText(QByteArray Bytes) {
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        Bytes.remove(0, 3);
    QStringDecoder Utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString Text = Utf8.decode(Bytes);
    // A spreadsheet on a Danish desktop saves "CSV" in the Windows code page
    // unless told otherwise; such a file is no UTF-8 but is still the plan.
    if (Utf8.hasError())
        return FromAnsi(Bytes);
    return Text;
}

bool BlankCsvRecord(const TCsvRecord& Record) {
    for (const QString& Field : Record)
        if (!Field.trimmed().isEmpty())
            return false;
    return true;
}

QList<TCsvRecord> CsvRecords(const QString& Text) {
    return SplitRecords(Text, SeparatorOf(Text));
}

QString CsvField(QString Text, QChar Separator) {
    if (RunsAsFormula(Text))
        Text.prepend(QLatin1Char('\''));
    if (Text.contains(Separator) || Text.contains(QLatin1Char('"')) ||
        Text.contains(QLatin1Char('\n')) || Text.contains(QLatin1Char('\r'))) {
        Text.replace(QLatin1String("\""), QLatin1String("\"\""));
        Text = QLatin1Char('"') + Text + QLatin1Char('"');
    }
    return Text;
}
