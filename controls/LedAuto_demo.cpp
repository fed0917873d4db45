// Lamps on coloured panels, every colour pair on and off, for looking at.
#include "controls/LedAuto.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>

// Each panel has the unlit lamps in its upper row and the lit ones below, one column per colour
// index.
int main(int argc, char** argv) {
    QApplication App(argc, argv);
    QWidget Window;
    auto* Grid = new QGridLayout(&Window);
    const QColor Panels[] = {QColor(240, 240, 240), QColor(0, 128, 128), QColor(255, 255, 160)};
    for (int Row = 0; Row < 3; ++Row) {
        auto* Panel = new QWidget;
        Panel->setAutoFillBackground(true);
        QPalette P = Panel->palette();
        P.setColor(QPalette::Window, Panels[Row]);
        Panel->setPalette(P);
        auto* Lamps = new QGridLayout(Panel);
        for (int Index = 0; Index < 8; ++Index)
            for (int Lit = 0; Lit < 2; ++Lit) {
                auto* Led = new TLedAuto;
                // The coupling is on by default, so this also sets the off colour: index 4 gives
                // blue lit and navy unlit.
                Led->SetLedOnColor(static_cast<TLedOnColors>(Index));
                Led->SetLedStatus(Lit ? lsOn : lsOff);
                // The lamp's fixed bounds clamp this to 15 x 15, so no lamp looks stretched.
                Led->resize(40, 20);
                Lamps->addWidget(Led, Lit, Index);
            }
        Grid->addWidget(Panel, Row, 0);
    }
    Window.show();
    return App.exec();
}
