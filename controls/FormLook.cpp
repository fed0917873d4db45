/*
 * Helpers the windows use to set up fonts, keys and buttons; each widget or shortcut made here
 * gets a Qt parent, which deletes it.
 */
#include "controls/FormLook.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QShortcut>

QFont WindowFont() {
    QFont Font;
    Font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("DejaVu Sans")});
    Font.setPixelSize(10);
    return Font;
}

TFocusBack::~TFocusBack() {
    // FStarter turns null if the button is deleted first. The button must be enabled again before
    // this runs, or the focus stays where it is.
    if (FStarter && FStarter->isVisible() && FStarter->isEnabled())
        FStarter->setFocus(Qt::OtherFocusReason);
}

void CloseOnEscape(QWidget* Window) {
    auto* Esc = new QShortcut(QKeySequence(Qt::Key_Escape), Window);
    Esc->setObjectName(QStringLiteral("EscCloses"));
    // close() sends a close event, so the window can still refuse.
    QObject::connect(Esc, &QShortcut::activated, Window, &QWidget::close);
}

void TabLeavesTable(QAbstractItemView* Table) {
    Table->setTabKeyNavigation(false);
}

QString TipWithKey(const QString& Tip, const QKeySequence& Key) {
    return Tip + QStringLiteral(" [") + Key.toString(QKeySequence::NativeText) + QLatin1Char(']');
}

TOkCancel OkCancelButtons(QWidget* Box) {
    auto* Buttons = new QDialogButtonBox(Box);
    QPushButton* Ok = Buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* Annuller =
        Buttons->addButton(QStringLiteral("Annuller"), QDialogButtonBox::RejectRole);
    for (QPushButton* B : {Ok, Annuller}) {
        // The object name follows the caption: changing "Annuller" also changes what lookups by
        // name must ask for.
        B->setObjectName(B->text());
        B->setAccessibleName(B->text());
    }
    Ok->setDefault(true);
    return {Buttons, Ok, Annuller};
}
