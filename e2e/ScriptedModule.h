#pragma once
// A module that answers with lines a test chooses, for replies that no module
// type of the simulator gives (an empty line, a stranger's name, two names).
// It sits on a pseudo-terminal like the simulator, but answers on the GUI
// thread: its socket notifier is served inside the link's waits, like the
// port's own events, so it needs no thread of its own.

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class TScriptedModule : public QObject {
public:
    // Identification answers "***0", SetupReply answers "***1"; both are sent
    // as they stand, line ending included.
    TScriptedModule(QByteArray Identification, QByteArray SetupReply);
    ~TScriptedModule() override;

    QString SlavePath() const { return FSlavePath; }
    QByteArray Received() const { return FReceived; }

private:
    void Readable();

    int FMaster = -1;
    // Kept open so the terminal never hangs up while the program has not
    // opened it yet: a hung-up master reads as ready all the time.
    int FSlave = -1;
    QString FSlavePath;
    QSocketNotifier* FNotifier = nullptr;
    QByteArray FIdentification, FSetupReply, FReceived, FPending;
};
