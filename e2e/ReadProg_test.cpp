// The whole program reading and programming modules: the real main window
// (offscreen, boxes recorded), the real module link and serial port component,
// and a simulated module on a real pseudo-terminal whose path is the port name.
// What the module received is checked byte for byte.

#include "e2e/ScriptedModule.h"
#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "link/Protocol.h"
#include "platform/AppServices.h"
#include "platform/RecordingDialogs.h"
#include "sim/ModuleSimulator.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <memory>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Bound for waiting on the simulator's thread; only reached when something
// is broken.
constexpr auto Bound = 5000ms;

// The boxes' texts and captions are compared whole, so the blanks at either end are part of what
// is expected: trimming one here fails the cases that use it.
const QString SetupOk = QStringLiteral(" Setup OK");
const QString ModuleRead = QString::fromUtf8("Modul er læst ");
const QString ModuleProgrammed = QStringLiteral("Modul programmeret ");

// The name table counts from 0 and the module types from 1, hence the - 1. The CR LF belongs to
// the expected text because the window's label keeps the line end that the module sent after its
// name.
QString NameLine(TModuleType Type) {
    return QString::fromLatin1(ModuleNames[Type - 1]) + QStringLiteral("\r\n");
}

} // namespace

// Needed for the type to be a test data column and to be fetched with QFETCH. It has to stand at
// global scope, outside the namespace above.
Q_DECLARE_METATYPE(TModuleType)

class TReadProgTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TScopedRecordingDialogs> Boxes;
    // The window is given a bare pointer to the link, and the link has its port open on the
    // simulator's terminal. Who goes first is therefore laid down in cleanup(), not left to the
    // order of these members.
    std::unique_ptr<TPDin> W;
    std::unique_ptr<TComUnit> Link;
    std::unique_ptr<TModuleSimulator> Sim;

    // Mounts a simulated module and makes its terminal the chosen port, so the next click talks to
    // it. The reference is good until the next call or a reset of Sim: the simulator before is
    // destroyed when the new one takes its place.
    TModuleSimulator& UseSimulator(TModuleType Type) {
        Sim = std::make_unique<TModuleSimulator>(Type);
        W->ChosenPort().Choose(QString::fromStdString(Sim->SlavePath()));
        return *Sim;
    }

    // Finds the type's button by object name, the text the data tables carry in their Option
    // column. An unknown name gives null. Where a case has fetched a local called Option, this
    // function has to be called through this->.
    QRadioButton* Option(const QString& Name) const { return W->findChild<QRadioButton*>(Name); }

    // Null when no type is chosen, so a comparison with the expected button fails instead of
    // passing by chance.
    QRadioButton* CheckedOption() const {
        for (QRadioButton* R : {W->AnaIn, W->AnaOut, W->CountIn, W->DigInp, W->DigInOut, W->DigOut})
            if (R->isChecked())
                return R;
        return nullptr;
    }

    // The buttons an exchange disables, as the technician sees them.
    QList<bool> ExchangeButtonsEnabled() const {
        // The order is that of the list only; All() has to give as many values as stand here,
        // five, or the comparisons fail on length alone.
        return {W->ReadMOD->isEnabled(), W->ProgMOD->isEnabled(), W->ReadFile->isEnabled(),
                W->WriteFile->isEnabled(), W->Test->isEnabled()};
    }
    static QList<bool> All(bool Enabled) { return QList<bool>(5, Enabled); }

    // A failed QCOMPARE leaves this helper but not the case that called it, which runs on and is
    // still reported as failed. The count comes first so that Boxes[0] is not reached when no box
    // was shown.
    void ExpectOneBox(const QString& Text, const QString& Caption, TMsgDlgType Type) {
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        QCOMPARE(Boxes->Boxes[0].Text, Text);
        QCOMPARE(Boxes->Boxes[0].Caption, Caption);
        QCOMPARE(Boxes->Boxes[0].Type, Type);
    }

private slots:
    // The terminated flag belongs to the application object and outlives a case: one that closes
    // the window leaves it set, so it is cleared before a window is built. Recording starts before
    // the window exists so that a box from its constructor is caught too.
    void init() {
        Application().SetTerminated(false);
        Boxes = std::make_unique<TScopedRecordingDialogs>();
        W = std::make_unique<TPDin>();
        Link = std::make_unique<TComUnit>();
        W->SetComUnit(Link.get());
    }
    // The window goes before the link it points to, and the link before the simulator, so the port
    // is let go while its device is still there. The recording ends last, which keeps a box shown
    // during the teardown off the screen.
    void cleanup() {
        W.reset();
        Link.reset();
        Sim.reset();
        Boxes.reset();
        Application().SetTerminated(false);
    }

    // Level, Delay and Output tell which groups of fields the type shows; the values are checked
    // even where the fields are hidden. Digital input has Delay false and still expects 5 seconds
    // in the boxes.
    void ReadingEachType_data() {
        QTest::addColumn<TModuleType>("Type");
        QTest::addColumn<QString>("Option");
        QTest::addColumn<QByteArray>("Setup");
        QTest::addColumn<QString>("Letters");
        QTest::addColumn<bool>("Level");
        QTest::addColumn<bool>("Delay");
        QTest::addColumn<bool>("Output");
        QTest::addColumn<QString>("Id");
        QTest::addColumn<QString>("Number");
        QTest::addColumn<int>("ChangeLevel");
        QTest::addColumn<QList<int>>("HourMinSec");
        QTest::addColumn<QString>("OutputId");
        // Each setup puts its own values into the fields; the delay is in
        // fifths of a second (0x12C = 60 s, 0x4650 = 1 h, 0x19 = 5 s).
        QTest::newRow("digital input") << mdDigInp << "DigInp" << QByteArray("D6620000190")
                                       << "0DI" << false << false << false << "D66"
                                       << "2" << 0 << QList<int>{0, 0, 5} << QString();
        // Taken apart: ID D22, number 5, change level 00, delay 012C, type digit 0. 0x12C is 300
        // fifths of a second, 60 s, which the boxes show as 0 h 1 min 0 s.
        QTest::newRow("digital output") << mdDigOut << "DigOut" << QByteArray("D22500012C0")
                                        << "0DO" << false << true << false << "D22"
                                        << "5" << 0 << QList<int>{0, 1, 0} << QString();
        // The change level is a hexadecimal index into the list: the 64 after A112 selects entry
        // 100. The last character is 1 for the analog types and 0 for the others.
        QTest::newRow("analog input") << mdAnaIn << "AnaIn" << QByteArray("A1126400001")
                                      << "1AI" << true << false << false << "A11"
                                      << "2" << 0x64 << QList<int>{0, 0, 0} << QString();
        QTest::newRow("analog output") << mdAnaOut << "AnaOut" << QByteArray("A3390000001")
                                       << "1AO" << false << false << false << "A33"
                                       << "9" << 0 << QList<int>{0, 0, 0} << QString();
        // The one type with a setup of 14 characters: the usual 11, then the output side's ID,
        // here O44.
        QTest::newRow("digital in/out")
            << mdDigInOut << "DigInOut" << QByteArray("I44A0000000O44") << "0DB" << false
            << true << true << "I44"
            << "A" << 0 << QList<int>{0, 0, 0} << "O44";
        // 0x4650 is 18000 fifths of a second, 3600 s, so the hour box gets 1 and the other two 0.
        QTest::newRow("counter input") << mdCountIn << "CountIn" << QByteArray("C55F0046500")
                                       << "0CI" << false << false << false << "C55"
                                       << "F" << 0 << QList<int>{1, 0, 0} << QString();
    }
    void ReadingEachType() {
        QFETCH(TModuleType, Type);
        QFETCH(QString, Option);
        QFETCH(QByteArray, Setup);
        QFETCH(QString, Letters);
        QFETCH(bool, Level);
        QFETCH(bool, Delay);
        QFETCH(bool, Output);
        QFETCH(QString, Id);
        QFETCH(QString, Number);
        QFETCH(int, ChangeLevel);
        QFETCH(QList<int>, HourMinSec);
        QFETCH(QString, OutputId);
        UseSimulator(Type).SetSetup(Setup);
        // From another type, so the read has to configure the window.
        QRadioButton* Found = this->Option(Option);
        (Found == W->DigInOut ? W->DigOut : W->DigInOut)->setChecked(true);
        // Shown by hand so that finding it hidden after the read proves that the read configured
        // the window for the type.
        W->VaelgModul->show();

        // The click returns when the whole exchange is over, box included, so the checks below
        // need no waiting.
        QTest::mouseClick(W->ReadMOD, Qt::LeftButton);

        ExpectOneBox(ModuleRead, SetupOk, TMsgDlgType::mtCustom);
        // ***0 asks the module for its name and ***1 for its setup. Comparing everything received
        // also shows that a read sends no ***2=, the request that writes.
        QCOMPARE(Sim->Received(), QByteArray("***0***1"));
        QCOMPARE(CheckedOption(), Found);
        QCOMPARE(QString(W->TypeDigit) + W->TypeLetter + W->DirLetter, Letters);
        QVERIFY(W->VaelgModul->isHidden());
        // isHidden() tells a widget's own state. isVisible() would also depend on the window being
        // on the screen, and this class does not show it.
        QCOMPARE(!W->ADVar->isHidden(), Level);
        QCOMPARE(!W->HourB->isHidden(), Delay);
        QCOMPARE(!W->ModIDout->isHidden(), Output);
        QCOMPARE(W->ModulNavn->text(), NameLine(Type));
        QCOMPARE(W->modID->text(), Id);
        QCOMPARE(W->MODnr->currentText(), Number);
        QCOMPARE(W->ADVar->currentIndex(), ChangeLevel);
        QCOMPARE((QList<int>{W->HourB->currentIndex(), W->MinB->currentIndex(),
                             W->SekB->currentIndex()}),
                 HourMinSec);
        // The field is compared for the in/out type alone, whose setup brings an output ID.
        if (Output)
            QCOMPARE(W->ModIDout->text(), OutputId);
        QVERIFY(!W->Test->isHidden());
        QCOMPARE(ExchangeButtonsEnabled(), All(true));
        // A finished exchange leaves the port open, under the name the window has chosen; the next
        // one can use it as it is.
        QVERIFY(Link->PortOpen());
        QCOMPARE(Link->PortName, W->PortName());
    }

    // The window holds the same values in all rows, so the rows differ by what the type lets
    // through: digital output keeps the delay 05DC and drops the level C8, analog input the
    // reverse, and the counter keeps both.
    void ProgrammingEachType_data() {
        QTest::addColumn<TModuleType>("Type");
        QTest::addColumn<QString>("Option");
        QTest::addColumn<QByteArray>("Text");
        // ID ABC, number B, change level 1.000 (C8), delay 0 h 5 min 0 s
        // (05DC fifths), output ID XYZ; each type masks what it does not use.
        QTest::newRow("digital input") << mdDigInp << "DigInp" << QByteArray("ABCBC000000");
        QTest::newRow("digital output")
            << mdDigOut << "DigOut" << QByteArray("ABCBC005DC0");
        QTest::newRow("analog input") << mdAnaIn << "AnaIn" << QByteArray("ABCBC800001");
        QTest::newRow("analog output") << mdAnaOut << "AnaOut" << QByteArray("ABCBC000001");
        // The one row in which XYZ is sent, although the output ID is filled in for all of them.
        QTest::newRow("digital in/out: 14 characters")
            << mdDigInOut << "DigInOut" << QByteArray("ABCBC000000XYZ");
        QTest::newRow("counter input") << mdCountIn << "CountIn" << QByteArray("ABCBC805DC0");
    }
    void ProgrammingEachType() {
        QFETCH(TModuleType, Type);
        QFETCH(QString, Option);
        QFETCH(QByteArray, Text);
        // The case sets the IDs and the number; change level and delay are left as the window has
        // them, and the expected texts count on 1.000 and 5 minutes there.
        UseSimulator(Type);
        W->modID->setText("ABC");
        W->MODnr->setCurrentText("B");
        W->ModIDout->setText("XYZ");
        QTest::mouseClick(this->Option(Option), Qt::LeftButton);

        QTest::mouseClick(W->ProgMOD, Qt::LeftButton);

        // The setup, then its read-back.
        const QByteArray Sent = "***0***2=" + Text + "\r\n***1";
        // The simulator takes its bytes on a thread of its own, so the full length is waited for
        // before comparing: 4 + 5 + 11 + 2 + 4 = 26 bytes for an 11-character setup, 29 for
        // in/out. The comparison after it then catches a wrong or extra byte.
        QVERIFY(Sim->WaitReceived(int(Sent.size()), Bound));
        QCOMPARE(Sim->Received(), Sent);
        ExpectOneBox(ModuleProgrammed, SetupOk, TMsgDlgType::mtCustom);
        QCOMPARE(W->ModulNavn->text(), NameLine(Type));
        QVERIFY(W->Test->isHidden()); // only a read shows it
        QCOMPARE(ExchangeButtonsEnabled(), All(true));
    }

    // Programming asks for the name first and goes on to ***2= only when the type found is the
    // type chosen. Here the module is a digital output and the window stands on analog input.
    void MismatchedTypeWarnsAndSendsNothing() {
        UseSimulator(mdDigOut);
        W->modID->setText("ABC"); // analog input selected since start-up
        // A click while the warning is up finds the link busy.
        Boxes->OnMessageBox = [this](const TRecordedBox&) {
            QCOMPARE(ExchangeButtonsEnabled(), All(false));
            // The handlers are called directly because a disabled button ignores click(). They
            // have to return without a request and without a box of their own, which the single
            // box and the lone ***0 below confirm.
            W->ReadMODClick();
            W->ProgMODClick();
        };

        QTest::mouseClick(W->ProgMOD, Qt::LeftButton);

        ExpectOneBox(QStringLiteral("Anden type modul tilsluttet "),
                     QStringLiteral(" MODULVALG FEJL"), TMsgDlgType::mtWarning);
        QCOMPARE(Sim->Received(), QByteArray("***0"));
        // Programming does not move the choice to the type it found, as a read does; only the name
        // label tells which module is there.
        QVERIFY(W->AnaIn->isChecked());
        QCOMPARE(W->ModulNavn->text(), NameLine(mdDigOut));
        QVERIFY(W->Test->isHidden());
        QCOMPARE(ExchangeButtonsEnabled(), All(true));
    }

    // Shown is the reply as the label has to give it, line end included, whether or not a known
    // name was found in it.
    void IdentificationReplies_data() {
        QTest::addColumn<QByteArray>("Reply");
        QTest::addColumn<QString>("Option");
        QTest::addColumn<QString>("Shown");
        // Printable text that names no module is a counter's; an answer of
        // only a line end is no answer (EmptyIdentificationIsNoAnswer).
        QTest::newRow("a stranger: counter") << QByteArray("hello\r\n") << "CountIn"
                                             << "hello\r\n";
        // Case-sensitive: a name in capitals is no name.
        QTest::newRow("capitals: counter") << QByteArray("DIGINPUT VER 1\r\n") << "CountIn"
                                           << "DIGINPUT VER 1\r\n";
        // The order within the text does not count: digin/output stands first in the reply, yet
        // diginput is chosen because its place in the name table is lower.
        QTest::newRow("two names: the lower index")
            << QByteArray("digin/output ver 1, diginput ver 1\r\n") << "DigInp"
            << "digin/output ver 1, diginput ver 1\r\n";
        QTest::newRow("name within text") << QByteArray("<b>digoutput ver 1</b>\r\n") << "DigOut"
                                          << "<b>digoutput ver 1</b>\r\n";
        // The bytes E6, F8 and E5 are æ, ø and å in Windows-1252. A hex escape swallows all hex
        // digits that follow it, so a letter from a to f right after one would change the byte.
        QTest::newRow("Windows-1252 letters") << QByteArray("t\xE6ller \xF8\xE5\r\n") << "CountIn"
                                              << QString::fromUtf8("tæller øå\r\n");
    }
    void IdentificationReplies() {
        QFETCH(QByteArray, Reply);
        QFETCH(QString, Option);
        QFETCH(QString, Shown);
        // The first text answers the request for the name, the second the request for the setup.
        // Its 11 characters are enough, as no row ends on the in/out type.
        TScriptedModule Module(Reply, "=ABC1C000000\r\n");
        W->ChosenPort().Choose(Module.SlavePath());
        // No row expects this type, so the read has to change the choice in all of them.
        W->DigInOut->setChecked(true);

        W->ReadMOD->click();

        QCOMPARE(CheckedOption(), this->Option(Option));
        QCOMPARE(W->ModulNavn->text(), Shown);
        // As plain text the label shows a reply with tags in it, such as <b>, letter for letter
        // instead of formatting it.
        QCOMPARE(W->ModulNavn->textFormat(), Qt::PlainText);
        ExpectOneBox(ModuleRead, SetupOk, TMsgDlgType::mtCustom);
        QCOMPARE(Module.Received(), QByteArray("***0***1"));
    }

    void CheckedTypeRunsNothingAgain() {
        UseSimulator(mdDigInp);
        // A radio button already checked sends no toggled signal when it is checked again, so a
        // read that finds this same type does not configure the window a second time.
        W->DigInp->setChecked(true);
        // Configuring for the type would hide the prompt and the change level.
        W->VaelgModul->show();
        W->ShowChangeLevel(true);

        W->ReadMOD->click();

        ExpectOneBox(ModuleRead, SetupOk, TMsgDlgType::mtCustom);
        QVERIFY(W->DigInp->isChecked());
        // Both would be hidden had the configuring for digital input run again.
        QVERIFY(!W->VaelgModul->isHidden());
        QVERIFY(!W->ADVar->isHidden());
    }

    // The two IDs are checked before the port is touched: ABC and AXY share the letter A, so there
    // is a box, but no open port and not one byte sent.
    void RefusedInOutSetupOpensNothing() {
        UseSimulator(mdDigInOut);
        W->DigInOut->setChecked(true);
        W->modID->setText("ABC");
        W->ModIDout->setText("AXY"); // both sides would answer to the same first letter

        W->ProgMOD->click();

        ExpectOneBox(QStringLiteral("ID på input/output moduler må IKKE starte med samme bogstav"),
                     QStringLiteral(" MODUL ID FEJL"), TMsgDlgType::mtWarning);
        QVERIFY(!Link->PortOpen());
        QVERIFY(Sim->Received().isEmpty());
        QCOMPARE(ExchangeButtonsEnabled(), All(true));
    }

    // An answer of only a line end names nothing: "Kan ikke læse modul", and
    // the setup is not asked for.
    void EmptyIdentificationIsNoAnswer() {
        // A good setup is kept ready as the second answer, so the failure can come from the empty
        // name alone.
        TScriptedModule Module("\n", "=ABC1C000000\r\n");
        W->ChosenPort().Choose(Module.SlavePath());
        W->ReadMOD->click();
        ExpectOneBox(QString::fromUtf8("Kan ikke læse modul"), QStringLiteral("     MODUL FEJL"),
                     TMsgDlgType::mtWarning);
        // Without a name the exchange ends after its first request.
        QCOMPARE(Module.Received(), QByteArray("***0"));
    }

    // 1 h 2 min 3 s once reached a digital output as 0 h 7 min 26 s and was
    // reported programmed: now nothing is sent.
    void TooLongDelayOpensNothing() {
        // 1:02:03 is 3723 s, or 18615 fifths, 0x48B7. Its last three hex digits, 0x8B7, are 2231
        // fifths, the 7 min 26 s above. The limit in the box, 0:13:39, is 819 s or 4095 fifths,
        // 0xFFF, the most that three digits hold.
        UseSimulator(mdDigOut);
        W->DigOut->setChecked(true);
        W->modID->setText("ABC");
        W->HourB->setCurrentIndex(1);
        W->MinB->setCurrentIndex(2);
        W->SekB->setCurrentIndex(3);

        W->ProgMOD->click();

        ExpectOneBox(QString::fromUtf8("Delay kan højst være 0:13:39 for denne modultype"),
                     QStringLiteral(" DELAY FEJL"), TMsgDlgType::mtWarning);
        QVERIFY(!Link->PortOpen());
        QVERIFY(Sim->Received().isEmpty());
    }

    void SilentModuleTimesOut_data() {
        QTest::addColumn<bool>("Program");
        QTest::newRow("reading") << false;
        QTest::newRow("programming") << true;
    }
    // Both buttons begin with the same request for the name, so a module that keeps silent gives
    // the same box and the same single ***0 for either.
    void SilentModuleTimesOut() {
        QFETCH(bool, Program);
        UseSimulator(mdAnaIn).SetFault(sfSilent);
        W->modID->setText("ABC");
        // Shortens the wait for a reply that will not come; the case lasts about this long.
        Link->ReplyTimeoutMs = 300;
        QList<bool> DuringWait;
        // A timer of 0 ms fires when events are next handled, which is inside the click, while the
        // link waits. If the wait handled no events the list would still be empty at the
        // comparison, and the case would fail.
        QTimer::singleShot(0, this, [&] { DuringWait = ExchangeButtonsEnabled(); });

        (Program ? W->ProgMOD : W->ReadMOD)->click();

        QCOMPARE(DuringWait, All(false));
        ExpectOneBox(QString::fromUtf8("Kan ikke læse modul"), QStringLiteral("     MODUL FEJL"),
                     TMsgDlgType::mtWarning);
        QCOMPARE(Sim->Received(), QByteArray("***0"));
        QCOMPARE(ExchangeButtonsEnabled(), All(true));
        QVERIFY(!Link->Busy());
        QVERIFY(W->Test->isHidden());
    }

    // Clicks arriving during an exchange are dropped, not queued: afterwards there is one box and
    // one pair of requests.
    void SecondClickDuringAnExchange() {
        // The reply comes late, so the first exchange is still waiting when
        // the other clicks arrive, queued before it began.
        UseSimulator(mdDigInp).SetDelayMs(50);
        W->modID->setText("ABC");
        bool WhileBusy = false;
        QList<bool> DuringWait;
        QTimer::singleShot(0, this, [&] {
            WhileBusy = Link->Busy();
            DuringWait = ExchangeButtonsEnabled();
            // click() tries the disabled buttons, and the direct calls after it try the handlers
            // behind them, which have to turn the call away on a busy link themselves.
            W->ReadMOD->click();
            W->ProgMOD->click();
            W->ReadMODClick();
            W->ProgMODClick();
        });

        W->ReadMOD->click();

        QVERIFY(WhileBusy);
        QCOMPARE(DuringWait, All(false));
        ExpectOneBox(ModuleRead, SetupOk, TMsgDlgType::mtCustom);
        QCOMPARE(Sim->Received(), QByteArray("***0***1"));
        QCOMPARE(W->modID->text(), QStringLiteral("ABC"));
        QCOMPARE(ExchangeButtonsEnabled(), All(true));
    }

    // Every handler says what it did, failures included, for the module log
    // and the status line.
    void EachOperationIsRecorded() {
        UseSimulator(mdDigInp).SetSetup("ABC1C000000");
        std::vector<TModuleRecord> Records;
        // Signal and receiver are on the same thread, so a record is in the list before the click
        // that caused it returns, and the list keeps the order of the clicks.
        connect(W.get(), &TPDin::OperationDone, this,
                [&](const TModuleRecord& R) { Records.push_back(R); });
        QTemporaryDir Dir;
        const QString File = Dir.filePath("ABCD1I.eep");

        W->ReadMOD->click();
        // Sends back what the read just put in the fields, so the same setup is expected in both
        // records.
        W->ProgMOD->click();
        // The answer is laid ready before the click, because the click opens the dialog and comes
        // back only when the file is done.
        Boxes->AnswerFileDialog(File);
        W->WriteFile->click();
        Boxes->AnswerFileDialog(File);
        W->ReadFile->click();
        W->AnaIn->setChecked(true);
        W->ProgMOD->click(); // another type
        // From here the module does not answer, which the read below needs. The last step does
        // not: its ID is refused before anything is asked.
        Sim->SetFault(sfSilent);
        Link->ReplyTimeoutMs = 200;
        W->ReadMOD->click();
        W->modID->setText("AB");
        W->ProgMOD->click(); // refused: a two-character ID

        struct Expected {
            TRecordOperation Operation;
            TRecordResult Result;
            QByteArray Setup;
        };
        // In the order of the clicks above. A setup in a file is filled up with blanks to 14
        // characters. A wrong type still records the setup meant for the module, ending in the 1
        // of analog input, while a refusal and a missing reply record none.
        const std::vector<Expected> Want = {
            {roRead, rrOk, "ABC1C000000"},          {roProgram, rrOk, "ABC1C000000"},
            {roFileSave, rrOk, "ABC1C000000   "},      {roFileLoad, rrOk, "ABC1C000000   "},
            {roProgram, rrWrongType, "ABC1C000001"}, {roRead, rrNoReply, ""},
            {roProgram, rrRefused, ""},
        };
        // A different count ends the case here, before the loop can index past the end.
        QCOMPARE(Records.size(), Want.size());
        for (size_t I = 0; I < Want.size(); ++I) {
            QCOMPARE(Records[I].Operation, Want[I].Operation);
            QCOMPARE(Records[I].Result, Want[I].Result);
            QCOMPARE(Records[I].Setup, Want[I].Setup);
        }
        // The record has the name without the line end that the label keeps.
        QCOMPARE(Records[0].ModuleName, QStringLiteral("diginput ver 1"));
        QCOMPARE(Records[0].Type, std::optional<TModuleType>(mdDigInp));
        QCOMPARE(Records[0].Id, QStringLiteral("ABC"));
        QCOMPARE(Records[0].Port, W->PortName());
        QCOMPARE(Records[2].File, File);
        QCOMPARE(Records[4].Type, std::optional<TModuleType>(mdDigInp)); // the type found
        QCOMPARE(Records[5].Message, QString::fromUtf8("Kan ikke læse modul"));
    }

    // An eleven-character setup reply is no in/out setup: its CR LF stand
    // where the output ID goes, and from there they once reached a request
    // and a file. Not shown as read, nothing of it in the fields.
    void ShortInOutSetupIsNoSetup() {
        // An in/out setup needs 14 characters, so these 11 are turned down although the module did
        // answer, with the same box as for no answer.
        UseSimulator(mdDigInOut).SetSetup("ABC1C000000");
        W->modID->setText("KEP");
        W->ModIDout->setText("XYZ");
        W->ReadMOD->click();
        ExpectOneBox(QString::fromUtf8("Kan ikke læse modul"), QStringLiteral("     MODUL FEJL"),
                     TMsgDlgType::mtWarning);
        // The IDs typed before are unlike those in the reply, so a field partly filled from it
        // would show.
        QCOMPARE(W->modID->text(), QStringLiteral("KEP"));
        QCOMPARE(W->ModIDout->text(), QStringLiteral("XYZ"));
        QVERIFY(W->Test->isHidden());
        QCOMPARE(Sim->Received(), QByteArray("***0***1"));
    }

    // A port left open on the device chosen before took every later exchange
    // there, while the window named the new one.
    void ChoosingAnotherPortTakesTheNextExchangeThere() {
        TModuleSimulator& First = UseSimulator(mdDigInp);
        const QString FirstPath = W->PortName();
        // A simulator of its own, not a second UseSimulator(), which would destroy the first one
        // while First still refers to it.
        TModuleSimulator Other(mdDigOut);
        W->ReadMOD->click();
        QVERIFY(W->DigInp->isChecked());
        QVERIFY(Link->PortOpen());

        // Choosing another port closes the open one at once, not at the next exchange.
        W->COM2->trigger();
        QCOMPARE(W->PortName(), QStringLiteral("COM2"));
        QCOMPARE(W->ModulNavn->text(), QStringLiteral("COM2"));
        QVERIFY(!Link->PortOpen());
        // As good as any other name.
        W->ChosenPort().Choose(QString::fromStdString(Other.SlavePath()));

        Boxes->Clear();
        W->ReadMOD->click();

        ExpectOneBox(ModuleRead, SetupOk, TMsgDlgType::mtCustom);
        QVERIFY(W->DigOut->isChecked());
        // Still the one pair from the first read: the second went to the other module.
        QCOMPARE(First.Received(), QByteArray("***0***1"));
        QCOMPARE(Other.Received(), QByteArray("***0***1"));
        QCOMPARE(Link->PortName, W->PortName());

        // Back again, by a name that is not the path: the same device, so the
        // port stays open on it.
        W->ChosenPort().Choose(FirstPath);
        Boxes->Clear();
        W->ReadMOD->click();
        // The second pair shows that the exchange came back to the first module.
        QCOMPARE(First.Received(), QByteArray("***0***1***0***1"));
        QCOMPARE(Link->PortName, FirstPath);
        W->COM1->trigger();
        QVERIFY(!Link->PortOpen());
    }

    void MissingDeviceReportsTheComponentsMessage() {
        // Error 2 in the box is the system's number for a file that does not exist.
        W->ChosenPort().Choose(QStringLiteral("/dev/dinprog-no-such-device"));
        const QString Shown = W->ModulNavn->text();

        W->ReadMOD->click();

        // Ends in a blank, so the report adds no full stop.
        ExpectOneBox(QStringLiteral("Error accessing specified device (Error: 2) "),
                     QStringLiteral("DinProg"), TMsgDlgType::mtError);
        QVERIFY(!Link->PortOpen());
        QCOMPARE(W->ModulNavn->text(), Shown);
        QCOMPARE(ExchangeButtonsEnabled(), All(true));
    }

    void DeviceInUseGetsAHint() {
        UseSimulator(mdDigInp);
        // Has to live until the click is over: the port is busy for as long as this link holds it,
        // and opening it then gives error 16, device busy.
        TComUnit Holder; // another program's hold on the port
        Holder.OpenPort(W->PortName(), 9600, 1, 8, 'N');

        W->ReadMOD->click();

        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        const QString Text = Boxes->Boxes[0].Text;
        QVERIFY2(Text.startsWith(QString::fromUtf8("Error accessing specified device (Error: 16) \n"
                                                   "Porten er optaget af et andet program")),
                 qPrintable(Text));
        // The hint brings its own full stop, and the report must not add a second.
        QVERIFY2(Text.endsWith(".") && !Text.endsWith(".."), qPrintable(Text));
        QCOMPARE(Boxes->Boxes[0].Type, TMsgDlgType::mtError);
        QVERIFY(!Link->PortOpen());
        QVERIFY(Sim->Received().isEmpty());
    }

    void DeviceWithoutAccessGetsAHint() {
        // File permissions do not bind root, so the open would succeed and there would be no box
        // to check.
        if (geteuid() == 0)
            QSKIP("root opens any device");
        UseSimulator(mdDigInp);
        // Takes all access from the terminal, so opening it gives error 13, permission denied. The
        // mode change is itself checked, or a failed one would look like a missing hint.
        QCOMPARE(chmod(Sim->SlavePath().c_str(), 0), 0);

        W->ReadMOD->click();

        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        QVERIFY(Boxes->Boxes[0].Text.startsWith(
            QString::fromUtf8("Error accessing specified device (Error: 13) \nIngen adgang")));
        QVERIFY(!Boxes->Boxes[0].Text.endsWith(".."));
    }

    void ModuleVanishingMidExchange() {
        UseSimulator(mdDigInp).SetFault(sfSilent);
        // Longer than the unplugging takes, so the exchange ends on the lost device and not on a
        // timeout.
        Link->ReplyTimeoutMs = 1000;
        // Unplugged once the request is out, while the reply is awaited.
        QTimer Unplug;
        connect(&Unplug, &QTimer::timeout, this, [&] {
            // Four bytes are the whole of ***0. Sim is tested first since it is null once
            // unplugged, and the timer is stopped before the reset so that it does not fire again.
            if (Sim && Sim->Received().size() >= 4) {
                Unplug.stop();
                Sim.reset();
            }
        });
        Unplug.start(1);

        W->ReadMOD->click();

        // Makes sure the device did go during the click; otherwise the box below could have
        // another cause.
        QVERIFY(!Sim);
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        // The error's number is left out of the comparison; the text before it is what is held
        // fixed.
        QVERIFY2(Boxes->Boxes[0].Text.startsWith(
                     QStringLiteral("Error accessing specified device (Error: ")),
                 qPrintable(Boxes->Boxes[0].Text));
        QCOMPARE(Boxes->Boxes[0].Type, TMsgDlgType::mtError);
        // The port has to be given up after the loss, so that the next click opens the new
        // terminal instead of using the dead one.
        QVERIFY(!Link->PortOpen());
        QCOMPARE(ExchangeButtonsEnabled(), All(true));

        // Plugged in again (a new terminal): the next click opens the port.
        UseSimulator(mdAnaOut);
        Boxes->Clear();
        W->ReadMOD->click();
        ExpectOneBox(ModuleRead, SetupOk, TMsgDlgType::mtCustom);
        QVERIFY(W->AnaOut->isChecked());
        QCOMPARE(Link->PortName, W->PortName());
    }

    void ClosingTheWindowDuringAnExchange_data() {
        QTest::addColumn<bool>("Program");
        QTest::newRow("reading") << false;
        QTest::newRow("programming") << true;
    }
    void ClosingTheWindowDuringAnExchange() {
        QFETCH(bool, Program);
        UseSimulator(mdDigOut).SetDelayMs(50);
        W->modID->setText("ABC");
        const QString Shown = W->ModulNavn->text();
        // Fires while the exchange waits for the late reply. With the window as context the call
        // is dropped if the window is gone by then.
        QTimer::singleShot(0, W.get(), [this] { W->close(); });

        (Program ? W->ProgMOD : W->ReadMOD)->click();

        // The exchange ends at once: no box, the window as it was.
        QVERIFY(Boxes->Boxes.empty());
        QVERIFY(!Link->PortOpen());
        QVERIFY(!Link->Busy());
        // The module is a digital output, so analog input still being chosen shows that nothing of
        // the broken-off exchange reached the window.
        QVERIFY(W->AnaIn->isChecked());
        QCOMPARE(W->ModulNavn->text(), Shown);
        QVERIFY(W->Test->isHidden());
    }

    void ClosingTheWindowClosesThePort() {
        UseSimulator(mdDigInp);
        W->ReadMOD->click();
        QVERIFY(Link->PortOpen());
        W->close();
        QVERIFY(!Link->PortOpen());
        // Closing the main window ends the program, which this flag records; init() clears it
        // again for the next case.
        QVERIFY(Application().Terminated());
        W->close(); // closed already: nothing more to do
        QVERIFY(!Link->PortOpen());
    }
};

// Makes the main function that runs the private slots as cases. The moc file is included below it
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TReadProgTest)
#include "ReadProg_test.moc"
