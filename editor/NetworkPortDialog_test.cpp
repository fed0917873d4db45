// "Netværksport...": an address typed once becomes the chosen port and stays
// in the "COM port" menu among the recent network ports; a malformed one
// says why in the dialog and changes nothing.

#include "editor/NetworkPortDialog.h"
#include "editor/PrDin.h"

#include "platform/RecordingDialogs.h"
#include "records/Settings.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Looks at the entries of the menu itself, not inside submenus, and compares the whole caption.
// The result is null when nothing matches.
QAction* MenuItem(const TPDin& W, const QString& Text) {
    for (QAction* A : W.COMPort->actions())
        if (A->text() == Text)
            return A;
    return nullptr;
}

} // namespace

class TNetworkPortDialogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TScopedRecordingDialogs> Boxes;
    std::unique_ptr<TPDin> W;

    // Goes through the menu action as a user would. Null means that the dialog did not appear, so
    // callers verify the result before they use it.
    TNetworkPortDialog* Open() {
        W->NetvaerksPort->trigger();
        TNetworkPortDialog* D = W->NetworkPortDialog();
        return D && D->isVisible() ? D : nullptr;
    }

private slots:
    void init() {
        Dir = std::make_unique<QTemporaryDir>();
        // Must come before the window is built: its constructor already reads the settings, and
        // would otherwise take them from the file in use before.
        SetSettingsFile(Dir->filePath("dinprog.conf"));
        Boxes = std::make_unique<TScopedRecordingDialogs>();
        W = std::make_unique<TPDin>();
        // An empty directory keeps the serial ports of the machine running the test out of the
        // menu.
        W->SerialDeviceRoot = Dir->path(); // no devices
        W->show();
    }
    void cleanup() {
        // Opposite order to init: the window goes first, while the recorder that catches its
        // message boxes is still in place.
        W.reset();
        Boxes.reset();
        SetSettingsFile(QString());
    }

    void TypedAddressBecomesTheChosenPortAndARecentOne() {
        QCOMPARE(W->NetvaerksPort->text(), QString::fromUtf8("Netværksport..."));
        TNetworkPortDialog* D = Open();
        QVERIFY(D);
        // Modal to the main window: nothing of it starts an exchange meanwhile.
        QCOMPARE(D->windowModality(), Qt::WindowModal);
        QTRY_COMPARE(QApplication::activeModalWidget(), D);
        QTest::keyClicks(D->Adresse, "Tavle7.local:4001");
        D->Rfc2217->setChecked(true);
        QTest::keyClick(D->Adresse, Qt::Key_Return); // OK is the default button
        QVERIFY(!D->isVisible());
        QCOMPARE(W->PortName(), QStringLiteral("rfc2217://tavle7.local:4001"));
        QCOMPARE(RecentNetworkPorts(), QStringList{"rfc2217://tavle7.local:4001"});

        W->RefreshPortMenu();
        QAction* Item = MenuItem(*W, "rfc2217://tavle7.local:4001");
        QVERIFY(Item);
        QVERIFY(Item->isChecked());
        QVERIFY(Item->isEnabled()); // a server is not scanned for: never greyed as absent

        // A second server: both are listed, newest first; the first is one
        // click away again.
        D = Open();
        QCOMPARE(D->Adresse->text(), QStringLiteral("tavle7.local:4001")); // the chosen one shown
        D->Adresse->setText("[fe80::7]:2000");
        D->RaaTcp->setChecked(true);
        D->findChild<QPushButton*>("OK")->click();
        QCOMPARE(W->PortName(), QStringLiteral("socket://[fe80::7]:2000"));
        QCOMPARE(RecentNetworkPorts(),
                 (QStringList{"socket://[fe80::7]:2000", "rfc2217://tavle7.local:4001"}));
        W->RefreshPortMenu();
        MenuItem(*W, "rfc2217://tavle7.local:4001")->trigger();
        QCOMPARE(W->PortName(), QStringLiteral("rfc2217://tavle7.local:4001"));
        QVERIFY(Boxes->Boxes.empty());
    }

    // "Glem" takes a server off the menu's list, the others stay; the port
    // chosen stays chosen.
    void AServerChosenBeforeCanBeForgotten() {
        RememberNetworkPort(QStringLiteral("socket://tavle7.local:4001"));
        RememberNetworkPort(QStringLiteral("rfc2217://tavle8.local:4002"));
        W->RefreshPortMenu();
        QVERIFY(MenuItem(*W, "socket://tavle7.local:4001"));
        TNetworkPortDialog* D = Open();
        QVERIFY(D);
        D->Adresse->setText(QStringLiteral("Tavle7.local:4001")); // as typed, any case
        D->RaaTcp->setChecked(true);
        D->findChild<QPushButton*>("Glem")->click();
        QVERIFY(!D->isVisible());
        QCOMPARE(RecentNetworkPorts(), QStringList{"rfc2217://tavle8.local:4002"});
        W->RefreshPortMenu();
        QVERIFY(!MenuItem(*W, "socket://tavle7.local:4001"));
        QVERIFY(MenuItem(*W, "rfc2217://tavle8.local:4002"));
        // One not on the list: nothing to forget, nothing changes.
        QVERIFY(!ForgetNetworkPort(QStringLiteral("socket://tavle9.local:1")));
        QCOMPARE(RecentNetworkPorts(), QStringList{"rfc2217://tavle8.local:4002"});
        QVERIFY(Boxes->Boxes.empty());
    }

    void MalformedAddressSaysWhyAndChangesNothing() {
        const QString Before = W->PortName();
        TNetworkPortDialog* D = Open();
        QVERIFY(D);
        D->Adresse->setText("tavle7"); // no port
        D->findChild<QPushButton*>("OK")->click();
        QVERIFY(D->isVisible());
        QVERIFY(D->Fejl->isVisible());
        QVERIFY(
            D->Fejl->text().startsWith(QString::fromUtf8("Ugyldig netværksport: socket://tavle7")));
        QCOMPARE(W->PortName(), Before);
        QVERIFY(RecentNetworkPorts().isEmpty());
        D->findChild<QPushButton*>("Annuller")->click();
        QVERIFY(!D->isVisible());
    }

    void ControlsAreNamedByTheirCaptions() {
        TNetworkPortDialog* D = Open();
        QVERIFY(D);
        QCOMPARE(D->Adresse->accessibleName(), QStringLiteral("Adresse:"));
        // The caption carries an ampersand for its shortcut key, which a screen reader should not
        // be given, so it is taken out before comparing.
        QCOMPARE(D->RaaTcp->accessibleName(), D->RaaTcp->text().remove('&'));
        QCOMPARE(D->Rfc2217->accessibleName(), D->Rfc2217->text().remove('&'));
        for (const char* Name : {"OK", "Annuller"}) {
            auto* B = D->findChild<QPushButton*>(Name);
            QCOMPARE(B->accessibleName(), B->text());
        }
    }

    void RememberedNetworkPortIsChosenAtStart() {
        // The port remembered from the last run is a device server.
        W->ChosenPort().Choose("TCP://10.0.0.9:4001");
        W->RefreshPortMenu();
        QAction* Item = MenuItem(*W, "socket://10.0.0.9:4001");
        QVERIFY(Item);
        QVERIFY(Item->isChecked());
        QVERIFY(Item->isEnabled());
    }
};

// The test class is declared in a source file, so its moc output has to be included at the end of
// that same file for the slots to be found.
QTEST_MAIN(TNetworkPortDialogTest)
#include "NetworkPortDialog_test.moc"
