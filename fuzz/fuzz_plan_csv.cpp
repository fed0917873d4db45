// A plan or a signal list of any content, as a technician's spreadsheet (or
// anyone who can put a file where one is opened) gives it: either it is
// refused with the reader's own error, naming a row, and nothing is loaded,
// or every row and point read is one the program can use as it stands.
//
// Input: the first byte picks the reader (even: the plan, odd: a signal list
// against a plan of every type), the rest is the file's content.

#include "fuzz/FuzzCheck.h"
#include "module/Plan.h"
#include "module/SignalList.h"

#include <QSet>

namespace {

const TPlan& EveryType() {
    static const TPlan Plan = ParsePlan("Placering;Modultype;Modul ID;Modul nr.;Modul ID output\n"
                                        "K1;anain;T01;1;\nK2;digoutput;R01;1;\n"
                                        "K3;diginout;B01;1;B02\nK4;counter;C01;1;\n"
                                        "K5;anaout;A01;1;\nK6;diginput;D01;1;\n");
    return Plan;
}

void CheckPlan(const TPlan& Plan) {
    int Before = 1; // the header's row
    for (const TPlanRow& R : Plan.Rows) {
        FUZZ_CHECK(R.Row > Before);
        Before = R.Row;
        FUZZ_CHECK(!R.Place.trimmed().isEmpty());
        FUZZ_CHECK(R.Id.size() == 3);
        FUZZ_CHECK(R.Number.size() == 1);
        FUZZ_CHECK(R.ChangeLevel >= 0 && R.ChangeLevel <= 255);
        FUZZ_CHECK(R.Hour >= 0 && R.Minute >= 0 && R.Minute < 60 && R.Second >= 0 && R.Second < 60);
        // What programming sends holds no line end that would cut the request.
        for (const char C : R.Setup)
            FUZZ_CHECK(C != '\r' && C != '\n');
    }
}

void CheckList(const TSignalList& List, const TPlan& Plan) {
    QSet<QString> Tags;
    for (const TSignalPoint& P : List.Points) {
        FUZZ_CHECK(P.PlanIndex >= 0 && P.PlanIndex < Plan.Rows.size());
        const TPlanRow& Row = Plan.Rows[P.PlanIndex];
        FUZZ_CHECK(Row.Place == P.Place);
        FUZZ_CHECK(TypeChannels(Row.Type).contains(P.Channel));
        FUZZ_CHECK(!P.Tag.isEmpty());
        FUZZ_CHECK(!Tags.contains(P.Tag));
        Tags.insert(P.Tag);
        FUZZ_CHECK(P.ToleranceMa >= 0);
        FUZZ_CHECK(P.Pulses >= 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0)
        return -1;
    const QByteArray Content = FuzzBytes(Data + 1, Size - 1);
    try {
        if (Data[0] % 2 == 0)
            CheckPlan(ParsePlan(Content));
        else
            CheckList(ParseSignalList(Content, EveryType()), EveryType());
    } catch (const EPlanError& Error) {
        FUZZ_CHECK(!Error.Message.isEmpty());
    } catch (const ESignalListError& Error) {
        FUZZ_CHECK(!Error.Message.isEmpty());
    }
    return 0;
}
