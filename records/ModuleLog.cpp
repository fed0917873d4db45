#include "records/ModuleLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cstdio>

namespace {

QString& OverrideFile() {
    static QString File;
    return File;
}

bool& FailureSaid() {
    static bool Said = false;
    return Said;
}

} // namespace

QString ModuleLogFile() {
    if (!OverrideFile().isEmpty())
        return OverrideFile();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("dinprog/modules.jsonl"));
}

void SetModuleLogFile(const QString& FileName) {
    OverrideFile() = FileName;
    FailureSaid() = false;
}

bool AppendModuleRecord(const TModuleRecord& Record) {
    const QString Name = ModuleLogFile();
    QDir().mkpath(QFileInfo(Name).absolutePath());
    QFile File(Name);
    // One write of the whole line: a reader never meets half a record from
    // this process, and a cut (power loss) leaves at most one broken last line.
    const QByteArray Line =
        QJsonDocument(ToJson(Record)).toJson(QJsonDocument::Compact) + '\n';
    const bool Written = File.open(QIODevice::WriteOnly | QIODevice::Append |
                                   QIODevice::Unbuffered) &&
                         File.write(Line) == Line.size();
    if (!Written && !FailureSaid()) {
        FailureSaid() = true;
        fprintf(stderr, "dinprog: modulloggen kan ikke skrives (%s): %s\n",
                qPrintable(QDir::toNativeSeparators(Name)), qPrintable(File.errorString()));
    }
    return Written;
}
