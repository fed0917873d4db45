#include "editor/PrDin.h"

#include "controls/FormLook.h"
#include "controls/ScreenFit.h"
#include "editor/NetworkPortDialog.h"
#include "editor/PortMenu.h"
#include "editor/StatusLine.h"
#include "link/DataCom.h"
#include "link/ExchangeRunner.h"
#include "link/ModuleOps.h"
#include "module/Jobs.h"
#include "module/SetupCompare.h"
#include "module/SetupFile.h"
#include "module/SetupRecord.h"
#include "platform/AppServices.h"
#include "platform/Dialogs.h"
#include "platform/ErrorReport.h"
#include "platform/NetworkPort.h"
#include "platform/SerialPorts.h"
#include "platform/ShownText.h"
#include "platform/Win1252.h"
#include "records/Settings.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>
#include <algorithm>
#include <cerrno>
#include <initializer_list>

namespace {

// The controls sit at fixed pixel places, as on the Windows form this window
// copies. Its outer size of 466 x 392 included frame, caption and menu bar;
// what is fixed here is the area below the menu that holds the controls.
constexpr int ClientWidth = 458;
// The bottom row of buttons starts at 320 and is 25 high, so it ends at 345 and leaves 3 pixels
// below it.
constexpr int ClientHeight = 348;

const QString FileFilterDescription = QStringLiteral("Modulopsætning");
const QString FileFilterPattern = QStringLiteral("*.eep");

// Rewrites the input through ModuleIdText as it is typed, then takes at most three characters that
// all exist in the ANSI code page. It answers Acceptable or Invalid and never Intermediate, so an
// empty or short ID counts as finished.
class TModuleIdValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& Input, int&) const override {
        Input = ModuleIdText(Input);
        for (QChar C : Input)
            if (!IsAnsiChar(C))
                return Invalid;
        return Input.size() <= 3 ? Acceptable : Invalid;
    }
};

// Where the form has each type's option: its control's name and place, in
// the form's order, column by column. "Simuleret modul" lists the types in
// this order too, its items named "Sim" and the option's name.
struct TOptionPlace {
    TModuleType Type;
    const char* Name;
    int Left, Top;
};

constexpr TOptionPlace OptionPlaces[] = {
    {mdAnaIn, "AnaIn", 60, 10},        {mdAnaOut, "AnaOut", 60, 30},
    {mdCountIn, "CountIn", 60, 48},    {mdDigInp, "DigInp", 228, 10},
    {mdDigInOut, "DigInOut", 228, 30}, {mdDigOut, "DigOut", 228, 50},
};

constexpr bool EveryTypePlacedOnce() {
    for (TModuleType Type : AllModuleTypes) {
        int Count = 0;
        for (const TOptionPlace& P : OptionPlaces)
            Count += P.Type == Type;
        if (Count != 1)
            return false;
    }
    return std::size(OptionPlaces) == AllModuleTypes.size();
}
static_assert(EveryTypePlacedOnce(), "every module type needs one place for its option");

// Stands in for the test window until start-up provides the real one;
// closing it brings the main window back as leaving the test window does.
class TTestPlaceholder final : public QWidget {
public:
    // Has no parent and is therefore a window of its own. The main window owns it through
    // FTestPlaceholder, so FMain outlives it.
    explicit TTestPlaceholder(QWidget* Main) : FMain(Main) { resize(400, 120); }

protected:
    void closeEvent(QCloseEvent* Event) override {
        FMain->show();
        QWidget::closeEvent(Event);
    }

private:
    QWidget* FMain;
};

} // namespace

TPDin::TPDin(TChosenPort* Port, QWidget* Parent)
    : QMainWindow(Parent), FPort(Port ? Port : new TChosenPort(this)) {
    CreateControls();
    CreateStatusLine();
    CreateTipsAndKeys();
    KeepOnScreen(this);
    FormCreate();
    connect(FPort, &TChosenPort::Changed, this, &TPDin::ShowChosenPort);
    // A port chosen before the window was built is ticked, not announced.
    if (FPort->Name() != COM1->text())
        ShowChosenPort(pcRemembered);
}

TPDin::~TPDin() = default;

void TPDin::CreateControls() {
    setObjectName(QStringLiteral("PDin"));
    setWindowTitle(QStringLiteral("         QUORVEN PROG af DIN moduler "));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(WindowFont());
    move(356, 129);

    auto* Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    Client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(Client);

    const auto Radio = [Client](const char* Name, const char* Caption, int Left, int Top) {
        auto* R =
            Place(new QRadioButton(QString::fromUtf8(Caption), Client), Name, Left, Top, 135, 17);
        R->setLayoutDirection(Qt::RightToLeft); // caption left of the button
        return R;
    };
    const auto Label = [Client](const char* Name, const char* Caption, int Left, int Top,
                                int Width) {
        auto* L = Place(new QLabel(QString::fromUtf8(Caption), Client), Name, Left, Top, Width, 13);
        // Plain text: blanks stay, and a module's reply shown here is never markup.
        L->setTextFormat(Qt::PlainText);
        // Labels size to their caption as the form's did; a glyph's ink may
        // stand a pixel beyond its advance.
        L->resize(std::max(Width, L->sizeHint().width()), 13);
        return L;
    };
    const auto Combo = [Client](const char* Name, int Left, int Top, int Width) {
        // Pick only: typed text could not fill the record's fixed fields.
        return Place(new QComboBox(Client), Name, Left, Top, Width, 21);
    };
    const auto Edit = [Client](const char* Name, int Left, int Top) {
        auto* E = Place(new QLineEdit(Client), Name, Left, Top, 55, 21);
        E->setMaxLength(3);
        E->setValidator(new TModuleIdValidator(E));
        return E;
    };
    const auto Button = [Client](const char* Name, const char* Caption, int Left, int Width) {
        return Place(new QPushButton(QString::fromUtf8(Caption), Client), Name, Left, 320, Width,
                     25);
    };

    for (const TOptionPlace& P : OptionPlaces)
        FTypeOptions[size_t(P.Type - 1)] = Radio(P.Name, TypeFacts(P.Type).Caption, P.Left, P.Top);
    AnaIn = TypeOption(mdAnaIn);
    AnaOut = TypeOption(mdAnaOut);
    CountIn = TypeOption(mdCountIn);
    DigInp = TypeOption(mdDigInp);
    DigInOut = TypeOption(mdDigInOut);
    DigOut = TypeOption(mdDigOut);
    DigInp->setChecked(true);

    Label1 = Label("Label1", "Modul ID", 60, 115, 43);
    Label8 = Label("Label8", "input", 110, 115, 23);
    modID = Edit("modID", 144, 112);
    Label6 = Label("Label6", "Modul ID output", 214, 115, 76);
    ModIDout = Edit("ModIDout", 294, 111);
    Label2 = Label("Label2", "Modul nr.", 60, 145, 44);
    MODnr = Combo("MODnr", 144, 142, 55);
    for (int Item = 0; Item < NumberItems; ++Item)
        MODnr->addItem(NumberText(Item));
    Label3 = Label("Label3", "Ændring på", 60, 174, 54);
    ADVar = Combo("ADVar", 143, 170, 55);
    Label4 = Label("Label4", "mA for opdatering", 209, 174, 83);
    Label5 = Label("Label5", "delay", 64, 208, 25);
    HourB = Combo("HourB", 144, 200, 45);
    LblH = Label("LblH", "Timer", 195, 203, 26);
    MinB = Combo("MinB", 226, 200, 45);
    LblM = Label("LblM", "Min", 276, 203, 17);
    SekB = Combo("SekB", 300, 200, 45);
    LblS = Label("LblS", "Sek", 349, 204, 19);

    VaelgModul = Label("VaelgModul", "Vælg modultype !!!!!", 160, 250, 115);
    QFont Bold = font();
    Bold.setBold(true);
    VaelgModul->setFont(Bold);
    VaelgModul->resize(std::max(115, VaelgModul->sizeHint().width()), 13);
    QPalette Red = VaelgModul->palette();
    Red.setColor(QPalette::WindowText, Qt::red);
    VaelgModul->setPalette(Red);
    VaelgModul->hide();

    Label7 = Label("Label7", "Version :", 70, 271, 41);
    ModulNavn =
        Label("ModulNavn", "                 Intet modul tilsluttet              ", 130, 272, 183);
    // Room to the window's edge for a device's stable name, which is long.
    ModulNavn->resize(ClientWidth - 5 - ModulNavn->x(), ModulNavn->height());
    // A module's reply is shown whole, line end included: the name stays on
    // top and the empty line after it falls outside the label.
    ModulNavn->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette Blue = ModulNavn->palette();
    Blue.setColor(QPalette::WindowText, Qt::blue);
    ModulNavn->setPalette(Blue);

    ReadMOD = Button("ReadMOD", "Læs MODUL", 5, 75);
    ProgMOD = Button("ProgMOD", "Prog. MODUL", 90, 75);
    ReadFile = Button("ReadFile", "Læs FIL", 175, 60);
    WriteFile = Button("WriteFile", "Skriv FIL", 245, 60);
    Test = Button("Test", "Modultest", 315, 60);
    Test->hide();
    ExitBut = Button("ExitBut", "EXIT", 385, 60);
    ExitBut->installEventFilter(this);

    // The form's tab order; an option it does not name comes last.
    QList<QWidget*> TabOrder = {ReadMOD, ProgMOD, ReadFile, WriteFile, ExitBut,  MODnr, modID,
                                AnaIn,   AnaOut,  DigInp,   DigOut,    DigInOut, ADVar, HourB,
                                MinB,    SekB,    Test,     ModIDout,  CountIn};
    for (QRadioButton* Option : FTypeOptions)
        if (!TabOrder.contains(Option))
            TabOrder << Option;
    for (qsizetype I = 1; I < TabOrder.size(); ++I)
        setTabOrder(TabOrder[I - 1], TabOrder[I]);

    CreatePortMenu();

    // toggled, not clicked: checking an option from code must configure the
    // window exactly as a click does; re-checking a checked option emits
    // nothing, and unchecking runs no handler.
    for (QRadioButton* Option : FTypeOptions)
        connect(Option, &QRadioButton::toggled, this, [this, Option](bool Checked) {
            if (Checked)
                ModulValgClick(Option);
        });
    connect(ReadMOD, &QPushButton::clicked, this, &TPDin::ReadMODClick);
    connect(ProgMOD, &QPushButton::clicked, this, &TPDin::ProgMODClick);
    connect(ReadFile, &QPushButton::clicked, this, &TPDin::ReadFileClick);
    connect(WriteFile, &QPushButton::clicked, this, &TPDin::WriteFileClick);
    connect(Test, &QPushButton::clicked, this, &TPDin::TestClick);
    connect(ExitBut, &QPushButton::clicked, this, &TPDin::ExitButClick);

    // The window keeps the size of its client area plus the menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TPDin::FormCreate() {
    MODnr->setCurrentIndex(0);
    TypeDigit = QChar('0');
    AnaIn->setChecked(true);
    DirLetter = QChar('I');
    ADVar->clear();
    LastDir = QDir::currentPath();

    // The items come from a running double sum, as the modules' levels were
    // always listed: 255 additions of 0.005 end just below 1.275, so the
    // list holds exactly 256 items.
    QStringList Levels;
    const QLocale Locale;
    for (double Sum = 0; Sum <= 1.275; Sum += 0.005)
        Levels << Locale.toString(Sum, 'f', 3);
    ADVar->addItems(Levels);
    ADVar->setCurrentIndex(200);

    SekB->clear();
    MinB->clear();
    HourB->clear();
    for (int I = 0; I < 60; ++I) {
        SekB->addItem(QString::number(I));
        MinB->addItem(QString::number(I));
    }
    for (int I = 0; I < 3; ++I)
        HourB->addItem(QString::number(I));
    SekB->setCurrentIndex(0);
    MinB->setCurrentIndex(5);
    HourB->setCurrentIndex(0);
}

void TPDin::ModulValgClick(QObject* Sender) {
    Guarded([&] {
        bool DelaySent = false;
        for (const TModuleTypeFacts& F : ModuleTypeTable) {
            if (Sender != TypeOption(F.Type))
                continue;
            ShowChangeLevel(F.ChangeLevel);
            ShowOutputId(F.OutputId); // shows or hides the delay group with it
            ShowDelay(F.Delay);
            TypeDigit = QChar(F.TypeDigit);
            TypeLetter = QChar(F.FileFamily);
            DirLetter = QChar(F.FileDirection);
            DelaySent = F.DelaySent();
        }
        ShowDelayTips(DelaySent);
        VaelgModul->hide();
    });
}

void TPDin::ShowChangeLevel(bool Visible) {
    for (QWidget* W : {static_cast<QWidget*>(Label3), static_cast<QWidget*>(ADVar),
                       static_cast<QWidget*>(Label4)})
        W->setVisible(Visible);
}

void TPDin::ShowDelay(bool Visible) {
    for (QWidget* W : std::initializer_list<QWidget*>{Label5, HourB, MinB, SekB, LblS, LblM, LblH})
        W->setVisible(Visible);
}

void TPDin::ShowOutputId(bool Visible) {
    for (QWidget* W : std::initializer_list<QWidget*>{ModIDout, Label6, Label8})
        W->setVisible(Visible);
    ShowDelay(Visible);
}

void TPDin::CreatePortMenu() {
    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // "Simuleret modul" lists the types in the order of their options.
    std::vector<TPortMenu::TSimulatedItem> Simulated;
    for (const TOptionPlace& P : OptionPlaces)
        Simulated.push_back({P.Type, QStringLiteral("Sim") + QLatin1String(P.Name)});
    FPortMenu = new TPortMenu(*MainMenu1, font(), Simulated, this);
    FPortMenu->Scan = [this] {
        return TPortScan{DiscoverSerialPorts(SerialDeviceRoot), RecentNetworkPorts(),
                         bool(StartSimulatedModule)};
    };
    FPortMenu->OnItemClick = [this](QAction* Item) { COMPortClick(Item); };
    FPortMenu->OnSimulatedClick = [this](QAction* Item, TModuleType Type) {
        SimulatedModuleClick(Item, Type);
    };
    FPortMenu->OnNetworkPortClick = [this] { NetvaerksPortClick(); };
    const TPortChoices& Choices = FPortMenu->Choices();
    COMPort = FPortMenu->COMPort;
    QAction** Coms[] = {&COM1, &COM2, &COM3, &COM4};
    for (int N = 1; N <= 4; ++N)
        *Coms[N - 1] = FPortMenu->Item(Choices.ComEntry(N));
    SimuleretModul = FPortMenu->SimuleretModul;
    for (const TOptionPlace& P : OptionPlaces)
        FSimItems[size_t(P.Type - 1)] = FPortMenu->Item(Choices.SimulatedEntry(P.Type));
    SimAnaIn = SimulatedItem(mdAnaIn);
    SimAnaOut = SimulatedItem(mdAnaOut);
    SimCountIn = SimulatedItem(mdCountIn);
    SimDigInp = SimulatedItem(mdDigInp);
    SimDigInOut = SimulatedItem(mdDigInOut);
    SimDigOut = SimulatedItem(mdDigOut);
    NetvaerksPort = FPortMenu->NetvaerksPort;
    connect(COMPort, &QMenu::aboutToShow, this, &TPDin::RefreshPortMenu);
}

void TPDin::COMPortClick(QAction* Sender) {
    Guarded([&] {
        const int Entry = FPortMenu->EntryOf(Sender);
        if (Entry >= 0)
            FPort->Choose(FPortMenu->Click(Entry));
    });
}

void TPDin::ShowChosenPort(TPortChoice How) {
    Guarded([&] {
        const QString Name = FPort->Name();
        FPortMenu->Follow(Name, How);
        // What the window shows at start stays; a port chosen now is named.
        if (How == pcChosen)
            ModulNavn->setText(Name);
    });
    emit PortChosen();
}

void TPDin::RefreshPortMenu() {
    Guarded([&] { FPortMenu->Refresh(PortName()); });
}

QList<QAction*> TPDin::DeviceItems() const {
    return FPortMenu->DeviceItems();
}

QString TPDin::SimulatedPath() const {
    return FPortMenu->Choices().SimulatedPath();
}

TNetworkPortDialog* TPDin::NetworkPortDialog() const {
    return FNetworkPortDialog;
}

void TPDin::NetvaerksPortClick() {
    if (!FNetworkPortDialog) {
        FNetworkPortDialog = new TNetworkPortDialog(this);
        connect(FNetworkPortDialog, &TNetworkPortDialog::PortChosen, this,
                [this](const QString& Name) {
                    RememberNetworkPort(Name);
                    // Listed among the recent servers first, so the choice
                    // ticks its own item.
                    RefreshPortMenu();
                    FPort->Choose(Name);
                });
    }
    if (IsNetworkPortName(PortName()))
        FNetworkPortDialog->ShowPort(PortName());
    FNetworkPortDialog->show();
    FNetworkPortDialog->raise();
    FNetworkPortDialog->activateWindow();
}

void TPDin::SimulatedModuleClick(QAction* Sender, TModuleType Type) {
    Guarded([&] {
        TPortChoices& Choices = FPortMenu->Choices();
        // The group has checked the item already; what fails leaves the
        // choice as it was.
        const auto KeepChoice = [this] { FPortMenu->Show(); };
        if (!StartSimulatedModule || LinkBusy()) {
            KeepChoice();
            return;
        }
        const QString Running = Choices.SimulatedPath();
        if (Running.isEmpty() || Type != FSimType) {
            // The port stays on the device it was opened on. A replaced
            // simulator takes its device with it, so a port still open there
            // is closed first: the next exchange opens the new module, and the
            // old one's hang-up is no error to report.
            if (ComUnit && ComUnit->PortOpen() && !Running.isEmpty() &&
                ComUnit->PortName == Running)
                ComUnit->ClosePort();
            Choices.SetSimulatedPath(QString());
            QString Path;
            try {
                Path = StartSimulatedModule(Type);
            } catch (...) {
                KeepChoice();
                throw;
            }
            Choices.SetSimulatedPath(Path);
            FSimType = Type;
            FPort->SetSimulatedPath(Path);
        }
        Choices.SetPort(Choices.SimulatedEntry(Type), Choices.SimulatedPath());
        COMPortClick(Sender);
    });
}

void TPDin::TestClick() {
    Guarded([&] {
        if (LinkBusy())
            return;
        QString Title = QStringLiteral("Test af DINmodul : ") + modID->text() + TypeLetter +
                        MODnr->currentText();
        if (const std::optional<TModuleType> Type = SelectedType();
            Type && TypeFacts(*Type).OutputId)
            Title += QStringLiteral("  ") + ModIDout->text() + TypeLetter + MODnr->currentText();
        hide();
        QWidget* Window = ModulTest;
        if (!Window) {
            if (!FTestPlaceholder)
                FTestPlaceholder = std::make_unique<TTestPlaceholder>(this);
            Window = FTestPlaceholder.get();
        }
        Window->setWindowTitle(Title);
        Window->show();
    });
}

// Takes the same way out as the title bar: close() leads to closeEvent and FormClose, which closes
// the port.
void TPDin::ExitButClick() {
    Guarded([&] { close(); });
}

void TPDin::SetComUnit(TComUnit* Link) {
    disconnect(FBusyConnection);
    disconnect(FFollowConnection);
    ComUnit = Link;
    if (Link) {
        FBusyConnection = connect(Link, &TComUnit::BusyChanged, this, &TPDin::ComUnitBusyChanged);
        FFollowConnection = FollowChosenPort(*Link, *FPort);
    }
    ComUnitBusyChanged(LinkBusy());
    StatusLine->SetComUnit(Link);
}

void TPDin::CreateStatusLine() {
    // Below the fixed client area, so nothing above it moves.
    StatusLine = new TStatusLine(*this);
}

void TPDin::ComUnitBusyChanged(bool Busy) {
    if (Busy)
        ParkFocus();
    for (QPushButton* Button : {ReadMOD, ProgMOD, ReadFile, WriteFile, Test})
        Button->setEnabled(!Busy);
    // No simulator is swapped under a running exchange.
    SimuleretModul->setEnabled(!Busy);
}

void TPDin::ParkFocus() {
    // Qt hands the focus of a button being disabled on along the tab chain,
    // to "EXIT"; the next Space, meant for a box or typed while waiting,
    // would end the program. The focus waits on the controls' background
    // instead, and the handler that started the exchange takes it back.
    if (!isVisible())
        return;
    QWidget* Focus = focusWidget();
    if (Focus == ExitBut || Focus == ReadMOD || Focus == ProgMOD || Focus == ReadFile ||
        Focus == WriteFile || Focus == Test)
        centralWidget()->setFocus(Qt::OtherFocusReason);
}

bool TPDin::eventFilter(QObject* Watched, QEvent* Event) {
    // "EXIT" stays live for the mouse during an exchange, so a hung module
    // never holds the program; a key that reaches it then was meant for
    // something else (a box, the button that started the exchange).
    if (Watched == ExitBut && LinkBusy() &&
        (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease))
        return true;
    return QMainWindow::eventFilter(Watched, Event);
}

bool TPDin::LinkBusy() const {
    return ComUnit && ComUnit->Busy();
}

void TPDin::ShowIdentity(const TIdentity& Identity) {
    // The reply as the module sent it, its line end too; any other control
    // character is written out as the traffic view writes it.
    ModulNavn->setText(ShownText(FromAnsi(Identity.Reply), u"\r\n"));
}

TModuleRecord TPDin::NewRecord(TRecordOperation Operation) const {
    return FormRecord(Operation, FormValues());
}

TJobLink TPDin::JobLink() const {
    return TJobLink{*ComUnit, PortName()};
}

// Shows the module's identity as soon as it is known, then its setup, and reports the result last.
void TPDin::ReadMODClick() {
    Guarded([&] {
        if (!ComUnit || LinkBusy())
            return;
        const TFocusBack FocusBack(ReadMOD);
        const TJobResult Result = ReadJob(JobLink(), [&](const TIdentity& Identity) {
            ShowIdentity(Identity);
            // Configures the window through toggled only when it was not checked.
            TypeOption(Identity.Type)->setChecked(true);
        });
        // Stands before Done, which may throw: a setup that came with the result is shown in that
        // case too.
        if (Result.Setup)
            SetupToForm(*Result.Setup);
        Done(Result);
        if (!Result.Ok())
            return;
        Dialogs().MessageBox(QString::fromUtf8("Modul er læst "), QStringLiteral(" Setup OK"),
                             TMsgDlgType::mtCustom);
        // Hidden since CreateControls; a successful read makes the module test available.
        Test->setVisible(true);
    });
}

// The signal goes out before the throw, so receivers hear of failed operations as well as of
// successful ones.
void TPDin::Done(const TJobResult& Result) {
    // Closing the program is no result of the module.
    if (Result.Record.Result != rrClosed)
        emit OperationDone(Result.Record);
    Result.ThrowFailure();
}

// Empty when no option is checked, which is the state UncheckAllTypes leaves behind.
std::optional<TModuleType> TPDin::SelectedType() const {
    for (TModuleType Type : AllModuleTypes)
        if (TypeOption(Type)->isChecked())
            return Type;
    return std::nullopt;
}

void TPDin::ProgMODClick() {
    Guarded([&] {
        if (!ComUnit || LinkBusy())
            return;
        TModulSetup Setup;
        Setup.fill('\0');
        QString Refusal;
        if (!FormToSetup(Setup, &Refusal)) {
            emit OperationDone(RefusedJob(roProgram, FormValues(), Refusal).Record);
            return;
        }
        const TFocusBack FocusBack(ProgMOD);
        // With no type checked, every module found is of another type.
        const std::optional<TModuleType> Selected = SelectedType();
        const TJobResult Result = ProgramJob(
            JobLink(), Setup, Selected, Settings().VerifyAfterProgramming(),
            [&](const TIdentity& Identity) {
                ShowIdentity(Identity);
                if (Identity.Type != Selected)
                    Dialogs().MessageBox(QStringLiteral("Anden type modul tilsluttet "),
                                         QStringLiteral(" MODULVALG FEJL"), TMsgDlgType::mtWarning);
            });
        Done(Result);
        if (Result.Record.Result == rrVerifyMismatch)
            Dialogs().MessageBox(Result.Record.Message, QStringLiteral(" KONTROL FEJL"),
                                 TMsgDlgType::mtWarning);
        if (!Result.Ok())
            return;
        Dialogs().MessageBox(QStringLiteral("Modul programmeret "), QStringLiteral(" Setup OK"),
                             TMsgDlgType::mtCustom);
    });
}

std::optional<TModuleTarget> TPDin::TestTarget() const {
    const std::optional<TModuleType> Type = SelectedType();
    if (!Type)
        return std::nullopt;
    TModuleTarget Target;
    Target.Type = *Type;
    Target.Id = ToAnsi(modID->text());
    Target.Number = ToAnsi(MODnr->currentText());
    if (TypeFacts(*Type).OutputId)
        Target.OutputId = ToAnsi(ModIDout->text());
    return Target;
}

void TPDin::closeEvent(QCloseEvent* Event) {
    FormClose();
    Event->accept();
    emit Closing();
}

void TPDin::FormClose() {
    Guarded([&] {
        if (ComUnit && ComUnit->PortOpen())
            ComUnit->ClosePort();
    });
    Application().SetTerminated(true);
}

QRadioButton* TPDin::TypeOption(TModuleType Type) const {
    return FTypeOptions[size_t(Type - 1)];
}

QAction* TPDin::SimulatedItem(TModuleType Type) const {
    return FSimItems[size_t(Type - 1)];
}

// The level and delay lists start at 0 and rise by one step, so their index is the value: minute
// index 5 is 5 minutes, level index 200 is 1.000. The module number goes along as text. Hidden
// fields are included too, so their use depends on Type.
TSetupFormValues TPDin::FormValues() const {
    TSetupFormValues Values;
    Values.Id = modID->text();
    Values.Number = MODnr->currentText();
    Values.ChangeLevel = ADVar->currentIndex();
    Values.Hour = HourB->currentIndex();
    Values.Minute = MinB->currentIndex();
    Values.Second = SekB->currentIndex();
    Values.TypeDigit = TypeDigit;
    Values.Type = SelectedType();
    Values.OutputId = ModIDout->text();
    return Values;
}

// Setup goes in as the base of the new record and is assigned only when the build succeeded. A
// refusal is shown here, so callers just stop; Refusal is for those that also want the text, and
// may be null.
bool TPDin::FormToSetup(TModulSetup& Setup, QString* Refusal) {
    const TSetupBuild Build = BuildSetup(FormValues(), Setup);
    if (!Build.Built) {
        if (Refusal)
            *Refusal = Build.Warning;
        Dialogs().MessageBox(Build.Warning, Build.Caption, TMsgDlgType::mtWarning);
        return false;
    }
    Setup = Build.Setup;
    return true;
}

// Fills in the values but not the type option: a setup read from a module gets its type from the
// identity, one from a file from the file name. An index outside a list leaves that box without a
// selection.
void TPDin::SetupToForm(const TModulSetup& Setup) {
    const TSetupSelection Sel = ReadSetup(Setup);
    modID->setText(ModuleIdText(Sel.Id));
    ModIDout->setText(ModuleIdText(Sel.OutputId));
    MODnr->setCurrentIndex(Sel.Number);
    ADVar->setCurrentIndex(Sel.ChangeLevel);
    HourB->setCurrentIndex(Sel.Hour);
    MinB->setCurrentIndex(Sel.Minute);
    SekB->setCurrentIndex(Sel.Second);
}

void TPDin::ShowSetup(TModuleType Type, const TModulSetup& Setup) {
    TypeOption(Type)->setChecked(true);
    SetupToForm(Setup);
}

int64_t TPDin::SetupFileSize(const QString& FileName) {
    // The leading colons pick the free function; without them this method would call itself
    // without end.
    return ::SetupFileSize(FileName);
}

// When the option was not yet checked, ModulValgClick runs twice, once through toggled and once
// directly. The second run sets the same values again.
void TPDin::SelectType(TModuleType Type) {
    QRadioButton* Option = TypeOption(Type);
    Option->setChecked(true);
    // Also when it was checked already, so the window matches the type.
    ModulValgClick(Option);
}

void TPDin::UncheckAllTypes() {
    // An auto-exclusive option refuses to be unchecked while it is the
    // checked one of its group.
    for (QRadioButton* Option : FTypeOptions)
        Option->setAutoExclusive(false);
    for (QRadioButton* Option : FTypeOptions)
        Option->setChecked(false);
    for (QRadioButton* Option : FTypeOptions)
        Option->setAutoExclusive(true);
}

namespace {
// Holds what opening and saving have in common; each caller adds its own checks, and saving also a
// proposed name.
TFileDialogOptions SetupFileDialog(const QString& InitialDir) {
    TFileDialogOptions Options;
    Options.InitialDir = InitialDir;
    Options.DefaultExt = QString::fromLatin1(SetupFileExt);
    Options.FilterDescription = FileFilterDescription;
    Options.FilterPattern = FileFilterPattern;
    return Options;
}
} // namespace

void TPDin::WriteFileClick() {
    Guarded([&] {
        if (LinkBusy())
            return;
        TModulSetup Setup;
        Setup.fill('\0');
        if (!FormToSetup(Setup))
            return;
        // The last folder only tells the dialog where to open. One that cannot
        // be made (out of reach for this account, on a medium that is gone)
        // must not keep the technician from saving where the dialog chooses.
        if (!QDir(LastDir).exists()) {
            try {
                ForceDirectories(LastDir);
            } catch (const EInOutError&) {
            }
        }
        TFileDialogOptions Options = SetupFileDialog(LastDir);
        Options.FileName =
            ProposedFileName(modID->text(), TypeLetter, MODnr->currentText(), DirLetter);
        Options.OverwritePrompt = true;
        Options.PathMustExist = true;
        const std::optional<QString> FileName = Dialogs().SaveFileName(Options);
        if (!FileName)
            return;
        const TJobResult Result = SaveSetupJob(*FileName, Setup, NewRecord(roFileSave));
        if (Result.Ok())
            LastDir = DirectoryOf(*FileName);
        Done(Result);
    });
}

void TPDin::ReadFileClick() {
    Guarded([&] {
        if (LinkBusy())
            return;
        TFileDialogOptions Options = SetupFileDialog(LastDir);
        Options.FileMustExist = true;
        const std::optional<QString> FileName = Dialogs().OpenFileName(Options);
        if (!FileName)
            return;
        const TJobResult Result =
            LoadSetupJob(*FileName, SelectedType(), QStringLiteral("dinprog"),
                         [this](const QString& File) { return SetupFileSize(File); });
        if (Result.Record.Result == rrRefused) {
            emit OperationDone(Result.Record);
            Dialogs().MessageBox(Result.Record.Message, QStringLiteral("      FIL FEJL"),
                                 TMsgDlgType::mtWarning);
            return;
        }
        if (Result.FileSize == 11 || Result.FileSize == 14)
            LastDir = DirectoryOf(*FileName);
        if (!Result.Setup) {
            Done(Result);
            return;
        }
        SetupToForm(*Result.Setup);
        switch (Result.NameType.Kind) {
        case TNameType::nkType:
            SelectType(Result.NameType.Type);
            break;
        case TNameType::nkNone:
            // No option may stay checked while the window asks for a type.
            UncheckAllTypes();
            ShowChangeLevel(false);
            ShowOutputId(false); // hides the delay group with it
            VaelgModul->show();
            break;
        case TNameType::nkKeep:
            break;
        }
        ModulNavn->setText(QStringLiteral("   Data Læst fra Fil"));
        Done(Result);
    });
}
