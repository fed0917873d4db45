#include "platform/CommandLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>

QString CommandLineError(const QCommandLineParser& Parser) {
    const QStringList Unknown = Parser.unknownOptionNames();
    if (!Unknown.isEmpty())
        return QStringLiteral("Ukendt tilvalg: %1%2")
            .arg(Unknown[0].size() == 1 ? "-" : "--", Unknown[0]);
    // Qt's own text is the only place that names the option; it is not
    // translated, so its form is known.
    static const QRegularExpression MissingValue(QStringLiteral("^Missing value after '(.+)'\\.$"));
    const QRegularExpressionMatch Match = MissingValue.match(Parser.errorText());
    if (Match.hasMatch())
        return QString::fromUtf8("Tilvalget %1 mangler en værdi").arg(Match.captured(1));
    return Parser.errorText();
}
