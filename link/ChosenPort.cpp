/*
 * Holds the chosen port's name and the simulated module's path, signals each choice, and compares
 * the two afresh whenever Simulated is asked.
 */
#include "link/ChosenPort.h"

#include "link/ExchangeRunner.h"

TChosenPort::TChosenPort(QObject* Owner) : QObject(Owner) {
    setObjectName(QStringLiteral("ChosenPort"));
}

void TChosenPort::Choose(const QString& Name, TPortChoice How) {
    FName = Name;
    emit Changed(How);
}

void TChosenPort::SetSimulatedPath(const QString& Path) {
    FSimulatedPath = Path;
}

bool TChosenPort::Simulated() const {
    return !FSimulatedPath.isEmpty() && SamePortDevice(FName, FSimulatedPath);
}
