#include "records/LogCsv.h"

#include "link/ModuleTypes.h"
#include "module/CsvText.h"
#include "platform/Win1252.h"

#include <QJsonValue>
#include <QStringList>
#include <QTimeZone>
#include <cmath>

namespace {

QString TypeText(const TModuleRecord& R) {
    return R.Type ? QString::fromLatin1(ModuleName(*R.Type)) : QString();
}

} // namespace

QString RecordTime(const TModuleRecord& Record) {
    // The system's zone read once: local time through the C library looks
    // at /etc/localtime again for every record of a long listing.
    static const QTimeZone Zone = QTimeZone::systemTimeZone();
    const QDateTime Local =
        Zone.isValid() ? Record.Time.toTimeZone(Zone) : Record.Time.toLocalTime();
    // "yyyy-MM-dd HH:mm:ss" by hand: a format string goes through the
    // calendar's whole formatter, for every line.
    const QDate D = Local.date();
    const QTime T = Local.time();
    if (!D.isValid() || D.year() < 1000 || D.year() > 9999)
        return Local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    char Text[20];
    const auto Put = [&Text](int At, int Value, int Digits) {
        for (int I = Digits - 1; I >= 0; --I, Value /= 10)
            Text[At + I] = char('0' + Value % 10);
    };
    Put(0, D.year(), 4);
    Put(5, D.month(), 2);
    Put(8, D.day(), 2);
    Put(11, T.hour(), 2);
    Put(14, T.minute(), 2);
    Put(17, T.second(), 2);
    Text[4] = Text[7] = '-';
    Text[10] = ' ';
    Text[13] = Text[16] = ':';
    return QString::fromLatin1(Text, 19);
}

QString RecordValues(const TModuleRecord& R, const QLocale& Locale) {
    // A value of a few digits as Locale writes it, without the locale's whole
    // number formatter where that would give the same: Western digits and
    // no group separator below 1000.
    const bool Plain = Locale.zeroDigit() == QLatin1String("0");
    const QString Point = Locale.decimalPoint(), Minus = Locale.negativeSign();
    const auto Number = [&](double Value, int Decimals) {
        if (!Plain || !(std::abs(Value) < 1000))
            return Locale.toString(Value, 'f', Decimals);
        QString Text = QString::number(Value, 'f', Decimals);
        if (Point != QLatin1String("."))
            Text.replace(QLatin1Char('.'), Point);
        if (Minus != QLatin1String("-") && Text.startsWith(QLatin1Char('-')))
            Text.replace(0, 1, Minus);
        return Text;
    };
    QStringList Parts;
    const QJsonObject& V = R.Values;
    if (V.contains("analogInMa"))
        Parts << QStringLiteral("ind %1 mA").arg(Number(V["analogInMa"].toDouble(), 3));
    if (V.contains("analogOutMa"))
        Parts << QStringLiteral("ud %1 mA").arg(Number(V["analogOutMa"].toDouble(), 1));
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

QString CsvHeader(const TCsvFormat& Format) {
    return QString::fromUtf8("Tid,Handling,Resultat,Port,Modul,Type,ID,Nummer,Ud-ID,Setup,"
                             "Tilbagelæst,Værdier,Kilde,Station")
        .replace(QLatin1Char(','), Format.Separator);
}

QString CsvLine(const TModuleRecord& R, const TCsvFormat& Format) {
    const QString Fields[] = {RecordTime(R),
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
    return Quoted.join(Format.Separator);
}

QByteArray ModuleLogCsv(const QList<TModuleRecord>& Records, const TCsvFormat& Format) {
    QStringList Lines;
    Lines << CsvHeader(Format);
    for (const TModuleRecord& R : Records)
        Lines << CsvLine(R, Format);
    return (Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}
