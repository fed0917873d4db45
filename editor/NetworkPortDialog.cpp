/*
 * Keeps the recent network ports in the settings and asks for a port in a small dialog. The list
 * functions read the stored names anew on each call and hold no copy here. In the dialog both OK
 * and "Glem" go through TypedPort, which yields a parsed name or shows the reason and leaves the
 * box open. OK only emits PortChosen, leaving it to the receiver to remember and choose the port;
 * "Glem" changes the stored list itself.
 */
#include "editor/NetworkPortDialog.h"

#include "controls/FormLook.h"
#include "platform/NetworkPort.h"
#include "platform/ShownText.h"
#include "records/Settings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
const QString RecentKey = QStringLiteral("NetworkPorts");
}

QStringList RecentNetworkPorts() {
    // What the file holds was written by us, but it is a file: a name that
    // no longer parses is left out rather than shown.
    return RecentNetworkPortsOf(Settings().Value(RecentKey).toStringList());
}

// The list is written only when WithRecentNetworkPort hands one back; otherwise the settings stay
// untouched.
void RememberNetworkPort(const QString& Name) {
    if (const auto Ports = WithRecentNetworkPort(RecentNetworkPorts(), Name))
        Settings().SetValue(RecentKey, *Ports);
}

bool ForgetNetworkPort(const QString& Name) {
    QStringList Ports = RecentNetworkPorts();
    const auto Port = ParseNetworkPort(Name);
    if (!Port || Ports.removeAll(Port->Name()) == 0)
        return false;
    Settings().SetValue(RecentKey, Ports);
    return true;
}

TNetworkPortDialog::TNetworkPortDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("NetworkPortDialog"));
    setWindowTitle(QString::fromUtf8("Netværksport"));
    // Modal to the main window: no exchange starts on the port being
    // replaced while the new one is typed.
    setWindowModality(Qt::WindowModal);
    setFont(WindowFont());

    Adresse = new QLineEdit(this);
    Adresse->setObjectName(QStringLiteral("Adresse"));
    Adresse->setPlaceholderText(QString::fromUtf8("vært:port"));
    Adresse->setMinimumWidth(260);
    auto* AdresseLabel = new QLabel(QStringLiteral("&Adresse:"), this);
    AdresseLabel->setBuddy(Adresse);
    Adresse->setAccessibleName(QStringLiteral("Adresse:"));

    RaaTcp = new QRadioButton(QString::fromUtf8("&Rå TCP (socket://)"), this);
    RaaTcp->setObjectName(QStringLiteral("RaaTcp"));
    Rfc2217 = new QRadioButton(QStringLiteral("RFC &2217 (rfc2217://)"), this);
    Rfc2217->setObjectName(QStringLiteral("Rfc2217"));
    RaaTcp->setAccessibleName(QString::fromUtf8("Rå TCP (socket://)"));
    Rfc2217->setAccessibleName(QStringLiteral("RFC 2217 (rfc2217://)"));
    RaaTcp->setChecked(true);

    Fejl = new QLabel(this);
    Fejl->setObjectName(QStringLiteral("Fejl"));
    Fejl->setWordWrap(true);
    Fejl->setTextFormat(Qt::PlainText); // it repeats what was typed
    Fejl->setStyleSheet(QStringLiteral("color: #b00000"));
    Fejl->hide();

    const auto [Buttons, Ok, Annuller] = OkCancelButtons(this);
    QPushButton* Glem =
        Buttons->addButton(QStringLiteral("&Glem"), QDialogButtonBox::DestructiveRole);
    Glem->setObjectName(QStringLiteral("Glem"));
    Glem->setAccessibleName(QStringLiteral("Glem"));
    Glem->setToolTip(QString::fromUtf8("Fjerner porten fra listen i COM port-menuen"));
    // Push buttons in a QDialog are auto-default; left so, Return could land here and forget a
    // port instead of choosing it.
    Glem->setAutoDefault(false);
    connect(Glem, &QPushButton::clicked, this, &TNetworkPortDialog::ForgetClick);
    connect(Ok, &QPushButton::clicked, this, &TNetworkPortDialog::OkClick);
    connect(Annuller, &QPushButton::clicked, this, &QDialog::reject);

    auto* Form = new QFormLayout;
    Form->addRow(AdresseLabel, Adresse);
    auto* Kinds = new QVBoxLayout;
    Kinds->addWidget(RaaTcp);
    Kinds->addWidget(Rfc2217);
    auto* KindLabel = new QLabel(QStringLiteral("Slags:"), this);
    Form->addRow(KindLabel, Kinds);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Form);
    Layout->addWidget(Fejl);
    Layout->addWidget(Buttons);
    setLayout(Layout);
}

// A name that does not parse leaves the fields as they were.
void TNetworkPortDialog::ShowPort(const QString& Name) {
    const auto Port = ParseNetworkPort(Name);
    if (!Port)
        return;
    const QString Shown = Port->Name();
    Adresse->setText(Shown.mid(Shown.indexOf(QStringLiteral("://")) + 3));
    (Port->Kind == nkRaw ? RaaTcp : Rfc2217)->setChecked(true);
    Fejl->hide();
}

// The radio buttons count only for an address typed without a scheme; a whole port name overrides
// them, though they are not changed to match.
std::optional<QString> TNetworkPortDialog::TypedPort() {
    QString Typed = Adresse->text().trimmed();
    // A whole port name pasted in says its kind itself.
    if (!IsNetworkPortName(Typed))
        Typed = (RaaTcp->isChecked() ? QStringLiteral("socket://") : QStringLiteral("rfc2217://")) +
                Typed;
    QString Why;
    const auto Port = ParseNetworkPort(Typed, &Why);
    if (!Port) {
        Fejl->setText(ShownText(Why));
        Fejl->show();
        Adresse->setFocus();
        return std::nullopt;
    }
    Fejl->hide();
    return Port->Name();
}

void TNetworkPortDialog::OkClick() {
    const std::optional<QString> Name = TypedPort();
    if (!Name)
        return;
    // Closed before the signal, so directly connected slots run with the box hidden and the main
    // window no longer blocked by it.
    accept();
    emit PortChosen(*Name);
}

void TNetworkPortDialog::ForgetClick() {
    const std::optional<QString> Name = TypedPort();
    if (!Name)
        return;
    // The result is not looked at: an address that was not on the list closes the box just the
    // same.
    ForgetNetworkPort(*Name);
    reject(); // nothing chosen; the menu lists what is left when it opens
}
