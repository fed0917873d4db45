#pragma once
// The mistakes QCommandLineParser finds on a command line, said in the
// program's words.

#include <QString>

class QCommandLineParser;

// One line for the failed parse of Parser: an unknown option or an option
// without its value named in Danish; anything else as Qt words it.
QString CommandLineError(const QCommandLineParser& Parser);
