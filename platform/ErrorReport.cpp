/*
 * Turns a failure into a message box from the installed dialog service, the exception's type
 * choosing between warning, error report and silence.
 */
#include "platform/ErrorReport.h"

#include "platform/AppServices.h"
#include "platform/Dialogs.h"

QString ErrorReportText(const QString& Message) {
    // back() needs a non-empty text. ")" sorts below ".", so "(Error: 2)" gets no stop.
    if (!Message.isEmpty() && Message.back() > QChar('.'))
        return Message + '.';
    return Message;
}

void ShowErrorReport(const QString& Message) {
    Dialogs().MessageBox(ErrorReportText(Message), QString::fromLatin1(ApplicationTitle),
                         TMsgDlgType::mtError);
}

void ReportCurrentException() noexcept {
    try {
        try {
            // Rethrows the exception being handled so its type can be sorted; EAbort and EWarning
            // must come before their base Exception.
            throw;
        } catch (const EAbort&) {
            // told already
        } catch (const EWarning& W) {
            Dialogs().MessageBox(W.Message, W.Caption, TMsgDlgType::mtWarning);
        } catch (const Exception& E) {
            ShowErrorReport(E.Message);
        } catch (const std::exception& E) {
            ShowErrorReport(QString::fromLocal8Bit(E.what()));
        } catch (...) {
            ShowErrorReport(QStringLiteral("Ukendt fejl"));
        }
    } catch (...) {
        // A failing report must not take the program down with it.
    }
}
