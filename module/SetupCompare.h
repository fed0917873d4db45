#pragma once
// What a module read back after programming holds against what was sent:
// the fields that differ, each with both values as the technician reads them.
// One comparison for the window's verify and the command line's.

#include "link/Protocol.h"

#include <QList>
#include <QString>

struct TSetupDifference {
    QString Field; // as the main window names it: "Modul ID", "Modul nr.", ...
    QString Sent;
    QString Read;
};

// The fields of the characters a module of Type is sent (11, or 14 for
// digital in/out) in which Read differs from Sent; empty when they agree.
// Values show as the window shows them: the change level in mA, the delay
// as h:mm:ss; a field that holds no number shows its characters.
QList<TSetupDifference> CompareSetups(const TModulSetup& Sent, const TModulSetup& Read,
                                      TModuleType Type);

// One line per difference: "Modul ID: ABC / ABD" (sent / read).
QString DifferencesText(const QList<TSetupDifference>& Differences);

// The change level (positions 5-6) in mA with three decimals, and the delay
// (positions 7-10, in fifths of a second) as h:mm:ss; the field's characters
// when they are no hexadecimal number.
QString ChangeLevelText(const TModulSetup& Setup);
QString DelayText(const TModulSetup& Setup);
