#pragma once
// What the whole-program tests share: the program as start-up builds it, a
// scratch folder that a test case's settings and module log go to, and the
// per-case start and end of the program with its boxes recorded.

#include "app/Program.h"
#include "platform/AppServices.h"
#include "platform/RecordingDialogs.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class TModuleSimulator;

// The program as start-up builds it, the main window shown.
struct TProgram : TDinProgram {
    TProgram() { PDin.show(); }
    TModuleSimulator& Sim();
    QString SimPath();
    // Chooses the simulated module of the item as the menu does.
    void Simulate(const char* Item);

protected:
    // For a program that must be readied before its main window is shown;
    // it shows the window itself.
    struct TNotShown {};
    explicit TProgram(TNotShown) {}
};

// Where a scratch folder's settings and module log go, relative to the
// folder; "" is the folder itself. A log place left out leaves the module
// log where it was.
struct TScratchPlaces {
    std::optional<QString> Log = std::nullopt;
    QString Settings;
};

// As under a home of the program's own: the data and the config folder, where
// dinctl finds them too when pointed at them.
inline const TScratchPlaces HomePlaces{.Log = "data/dinprog", .Settings = "config/dinprog.conf"};

// A temporary folder the settings and the module log point into for as long
// as it lives.
class TScratchFolder : public QTemporaryDir {
public:
    explicit TScratchFolder(const TScratchPlaces& Places);
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

private:
    bool LogMoved;
};

// The boxes recorded so far, each as "text |caption".
QStringList RecordedBoxTexts(const TRecordingDialogService& Boxes);

// A test class's program for one case at a time: started in init() once the
// case's scratch folder and settings are in place, ended in cleanup() with the
// folder. Boxes are recorded from before the program is built until after it
// is gone.
template <class TProgramKind = TProgram> class TProgramRig {
protected:
    std::unique_ptr<TScratchFolder> Dir; // for the cases that made one
    std::unique_ptr<TScopedRecordingDialogs> Boxes;
    std::unique_ptr<TProgramKind> P;

    void MakeScratchFolder(const TScratchPlaces& Places) {
        Dir = std::make_unique<TScratchFolder>(Places);
    }

    void StartProgram() {
        Application().SetTerminated(false);
        Boxes = std::make_unique<TScopedRecordingDialogs>();
        P = std::make_unique<TProgramKind>();
    }
    void EndProgram() {
        P.reset();
        Boxes.reset();
        Dir.reset();
        Application().SetTerminated(false);
    }

    QStringList BoxTexts() const { return RecordedBoxTexts(*Boxes); }
};
