#pragma once
// What the windows share in how they are put together: the face every
// caption is measured in, controls placed at fixed pixel places, and the
// keyboard focus brought back to the button that started an exchange.

#include <QFont>
#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QWidget>

// A 10-pixel condensed sans fits every caption into the size the form gave
// it in "MS Sans Serif" 8 pt; the others stand in where the condensed face
// is missing.
QFont WindowFont();

// Names the control (objectName, so tests and tools find it) and puts it at
// its fixed place.
template <class T>
T* Place(T* Control, const char* Name, int Left, int Top, int Width, int Height) {
    Control->setObjectName(QString::fromLatin1(Name));
    Control->setGeometry(Left, Top, Width, Height);
    return Control;
}

// An exchange disables the buttons that start another, and Qt moves the
// focus of a disabled button on along the tab chain - to "EXIT", the one
// button left, where the next Space would end the program. This puts it back
// on the starting button when the exchange is over (when destroyed), unless
// the window went away meanwhile.
class TFocusBack {
public:
    explicit TFocusBack(QWidget* Starter) : FStarter(Starter) {}
    ~TFocusBack();
    TFocusBack(const TFocusBack&) = delete;
    TFocusBack& operator=(const TFocusBack&) = delete;

private:
    QPointer<QWidget> FStarter;
};

// A tooltip that ends with the key of its control, as the desktop writes it:
// "Læser ... [F6]".
QString TipWithKey(const QString& Tip, const QKeySequence& Key);

class QAbstractItemView;

// Esc closes a window beside the main window, as it closes a dialog.
void CloseOnEscape(QWidget* Window);

// Tab and Shift+Tab move on to the window's next control, never from cell
// to cell of a table (the arrow keys do that), so no table is a trap.
void TabLeavesTable(QAbstractItemView* Table);

class QDialogButtonBox;
class QPushButton;
// A box's "OK" (the default, Enter) and "Annuller", named as they read.
struct TOkCancel {
    QDialogButtonBox* Buttons;
    QPushButton *Ok, *Annuller;
};
TOkCancel OkCancelButtons(QWidget* Box);
