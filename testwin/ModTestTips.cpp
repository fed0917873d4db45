// The test window's tooltips and keys: what each control shows or sends, and
// the run buttons by keyboard.

#include "testwin/ModTest.h"

#include "controls/FormLook.h"
#include "link/Protocol.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

void Tip(QWidget* Control, const char* Text) {
    Control->setToolTip(QString::fromUtf8(Text));
}

} // namespace

void TModulTest::CreateTipsAndKeys() {
    // F6 to F8 as in the main window, from the left; Esc leaves as a dialog's
    // Esc would. A hidden STOP takes no key, so F8 stops only a running test.
    const struct {
        QPushButton* Button;
        QKeySequence Key;
        const char* Tip;
    } Keyed[] = {
        {Single, QKeySequence(Qt::Key_F6),
         "Tester modulet én gang: sender dets adresse (og udgangene) og viser svaret"},
        {Cont, QKeySequence(Qt::Key_F7), "Tester modulet igen og igen, til STOP eller EXIT TEST"},
        {Stop, QKeySequence(Qt::Key_F8),
         "Stopper den løbende test, når den igangværende "
         "udveksling er færdig"},
        {Exit_test, QKeySequence(Qt::Key_Escape),
         "Stopper testen og går tilbage til hovedvinduet; med Indstillinger > Sluk udgange "
         "ved EXIT TEST sættes udgangene først til 0 og 4.0 mA"},
    };
    for (const auto& K : Keyed) {
        K.Button->setShortcut(K.Key);
        K.Button->setToolTip(TipWithKey(QString::fromUtf8(K.Tip), K.Key));
    }

    QCheckBox* const Inputs[] = {CDigIn1, CDigIn2, CDigIn3, CDigIn4};
    QCheckBox* const Outputs[] = {CDigOut1, CDigOut2, CDigOut3, CDigOut4};
    for (int I = 0; I < 4; ++I) {
        Inputs[I]->setToolTip(
            QStringLiteral("Indgang %1, som modulet meldte den ved sidste test").arg(I + 1));
        Outputs[I]->setToolTip(
            QStringLiteral("Udgang %1: sendes til modulet ved næste test").arg(I + 1));
    }
    Tip(CDigIO1, "Indgang I1, som modulet meldte den ved sidste test");
    Tip(CDigIO2, "Indgang I2, som modulet meldte den ved sidste test");
    Tip(CDigOI1, "Udgang O1: sendes til modulets outputside ved næste test");
    Tip(CDigOI2, "Udgang O2: sendes til modulets outputside ved næste test");
    Tip(VAnaIn, "Den analoge indgang i mA, som modulet meldte den ved sidste test");
    Tip(CountVal, "Tællerens værdi, som modulet meldte den ved sidste test");
    QRadioButton* const Currents[] = {V35ma, V40ma, V12ma, V195ma, V200ma};
    for (size_t I = 0; I < std::size(Currents); ++I)
        Currents[I]->setToolTip(
            QStringLiteral("Udgangsstrømmen %1: sendes som %2 ved næste test")
                .arg(Currents[I]->text().trimmed(), QString::fromLatin1(AnalogCodes[I])));
}
