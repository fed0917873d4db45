/*
 * Builds the caption font and the tooltips that show a key, and gives the focus back from a
 * destructor.
 */
#include "controls/FormLook.h"

QFont WindowFont() {
    QFont Font;
    Font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("DejaVu Sans")});
    Font.setPixelSize(10);
    return Font;
}

TFocusBack::~TFocusBack() {
    // The QPointer turns null when the button is deleted, so it is tested first.
    if (FStarter && FStarter->isVisible() && FStarter->isEnabled())
        FStarter->setFocus(Qt::OtherFocusReason);
}

QString TipWithKey(const QString& Tip, const QKeySequence& Key) {
    return Tip + QStringLiteral(" [") + Key.toString(QKeySequence::NativeText) + QLatin1Char(']');
}
