// Start-up: the program's parts in their fixed order, then the message loop
// until the main window closes.

#include "app/Program.h"
#include "app/Translation.h"
#include "platform/AppServices.h"
#include "platform/QtDialogs.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication App(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    InstallQtTranslation();
    TQtDialogService QtDialogs;
    SetDialogService(&QtDialogs);
    int Result = 0;
    {
        TDinProgram Program;
        Program.PDin.show();
        Result = QApplication::exec();
    }
    SetDialogService(nullptr);
    return Result;
}
