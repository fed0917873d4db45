/*
 * Drives one main window the way a technician would, through clicks, keys, menu items and direct
 * handler calls, and checks the controls, the recorded boxes and the bytes on disk. Each test gets
 * a new dialog recorder, window and temporary folder from init. Save and load tests queue an
 * answer for the file dialog first, run the handler, then read what the recorder and the folder
 * hold. Menu tests point the window at a fake device tree and refresh it between changes. The
 * default locale and the program's terminated flag outlive a single window, so they are put back
 * after use.
 */
#include "editor/PrDin.h"

#include "platform/AppServices.h"
#include "platform/RecordingDialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The leading space belongs to the caption; the boxes are compared untrimmed.
const QString BoxCaptionId = QStringLiteral(" MODUL ID FEJL");

// Which of the three optional control groups the window offers: change level, delay and output ID.
// One control stands for its whole group here, and GroupConsistent checks that the rest agree with
// it.
struct TGroups {
    bool Level, Delay, Output;
};

// Reads isHidden, not isVisible: most tests never show the window, and a child of an unshown
// window is not visible even when it is meant to be seen. isHidden tells only whether the control
// itself was switched off.
TGroups GroupsOf(const TPDin& W) {
    return {!W.ADVar->isHidden(), !W.HourB->isHidden(), !W.ModIDout->isHidden()};
}

// Catches a group that was switched only in part. The state of the representative control is the
// expected one, and a label or list that differs from it fails the check.
bool GroupConsistent(const TPDin& W) {
    const TGroups G = GroupsOf(W);
    // V is "shown" while isHidden is its opposite, so equal values mean a control that is out of
    // step with its group.
    const auto Same = [](bool V, std::initializer_list<const QWidget*> List) {
        for (const QWidget* C : List)
            if (C->isHidden() == V)
                return false;
        return true;
    };
    return Same(G.Level, {W.Label3, W.ADVar, W.Label4}) &&
           Same(G.Delay, {W.Label5, W.HourB, W.MinB, W.SekB, W.LblS, W.LblM, W.LblH}) &&
           Same(G.Output, {W.ModIDout, W.Label6, W.Label8});
}

// The marker text keeps a file that cannot be opened apart from an empty one, so a failed
// comparison shows which of the two happened.
QByteArray FileBytes(const QString& Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<missing>");
}

// Writes the bytes unchanged, with no text mode that could turn line ends or zero bytes into
// something else. A failing QVERIFY returns from this helper only; the calling test is marked
// failed but runs on.
void PutFile(const QString& Path, const QByteArray& Bytes) {
    QFile F(Path);
    QVERIFY(F.open(QIODevice::WriteOnly));
    QCOMPARE(F.write(Bytes), Bytes.size());
}

// Types Text key by key, as a keyboard with these letters would.
void Type(QWidget* Edit, const QString& Text) {
    // The events go straight to the widget, so neither focus nor a shown window is needed. The
    // character travels in the event's text, which is why the unknown key code is enough even for
    // letters such as "æ" that have no place on some keyboards.
    for (QChar C : Text) {
        QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(C));
        QApplication::sendEvent(Edit, &Press);
        QKeyEvent Release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(C));
        QApplication::sendEvent(Edit, &Release);
    }
}

// A root with /dev and /sys as far as the device scan reads them.
struct TFakeDevices {
    // The tree is deleted with this object, so it must live as long as the window is being
    // refreshed from it.
    QTemporaryDir Dir;
    QString Path(const QString& Rel) const { return Dir.path() + "/" + Rel; }
    void File(const QString& Rel, const QByteArray& Content = {}) {
        QDir().mkpath(QFileInfo(Path(Rel)).path());
        QFile F(Path(Rel));
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write(Content);
    }
    // The target is stored as given. A relative one is resolved from the link's own folder: from
    // dev/serial/by-id, "../../ttyUSB0" leads to dev/ttyUSB0. The sys links use absolute paths
    // into the temporary tree instead.
    void Link(const QString& Rel, const QString& Target) {
        QDir().mkpath(QFileInfo(Path(Rel)).path());
        QVERIFY(QFile::link(Target, Path(Rel)));
    }
    // For a link this takes away the link and leaves its target, so a stable name can vanish while
    // the device node stays.
    void Remove(const QString& Rel) { QVERIFY(QFile::remove(Path(Rel))); }
};

// Folds caption, enabled state and check mark into one string, so a single list comparison covers
// order and state. A chosen device that is gone reads "caption [off] *".
QStringList Texts(const QList<QAction*>& Items) {
    QStringList L;
    for (const QAction* Item : Items)
        L << Item->text() + (Item->isEnabled() ? "" : " [off]") + (Item->isChecked() ? " *" : "");
    return L;
}

// Null means that no type is checked, a state the window really has after loading a file whose
// name gives no type.
QRadioButton* CheckedOption(const TPDin& W) {
    for (QRadioButton* R : {W.AnaIn, W.AnaOut, W.CountIn, W.DigInp, W.DigInOut, W.DigOut})
        if (R->isChecked())
            return R;
    return nullptr;
}

} // namespace

// The slots below run one after another in one process. Nothing may be carried from one to the
// next except through what init builds anew.
class TPDinTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TScopedRecordingDialogs> Boxes;
    std::unique_ptr<TPDin> W;
    std::unique_ptr<QTemporaryDir> Dir;

    QString Path(const QString& Name) const { return Dir->filePath(Name); }

    // ID, module number, output ID and type as the technician sets them.
    void Enter(const QString& Id, int Number, const QString& OutputId, QRadioButton* Type) {
        // Number is the list index, not the module number: the list starts at "1", so 2 selects
        // "3" and 9 selects "A". The output ID is filled in even when the type entered does not
        // show that field.
        W->modID->setText(Id);
        W->MODnr->setCurrentIndex(Number);
        W->ModIDout->setText(OutputId);
        QTest::mouseClick(Type, Qt::LeftButton);
        QVERIFY(Type->isChecked());
    }

private slots:
    // Runs before each test and again for each data row. The recorder comes first so that a box
    // raised while the window is being built is caught too.
    void init() {
        Boxes = std::make_unique<TScopedRecordingDialogs>();
        W = std::make_unique<TPDin>();
        Dir = std::make_unique<QTemporaryDir>();
    }
    // Runs after a failed test as well, so a test that stops early cannot leave the Danish locale
    // to the next one. The window goes before the recorder and the folder, while both are still
    // there for it.
    void cleanup() {
        W.reset();
        Boxes.reset();
        Dir.reset();
        QLocale::setDefault(QLocale::c());
    }

    void StartUpState() {
        QCOMPARE(W->windowTitle(), QStringLiteral("         QUORVEN PROG af DIN moduler "));
        QVERIFY(W->AnaIn->isChecked());
        QCOMPARE(W->TypeDigit, QChar('1'));
        QCOMPARE(W->TypeLetter, QChar('A'));
        QCOMPARE(W->DirLetter, QChar('I'));
        QCOMPARE(W->PortName(), QStringLiteral("COM1"));
        QVERIFY(W->COM1->isChecked());
        QCOMPARE(W->LastDir, QDir::currentPath());
        QCOMPARE(W->MODnr->currentText(), QStringLiteral("1"));
        // The levels step by 0.005 from 0: index 255 gives 255 x 0.005 = 1.275 and the preset
        // index 200 gives 1.000. The index itself is what a saved record holds, 200 as hex C8.
        QCOMPARE(W->ADVar->count(), 256);
        QCOMPARE(W->ADVar->itemText(255), QStringLiteral("1.275"));
        QCOMPARE(W->ADVar->currentIndex(), 200);
        QCOMPARE(W->ADVar->currentText(), QStringLiteral("1.000"));
        QCOMPARE(W->HourB->count(), 3);
        QCOMPARE(W->MinB->itemText(59), QStringLiteral("59"));
        QCOMPARE(W->HourB->currentIndex(), 0);
        QCOMPARE(W->MinB->currentIndex(), 5);
        QCOMPARE(W->SekB->currentIndex(), 0);
        QVERIFY(W->modID->text().isEmpty());
        QVERIFY(W->Test->isHidden());
        QVERIFY(W->VaelgModul->isHidden());
        QCOMPARE(W->ModulNavn->text(),
                 QString(17, ' ') + QStringLiteral("Intet modul tilsluttet") + QString(14, ' '));
        const TGroups G = GroupsOf(*W);
        QVERIFY(G.Level && !G.Delay && !G.Output);
        QVERIFY(GroupConsistent(*W));
        QVERIFY(Boxes->Boxes.empty());
    }

    // The level texts are made when a window is built, so a second window is needed here; the one
    // from init already has its texts from the earlier locale.
    void LevelsFollowTheLocalesDecimalMark() {
        QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
        TPDin Danish;
        QCOMPARE(Danish.ADVar->count(), 256);
        QCOMPARE(Danish.ADVar->itemText(1), QStringLiteral("0,005"));
        QCOMPARE(Danish.ADVar->itemText(255), QStringLiteral("1,275"));
        QCOMPARE(Danish.ADVar->currentText(), QStringLiteral("1,000"));
    }

    // The data-driven tests find their radio buttons by object name with findChild. A control
    // whose name differs from its field would give them a null pointer, so the names are part of
    // what the tests rely on.
    void ControlsCarryTheirNames() {
        for (const char* Name : {"AnaIn", "modID", "ModIDout", "MODnr", "ADVar", "HourB", "MinB",
                                 "SekB", "VaelgModul", "ModulNavn", "ReadMOD", "ProgMOD",
                                 "ReadFile", "WriteFile", "Test", "ExitBut", "LblH", "Label8"})
            QVERIFY2(W->findChild<QWidget*>(QString::fromLatin1(Name)), Name);
        QCOMPARE(W->DigInOut->geometry(), QRect(228, 30, 135, 17));
        QVERIFY(!W->MODnr->isEditable());
        QVERIFY(!W->HourB->isEditable());
    }

    void TabOrder() {
        const QList<QWidget*> Expected = {
            W->ReadMOD, W->ProgMOD, W->ReadFile, W->WriteFile, W->ExitBut,  W->MODnr, W->modID,
            W->AnaIn,   W->AnaOut,  W->DigInp,   W->DigOut,    W->DigInOut, W->ADVar, W->HourB,
            W->MinB,    W->SekB,    W->Test,     W->ModIDout,  W->CountIn};
        // The focus chain is a ring that also runs through labels and inner widgets. Walking it
        // once from ReadMOD and keeping only the expected controls leaves their relative order,
        // which is the tab order.
        QList<QWidget*> Chain;
        QWidget* Next = W->ReadMOD;
        do {
            if (Expected.contains(Next))
                Chain << Next;
            Next = Next->nextInFocusChain();
        } while (Next != W->ReadMOD);
        QCOMPARE(Chain, Expected);
    }

    // Needs the window's font installed (scripts/deps): a wider stand-in
    // would clip captions or push labels into their neighbours.
    void CaptionsFitTheirControls() {
        // Both directions are checked: the size hint for the width of the text and the font height
        // for the label's height, since a label clips silently.
        for (QLabel* L : W->findChildren<QLabel*>()) {
            QVERIFY2(L->sizeHint().width() <= L->width(), qPrintable(L->objectName()));
            QVERIFY2(L->fontMetrics().height() <= L->height(), qPrintable(L->objectName()));
        }
        // Label8 "input" is the tightest: 23 pixels on the form.
        QVERIFY(W->Label8->geometry().right() < W->modID->x());
        QVERIFY(W->Label6->geometry().right() < W->ModIDout->x());
        QVERIFY(W->Label5->geometry().right() < W->HourB->x());
        QVERIFY(W->LblH->geometry().right() < W->MinB->x());
        QVERIFY(W->LblM->geometry().right() < W->SekB->x());
        // The status line reaches to the window's edge, for a device's long name.
        QCOMPARE(W->ModulNavn->geometry(), QRect(130, 272, 323, 13));
        for (QRadioButton* R : W->findChildren<QRadioButton*>()) {
            // A radio button's text shares the width with the indicator and the gap after it. Both
            // depend on the style, so they are asked for rather than assumed.
            const QStyle* S = R->style();
            const int Needed = S->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, R) +
                               S->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, R) +
                               R->fontMetrics().boundingRect(R->text()).width();
            QVERIFY2(Needed <= R->width(), qPrintable(R->objectName()));
        }
        // The 8 pixels leave room for the button's frame beside the text.
        for (QPushButton* B : W->findChildren<QPushButton*>())
            QVERIFY2(B->fontMetrics().horizontalAdvance(B->text()) + 8 <= B->width(),
                     qPrintable(B->objectName()));
    }

    // Letters joins TypeDigit, TypeLetter and DirLetter in that order: "1AI" is digit 1, letter A,
    // direction I. The in/out module has B as its direction and is the only type that shows two
    // groups.
    void GroupsPerType_data() {
        QTest::addColumn<QString>("Option");
        QTest::addColumn<bool>("Level");
        QTest::addColumn<bool>("Delay");
        QTest::addColumn<bool>("Output");
        QTest::addColumn<QString>("Letters");
        QTest::newRow("DigOut") << "DigOut" << false << true << false << "0DO";
        QTest::newRow("DigInp") << "DigInp" << false << false << false << "0DI";
        QTest::newRow("DigInOut") << "DigInOut" << false << true << true << "0DB";
        QTest::newRow("CountIn") << "CountIn" << false << false << false << "0CI";
        QTest::newRow("AnaOut") << "AnaOut" << false << false << false << "1AO";
        QTest::newRow("AnaIn") << "AnaIn" << true << false << false << "1AI";
    }
    // The detour over another type is needed because clicking an option that is already checked
    // runs nothing. AnaIn is checked in a new window, so its row would otherwise test the start-up
    // state and not the click.
    void GroupsPerType() {
        QFETCH(QString, Option);
        QFETCH(bool, Level);
        QFETCH(bool, Delay);
        QFETCH(bool, Output);
        QFETCH(QString, Letters);
        // From another type, with every group visible.
        auto* R = W->findChild<QRadioButton*>(Option);
        (R == W->DigInOut ? W->DigOut : W->DigInOut)->setChecked(true);
        // Both detour types already show the delay lists, so only the other two groups have to be
        // shown by hand. Each group is then visible before the click, and hiding it must be the
        // click's doing.
        W->ShowOutputId(true);
        W->ShowChangeLevel(true);
        W->VaelgModul->show();
        QTest::mouseClick(R, Qt::LeftButton);
        QVERIFY(R->isChecked());
        const TGroups G = GroupsOf(*W);
        QCOMPARE(G.Level, Level);
        QCOMPARE(G.Delay, Delay);
        QCOMPARE(G.Output, Output);
        QVERIFY(GroupConsistent(*W));
        QCOMPARE(QString(W->TypeDigit) + W->TypeLetter + W->DirLetter, Letters);
        QVERIFY(W->VaelgModul->isHidden());
    }

    // The type question serves as a marker: the handler hides it, so if it is still shown after
    // the click, the handler did not run.
    void CheckedOptionRunsNothingAgain() {
        W->VaelgModul->show();
        QTest::mouseClick(W->AnaIn, Qt::LeftButton); // already checked
        QVERIFY(!W->VaelgModul->isHidden());
        W->DigOut->setChecked(true); // from code: runs like a click
        QVERIFY(W->VaelgModul->isHidden());
        QVERIFY(!W->HourB->isHidden());
        QCOMPARE(W->DirLetter, QChar('O'));
    }

    // The level and the delay are out of sight for a counter but still go into its record. One
    // hour and the preset 5 minutes are 3900 seconds, and 3900 x 5 = 19500 = hex 4C2C. The
    // expected text is thus ABC, number 1, level C8, delay 4C2C and type digit 0.
    void HiddenFieldsKeepTheirValues() {
        W->modID->setText("ABC");
        W->HourB->setCurrentIndex(1);
        QTest::mouseClick(W->AnaOut, Qt::LeftButton);
        QTest::mouseClick(W->CountIn, Qt::LeftButton);
        TModulSetup Setup{};
        QVERIFY(W->FormToSetup(Setup));
        QCOMPARE(QByteArray(Setup.data(), 11), QByteArray("ABC1C84C2C0"));
    }

    void PortMenu() {
        W->COM2->trigger();
        QCOMPARE(W->PortName(), QStringLiteral("COM2"));
        QCOMPARE(W->ModulNavn->text(), QStringLiteral("COM2"));
        QVERIFY(W->COM2->isChecked());
        QVERIFY(!W->COM1->isChecked());
    }

    // The menu over a fake /dev as it changes between two openings.
    void PortMenuListsTheDevicesPresent() {
        TFakeDevices D;
        const QString ById = "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0";
        // One device node with a stable by-id link and USB descriptions, and two without either.
        // The product and manufacturer files sit two levels above the folder that the tty's device
        // link leads to, and their line ends must not reach the caption.
        D.File("dev/ttyUSB0");
        D.File("sys/devices/usb1/1-1/product", "FT232R USB UART\n");
        D.File("sys/devices/usb1/1-1/manufacturer", "FTDI\n");
        QDir().mkpath(D.Path("sys/devices/usb1/1-1/1-1:1.0/ttyUSB0"));
        D.Link("sys/class/tty/ttyUSB0/device", D.Path("sys/devices/usb1/1-1/1-1:1.0/ttyUSB0"));
        D.Link(ById, "../../ttyUSB0");
        D.File("dev/ttyUSB1");
        D.File("dev/ttyACM0");
        W->SerialDeviceRoot = D.Dir.path();
        const QString Usb0 = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0";

        W->RefreshPortMenu();
        QCOMPARE(Texts(W->DeviceItems()),
                 (QStringList{Usb0 + "  (FTDI FT232R USB UART)", "/dev/ttyACM0", "/dev/ttyUSB1"}));
        // Between the separator under COM4 and the one above the simulator.
        const QList<QAction*> All = W->COMPort->actions();
        // COM4, the separator, then the first device, hence the distance of 2.
        QCOMPARE(All.indexOf(W->DeviceItems().first()), All.indexOf(W->COM4) + 2);
        QVERIFY(All[All.indexOf(W->COM4) + 1]->isSeparator());
        QVERIFY(All[All.indexOf(W->DeviceItems().last()) + 1]->isSeparator());

        // Chosen exactly like a COM item: the path, not the caption.
        W->DeviceItems().first()->trigger();
        QCOMPARE(W->PortName(), D.Path(ById));
        QCOMPARE(W->ModulNavn->text(), W->PortName());
        QVERIFY(!W->COM1->isChecked());

        // Unplugged: it stays, chosen and disabled, after what is there.
        D.Remove(ById);
        // Link and node both go, as when the adapter is pulled, while ttyUSB2 appears. The scan
        // alone would no longer list the chosen device, so its item has to be kept from the
        // earlier refresh, caption included.
        D.Remove("dev/ttyUSB0");
        D.File("dev/ttyUSB2");
        W->RefreshPortMenu();
        QCOMPARE(Texts(W->DeviceItems()),
                 (QStringList{"/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyUSB2",
                              Usb0 + "  (FTDI FT232R USB UART) [off] *"}));
        QCOMPARE(W->PortName(), D.Path(ById));

        // Plugged in again under the same stable name: chosen and usable.
        D.File("dev/ttyUSB0");
        D.Link(ById, "../../ttyUSB0");
        W->RefreshPortMenu();
        QCOMPARE(Texts(W->DeviceItems()).first(), Usb0 + "  (FTDI FT232R USB UART) *");
        // Unplugged again, then another chosen: the vanished one goes.
        D.Remove(ById);
        // Only the link is missing this time. The node is then listed under its plain path, and
        // the by-id item remains solely because it is still chosen; once ttyACM0 is chosen, the
        // next refresh drops it.
        W->RefreshPortMenu();
        W->DeviceItems().first()->trigger();
        QCOMPARE(W->PortName(), D.Path("dev/ttyACM0"));
        W->RefreshPortMenu();
        QCOMPARE(Texts(W->DeviceItems()),
                 (QStringList{"/dev/ttyACM0 *", "/dev/ttyUSB0  (FTDI FT232R USB UART)",
                              "/dev/ttyUSB1", "/dev/ttyUSB2"}));
        // All items are one radio group with COM1 to COM4 and the simulator.
        W->COM3->trigger();
        QCOMPARE(W->PortName(), QStringLiteral("COM3"));
        W->RefreshPortMenu();
        QCOMPARE(Texts(W->DeviceItems()).first(), QStringLiteral("/dev/ttyACM0"));
        // Sharing one action group is what unchecks the former choice, whichever part of the menu
        // it came from.
        QCOMPARE(W->COM3->actionGroup(), W->SimDigOut->actionGroup());
        QCOMPARE(W->COM3->actionGroup(), W->DeviceItems().first()->actionGroup());
    }

    void PortMenuRefreshesAsItOpens() {
        TFakeDevices D;
        W->SerialDeviceRoot = D.Dir.path();
        W->show();
        QVERIFY(QTest::qWaitForWindowExposed(W.get()));
        // popup returns at once, where exec would wait for the technician. The list is filled
        // while the menu opens, so it can be checked right after the call without refreshing by
        // hand.
        W->COMPort->popup(W->mapToGlobal(QPoint(0, 0)));
        QVERIFY(W->DeviceItems().isEmpty());
        W->COMPort->hide();
        D.File("dev/ttyACM3");
        W->COMPort->popup(W->mapToGlobal(QPoint(0, 0)));
        QCOMPARE(Texts(W->DeviceItems()), QStringList{"/dev/ttyACM3"});
        W->COMPort->hide();
    }

    void SimulatedModules() {
        QCOMPARE((QStringList{W->SimAnaIn->text(), W->SimAnaOut->text(), W->SimCountIn->text(),
                              W->SimDigInp->text(), W->SimDigInOut->text(), W->SimDigOut->text()}),
                 (QStringList{"Analog input modul", "Analogt output modul",
                              QString::fromUtf8("Tæller input modul"), "Digitalt input modul",
                              "Digitalt inp/output modul", "Digitalt outputmodul"}));
        QCOMPARE(W->COMPort->actions().last(), W->SimuleretModul->menuAction());
        QCOMPARE(W->SimuleretModul->title(), QStringLiteral("Simuleret modul"));
        // Without a simulator to start, the submenu is not offered.
        W->RefreshPortMenu();
        QVERIFY(!W->SimuleretModul->menuAction()->isVisible());

        QList<TModuleType> Started;
        // The number in the path counts the starts, so the path shows whether a new simulator was
        // started. A counter gives /dev/pts/1, and so does choosing it again after COM2; the
        // digital output gives /dev/pts/2.
        W->StartSimulatedModule = [&](TModuleType Type) {
            Started << Type;
            return QStringLiteral("/dev/pts/%1").arg(Started.size());
        };
        W->RefreshPortMenu();
        QVERIFY(W->SimuleretModul->menuAction()->isVisible());
        W->SimCountIn->trigger();
        QCOMPARE(W->PortName(), QStringLiteral("/dev/pts/1"));
        QCOMPARE(W->ModulNavn->text(), W->PortName());
        QVERIFY(W->SimCountIn->isChecked() && !W->COM1->isChecked());
        W->COM2->trigger();
        W->SimCountIn->trigger(); // the same type again: the same module
        QCOMPARE(W->PortName(), QStringLiteral("/dev/pts/1"));
        W->SimDigOut->trigger();
        QCOMPARE(W->PortName(), QStringLiteral("/dev/pts/2"));
        QCOMPARE(Started, (QList<TModuleType>{mdCountIn, mdDigOut}));
        QVERIFY(Boxes->Boxes.empty());

        // A simulator that cannot start is reported and changes no choice.
        W->StartSimulatedModule = [](TModuleType) -> QString {
            throw std::runtime_error("openpty: No such device");
        };
        // The click has already moved the check mark when the start fails, so the window must put
        // it back on the former item. The box shows the exception's text with a full stop added.
        W->SimAnaIn->trigger();
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        QCOMPARE(Boxes->Boxes[0].Text, QStringLiteral("openpty: No such device."));
        QVERIFY(W->SimDigOut->isChecked() && !W->SimAnaIn->isChecked());
        QCOMPARE(W->PortName(), QStringLiteral("/dev/pts/2"));
    }

    // Keyboard only: Space presses the button that has the focus.
    void ButtonsWorkWithSpace() {
        W->show();
        W->Test->show();
        QVERIFY(QTest::qWaitForWindowExposed(W.get()));
        // Each button's own handler runs as well, with file dialogs and boxes going to the
        // recorder. Test is hidden at start-up and had to be shown above, since a hidden button
        // cannot take the focus.
        for (QPushButton* B : W->findChildren<QPushButton*>()) {
            int Clicks = 0;
            const auto C = connect(B, &QPushButton::clicked, this, [&] { ++Clicks; });
            B->setFocus();
            QTest::keyClick(B, Qt::Key_Space);
            // The lambda refers to this round's counter, so it must be disconnected before the
            // counter goes out of scope.
            disconnect(C);
            QVERIFY2(Clicks == 1, qPrintable(B->objectName()));
            if (!W->isVisible()) // "Modultest" and "EXIT" leave the window
                W->show();
        }
        Application().SetTerminated(false); // "EXIT" ended the program
    }

    // Keys are sent instead of calling setText, so the field meets the input as typing delivers
    // it. Letters become capitals and the fourth is dropped: "k1æx" gives "K1Æ". A refused
    // character takes up no place: "aΩb" gives "AB".
    void ModuleIdEdits() {
        Type(W->modID, QStringLiteral("k1æx"));
        QCOMPARE(W->modID->text(), QStringLiteral("K1Æ"));
        // "Ω" has no Windows-1252 byte.
        Type(W->ModIDout, QStringLiteral("aΩb"));
        QCOMPARE(W->ModIDout->text(), QStringLiteral("AB"));
    }

    // An address is the ID, the type letter and the module number: K12, A and 3. The in/out module
    // has two, with the same letter and number, separated by two spaces.
    void TestTitle_data() {
        QTest::addColumn<QString>("Option");
        QTest::addColumn<QString>("Title");
        QTest::newRow("analog input") << "AnaIn"
                                      << "Test af DINmodul : K12A3";
        QTest::newRow("counter input") << "CountIn"
                                       << "Test af DINmodul : K12C3";
        QTest::newRow("digital in/out") << "DigInOut"
                                        << "Test af DINmodul : K12D3  L12D3";
    }
    void TestTitle() {
        QFETCH(QString, Option);
        QFETCH(QString, Title);
        QWidget TestWindow;
        W->ModulTest = &TestWindow;
        W->show();
        Enter("K12", 2, "L12", W->findChild<QRadioButton*>(Option));
        W->TestClick();
        QCOMPARE(TestWindow.windowTitle(), Title);
        QVERIFY(TestWindow.isVisible());
        QVERIFY(!W->isVisible());
    }

    // ModulTest is left null, so the window puts up a substitute of its own. The test has no
    // pointer to it and looks for the visible top-level window, which works because the main
    // window is hidden by then. Closing the substitute must bring the main window back.
    void TestWithoutTestWindowComesBack() {
        W->show();
        Enter("K12", 2, "", W->CountIn);
        W->TestClick();
        QVERIFY(!W->isVisible());
        QWidget* Shown = nullptr;
        for (QWidget* Top : QApplication::topLevelWidgets())
            if (Top->isVisible())
                Shown = Top;
        QVERIFY(Shown);
        QCOMPARE(Shown->windowTitle(), QStringLiteral("Test af DINmodul : K12C3"));
        Shown->close();
        QVERIFY(W->isVisible());
    }

    void ExitEndsTheProgram() {
        W->show();
        // The flag belongs to the program, not to the window. It is cleared first so that a true
        // value can only come from this click, and again at the end for the tests that follow.
        Application().SetTerminated(false);
        QTest::mouseClick(W->ExitBut, Qt::LeftButton);
        QVERIFY(!W->isVisible());
        QVERIFY(Application().Terminated());
        Application().SetTerminated(false);
    }

    // Each row breaks one rule and satisfies those before it; the row with the short output ID,
    // for example, has a valid input ID. The recorded warning therefore identifies the rule that
    // refused.
    void SaveRefusals_data() {
        QTest::addColumn<QString>("Id");
        QTest::addColumn<QString>("OutputId");
        QTest::addColumn<QString>("Warning");
        QTest::newRow("short ID") << "AB"
                                  << "XYZ"
                                  << "Modul ID skal være på 3 tegn";
        QTest::newRow("short output ID") << "ABC"
                                         << "XY"
                                         << "Modul ID output skal være på 3 tegn";
        QTest::newRow("same first letter")
            << "ABC"
            << "AXY"
            << "ID på input/output moduler må IKKE starte med samme bogstav";
    }
    void SaveRefusals() {
        QFETCH(QString, Id);
        QFETCH(QString, OutputId);
        QFETCH(QString, Warning);
        Enter(Id, 0, OutputId, W->DigInOut);
        // The answer is queued although no dialog may open. If the refusal came too late, the save
        // would go through and the file check at the end would find it.
        Boxes->AnswerFileDialog(Path("x.eep"));
        W->WriteFileClick();
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        QCOMPARE(Boxes->Boxes[0].Text, Warning);
        QCOMPARE(Boxes->Boxes[0].Caption, BoxCaptionId);
        QCOMPARE(Boxes->Boxes[0].Type, TMsgDlgType::mtWarning);
        QVERIFY2(Boxes->FileDialogs.empty(), "a refused setup opens no dialog");
        QVERIFY(!QFile::exists(Path("x.eep")));
    }

    // A digital output keeps three of the delay's four digits: a longer
    // delay would be saved as another one, so it is refused first.
    void SaveRefusesADelayTheTypeCannotHold() {
        W->DigOut->setChecked(true);
        W->modID->setText("ABC");
        // 1:02:03 is 3723 seconds, stored as 3723 x 5 = 18615 = hex 48B7, which needs four digits.
        // Three digits reach FFF = 4095, and 4095 / 5 = 819 seconds = 0:13:39, the limit named in
        // the warning.
        W->HourB->setCurrentIndex(1);
        W->MinB->setCurrentIndex(2);
        W->SekB->setCurrentIndex(3);
        Boxes->AnswerFileDialog(Path("ABCD1O.eep"));
        W->WriteFileClick();
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        QCOMPARE(Boxes->Boxes[0].Text,
                 QString::fromUtf8("Delay kan højst være 0:13:39 for denne modultype"));
        QCOMPARE(Boxes->Boxes[0].Caption, QStringLiteral(" DELAY FEJL"));
        QVERIFY2(Boxes->FileDialogs.empty(), "a refused setup opens no dialog");
        QVERIFY(!QFile::exists(Path("ABCD1O.eep")));
    }

    // A record is 14 bytes: ID (3), number (1), level (2), delay (4), type digit (1) and output ID
    // (3). The entries are alike in each row, so the differences come from the type alone, which
    // writes zeros over digits it does not use. The file name is ID, type letter, number and
    // direction letter.
    void SaveAndLoadEachType_data() {
        QTest::addColumn<QString>("Option");
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QByteArray>("Bytes");
        // Level C8 is kept whole, the delay is zeroed, and the type digit is 1.
        QTest::newRow("AnaIn") << "AnaIn"
                               << "K12A3I.eep" << QByteArray("K123C800001   ");
        QTest::newRow("AnaOut") << "AnaOut"
                                << "K12A3O.eep" << QByteArray("K123C000001   ");
        QTest::newRow("DigInp") << "DigInp"
                                << "K12D3I.eep" << QByteArray("K123C000000   ");
        // The preset 5 minutes are 300 seconds, and 300 x 5 = 1500 = hex 5DC. Only these three
        // delay digits are kept; the first is 0.
        QTest::newRow("DigOut") << "DigOut"
                                << "K12D3O.eep" << QByteArray("K123C005DC0   ");
        // The one type that fills the last three bytes with an output ID. Its delay is zeroed
        // although the window shows the delay lists.
        QTest::newRow("DigInOut") << "DigInOut"
                                  << "K12D3B.eep" << QByteArray("K123C000000L12");
        // The counter's record is not masked and ends in zero bytes instead of spaces. The length
        // must be given, since a QByteArray built from a plain C string would stop at the first
        // zero.
        QTest::newRow("CountIn") << "CountIn"
                                 << "K12C3I.eep" << QByteArray("K123C805DC0\0\0\0", 14);
    }
    void SaveAndLoadEachType() {
        QFETCH(QString, Option);
        QFETCH(QString, Name);
        QFETCH(QByteArray, Bytes);
        auto* Type = W->findChild<QRadioButton*>(Option);
        Enter("K12", 2, "L12", Type);
        Boxes->AnswerFileDialog(Path(Name));
        W->WriteFileClick();
        QVERIFY(Boxes->Boxes.empty());
        QCOMPARE(Boxes->FileDialogs.size(), size_t(1));
        const TFileDialogOptions& Save = Boxes->FileDialogs[0].Options;
        QVERIFY(Boxes->FileDialogs[0].Save);
        // The dialog is offered the name without its extension and gets that through DefaultExt.
        QCOMPARE(Save.FileName + ".eep", Name);
        QCOMPARE(Save.InitialDir, QDir::currentPath());
        QCOMPARE(Save.DefaultExt, QStringLiteral("eep"));
        QCOMPARE(Save.FilterDescription, QStringLiteral("Modulopsætning"));
        QCOMPARE(Save.FilterPattern, QStringLiteral("*.eep"));
        QVERIFY(Save.OverwritePrompt);
        QCOMPARE(FileBytes(Path(Name)), Bytes);
        QCOMPARE(W->LastDir, Dir->path());
        QCOMPARE(W->ModulNavn->text().trimmed(), QStringLiteral("Intet modul tilsluttet"));

        // Something else in the window, then load the file back.
        Enter("ZZZ", 9, "YYY", Type == W->DigOut ? W->AnaIn : W->DigOut);
        Boxes->AnswerFileDialog(Path(Name));
        W->ReadFileClick();
        QVERIFY(Boxes->Boxes.empty());
        QCOMPARE(Boxes->FileDialogs[1].Options.InitialDir, Dir->path());
        QVERIFY(Boxes->FileDialogs[1].Options.FileMustExist);
        QVERIFY(Type->isChecked());
        QCOMPARE(CheckedOption(*W), Type);
        QCOMPARE(W->modID->text(), QStringLiteral("K12"));
        QCOMPARE(W->MODnr->currentText(), QStringLiteral("3"));
        QCOMPARE(W->ModulNavn->text(), QStringLiteral("   Data Læst fra Fil"));
        QVERIFY(W->VaelgModul->isHidden());
        // The output ID comes back from the last three bytes. The counter's zero bytes there must
        // give an empty field, not three invisible characters.
        if (Type == W->DigInOut)
            QCOMPARE(W->ModIDout->text(), QStringLiteral("L12"));
        if (Type == W->CountIn)
            QCOMPARE(W->ModIDout->text(), QString());
    }

    // A record without the output ID, 11 bytes long, is accepted as well. The missing part is
    // shown as three spaces, and the lower-case "d" and "b" in the name still select the in/out
    // type.
    void LoadElevenBytesTakesTypeFromName() {
        PutFile(Path("k12d3b.eep"), "K123C805DC0");
        Boxes->AnswerFileDialog(Path("k12d3b.eep"));
        W->ReadFileClick();
        QVERIFY(W->DigInOut->isChecked());
        QCOMPARE(W->ModIDout->text(), QStringLiteral("   "));
        QVERIFY(!W->ModIDout->isHidden());
    }

    // 12 lies between the two accepted lengths, 11 and 14, so a check for a minimum alone would
    // let it through.
    void LoadWrongSizeChangesNothing_data() {
        QTest::addColumn<QByteArray>("Bytes");
        QTest::newRow("12 bytes") << QByteArray("K123C805DC0X");
        QTest::newRow("empty") << QByteArray();
    }
    void LoadWrongSizeChangesNothing() {
        QFETCH(QByteArray, Bytes);
        // The name would select a digital output. That AnaIn stays checked shows that the size is
        // judged before the name has any effect.
        PutFile(Path("K12D3O.eep"), Bytes);
        W->modID->setText("ABC");
        Boxes->AnswerFileDialog(Path("K12D3O.eep"));
        W->ReadFileClick();
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        QCOMPARE(Boxes->Boxes[0].Text, QStringLiteral("Forkert filformat"));
        QCOMPARE(Boxes->Boxes[0].Caption, QStringLiteral("      FIL FEJL"));
        QCOMPARE(Boxes->Boxes[0].Type, TMsgDlgType::mtWarning);
        QCOMPARE(W->LastDir, QDir::currentPath());
        QCOMPARE(W->modID->text(), QStringLiteral("ABC"));
        QVERIFY(W->AnaIn->isChecked());
        QCOMPARE(W->ModulNavn->text().trimmed(), QStringLiteral("Intet modul tilsluttet"));
    }

    void LoadWithoutTypeAsksForOne() {
        PutFile(Path("setup.eep"), "K127C805DC1   ");
        // A type other than the preset one is checked first, with two groups visible, so the load
        // has something to uncheck and hide.
        W->DigInOut->setChecked(true);
        Boxes->AnswerFileDialog(Path("setup.eep"));
        W->ReadFileClick();
        QCOMPARE(CheckedOption(*W), nullptr);
        const TGroups G = GroupsOf(*W);
        QVERIFY(!G.Level && !G.Delay && !G.Output);
        QVERIFY(GroupConsistent(*W));
        QVERIFY(!W->VaelgModul->isHidden());
        QCOMPARE(W->ModulNavn->text(), QStringLiteral("   Data Læst fra Fil"));
        QCOMPARE(W->MODnr->currentText(), QStringLiteral("7"));
        // No type checked: the record is saved unmasked.
        Boxes->AnswerFileDialog(Path("again.eep"));
        W->WriteFileClick();
        // Level and delay are written as loaded. The type digit becomes 0 although the file had 1,
        // and the spaces at the end become zero bytes.
        QCOMPARE(FileBytes(Path("again.eep")), QByteArray("K127C805DC0\0\0\0", 14));
        // Choosing a type ends the question.
        QTest::mouseClick(W->AnaIn, Qt::LeftButton);
        QVERIFY(W->VaelgModul->isHidden());
    }

    // Unlike "setup", this name leaves the checked type alone. The question is shown beforehand
    // because only its staying visible tells that no type was selected again, not even the same
    // one.
    void LoadUnknownLettersKeepsTheType() {
        PutFile(Path("K12X3Q.EEP"), "K127C805DC1   ");
        W->VaelgModul->show();
        Boxes->AnswerFileDialog(Path("K12X3Q.EEP"));
        W->ReadFileClick();
        QVERIFY(W->AnaIn->isChecked());
        QCOMPARE(W->modID->text(), QStringLiteral("K12"));
        QCOMPARE(W->MODnr->currentText(), QStringLiteral("7"));
        QVERIFY(!W->VaelgModul->isHidden());
    }

    // Each number is read up to its first bad digit: level "1G" gives 1, and delay "05ZZ" gives 5,
    // which is 5 / 5 = 1 second. Module number 0 has no entry in a list that starts at 1, so
    // nothing is selected there.
    void LoadReadsBadHexAsFarAsItGoes() {
        PutFile(Path("K12A0I.eep"), "k1201G05ZZ1   ");
        Boxes->AnswerFileDialog(Path("K12A0I.eep"));
        W->ReadFileClick();
        QCOMPARE(W->modID->text(), QStringLiteral("K12"));
        QCOMPARE(W->MODnr->currentIndex(), -1);
        QCOMPARE(W->MODnr->currentText(), QString());
        QCOMPARE(W->ADVar->currentIndex(), 1);
        QCOMPARE(W->MinB->currentIndex(), 0);
        QCOMPARE(W->SekB->currentIndex(), 1);
        // Without a module number the setup is refused rather than shifted.
        Boxes->AnswerFileDialog(Path("out.eep"));
        W->WriteFileClick();
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        QCOMPARE(Boxes->Boxes[0].Caption, QStringLiteral(" MODUL NR FEJL"));
        QVERIFY(!QFile::exists(Path("out.eep")));
    }

    void SaveCreatesLastDirWithParents() {
        W->modID->setText("K12");
        // None of the three folders exists yet. They must be made before the dialog opens, because
        // it is to start in the last one. The cancelled dialog leaves them in place, empty.
        W->LastDir = Path("a/b/c");
        W->WriteFileClick(); // the dialog is cancelled
        QVERIFY(QFileInfo(Path("a/b/c")).isDir());
        QCOMPARE(Boxes->FileDialogs.size(), size_t(1));
        QCOMPARE(Boxes->FileDialogs[0].Options.InitialDir, Path("a/b/c"));
        QCOMPARE(W->LastDir, Path("a/b/c"));
        QVERIFY(QDir(Path("a/b/c")).isEmpty());
    }

    void CancelledLoadChangesNothing() {
        W->ReadFileClick();
        QCOMPARE(Boxes->FileDialogs.size(), size_t(1));
        QVERIFY(Boxes->Boxes.empty());
        QCOMPARE(W->ModulNavn->text().trimmed(), QStringLiteral("Intet modul tilsluttet"));
    }

    void FailedSaveReportsAndKeepsTheTarget() {
        // The chosen name is a folder: the save fails and reports why.
        QVERIFY(QDir(Dir->path()).mkpath("sub/K12A1I.eep"));
        W->modID->setText("K12");
        Boxes->AnswerFileDialog(Path("sub/K12A1I.eep"));
        W->WriteFileClick();
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        QCOMPARE(Boxes->Boxes[0].Type, TMsgDlgType::mtError);
        QCOMPARE(Boxes->Boxes[0].Caption, QStringLiteral("DinProg"));
        QVERIFY(!Boxes->Boxes[0].Text.isEmpty());
        QVERIFY(QFileInfo(Path("sub/K12A1I.eep")).isDir());
        // The folder of a failed save is not remembered; the same holds for a load that fails.
        QCOMPARE(W->LastDir, QDir::currentPath());
    }

    // The dialog hands back a name for which no file exists, as when it is deleted just after
    // being chosen. This is reported as an error, whereas a file of the wrong size gives a
    // warning.
    void VanishedFileReports() {
        Boxes->AnswerFileDialog(Path("gone.eep"));
        W->ReadFileClick();
        QCOMPARE(Boxes->Boxes.size(), size_t(1));
        QCOMPARE(Boxes->Boxes[0].Type, TMsgDlgType::mtError);
        QCOMPARE(W->LastDir, QDir::currentPath());
    }
};

// Creates the QApplication, without which no widget can be built, and runs the private slots in
// the order they are declared. The .moc include is needed because the Q_OBJECT class stands in a
// source file, not in a header.
QTEST_MAIN(TPDinTest)
#include "PrDin_test.moc"
