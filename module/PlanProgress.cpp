#include "module/PlanProgress.h"

QString PlanStateText(const TPlanRowState& State) {
    switch (State.State) {
    case psNotProgrammed:
        return QStringLiteral("ikke programmeret");
    case psProgrammed:
        return QStringLiteral("programmeret og kontrolleret");
    case psTested:
        return QStringLiteral("testet");
    case psFailed:
        return QStringLiteral("fejl: ") + State.Reason;
    }
    return {};
}

int ProgrammedCount(const QList<TPlanRowState>& States) {
    int Count = 0;
    for (const TPlanRowState& S : States)
        Count += S.Programmed;
    return Count;
}

QString ProgressText(const QList<TPlanRowState>& States) {
    return QStringLiteral("%1 af %2 programmeret").arg(ProgrammedCount(States)).arg(States.size());
}

int NextToProgram(const QList<TPlanRowState>& States, int From) {
    const int Count = int(States.size());
    for (int Step = 0; Step < Count; ++Step) {
        const int I = ((From < 0 ? 0 : From) + Step) % Count;
        if (!States[I].Programmed)
            return I;
    }
    return -1;
}
