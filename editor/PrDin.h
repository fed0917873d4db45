#pragma once
// The main window: the technician's workplace for one module setup.
//
// Everything runs on the GUI thread. Handlers the user starts keep their
// failures inside (Guarded), so none unwinds through Qt's event loop.

#include "link/ChosenPort.h"
#include "link/ModuleOps.h"
#include "link/Protocol.h"
#include "module/Jobs.h"
#include "module/ModuleRecord.h"
#include "module/SetupRecord.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class TComUnit;
class TNetworkPortDialog;
class TPortMenu;
class TStatusLine;

class TPDin : public QMainWindow {
    Q_OBJECT
public:
    // Builds the controls and runs FormCreate. Port: the chosen port the
    // window shows and chooses in its menu; without one it keeps its own.
    explicit TPDin(TChosenPort* Port = nullptr, QWidget* Parent = nullptr);
    ~TPDin() override;

    // The module link, set by start-up with SetComUnit so the exchange buttons
    // follow its busy state.
    TComUnit* ComUnit = nullptr;
    QWidget* ModulTest = nullptr; // the test window, set by start-up

    // The type options, one per row of the type table (TypeOption); the six
    // of the form are also named.
    QRadioButton *AnaIn, *AnaOut, *CountIn, *DigInp, *DigInOut, *DigOut;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
    QLabel *LblH, *LblM, *LblS, *VaelgModul, *ModulNavn;
    QLineEdit *modID, *ModIDout;
    QComboBox *MODnr, *ADVar, *HourB, *MinB, *SekB;
    QPushButton *ReadMOD, *ProgMOD, *ReadFile, *WriteFile, *Test, *ExitBut;
    // The window's own menu, "COM port" (editor/PortMenu.h; what it lists,
    // link/PortChoices.h).
    QMenu* COMPort;
    QAction *COM1, *COM2, *COM3, *COM4;
    // Below COM1 to COM4: the serial devices present when the menu opens,
    // the network ports (NetvaerksPort), then the submenu of simulated
    // modules, one item per module type in the order of the type options.
    // All items are one radio group.
    QMenu* SimuleretModul;
    // Below the devices: the network ports chosen before, then
    // "Netværksport...", which asks for a device server's address.
    QAction* NetvaerksPort = nullptr;
    QAction *SimAnaIn, *SimAnaOut, *SimCountIn, *SimDigInp, *SimDigInOut, *SimDigOut;
    // After "COM port", added by start-up with the rest of the menu bar
    // (app/MainMenu.h): the windows beside the main window, and the
    // program's settings; none on a window of its own.
    QMenu *Vis = nullptr, *Indstillinger = nullptr;
    // The item of "Simuleret modul" that starts a module of Type.
    QAction* SimulatedItem(TModuleType Type) const;
    // In "Indstillinger": read the setup back after programming and compare
    // it with what was sent; remembered in Settings().
    QAction* KontrolEfterProg = nullptr;

    // Where the device scan looks for /dev and /sys; tests point it at a
    // fake tree.
    QString SerialDeviceRoot = QStringLiteral("/");
    // Starts a simulated module of the type on a pseudo-terminal in place of
    // the one before and gives its device path; set by start-up. Without it
    // the submenu is not shown.
    std::function<QString(TModuleType)> StartSimulatedModule;

    QChar TypeDigit, TypeLetter, DirLetter;
    QString LastDir;
    // The port the window's exchanges go to; chosen through ChosenPort(),
    // which the window follows.
    TChosenPort& ChosenPort() const { return *FPort; }
    QString PortName() const { return FPort->Name(); }

    void FormCreate();
    void SetComUnit(TComUnit* Link);
    void ModulValgClick(QObject* Sender);
    void COMPortClick(QAction* Sender);
    // Lists the devices present now below COM1 to COM4; runs as the menu opens.
    void RefreshPortMenu();
    // The device items of the menu as it was last refreshed, in order.
    QList<QAction*> DeviceItems() const;
    void SimulatedModuleClick(QAction* Sender, TModuleType Type);
    // "Netværksport...": shows the address dialog (one at a time, modal to
    // the main window);
    // its OK chooses the port and remembers it among the recent ones.
    void NetvaerksPortClick();
    TNetworkPortDialog* NetworkPortDialog() const;
    void TestClick();
    void ExitButClick();
    void ReadMODClick();
    void ProgMODClick();
    void ReadFileClick();
    void WriteFileClick();

    // The checked module type; none after loading a file whose name gives none.
    std::optional<TModuleType> SelectedType() const;
    // What the test window tests: the checked type, the IDs and the number;
    // none while no type is checked.
    std::optional<TModuleTarget> TestTarget() const;
    // The buttons that start an exchange or change the setup are off while
    // the link is busy with any window's exchange.
    void ComUnitBusyChanged(bool Busy);

    void ShowChangeLevel(bool Visible);
    void ShowDelay(bool Visible);
    void ShowOutputId(bool Visible);
    // The delay lists say whether the checked type's setup carries the delay.
    void ShowDelayTips(bool Sent);

    // False when the window's values make no valid record (warning shown,
    // its text in Refusal).
    bool FormToSetup(TModulSetup& Setup, QString* Refusal = nullptr);
    // The setup controls' values, as the record is built from them.
    TSetupFormValues FormValues() const;
    void SetupToForm(const TModulSetup& Setup);
    // Shows a setup of Type that the window did not read or load itself (a
    // plan's row): the type checked as a click checks it, then its fields.
    void ShowSetup(TModuleType Type, const TModulSetup& Setup);
    // Shows the module's name as its identification gave it.
    void ShowIdentity(const TIdentity& Identity);
    // Virtual so a test can act between the size check and the read.
    virtual int64_t SetupFileSize(const QString& FileName);

    QRadioButton* TypeOption(TModuleType Type) const;

    // A record of what the handler just did, also when it failed (before its
    // box) or was refused; nothing for a handler the technician cancelled or
    // one the program's closing cut short. For the module log and the status
    // line.
    TModuleRecord NewRecord(TRecordOperation Operation) const;

    // Below the controls: the open device, the last operation, the file.
    TStatusLine* StatusLine = nullptr;
    // In "Indstillinger" (added by start-up): "EXIT TEST" switches the tested
    // module's outputs off first.
    QAction* SlukUdgange = nullptr;
    // The running simulated module's device; empty before any.
    QString SimulatedPath() const;

signals:
    void OperationDone(const TModuleRecord& Record);
    // A port was chosen (PortName() holds it) and the menu shows it.
    void PortChosen();
    // The window is closing: the program ends with it.
    void Closing();

protected:
    void closeEvent(QCloseEvent* Event) override; // FormClose

private:
    void CreateControls();
    void CreatePortMenu();
    void CreateStatusLine();
    void CreateTipsAndKeys();
    void FormClose();
    // The menu ticks the chosen port and, when it was chosen now, the
    // "Version :" line names it.
    void ShowChosenPort(TPortChoice How);
    // While an exchange runs, the keyboard focus waits where no key starts
    // or ends anything: not on "EXIT", the one live button.
    void ParkFocus();
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void SelectType(TModuleType Type);
    void UncheckAllTypes();
    bool LinkBusy() const;
    TJobLink JobLink() const;
    // Hands a job's record on (none when the program closed under it) and
    // its failure to the handler's boundary.
    void Done(const TJobResult& Result);

    TPortMenu* FPortMenu = nullptr;
    QPointer<TNetworkPortDialog> FNetworkPortDialog;
    TModuleType FSimType = mdDigInp; // the running simulated module's type
    std::array<QRadioButton*, ModuleTypeCount> FTypeOptions{};
    std::array<QAction*, ModuleTypeCount> FSimItems{};
    QMetaObject::Connection FBusyConnection, FFollowConnection;
    TChosenPort* FPort;
    std::unique_ptr<QWidget> FTestPlaceholder;
};
