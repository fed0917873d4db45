#include "e2e/ScriptedModule.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

TScriptedModule::TScriptedModule(QByteArray Identification, QByteArray SetupReply)
    : FIdentification(std::move(Identification)), FSetupReply(std::move(SetupReply)) {
    char Name[256] = {};
    if (openpty(&FMaster, &FSlave, Name, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + strerror(errno));
    FSlavePath = QString::fromLocal8Bit(Name);
    // Raw on both sides until the program sets its own line: no echo, no
    // CR/LF translation of what goes out.
    termios Settings{};
    tcgetattr(FMaster, &Settings);
    cfmakeraw(&Settings);
    tcsetattr(FMaster, TCSANOW, &Settings);
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    FNotifier = new QSocketNotifier(FMaster, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TScriptedModule::Readable);
}

TScriptedModule::~TScriptedModule() {
    FNotifier->setEnabled(false);
    close(FSlave);
    close(FMaster);
}

void TScriptedModule::Readable() {
    char Buffer[256];
    const ssize_t Got = read(FMaster, Buffer, sizeof Buffer);
    if (Got <= 0)
        return;
    FReceived.append(Buffer, Got);
    FPending.append(Buffer, Got);
    // The two requests carry no line ending: each ends with its fourth byte.
    QByteArray Reply;
    if (FPending.endsWith("***0"))
        Reply = FIdentification;
    else if (FPending.endsWith("***1"))
        Reply = FSetupReply;
    else
        return;
    FPending.clear();
    (void)!write(FMaster, Reply.constData(), size_t(Reply.size()));
}
