// The smallest Qt Widgets program: one empty window. The baseline for the
// program's start-up.

#include "bench/StartupProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication App(argc, argv);
    QWidget Window;
    ProbeFirstPaint(&Window);
    Window.show();
    return QApplication::exec();
}
