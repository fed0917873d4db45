#pragma once
// The default error report and the boundary every user-started handler keeps.

#include "platform/Exception.h"

#include <QString>

// The text of the error report for Message: a full stop is appended when the
// last character sorts above "." (so "... (Error: 2) ", ending in a blank, and
// a text ending in "." get none).
QString ErrorReportText(const QString& Message);

// Shows the default error report: stop icon, OK, ApplicationTitle as caption.
void ShowErrorReport(const QString& Message);

// Runs Handler and reports what it throws: an EWarning as a warning box with
// its own caption, an EAbort not at all, any other failure as the default
// error report. Nothing
// escapes, so no exception unwinds through Qt's event loop.
template <class F> void Guarded(F&& Handler) noexcept;

void ReportCurrentException() noexcept; // call from inside a catch block only

template <class F> void Guarded(F&& Handler) noexcept {
    try {
        Handler();
    } catch (...) {
        ReportCurrentException();
    }
}
