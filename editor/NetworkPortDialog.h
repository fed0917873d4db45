#pragma once
// "Netværksport...": the address of a serial device server and the kind of
// port it offers, turned into a network port name, asked for in a box modal
// to the main window; and the network ports
// chosen before, which the "COM port" menu lists like devices.

#include "link/PortChoices.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>

class QLabel;
class QLineEdit;
class QRadioButton;

// The network ports chosen last, as remembered in Settings(): newest first,
// at most RecentNetworkPortCount (link/PortChoices.h).
QStringList RecentNetworkPorts();
// Puts Name first among the recent network ports (one spelling per server).
void RememberNetworkPort(const QString& Name);
// Takes Name off the recent network ports (a server gone, a typing error);
// whether it was there.
bool ForgetNetworkPort(const QString& Name);

class TNetworkPortDialog : public QDialog {
    Q_OBJECT
public:
    explicit TNetworkPortDialog(QWidget* Parent);

    QLineEdit* Adresse;             // "HOST:PORT"
    QRadioButton *RaaTcp, *Rfc2217; // the kind
    QLabel* Fejl;                   // what is wrong with the address typed
    // Fills in a port chosen before, so that it can be changed.
    void ShowPort(const QString& Name);
    // "Glem": the port typed is taken off the "COM port" menu's list.
    void ForgetClick();

signals:
    // OK with a well-formed address: the port name, in its one spelling.
    void PortChosen(const QString& Name);

private:
    void OkClick();
    // The port name typed, as OK would choose it; nothing, with the reason
    // shown, for a malformed one.
    std::optional<QString> TypedPort();
};
