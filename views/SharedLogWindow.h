#pragma once
// "Fælles modullog": where the shared log of the workshop is (a PostgreSQL
// address, never with a password) and this station's name in it. A separate,
// non-modal window beside the main window (Indstillinger > Fælles
// modullog...).

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class TSharedLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit TSharedLogWindow(QWidget* Parent = nullptr);

    QLabel *LblAdresse, *LblStation, *Hint;
    QLabel* Ukrypteret; // shown while the address turns encryption off
    QLineEdit *Adresse, *Station;
    QPushButton *Gem, *Luk;

    // Shows the settings as they are now.
    void Reload();
    // Keeps the fields; a bad address gets its reason in a box, nothing kept.
    void SaveClick();

    // After a change: the program starts sending to the new address.
    std::function<void()> OnChanged;
};
