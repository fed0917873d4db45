#pragma once
// The benchmarks' big module log: records of 20,000 module IDs over the last
// three years, as a workshop's log grows.

#include "module/ModuleRecord.h"

#include <QDateTime>
#include <QString>

// The N-th module's ID: three characters of digits and letters.
QString IdOf(int N);

// The N-th record, done at Time.
TModuleRecord Sample(int N, const QDateTime& Time);

// Fills the module log in use (ModuleLogDatabase) up to Count records over
// the three years before now, in one transaction: a benchmark's figure is
// the search's, not the filling's. Every record counts as sent.
void Fill(int Count);
