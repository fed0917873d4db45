#pragma once
// The record, the wire and the setup files carry single bytes of the
// Windows-1252 code page; the windows show QString. Conversion happens here,
// at the boundary, and nowhere else.

#include <QByteArray>
#include <QChar>
#include <QString>

// Every byte has a character (the five bytes that the code page leaves
// undefined map to the C1 control of the same value, as Windows does).
QString FromAnsi(const QByteArray& Bytes);

// Characters without a Windows-1252 byte become '?'; callers that must not
// lose anything refuse such characters where they are typed (IsAnsiChar).
QByteArray ToAnsi(const QString& Text);

bool IsAnsiChar(QChar C);
char AnsiChar(QChar C); // '?' when !IsAnsiChar(C)
