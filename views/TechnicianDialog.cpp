/*
 * Asks for one value, the technician's name, and keeps it in the program's settings. Reload fills
 * the field from the settings and OkClick writes it back; Annuller closes the box without storing
 * anything. The constructor does not load the name, so Reload belongs before the box is shown.
 */
#include "views/TechnicianDialog.h"

#include "controls/FormLook.h"
#include "records/Settings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TTechnicianDialog::TTechnicianDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TechnicianDialog"));
    setWindowTitle(QStringLiteral("Tekniker"));
    setAccessibleName(QStringLiteral("Tekniker"));
    setWindowModality(Qt::WindowModal);
    setFont(WindowFont()); // as the main window it belongs to

    Navn = new QLineEdit(this);
    Navn->setObjectName(QStringLiteral("Navn"));
    Navn->setAccessibleName(QStringLiteral("Navn:"));
    // The limit holds for setText as well: a longer stored name is shown cut to 60 characters, and
    // OK then stores it so.
    Navn->setMaxLength(60); // a name, not a note: it fills one line of a report
    Navn->setMinimumWidth(240);
    auto* NavnLabel = new QLabel(QStringLiteral("&Navn:"), this);
    NavnLabel->setObjectName(QStringLiteral("LblNavn"));
    NavnLabel->setBuddy(Navn);

    const auto [Buttons, Ok, Annuller] = OkCancelButtons(this);
    connect(Ok, &QPushButton::clicked, this, &TTechnicianDialog::OkClick);
    connect(Annuller, &QPushButton::clicked, this, &QDialog::reject);

    auto* Form = new QFormLayout;
    Form->addRow(NavnLabel, Navn);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Form);
    Layout->addWidget(Buttons);
}

void TTechnicianDialog::Reload() {
    Navn->setText(Settings().TechnicianName());
    // After setText, which clears any selection; typing then replaces the old name at once.
    Navn->selectAll();
    Navn->setFocus();
}

void TTechnicianDialog::OkClick() {
    Settings().SetTechnicianName(Navn->text());
    accept();
}
