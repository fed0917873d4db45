#pragma once
// dinctl log: the module log searched from a terminal - this station's, or
// every station's when the shared log is set - and the shared log's settings.

#include "cli/Dinctl.h"

#include <QStringList>

// Runs "dinctl log ..." (the program's name first, then "log") and gives the
// exit status.
int RunLogCommand(const QStringList& Arguments, const TDinctlIo& Io);

// The lines of --help about the command.
QString LogCommandHelp();
