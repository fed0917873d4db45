#pragma once
// The failures of the program. Every failure is an exception derived from
// Exception; the handler that the user started catches it at its own boundary
// (Guarded in platform/ErrorReport.h) so that none ever unwinds through Qt's
// event loop.

#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString Message)
        : Message(std::move(Message)), Utf8(this->Message.toUtf8()) {}
    const char* what() const noexcept override { return Utf8.constData(); }

    QString Message;

private:
    QByteArray Utf8;
};

// A text that should have been a number was not one. The message is the
// one the technician sees, e.g. "'$1G' is not a valid integer value".
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file could not be created, opened, read or written; the message carries
// the system's reason.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// A problem of the technician's or the module's making that ends a handler
// with a warning box (warning icon, OK) instead of the error report.
class EWarning : public Exception {
public:
    EWarning(QString Message, QString Caption)
        : Exception(std::move(Message)), Caption(std::move(Caption)) {}
    QString Caption;
};

// Ends a handler quietly: what went wrong has been told to the technician
// already (a port that vanished is reported by the port component itself),
// so the handler's boundary shows nothing more.
class EAbort : public Exception {
public:
    EAbort() : Exception(QString()) {}
};
