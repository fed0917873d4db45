// The test window and dinctl, testing the same module the same way, write
// the same record to the module log, bar who wrote it and when: the log, its
// CSV and the test record read one shape whoever tested. The whole program
// against its simulated module on a real pseudo-terminal, and the built
// dinctl as a process of its own on the same device.

#include "e2e/ProgramRig.h"
#include "editor/PrDin.h"
#include "link/DataCom.h"
#include "module/ModuleRecord.h"
#include "platform/Spawned.h"
#include "records/ModuleLog.h"
#include "records/Settings.h"
#include "records/SharedLog.h"
#include "sim/ModuleSimulator.h"
#include "testwin/ModTest.h"

#include <QAction>
#include <QComboBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// The newest record of the log.
TModuleRecord Newest() {
    const QList<TModuleRecord> Records = ReadModuleLog().Records;
    return Records.isEmpty() ? TModuleRecord{} : Records.first();
}

// A record as the log keeps it, without who wrote it and when.
QJsonObject Shape(const TModuleRecord& Record) {
    QJsonObject O = ToJson(Record);
    O.remove(QStringLiteral("time"));
    O.remove(QStringLiteral("source"));
    return O;
}

} // namespace

Q_DECLARE_METATYPE(TModuleType)

class TSameRecordsTest : public QObject, TProgramRig<> {
    Q_OBJECT

private slots:
    void init() {
        // dinctl finds the log where the program does: in the data folder.
        MakeScratchFolder(HomePlaces);
        StartProgram();
    }
    void cleanup() { EndProgram(); }

    void OneTestOfEachTypeGivesOneRecord_data() {
        QTest::addColumn<TModuleType>("Type");
        QTest::addColumn<QString>("CliName");
        for (TModuleType Type : AllModuleTypes)
            QTest::newRow(TypeFacts(Type).CliName) << Type << TypeCliName(Type);
    }
    void OneTestOfEachTypeGivesOneRecord() {
        QFETCH(TModuleType, Type);
        QFETCH(QString, CliName);
        TPDin& W = P->PDin;
        W.SimulatedItem(Type)->trigger();
        P->Sim().SetInputs(0b1010);
        P->Sim().SetAnalogIn(2400);
        P->Sim().SetCounter(41);

        // The simulated module answers its own address only: the window
        // reads it first, and both tests address it as it says.
        W.ReadMOD->click();
        W.Test->click();
        P->ModulTest->Single->click();
        const TModuleRecord Window = Newest();
        QCOMPARE(OperationToken(Window.Operation), QStringLiteral("test"));
        QCOMPARE(ResultToken(Window.Result), QStringLiteral("ok"));

        // dinctl opens the device for itself alone; the simulated counter
        // counts on with every read, so it starts again where it did.
        P->ComUnit->ClosePort();
        P->Sim().SetCounter(41);
        QStringList Arguments{"test",          "-p",       P->SimPath(),
                              "--type",        CliName,    "--id",
                              W.modID->text(), "--number", W.MODnr->currentText()};
        if (TypeFacts(Type).OutputId)
            Arguments << "--output-id" << W.ModIDout->text();
        TSpawned Dinctl(QStringLiteral(DINCTL_PATH), Arguments,
                        {QStringLiteral("XDG_DATA_HOME=") + Dir->filePath("data")});
        // Served meanwhile: the simulated module's pseudo-terminal is the
        // program's.
        QTRY_VERIFY_WITH_TIMEOUT(Dinctl.WaitForFinished(0), 20000);
        QVERIFY2(Dinctl.ExitCode() == 0, Dinctl.TakeErrors().constData());
        const TModuleRecord Cli = Newest();
        QCOMPARE(Cli.Source, QStringLiteral("dinctl"));

        QCOMPARE(Shape(Cli), Shape(Window));
        QVERIFY(!Window.Id.isEmpty() && !Window.Number.isEmpty());
    }
};

QTEST_MAIN(TSameRecordsTest)
#include "SameRecords_test.moc"
