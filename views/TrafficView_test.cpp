// The traffic view and the log behind it: what a row shows of the bytes, the
// diagnosis after a time-out, the bounds that keep a chattering line from
// filling memory, and the window's own buttons. Exchanges run on a scripted
// line (scripted clock, fake device), so no test waits for a time-out.

#include "link/ExchangeRunner.h"
#include "link/LineDiagnosis.h"
#include "link/ModuleOps.h"
#include "link/ScriptedLine.h"
#include "platform/Exception.h"
#include "platform/RecordingDialogs.h"
#include "views/TrafficView.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(TLineErrorCounts)

namespace {

TLineEvent Event(TLineEventKind Kind, const QByteArray& Bytes = {}, int64_t ReplyMs = -1) {
    TLineEvent E;
    E.Kind = Kind;
    E.Port = QStringLiteral("/dev/null");
    E.Bytes = Bytes;
    E.ReplyMs = ReplyMs;
    return E;
}

// Shown as a technician would have it, but for the table's header: Qt paints
// that with its own pool of threads, inside its uninstrumented libraries,
// which ThreadSanitizer takes for races. These tests read the rows.
void Show(TTrafficView& View) {
    View.Rows->horizontalHeader()->hide();
    View.show();
}

QStringList Column(const TTrafficLog& Log, int Which) {
    QStringList L;
    for (const TTrafficRow& R : Log.Rows())
        L << (Which == 0 ? TTrafficLog::DirectionText(R) : TTrafficLog::DataText(R, false));
    return L;
}

// A module that knows the read and says nothing else.
QByteArray DigitalInput(const QByteArray& Request) {
    if (Request == "***0")
        return "diginput ver 1\r\n";
    if (Request == "***1")
        return "=ABC1C000000\r\n";
    return {};
}

} // namespace

class TTrafficViewTest : public QObject {
    Q_OBJECT

private slots:
    void BytesShown_data() {
        QTest::addColumn<QByteArray>("Bytes");
        QTest::addColumn<bool>("Hex");
        QTest::addColumn<QString>("Shown");
        QTest::newRow("request as it stands") << QByteArray("***0") << false << "***0";
        QTest::newRow("line end named")
            << QByteArray("diginput ver 1\r\n") << false << "diginput ver 1<CR><LF>";
        QTest::newRow("NUL and DEL as numbers") << QByteArray("\0A\x7F", 3) << false << "<00>A<7F>";
        // 0x81 has no letter in Windows-1252; 0xE6 is æ.
        QTest::newRow("Windows-1252 letter, unused byte")
            << QByteArray("t\xE6ller\x81") << false << QString::fromUtf8("tæller<81>");
        QTest::newRow("hexadecimal") << QByteArray("***0\r\n") << true << "2A 2A 2A 30 0D 0A";
        QTest::newRow("nothing") << QByteArray() << false << "";
    }
    void BytesShown() {
        QFETCH(QByteArray, Bytes);
        QFETCH(bool, Hex);
        QFETCH(QString, Shown);
        TTrafficLog Log;
        Log.Add(Event(leReply, Bytes, 3));
        QCOMPARE(TTrafficLog::DataText(Log.Rows().front(), Hex), Shown);
    }

    // A chattering line fills a time-out with the whole receive ring: the row
    // keeps its head and says how much came, the counter counts it all.
    void LongBytesKeepTheirHead() {
        TTrafficLog Log;
        Log.Add(Event(leTimeout, QByteArray(32768, 'x'), 2000));
        const TTrafficRow& Row = Log.Rows().front();
        QCOMPARE(Row.Bytes.size(), TTrafficLog::RowBytes);
        QVERIFY(TTrafficLog::DataText(Row, false).endsWith(" ... (32768 byte)"));
        QCOMPARE(Log.Counters().BytesIn, 32768);
    }

    void Diagnosis_data() {
        QTest::addColumn<QByteArray>("Came");
        QTest::addColumn<TLineErrorCounts>("Errors");
        QTest::addColumn<int>("Modem"); // -1: the device does not tell
        QTest::addColumn<QString>("Said");
        QTest::newRow("silence")
            << QByteArray() << TLineErrorCounts{} << -1
            << QString::fromUtf8("Ingen byte modtaget: kontrollér kabel, strømforsyning og port. "
                                 "Ingen linjefejl siden porten blev åbnet. Enhed: /dev/null.");
        QTest::newRow("bytes without a line end")
            << QByteArray("\xF0\x0F\xF0") << TLineErrorCounts{} << -1
            << QString::fromUtf8("3 byte modtaget uden linjeskift: forkert hastighed, eller ikke "
                                 "et modul. Ingen linjefejl siden porten blev åbnet. Enhed: "
                                 "/dev/null.");
        QTest::newRow("line errors and modem lines")
            << QByteArray("\xF0") << TLineErrorCounts{4, 1, 2, 1} << int(MS_CTS_ON | MS_RLSD_ON)
            << QString::fromUtf8("1 byte modtaget uden linjeskift: forkert hastighed, eller ikke "
                                 "et modul. Linjefejl siden porten blev åbnet: 4 rammefejl, 1 "
                                 "paritetsfejl, 2 overløb, 1 break. Modemlinjer: CTS til, DSR "
                                 "fra, DCD til, RI fra. Enhed: /dev/null.");
    }
    void Diagnosis() {
        QFETCH(QByteArray, Came);
        QFETCH(TLineErrorCounts, Errors);
        QFETCH(int, Modem);
        QFETCH(QString, Said);
        TLineEvent E = Event(leTimeout, Came, 2000);
        E.LineErrors = Errors;
        if (Modem >= 0)
            E.ModemStatus = uint32_t(Modem);
        QCOMPARE(TimeoutDiagnosis(E), Said);
    }

    // A technician's port name is often a stable link under /dev/serial/by-id:
    // the diagnosis names the device it ends on.
    void ByIdLinkResolved() {
        QTemporaryDir Dir;
        const QString Device = Dir.filePath("ttyUSB0"), Link = Dir.filePath("usb-FTDI_1234-port0");
        QFile(Device).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(Device, Link));
        QCOMPARE(ResolvedPortDevice(Link), Device);
        TLineEvent E = Event(leTimeout);
        E.Port = Link;
        QVERIFY(TimeoutDiagnosis(E).endsWith(Link + " er " + Device + "."));
        QCOMPARE(ResolvedPortDevice(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    }

    // The rows of a read, in order, and the counters, from the line itself.
    void RowsAndCountersOfAnExchange() {
        TScriptedLine Line(DigitalInput);
        TTrafficView View(&Line.Link);
        Show(View);
        Line.Open();
        QVERIFY(ReadModule(Line.Link));
        Line.Link.ReplyTimeoutMs = 300;
        QVERIFY_THROWS_EXCEPTION(EWarning, TestModule(Line.Link, TModuleTarget{}));

        QCOMPARE(Column(View.Log(), 0),
                 (QStringList{"Sendt", "Svar", "Sendt", "Svar", "Sendt", "Time-out", "Diagnose"}));
        QCOMPARE(Column(View.Log(), 1).mid(0, 5),
                 (QStringList{"***0", "diginput ver 1<CR><LF>", "***1", "=ABC1C000000<CR><LF>",
                              "D<CR><LF>"}));
        QVERIFY(View.Log().Rows()[5].ReplyMs >= 300);
        for (int Reply : {1, 3})
            QVERIFY(View.Log().Rows()[size_t(Reply)].ReplyMs >= 0);
        const TTrafficCounters& C = View.Log().Counters();
        QCOMPARE(
            (QList<int64_t>{C.Exchanges, C.Replies, C.Timeouts, C.Errors, C.BytesOut, C.BytesIn}),
            (QList<int64_t>{3, 2, 1, 0, 4 + 4 + 3, 16 + 14}));
        QTRY_COMPARE_WITH_TIMEOUT(View.Taellere->text(), TTrafficLog::CountersText(C), 5000);
    }

    // A failure that ends an exchange through the runner is a row of its own
    // and counts as an error; a time-out is told by its own rows instead.
    void FailuresOfAnExchange_data() {
        QTest::addColumn<int>("Case");
        QTest::addColumn<QStringList>("Directions");
        QTest::addColumn<int>("Errors");
        QTest::newRow("no number in a test reply")
            << 0 << QStringList{"Sendt", "Svar", "Fejl"} << 1;
        QTest::newRow("silence") << 1 << QStringList{"Sendt", "Time-out", "Diagnose"} << 0;
        // A line end inside the setup would cut the request: refused unsent.
        QTest::newRow("control character in a setup") << 2 << QStringList{"Fejl"} << 1;
    }
    void FailuresOfAnExchange() {
        QFETCH(int, Case);
        QFETCH(QStringList, Directions);
        QFETCH(int, Errors);
        TScriptedLine Line([Case](const QByteArray& Request) {
            return Case == 0 && Request == "ABCA1" ? QByteArray("ABCA1xyz\r\n") : QByteArray();
        });
        Line.Link.ReplyTimeoutMs = 300;
        TTrafficView View(&Line.Link);
        Show(View);
        TModuleTarget Target;
        Target.Type = mdAnaIn;
        Target.Id = "ABC";
        Target.Number = "1";
        TModulSetup Setup;
        Setup.fill('0');
        Setup[3] = '\r';
        try {
            TExchangeRunner(Line.Link, QStringLiteral("/dev/ttyS0")).Run([&] {
                if (Case == 2)
                    (void)ProgramModule(Line.Link, Setup, mdAnaIn);
                else
                    TestModule(Line.Link, Target);
            });
            QFAIL("the exchange ended well");
        } catch (const Exception&) {
        }
        QCOMPARE(Column(View.Log(), 0), Directions);
        QCOMPARE(View.Log().Counters().Errors, Errors);
        if (Errors)
            QVERIFY(!View.Log().Rows().back().Text.isEmpty());
    }

    // The port component counts the line errors its device reports; a
    // time-out's diagnosis tells them with the modem lines.
    void LineErrorsReachTheDiagnosis() {
        TScriptedLine Line([](const QByteArray&) { return QByteArray(); });
        TTrafficView View(&Line.Link);
        Show(View);
        Line.Open();
        Line.Device->SetModemStatus(MS_DSR_ON);
        // The link watches for received bytes only; the error word comes
        // with each of their hand-overs.
        Line.Device->SetErrors(CE_FRAME | CE_RXPARITY);
        Line.Device->PushEvent(EV_RXCHAR);
        QVERIFY(Line.Device->WaitEventsTaken());
        QTRY_COMPARE_WITH_TIMEOUT(Line.Link.Comm1->LineErrors().Total(), 2u, 10000);
        Line.Device->SetErrors(CE_BREAK);
        Line.Device->PushEvent(EV_RXCHAR);
        // The watcher hands each event to this thread, which counts it.
        QTRY_COMPARE_WITH_TIMEOUT(Line.Link.Comm1->LineErrors().Total(), 3u, 10000);

        QVERIFY_THROWS_EXCEPTION(EWarning, IdentifyModuleOnce(Line.Link));

        QVERIFY2(View.Log().Rows().back().Text.contains(QString::fromUtf8(
                     "Linjefejl siden porten blev åbnet: 1 rammefejl, 1 paritetsfejl, 0 overløb, "
                     "1 break. Modemlinjer: CTS fra, DSR til, DCD fra, RI fra.")),
                 qPrintable(View.Log().Rows().back().Text));
        // Counted since the port opened: a new opening starts again.
        Line.Link.ClosePort();
        Line.Open();
        QCOMPARE(Line.Link.Comm1->LineErrors().Total(), 0u);
    }

    // A chattering line: every exchange times out on a full ring of bytes.
    // The rows stay within the view's bound, each with only its head.
    void FloodStaysBounded() {
        const QByteArray Chatter(8192, '\x55');
        TScriptedLine Line([&](const QByteArray&) { return Chatter; });
        Line.Link.ReplyTimeoutMs = 100;
        constexpr int Capacity = 20;
        TTrafficView View(&Line.Link, nullptr, Capacity);
        Show(View);
        Line.Open();
        for (int I = 0; I < 30; ++I)
            QVERIFY_THROWS_EXCEPTION(EWarning, IdentifyModuleOnce(Line.Link));
        QCOMPARE(int(View.Log().Rows().size()), Capacity);
        QCOMPARE(View.Rows->model()->rowCount(), Capacity);
        for (const TTrafficRow& Row : View.Log().Rows())
            QVERIFY(Row.Bytes.size() <= TTrafficLog::RowBytes);
        QCOMPARE(View.Log().Counters().Timeouts, 30);
        QCOMPARE(View.Log().Counters().BytesIn, 30 * 8192);

        // Events straight from the line watch, far past the default bound.
        TTrafficView Big(&Line.Link);
        Show(Big);
        for (int I = 0; I < 3 * TTrafficLog::DefaultCapacity; ++I)
            Line.Link.LineWatch.Report(Event(leTimeout, Chatter, 2000));
        QCOMPARE(int(Big.Log().Rows().size()), TTrafficLog::DefaultCapacity);
    }

    // Closed or hidden, the view is no listener: the exchanges build nothing.
    void ListensOnlyWhileShown() {
        TScriptedLine Line(DigitalInput);
        TTrafficView View(&Line.Link);
        QVERIFY(!Line.Link.LineWatch.Watched());
        Show(View);
        QVERIFY(Line.Link.LineWatch.Watched());
        View.close();
        QVERIFY(!Line.Link.LineWatch.Watched());
        Line.Open();
        QVERIFY(ReadModule(Line.Link));
        QVERIFY(View.Log().Rows().empty());
    }

    void PauseClearHexCopySave() {
        TScopedRecordingDialogs Boxes;
        TScriptedLine Line(DigitalInput);
        TTrafficView View(&Line.Link);
        Show(View);
        Line.Open();

        View.Pause->click();
        QVERIFY(ReadModule(Line.Link));
        QVERIFY(View.Log().Rows().empty()); // held while paused
        View.Pause->click();
        QCOMPARE(View.Log().Rows().size(), size_t(4));

        View.Hex->click();
        QCOMPARE(View.Rows->model()->index(0, 3).data().toString(), "2A 2A 2A 30");
        View.Rows->selectRow(1);
        View.Kopier->click();
        QVERIFY(QGuiApplication::clipboard()->text().contains(
            " ms\t64 69 67 69 6E 70 75 74 20 76 65 72 20 31 0D 0A\n"));
        QCOMPARE(QGuiApplication::clipboard()->text().count('\n'), 1);

        QTemporaryDir Dir;
        const QString File = Dir.filePath("trafik.txt");
        Boxes.AnswerFileDialog(File);
        View.Gem->click();
        QCOMPARE(Boxes.Boxes.size(), size_t(0));
        QFile Saved(File);
        QVERIFY(Saved.open(QIODevice::ReadOnly));
        QCOMPARE(Saved.readAll().count('\n'), 4);

        // A folder that is gone: the box says why, the rows stay.
        Boxes.AnswerFileDialog(Dir.filePath("gone/trafik.txt"));
        View.Gem->click();
        QCOMPARE(Boxes.Boxes.size(), size_t(1));
        QCOMPARE(View.Log().Rows().size(), size_t(4));

        View.Ryd->click();
        QVERIFY(View.Log().Rows().empty());
        QCOMPARE(View.Log().Counters().Exchanges, 0);
        QCOMPARE(View.Taellere->text(), TTrafficLog::CountersText({}));
    }

    // Every control by keyboard and by name.
    void ControlsNamedAsShown() {
        TTrafficView View(nullptr);
        for (QWidget* W : std::initializer_list<QWidget*>{View.Pause, View.Ryd, View.Kopier,
                                                          View.Gem, View.Hex}) {
            QVERIFY(!W->objectName().isEmpty());
            QCOMPARE(W->accessibleName(), W->property("text").toString());
            QVERIFY(W->focusPolicy() & Qt::TabFocus);
        }
        QCOMPARE(View.Rows->accessibleName(), View.windowTitle());
        QVERIFY(View.Rows->focusPolicy() & Qt::TabFocus);
    }
};

QTEST_MAIN(TTrafficViewTest)
#include "TrafficView_test.moc"
