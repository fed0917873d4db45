/*
 * Lets the user view and change two stored settings, the address of the shared log and the name of
 * this station. The constructor only builds the controls and leaves both fields empty, so Reload
 * has to run for the stored values to appear. Saving runs through SaveClick, whether from the
 * button or from Return in a field; it stores both values, tells OnChanged about a new address and
 * closes the window. The text of the address field also drives the encryption warning.
 */
#include "views/SharedLogWindow.h"

#include "platform/ErrorReport.h"
#include "records/ModuleLog.h"
#include "records/SharedLog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString Caption = QString::fromUtf8("Fælles modullog");

// Text goes to the screen reader without the "&" that marks the shortcut letter in the visible
// caption.
template <class T> T* Named(T* Control, const char* Name, const QString& Text) {
    Control->setObjectName(QString::fromLatin1(Name));
    Control->setAccessibleName(Text);
    return Control;
}

} // namespace

TSharedLogWindow::TSharedLogWindow(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setObjectName(QStringLiteral("SharedLogWindow"));
    setWindowTitle(Caption);
    setAccessibleName(Caption);

    LblAdresse =
        Named(new QLabel(QStringLiteral("&Adresse:")), "LblAdresse", QStringLiteral("Adresse:"));
    Adresse = Named(new QLineEdit, "Adresse", QStringLiteral("Adresse:"));
    Adresse->setPlaceholderText(QStringLiteral("postgresql://bruger@server/dinprog"));
    // The "&" in a label's caption moves the focus only when the label has a buddy.
    LblAdresse->setBuddy(Adresse);
    LblStation =
        Named(new QLabel(QStringLiteral("&Station:")), "LblStation", QStringLiteral("Station:"));
    Station = Named(new QLineEdit, "Station", QStringLiteral("Station:"));
    LblStation->setBuddy(Station);
    Hint = Named(new QLabel(QString::fromUtf8(
                     "Tom adresse: ingen fælles modullog. Adgangskoden skrives ikke her, "
                     "men i ~/.pgpass.")),
                 "Hint", QString::fromUtf8("Tom adresse: ingen fælles modullog"));
    Hint->setWordWrap(true);
    Ukrypteret = Named(new QLabel(QString::fromUtf8(
                           "Forbindelsen er ikke krypteret (sslmode=disable): adgangskoden og "
                           "posterne går i klar tekst over netværket.")),
                       "Ukrypteret", QString::fromUtf8("Forbindelsen er ikke krypteret"));
    Ukrypteret->setWordWrap(true);
    Ukrypteret->setStyleSheet(QStringLiteral("color: #b00000"));
    Ukrypteret->hide();
    Gem = Named(new QPushButton(QStringLiteral("&Gem")), "Gem", QStringLiteral("Gem"));
    Luk = Named(new QPushButton(QStringLiteral("&Luk")), "Luk", QStringLiteral("Luk"));
    Gem->setDefault(true);

    auto* Fields = new QGridLayout;
    Fields->addWidget(LblAdresse, 0, 0);
    Fields->addWidget(Adresse, 0, 1);
    Fields->addWidget(LblStation, 1, 0);
    Fields->addWidget(Station, 1, 1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(Gem);
    Buttons->addWidget(Luk);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Fields);
    Layout->addWidget(Hint);
    Layout->addWidget(Ukrypteret);
    Layout->addStretch(1);
    Layout->addLayout(Buttons);
    resize(520, 160);

    setTabOrder(Adresse, Station);
    setTabOrder(Station, Gem);
    setTabOrder(Gem, Luk);

    connect(Gem, &QPushButton::clicked, this, &TSharedLogWindow::SaveClick);
    // A default button answers Return only inside a QDialog, and this is a plain QWidget, so each
    // field passes Return on itself.
    connect(Adresse, &QLineEdit::returnPressed, this, &TSharedLogWindow::SaveClick);
    connect(Station, &QLineEdit::returnPressed, this, &TSharedLogWindow::SaveClick);
    connect(Luk, &QPushButton::clicked, this, &QWidget::close);
    // textChanged fires for setText too, so an address loaded by Reload sets the warning just as a
    // typed one does.
    connect(Adresse, &QLineEdit::textChanged, this,
            [this](const QString& Text) { Ukrypteret->setVisible(SharedLogUnencrypted(Text)); });
}

void TSharedLogWindow::Reload() {
    Adresse->setText(SharedLogAddress());
    Station->setText(StationName());
}

void TSharedLogWindow::SaveClick() {
    Guarded([this] {
        // Compared before the address is stored, since afterwards both sides would be the new one.
        // Blanks around the typed text are no change: the stored address with a space after it
        // gives false. A new station name alone does not call OnChanged.
        const bool Changed = Adresse->text().trimmed() != SharedLogAddress();
        SetSharedLogAddress(Adresse->text()); // a bad one throws, and nothing is kept
        SetStationName(Station->text());
        if (Changed && OnChanged)
            OnChanged();
        // Reached only when nothing above threw, so after a bad address the window stays open with
        // the text still in it.
        close();
    });
}
