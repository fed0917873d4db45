/*
 * Stands in for a serial line in tests, holding everything in memory under one mutex. Device calls
 * from the code under test pass through a common step that logs the name and looks up a scripted
 * errno before touching any state, so a failed call is logged but changes nothing. Tests script
 * input, errors and events from any thread and read back copies of what was set or written. The
 * event queue and the stop flag share one condition variable, which serves both the watcher and a
 * test waiting for it to catch up.
 */
#include "comm/SerialFake.h"

#include <cerrno>
#include <chrono>
#include <cstring>

// Takes no lock itself: the caller must already hold FMutex, which is not recursive. A scripted
// failure is not used up here, so it repeats on each call until FailWith clears it.
int TSerialFake::Enter(const char* Operation) {
    FCalls.append(QString::fromLatin1(Operation));
    const auto It = FFailures.find(QString::fromLatin1(Operation));
    return It == FFailures.end() ? 0 : It->second;
}

int TSerialFake::Open(const QByteArray& Path) {
    std::lock_guard Lock(FMutex);
    if (const int E = Enter("Open"))
        return E;
    FOpen = true;
    // Without this a WaitEvent after a reopen would end at once with ECANCELED, since StopWait
    // leaves the flag set. Events still queued from before are kept.
    FStopped = false;
    FPath = Path;
    return 0;
}

bool TSerialFake::IsOpen() const {
    std::lock_guard Lock(FMutex);
    return FOpen;
}

bool TSerialFake::IsCharDevice() const {
    std::lock_guard Lock(FMutex);
    return FCharDevice;
}

void TSerialFake::Close() {
    std::lock_guard Lock(FMutex);
    // The result is dropped, so a failure scripted for Close is logged as a call but the device
    // closes anyway.
    Enter("Close");
    FOpen = false;
}

int TSerialFake::GetState(TDCB& Dcb) {
    std::lock_guard Lock(FMutex);
    if (const int E = Enter("GetState"))
        return E;
    Dcb = FDeviceState;
    return 0;
}

int TSerialFake::SetState(const TDCB& Dcb) {
    std::lock_guard Lock(FMutex);
    if (const int E = Enter("SetState"))
        return E;
    // Both copies change together, so GetState then reports what was set, while a later
    // SetDeviceState alters only the device's side.
    FWrittenState = FDeviceState = Dcb;
    return 0;
}

int TSerialFake::SetTimeouts(const TCommTimeouts& Timeouts) {
    std::lock_guard Lock(FMutex);
    if (const int E = Enter("SetTimeouts"))
        return E;
    FTimeouts = Timeouts;
    return 0;
}

int TSerialFake::SetupQueues(uint32_t InQueue, uint32_t OutQueue) {
    std::lock_guard Lock(FMutex);
    if (const int E = Enter("SetupQueues"))
        return E;
    FInQueueSize = InQueue;
    FOutQueueSize = OutQueue;
    return 0;
}

int TSerialFake::SetEventMask(uint32_t Mask) {
    std::lock_guard Lock(FMutex);
    if (const int E = Enter("SetEventMask"))
        return E;
    FMask = Mask;
    return 0;
}

int TSerialFake::WaitEvent(uint32_t& Word) {
    std::unique_lock Lock(FMutex);
    // Logged before blocking, so a test can see from CallCount that the watcher has arrived.
    // Errors come through PushLoss, not FailWith.
    Enter("WaitEvent");
    FEventsChanged.wait(Lock, [this] { return FStopped || !FEvents.empty(); });
    // A stop wins over events still queued; they stay in the queue.
    if (FStopped)
        return ECANCELED;
    const auto [W, Loss] = FEvents.front();
    FEvents.pop_front();
    // Wakes WaitEventsTaken, which waits on the same variable for the queue to run empty.
    FEventsChanged.notify_all();
    // The mask applies when the event is taken, not when pushed: 0x05 under mask 0x01 gives 0x01.
    // An event masked down to 0 still ends the wait.
    Word = W & FMask;
    return Loss;
}

void TSerialFake::StopWait() {
    {
        std::lock_guard Lock(FMutex);
        FStopped = true;
    }
    FEventsChanged.notify_all();
}

int TSerialFake::ClearError(uint32_t& Errors, uint32_t& InQueue) {
    std::lock_guard Lock(FMutex);
    if (const int E = Enter("ClearError"))
        return E;
    Errors = FErrors;
    // Reading clears the word, so a second call reports 0 unless SetErrors is called again.
    FErrors = 0;
    InQueue = uint32_t(FInput.size());
    return 0;
}

int TSerialFake::Purge(uint32_t) {
    std::lock_guard Lock(FMutex);
    if (const int E = Enter("Purge"))
        return E;
    FInput.clear();
    return 0;
}

int TSerialFake::Read(void* Buffer, int32_t Count, int32_t& Done) {
    std::lock_guard Lock(FMutex);
    if (const int E = Enter("Read"))
        return E;
    if (!FOpen)
        return EBADF;
    // Asking for 10 with 4 waiting gives 4; with nothing waiting, Done is 0 and the call still
    // succeeds.
    Done = std::min<int32_t>(Count, int32_t(FInput.size()));
    std::memcpy(Buffer, FInput.constData(), size_t(Done));
    FInput.remove(0, Done);
    return 0;
}

void TSerialFake::SetTxEmptyWanted(bool Wanted) {
    std::lock_guard Lock(FMutex);
    FTxEmptyWanted = Wanted;
}

bool TSerialFake::TxEmptyWanted() const {
    std::lock_guard Lock(FMutex);
    return FTxEmptyWanted;
}

int TSerialFake::Write(const void* Buffer, int32_t Count, int32_t, int32_t& Done) {
    std::lock_guard Lock(FMutex);
    if (const int E = Enter("Write"))
        return E;
    if (!FOpen)
        return EBADF;
    if (FWriteTimesOut) {
        // A timeout is reported as success with Done at -1, and none of the bytes are kept.
        Done = -1;
        return 0;
    }
    FWritten.append(static_cast<const char*>(Buffer), Count);
    Done = Count;
    return 0;
}

void TSerialFake::FailWith(const QString& Operation, int Errno) {
    std::lock_guard Lock(FMutex);
    if (Errno == 0)
        FFailures.erase(Operation);
    else
        FFailures[Operation] = Errno;
}

void TSerialFake::SetCharDevice(bool Value) {
    std::lock_guard Lock(FMutex);
    FCharDevice = Value;
}

void TSerialFake::SetDeviceState(const TDCB& Dcb) {
    std::lock_guard Lock(FMutex);
    FDeviceState = Dcb;
}

void TSerialFake::SetInput(const QByteArray& Bytes) {
    std::lock_guard Lock(FMutex);
    FInput = Bytes;
}

void TSerialFake::SetErrors(uint32_t Errors) {
    std::lock_guard Lock(FMutex);
    FErrors = Errors;
}

void TSerialFake::SetModemStatus(std::optional<uint32_t> Status) {
    std::lock_guard Lock(FMutex);
    FModemStatus = Status;
}

int TSerialFake::GetModemStatus(uint32_t& Status) {
    std::lock_guard Lock(FMutex);
    Status = FModemStatus.value_or(0);
    return FModemStatus ? 0 : ENOTTY;
}

void TSerialFake::SetWriteTimesOut(bool Value) {
    std::lock_guard Lock(FMutex);
    FWriteTimesOut = Value;
}

void TSerialFake::PushEvent(uint32_t Word) {
    {
        std::lock_guard Lock(FMutex);
        // The second value is what WaitEvent returns, so 0 marks a normal event and PushLoss puts
        // its errno there.
        FEvents.emplace_back(Word, 0);
    }
    FEventsChanged.notify_all();
}

void TSerialFake::PushLoss(int Errno) {
    {
        std::lock_guard Lock(FMutex);
        FEvents.emplace_back(0, Errno);
    }
    FEventsChanged.notify_all();
}

bool TSerialFake::WaitEventsTaken(int Bound) {
    std::unique_lock Lock(FMutex);
    // False when the bound passes first. True means the events were taken from the queue, not that
    // the watcher has finished acting on them.
    return FEventsChanged.wait_for(Lock, std::chrono::milliseconds(Bound),
                                   [this] { return FEvents.empty(); });
}

QStringList TSerialFake::Calls() const {
    std::lock_guard Lock(FMutex);
    return FCalls;
}

int TSerialFake::CallCount(const QString& Operation) const {
    std::lock_guard Lock(FMutex);
    return int(FCalls.count(Operation));
}

void TSerialFake::ClearCalls() {
    std::lock_guard Lock(FMutex);
    FCalls.clear();
}

QByteArray TSerialFake::OpenedPath() const {
    std::lock_guard Lock(FMutex);
    return FPath;
}

TDCB TSerialFake::WrittenState() const {
    std::lock_guard Lock(FMutex);
    return FWrittenState;
}

TCommTimeouts TSerialFake::Timeouts() const {
    std::lock_guard Lock(FMutex);
    return FTimeouts;
}

uint32_t TSerialFake::EventMask() const {
    std::lock_guard Lock(FMutex);
    return FMask;
}

uint32_t TSerialFake::InQueueSize() const {
    std::lock_guard Lock(FMutex);
    return FInQueueSize;
}

uint32_t TSerialFake::OutQueueSize() const {
    std::lock_guard Lock(FMutex);
    return FOutQueueSize;
}

QByteArray TSerialFake::Written() const {
    std::lock_guard Lock(FMutex);
    return FWritten;
}
