// Loading a setup file of any content, size and name through the main
// window's "Læs FIL": a file of 11 or 14 bytes is shown exactly as the record
// conversions read it, with no box; any other size gives the one warning
// "Forkert filformat" and leaves every field as it was. Nothing is read past
// the file or the record.
//
// Input: the first byte picks the name (ten characters that carry a type, or
// a name that carries none), the rest is the file's content.

#include "editor/PrDin.h"
#include "module/SetupRecord.h"
#include "fuzz/FuzzCheck.h"
#include "platform/RecordingDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstring>

namespace {

struct TFields {
    QString Id, OutputId;
    int Number, Level, Hour, Minute, Second;
    bool operator==(const TFields&) const = default;
};

TFields FieldsOf(const TPDin& W) {
    return {W.modID->text(),         W.ModIDout->text(),      W.MODnr->currentIndex(),
            W.ADVar->currentIndex(), W.HourB->currentIndex(), W.MinB->currentIndex(),
            W.SekB->currentIndex()};
}

QApplication* App = nullptr;
TPDin* Window = nullptr;
TScopedRecordingDialogs* Boxes = nullptr;
QTemporaryDir* Dir = nullptr;

const char* const Names[] = {"K12A3I.eep", "k12d3b.eep", "K12C3I.EEP", "K12D3O.eep",
                             "K12X3Q.eep", "setup.eep",  "K1 A3I.eep", "ABCDEFGHIJ"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int Argc = 1;
    static char Name[] = "fuzz_setup_file";
    static char* Argv[] = {Name, nullptr};
    App = new QApplication(Argc, Argv);
    Boxes = new TScopedRecordingDialogs;
    Dir = new QTemporaryDir;
    Window = new TPDin;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0)
        return -1;
    const QString Path = Dir->filePath(QString::fromLatin1(Names[Data[0] % std::size(Names)]));
    const QByteArray Content = FuzzBytes(Data + 1, Size - 1);
    {
        QFile File(Path);
        FUZZ_CHECK(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(File.write(Content) == Content.size());
    }

    Boxes->Clear();
    const TFields Before = FieldsOf(*Window);
    Boxes->AnswerFileDialog(Path);
    Window->ReadFileClick();

    if (Content.size() == 11 || Content.size() == 14) {
        FUZZ_CHECK(Boxes->Boxes.empty());
        TModulSetup Setup;
        Setup.fill(' ');
        std::memcpy(Setup.data(), Content.constData(), size_t(Content.size()));
        const TSetupSelection Sel = ReadSetup(Setup);
        const TFields After = FieldsOf(*Window);
        FUZZ_CHECK(After.Number == Sel.Number && After.Level == Sel.ChangeLevel);
        FUZZ_CHECK(After.Hour == Sel.Hour && After.Minute == Sel.Minute &&
                   After.Second == Sel.Second);
        // The ID edits take what the record holds; only their own upper-casing
        // and validation stand between.
        FUZZ_CHECK(After.Id.size() <= 3 && After.OutputId.size() <= 3);
    } else {
        FUZZ_CHECK(Boxes->Boxes.size() == 1);
        FUZZ_CHECK(Boxes->Boxes[0].Text == QStringLiteral("Forkert filformat"));
        FUZZ_CHECK(Boxes->Boxes[0].Caption == QStringLiteral("      FIL FEJL"));
        FUZZ_CHECK(FieldsOf(*Window) == Before);
    }
    QFile::remove(Path);
    return 0;
}
