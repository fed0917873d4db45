// The main window's tooltips and keys: what each control does and what it
// sends, for the technician who hovers or works by keyboard.

#include "editor/PrDin.h"

#include "controls/FormLook.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Function keys from F6 to F9 follow the buttons from the left. Qt's
// standard keys (open, save, print, refresh, find ...) stay with whatever
// the desktop gives them, and no caption gains a mnemonic.
struct TKeyedButton {
    QPushButton* TPDin::*Button;
    Qt::Key Key;
    const char* Tip;
};

} // namespace

void TPDin::CreateTipsAndKeys() {
    const TKeyedButton Keyed[] = {
        {&TPDin::ReadMOD, Qt::Key_F6,
         "Læser modulets navn og opsætning (sender ***0 og ***1) og viser dem"},
        {&TPDin::ProgMOD, Qt::Key_F7,
         "Programmerer den viste opsætning i modulet (sender ***0, derefter ***2= og opsætningen)"},
        {&TPDin::ReadFile, Qt::Key_F8, "Henter en opsætning fra en .eep-fil; intet sendes"},
        {&TPDin::WriteFile, Qt::Key_F9, "Gemmer den viste opsætning i en .eep-fil; intet sendes"},
    };
    for (const TKeyedButton& K : Keyed) {
        QPushButton* Button = this->*K.Button;
        Button->setShortcut(QKeySequence(K.Key));
        Button->setToolTip(TipWithKey(QString::fromUtf8(K.Tip), Button->shortcut()));
    }
    Test->setToolTip(QStringLiteral("Åbner testvinduet for modulet med det viste ID og nummer"));
    ExitBut->setToolTip(QStringLiteral("Lukker porten og afslutter programmet"));

    for (const TModuleTypeFacts& F : ModuleTypeTable)
        TypeOption(F.Type)->setToolTip(QString::fromUtf8(F.OptionTip));

    modID->setToolTip(QStringLiteral(
        "Modulets ID: tre tegn; sendes i opsætningen og som begyndelsen af testens adresse"));
    ModIDout->setToolTip(QStringLiteral("Outputsidens ID: tre tegn, ikke samme første bogstav "
                                        "som input-ID; sendes i opsætningen og i testen"));
    MODnr->setToolTip(QStringLiteral(
        "Modulets nummer 1 til F; sendes i opsætningen og som sidste tegn af testens adresse"));
    ADVar->setToolTip(QString::fromUtf8(
        "Den ændring i mA, der får modulet til at melde en ny værdi; sendes i opsætningen"));
    const std::optional<TModuleType> Checked = SelectedType();
    ShowDelayTips(Checked && TypeFacts(*Checked).DelaySent());
}

void TPDin::ShowDelayTips(bool Sent) {
    // The in/out module shows the delay lists, but its record has no room
    // for a delay: what is chosen there never reaches the module. Each tip
    // says what happens for the type checked now.
    const QString Carried = Sent ? QStringLiteral("; sendes i opsætningen")
                                 : QString::fromUtf8("; sendes ikke: et digitalt in/output "
                                                     "moduls opsætning har ingen forsinkelse");
    HourB->setToolTip(QStringLiteral("Forsinkelse, timer") + Carried);
    MinB->setToolTip(QStringLiteral("Forsinkelse, minutter") + Carried);
    SekB->setToolTip(QStringLiteral("Forsinkelse, sekunder") + Carried);
}
