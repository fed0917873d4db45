#pragma once
// "Anlægsrapport": one PDF for the whole cabinet, handed over with it: every
// row of the plan with its place, type, address, state, the times it was
// programmed and tested, and the station that did it; pages as many as the
// rows need. Failures to write throw EInOutError; a file that was there stays
// as it was.

#include "module/PlanProgress.h"

#include <QString>

// Technician fills "Udført af:"; without one the line is left to be signed.
void WritePlanReport(const QString& FileName, const TPlan& Plan, const QList<TPlanRowState>& States,
                     const QString& Version, const QString& Technician = QString());
