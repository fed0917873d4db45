#pragma once
// "Tekniker": the technician's name, typed once (Indstillinger >
// Tekniker...). It goes into every record made from then on (technician)
// and fills "Udført af:" of the cabinet's report and "Testet af:" of a
// module's test record. A box modal to the main window.

#include <QDialog>

class QLineEdit;

class TTechnicianDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTechnicianDialog(QWidget* Parent);

    QLineEdit* Navn;

    // Shows the name as it is set now.
    void Reload();
    // Keeps the name typed (an empty one: none) and closes.
    void OkClick();
};
