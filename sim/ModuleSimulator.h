#pragma once
// A stand-in for a DIN-rail module, or a line of several, on a
// pseudo-terminal: the program (or a test) opens SlavePath() as its serial
// port and talks the module protocol.
//
// The simulator answers like a module of the chosen type: "***0" with its
// name, "***1" with a leading character and its stored setup, "***2=..."
// by storing the setup (no answer), and test requests with one reply line of
// the five-character address echo, a hexadecimal value and CR LF. Faults can
// be switched on to try the program's error paths.
//
// A line of several modules (AddModule): each acts on test requests to its
// own address only. The requests without an address - identification, setup
// read, programming - reach every module, as on a real shared line: every
// module stores a setup, and the answers to "***0" and "***1" go out on top
// of each other (Collided).
//
// Thread rules: the simulator runs its own thread from construction to
// destruction; every public member may be called from any thread.

#include "link/Protocol.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

enum TSimFault {
    sfNone,
    sfSilent,             // reads everything, answers nothing
    sfGarbage,            // answers every request with a line of bytes that mean nothing
    sfNoLf,               // replies end in CR without the LF
    sfNul,                // a NUL byte after every byte of a reply
    sfLong,               // every reply padded with blanks before its CR LF to LongReply bytes
    sfStoresOther,        // programming stores the setup with its number digit changed
    sfSilentAfterProgram, // answers nothing once it has been programmed
};

// One module on the simulated line.
struct TSimModule {
    TModuleType Type = mdDigInp;
    QByteArray Setup; // 11 or 14 characters, as programming left it
    uint32_t Inputs = 0, AnalogIn = 0, Counter = 0;
    int Outputs = -1, AnalogOut = -1; // what the module was told, -1 before any
    int DelayMs = 0;                  // this module's own answer delay
    bool Programmed = false;
    // The counter counts one up after every read, a pulse train of its own;
    // off where a field side or the technician gives the pulses.
    bool CountsReads = true;
};

// What a line sends when several modules answer at once: the answers start
// together and a 0 bit of any of them wins (the line idles at 1 and every
// driver pulls it to 0), so the bytes are ANDed where the answers overlap
// and the longest answer's tail goes out alone.
QByteArray Collided(const std::vector<QByteArray>& Answers);

// The system refused what a simulator needs: a pseudo-terminal, or the
// event that stops its thread; code() is the system's reason, for a front
// end to put in its own words.
class ESimulatorSetup : public std::system_error {
public:
    enum TNeed { snPseudoTerminal, snStopEvent };
    ESimulatorSetup(TNeed Need, int Errno);
    TNeed Need;
};

class TModuleSimulator {
public:
    // Opens the pseudo-terminal and starts answering. Throws ESimulatorSetup
    // when no pseudo-terminal can be had.
    explicit TModuleSimulator(TModuleType Type = mdDigInp);
    ~TModuleSimulator();
    TModuleSimulator(const TModuleSimulator&) = delete;
    TModuleSimulator& operator=(const TModuleSimulator&) = delete;

    // The device the program opens, e.g. /dev/pts/7.
    std::string SlavePath() const { return FSlavePath; }

    // Requests that came in complete while a reply was still going out: an
    // exchange that overlapped the one before it. 0 for a program that waits
    // for each reply's line end.
    int Overlaps() const;

    // Every byte received so far, in order.
    QByteArray Received() const;
    void ClearReceived();
    // Blocks until at least Count bytes have been received and the requests
    // they complete acted upon, or Timeout has passed; gives whether they came.
    bool WaitReceived(int Count, std::chrono::milliseconds Timeout) const;

    // A line of modules: the first is the one the constructor made, and the
    // members below that name no module act on it. Setup empty gives the
    // type's default setup. Gives the new module's index.
    int AddModule(TModuleType Type, const QByteArray& Setup = {});
    int ModuleCount() const;
    // A snapshot of module Index.
    TSimModule Module(int Index) const;
    // Module Index answers this long after a request, on top of SetDelayMs.
    void SetModuleDelayMs(int Index, int Ms);
    // Changes module Index as Change says, with the simulator's lock held,
    // so a request is answered either before or after the whole change: the
    // field devices worked by hand (an input pressed, a current set, pulses
    // given). Change must call no member of the simulator.
    void ChangeModule(int Index, const std::function<void(TSimModule& Module)>& Change);

    TModuleType Type() const;
    void SetType(TModuleType Type);
    TSimFault Fault() const;
    void SetFault(TSimFault Fault);
    // Each reply byte goes alone, this long after the one before (0: all at once).
    void SetTrickleMs(int Ms);
    // A reply starts this long after its request has come in.
    void SetDelayMs(int Ms);
    // Paces the line like a wire of Baud bits a second (0: as fast as the
    // terminal goes): a reply comes whole when its last byte would have,
    // after the request's bytes and its own had crossed the wire, 10 bits a
    // byte.
    void SetLineSpeed(int Baud);

    // What the module reads: digital inputs (bit 0 is input 1), the analog
    // input in counts of 0.005 mA, and the counter, which counts up by one
    // after every read.
    void SetInputs(uint32_t Bits);
    void SetAnalogIn(uint32_t Counts);
    void SetCounter(uint32_t Count);
    uint32_t Counter() const;
    uint32_t Inputs() const;
    uint32_t AnalogIn() const;

    // A module on a shared line acts only on requests to its own address:
    // the ID and number of its stored setup with the type's family letter
    // (the output side's ID for the output request of a digital in/out
    // module); a test with any other address gets no answer and changes no
    // output. Off by default, so a test may talk to the simulator with any
    // address; the program's simulated module and dinmodsim switch it on.
    // Off on a line of several, the first module takes the requests to
    // addresses no module owns.
    void SetAddressRule(bool On);
    bool AddressRule() const;

    // What the module was told: the last digital output digit and the last
    // analog output value (counts), -1 before any.
    int Outputs() const;
    int AnalogOut() const;

    // The stored setup, 11 or 14 characters, as programming left it.
    QByteArray Setup() const;
    void SetSetup(const QByteArray& Setup);

    // A scripted field side, for a loop check without a cabinet: called on
    // the simulator's thread, with its lock held, for each module of the
    // line before it hears a test request (Index is the module's place on
    // the line), so the field devices wired to it act as a script says: an
    // input worked, a current set, a pulse counted. It may change Module,
    // and must call no member of the simulator.
    using TFieldSide =
        std::function<void(int Index, TSimModule& Module, const QByteArray& Request)>;
    void SetFieldSide(TFieldSide F);

    // Called on the simulator's thread for every request and every reply
    // that goes out; for a tool's log.
    void SetOnTraffic(std::function<void(const QByteArray& Request, const QByteArray& Reply)> F);

    // The length of a reply under sfLong: more than the program's receive
    // ring holds.
    static constexpr int LongReply = 40000;

    // The character in front of the setup in a setup-read reply.
    static constexpr char SetupLead = '=';

private:
    struct TChunk {
        std::chrono::steady_clock::time_point Due;
        QByteArray Bytes;
    };

    void Run();
    void Take(const char* Bytes, int Count);
    void HandleRequest(const QByteArray& Request);
    QByteArray Answer(TSimModule& Module, const QByteArray& Request);
    QByteArray TestReply(TSimModule& Module, const QByteArray& Line, bool AnyAddress);
    static bool OwnAddress(const TSimModule& Module, const QByteArray& Address, bool OutputRequest);
    QByteArray WithFault(QByteArray Reply) const;
    void Queue(QByteArray Reply);
    int64_t FlushDue(); // microseconds until the next due byte, -1 when none
    std::chrono::microseconds WireTime(qsizetype Bytes) const;

    int FMaster = -1, FSlave = -1, FStop = -1;
    std::string FSlavePath;
    std::thread FThread;

    mutable std::mutex FLock;
    mutable std::condition_variable FReceivedChanged;
    QByteArray FReceived;
    QByteArray FPending; // bytes of a request not complete yet
    std::deque<TChunk> FOut;
    std::vector<TSimModule> FModules; // never empty
    TSimFault FFault = sfNone;
    int FTrickleMs = 0, FDelayMs = 0, FBaud = 0;
    int FOverlaps = 0;
    bool FAddressRule = false;
    std::function<void(const QByteArray&, const QByteArray&)> FOnTraffic;
    TFieldSide FFieldSide;
};
