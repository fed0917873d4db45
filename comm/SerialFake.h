#pragma once
// A device layer for tests: records every call in order, keeps the settings
// it was given, and can be told to fail any operation with a chosen errno.
// Line events are fed in with PushEvent; the watcher's WaitEvent takes them in
// order.

#include "comm/SerialDevice.h"

#include <QByteArray>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

class TSerialFake : public TSerialDevice {
public:
    int Open(const QByteArray& Path) override;
    bool IsOpen() const override;
    bool IsCharDevice() const override;
    void Close() override;
    int GetState(TDCB& Dcb) override;
    int SetState(const TDCB& Dcb) override;
    int SetTimeouts(const TCommTimeouts& Timeouts) override;
    int SetupQueues(uint32_t InQueue, uint32_t OutQueue) override;
    int SetEventMask(uint32_t Mask) override;
    int WaitEvent(uint32_t& Word) override;
    void StopWait() override;
    int ClearError(uint32_t& Errors, uint32_t& InQueue) override;
    int Purge(uint32_t Flags) override;
    int Read(void* Buffer, int32_t Count, int32_t& Done) override;
    int Write(const void* Buffer, int32_t Count, int32_t TimeoutMs, int32_t& Done) override;
    void SetTxEmptyWanted(bool Wanted) override;   // kept, not recorded as a call
    int GetModemStatus(uint32_t& Status) override; // not recorded as a call

    // Scripting (any thread).
    void FailWith(const QString& Operation, int Errno); // 0 clears the failure
    void SetCharDevice(bool Value);
    void SetDeviceState(const TDCB& Dcb);   // what GetState reports
    void SetInput(const QByteArray& Bytes); // what is waiting to be read
    void SetErrors(uint32_t Errors);        // the error word ClearError reads
    // What GetModemStatus reads; none (the default) fails it like a
    // pseudo-terminal does.
    void SetModemStatus(std::optional<uint32_t> Status);
    void SetWriteTimesOut(bool Value);
    void PushEvent(uint32_t Word); // one completed line-event wait
    void PushLoss(int Errno);      // the device vanishes
    // Blocks (at most Bound ms) until the watcher has taken every pushed event.
    bool WaitEventsTaken(int Bound = 10000);

    // Inspection.
    QStringList Calls() const; // operation names in call order
    int CallCount(const QString& Operation) const;
    void ClearCalls();
    QByteArray OpenedPath() const;
    TDCB WrittenState() const; // the last control block SetState took
    TCommTimeouts Timeouts() const;
    uint32_t EventMask() const;
    uint32_t InQueueSize() const;
    uint32_t OutQueueSize() const;
    QByteArray Written() const;
    bool TxEmptyWanted() const; // as the last write was told

private:
    int Enter(const char* Operation); // records the call, answers its failure

    mutable std::mutex FMutex;
    std::condition_variable FEventsChanged;
    QStringList FCalls;
    std::map<QString, int> FFailures;
    bool FOpen = false;
    bool FCharDevice = true;
    bool FStopped = false;
    bool FWriteTimesOut = false;
    bool FTxEmptyWanted = true;
    QByteArray FPath;
    TDCB FDeviceState;
    TDCB FWrittenState;
    TCommTimeouts FTimeouts;
    uint32_t FMask = 0, FInQueueSize = 0, FOutQueueSize = 0, FErrors = 0;
    QByteArray FInput, FWritten;
    std::optional<uint32_t> FModemStatus;
    std::deque<std::pair<uint32_t, int>> FEvents; // word, or the errno of a loss
};
