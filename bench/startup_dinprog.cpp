// The program's start-up as app/main.cpp does it, with a probe for the main
// window's first paint.

#include "app/Program.h"
#include "bench/StartupProbe.h"
#include "platform/AppServices.h"
#include "platform/QtDialogs.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    TQtEventDispatcherChoice Dispatcher;
    QApplication App(argc, argv);
    Dispatcher.Release();
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    TQtDialogService QtDialogs;
    SetDialogService(&QtDialogs);

    int Result = 0;
    {
        TDinProgram Program;
        ProbeFirstPaint(&Program.PDin);
        Program.PDin.show();
        Result = QApplication::exec();
    }
    SetDialogService(nullptr);
    return Result;
}
