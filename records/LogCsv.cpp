#include "records/LogCsv.h"

#include "link/ModuleTypes.h"
#include "platform/Win1252.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

namespace {

// A spreadsheet runs a cell that begins with one of these as a formula
// (tab and CR too, after it trims them): a module's name, an ID or another
// station's name must never run in the technician's spreadsheet. Such a cell
// begins with an apostrophe, which shows it as text. A negative number is a
// number and stays one.
bool RunsAsFormula(const QString& Text) {
    static const QRegularExpression Negative(QStringLiteral("^-[0-9]+([.,][0-9]+)?$"));
    return !Text.isEmpty() && QStringLiteral("=+-@\t\r").contains(Text[0]) &&
           !Negative.match(Text).hasMatch();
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

QString TypeText(const TModuleRecord& R) {
    return R.Type ? QString::fromLatin1(ModuleName(*R.Type)) : QString();
}

} // namespace

QString RecordTime(const TModuleRecord& Record) {
    return Record.Time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString RecordValues(const TModuleRecord& R, const QLocale& Locale) {
    QStringList Parts;
    const QJsonObject& V = R.Values;
    if (V.contains("analogInMa"))
        Parts
            << QStringLiteral("ind %1 mA").arg(Locale.toString(V["analogInMa"].toDouble(), 'f', 3));
    if (V.contains("analogOutMa"))
        Parts
            << QStringLiteral("ud %1 mA").arg(Locale.toString(V["analogOutMa"].toDouble(), 'f', 1));
    if (V.contains("counter"))
        Parts << QString::fromUtf8("tæller %1").arg(qint64(V["counter"].toDouble()));
    // Bit 0 is input or output 1, written first as the window's boxes go.
    const auto Bits = [](int Value, int Count) {
        QString S;
        for (int I = 0; I < Count; ++I)
            S += (Value >> I) & 1 ? QLatin1Char('1') : QLatin1Char('0');
        return S;
    };
    // As many as the type has; four where the record names no type.
    const auto Width = [&R](int TModuleTypeFacts::*Count) {
        return R.Type && TypeFacts(*R.Type).*Count > 0 ? TypeFacts(*R.Type).*Count : 4;
    };
    if (V.contains("inputs"))
        Parts << QStringLiteral("ind %1").arg(
            Bits(V["inputs"].toInt(), Width(&TModuleTypeFacts::Inputs)));
    if (V.contains("outputs"))
        Parts << QStringLiteral("ud %1").arg(
            Bits(V["outputs"].toInt(), Width(&TModuleTypeFacts::Outputs)));
    if (R.Operation == roTestEnd)
        Parts << QStringLiteral("%1 gennemløb, %2 fejl").arg(R.Count).arg(R.Failures);
    if (!R.Message.isEmpty())
        Parts << R.Message;
    if (!R.File.isEmpty())
        Parts << R.File;
    return Parts.join(QStringLiteral("; "));
}

TCsvFormat CsvFormatOf(const QLocale& Locale) {
    if (Locale.language() == QLocale::Danish)
        return {QLatin1Char(';'), QLocale(QLocale::Danish, QLocale::Denmark)};
    return {};
}

QByteArray ModuleLogCsv(const QList<TModuleRecord>& Records) {
    return ModuleLogCsv(Records, CsvFormatOf(QLocale()));
}

QByteArray ModuleLogCsv(const QList<TModuleRecord>& Records, const TCsvFormat& Format) {
    QStringList Lines;
    Lines << QString::fromUtf8("Tid,Handling,Resultat,Port,Modul,Type,ID,Nummer,Ud-ID,Setup,"
                               "Tilbagelæst,Værdier,Kilde,Station")
                 .replace(QLatin1Char(','), Format.Separator);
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
                                    RecordValues(R, Format.Numbers),
                                    R.Source,
                                    R.Station};
        QStringList Quoted;
        for (const QString& F : Fields)
            Quoted << CsvField(F, Format.Separator);
        Lines << Quoted.join(Format.Separator);
    }
    return (Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}
