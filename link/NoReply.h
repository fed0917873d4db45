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

// A module answered, but not in the form its request asks for: too short,
// control characters inside, more than one line. The window says what it
// says of no answer; the record and the command line tell them apart.
class EGarbledReply : public ENoReply {
public:
    EGarbledReply() = default;
};

// What the command line and the record say of a garbled reply.
inline QString GarbledReplyText() {
    return QString::fromUtf8("uforståeligt svar");
}
