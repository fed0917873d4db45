#pragma once
// The failure of a module that did not answer, as its own type: callers tell
// it from other warnings by its type, never by its text.

#include "platform/Exception.h"

class ENoReply : public EWarning {
public:
    ENoReply()
        : EWarning(QString::fromUtf8("Kan ikke læse modul"), QString::fromUtf8("     MODUL FEJL")) {
    }
};
