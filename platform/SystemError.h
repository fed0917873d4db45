#pragma once
// The operating system's reason for a failure in the program's Danish, for
// the cases a user meets (no access, busy, gone, no such file, disk full,
// too many open files),
// the system's own text after it in brackets so nothing it said is lost:
// "ingen adgang (Permission denied)". Any other reason is the system's text.

#include <QString>

QString SystemErrorText(int Errno);
// The same for a text the system gave (QFile::errorString holds strerror's).
QString SystemReasonText(const QString& Raw);
