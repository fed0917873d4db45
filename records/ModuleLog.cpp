#include "records/ModuleLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

namespace {

struct TLogState {
    QString OverrideFile;
    qint64 Limit = 4 * 1024 * 1024;
    bool FailureSaid = false;
    bool Failing = false;
};

TLogState& State() {
    static TLogState S;
    return S;
}

// Moves a full log aside before the next line. A rename that fails (a folder
// that refuses changes) leaves the log growing rather than losing the line.
void RotateWhenFull(const QString& Name, qint64 Adding) {
    const QFileInfo Info(Name);
    if (!Info.exists() || Info.size() + Adding <= State().Limit)
        return;
    const QString Old = RotatedModuleLogFile();
    QFile::remove(Old);
    QFile::rename(Name, Old);
}

// Whether the log's last line was cut (power loss, full disk in another
// process): the next record then starts a line of its own instead of joining
// the broken one and being lost with it.
bool EndsBroken(const QString& Name) {
    QFile File(Name);
    if (!File.open(QIODevice::ReadOnly) || File.size() == 0 || !File.seek(File.size() - 1))
        return false;
    char Last = '\n';
    return File.getChar(&Last) && Last != '\n';
}

// Reads one file's records in the order they were written.
void ReadLogFile(const QString& Name, TModuleLogContents& Contents) {
    QFile File(Name);
    if (!File.open(QIODevice::ReadOnly))
        return;
    while (!File.atEnd()) {
        const QByteArray Line = File.readLine().trimmed();
        if (Line.isEmpty())
            continue;
        QJsonParseError Error;
        const QJsonDocument Doc = QJsonDocument::fromJson(Line, &Error);
        const std::optional<TModuleRecord> Record =
            Doc.isObject() ? FromJson(Doc.object()) : std::nullopt;
        if (Record)
            Contents.Records << *Record;
        else
            ++Contents.Skipped;
    }
}

} // namespace

QString ModuleLogFile() {
    if (!State().OverrideFile.isEmpty())
        return State().OverrideFile;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("dinprog/modules.jsonl"));
}

QString RotatedModuleLogFile() {
    const QFileInfo Info(ModuleLogFile());
    return Info.dir().filePath(Info.completeBaseName() + QStringLiteral(".1.") + Info.suffix());
}

void SetModuleLogFile(const QString& FileName) {
    State().OverrideFile = FileName;
    State().FailureSaid = false;
    State().Failing = false;
}

qint64 ModuleLogLimit() {
    return State().Limit;
}

void SetModuleLogLimit(qint64 Bytes) {
    State().Limit = Bytes;
}

bool ModuleLogFailing() {
    return State().Failing;
}

bool AppendModuleRecord(const TModuleRecord& Record) {
    const QString Name = ModuleLogFile();
    QDir().mkpath(QFileInfo(Name).absolutePath());
    // One write of the whole line: a reader never meets half a record from
    // this process, and a cut (power loss) leaves at most one broken last line.
    const QByteArray Line = QJsonDocument(ToJson(Record)).toJson(QJsonDocument::Compact) + '\n';
    RotateWhenFull(Name, Line.size());
    const QByteArray Whole = EndsBroken(Name) ? '\n' + Line : Line;
    QFile File(Name);
    bool Written = File.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    QString Why = File.errorString();
    if (Written) {
        const qint64 Start = File.size();
        Written = File.write(Whole) == Whole.size();
        Why = File.errorString();
        // A disk that filled half-way through the line would leave a piece
        // that the next line runs into; cut back to where this line began.
        if (!Written)
            (void)File.resize(Start);
    }
    State().Failing = !Written;
    if (!Written && !State().FailureSaid) {
        State().FailureSaid = true;
        fprintf(stderr, "dinprog: modulloggen kan ikke skrives (%s): %s\n",
                qPrintable(QDir::toNativeSeparators(Name)), qPrintable(Why));
    }
    return Written;
}

TModuleLogContents ReadModuleLog() {
    TModuleLogContents Contents;
    ReadLogFile(RotatedModuleLogFile(), Contents);
    ReadLogFile(ModuleLogFile(), Contents);
    // The order written is the order done, also when the clock was set back.
    std::reverse(Contents.Records.begin(), Contents.Records.end());
    return Contents;
}
