// The transport's state, its options and status display, the two connection phases, the sockets,
// the cancel check and the keep-alive hold with its timer.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "brontel/BrontelInternal.h"
#include "brontel/TrelUtil.h"
#include "common/BigEndian.h"
#include "common/FourCC.h"

namespace brontel {

// Null until BrontelOpen points it at gState; the functions below reach the transport's state
// through this pointer.
BrontelGlobals* gBrontel = nullptr;

namespace net {
vantor::glue::ModuleImport gSockra(sockra::kSockraType, sockra::kSockraCreator, sockra::kSockraVersion,
                                   sockra::kSockraSlotCount);
// The Kez helper below calls its slots through this import.
vantor::glue::ModuleImport gKez(vantor::kKezType, vantor::kKezCreator, vantor::kKezVersion, vantor::kKezSlots);
}  // namespace net

namespace {

namespace sys = vantor::sys;
using vantor::FourCC;

// The single state block behind gBrontel; BrontelOpen zeroes all of it, so no value from an
// earlier session carries over.
BrontelGlobals gState;

// Calls the Kez slot `slot` as a function of type Sig; the arguments are forwarded as given, so
// their types must fit Sig's parameters (hence the 0u where the timer is stopped).
template <typename Sig, typename... A>
auto Kez(uint16_t slot, A... args) {
    return net::gKez.Call<Sig>(slot, args...);
}

// Hands the tickle callback a request. Kind 1 carries the tickle block and BrontelSendTickle, so
// the callback can send the tickle itself; kind 0 carries null for both. Nothing happens when no
// callback is set.
void CallTickleProc(uint32_t kind) {
    BrontelGlobals* g = gBrontel;
    if (!g->tickleProc) return;
    BrontelTickleRequest request{kind, g->tickleContext, g->refNum, kind ? &g->tickleBlock : nullptr,
                                 kind ? &BrontelSendTickle : nullptr};
    // BrontelOptionSet stored the callback as a 32-bit word; it is turned back into a function
    // pointer here.
    reinterpret_cast<BrontelTickleProc>(static_cast<uintptr_t>(g->tickleProc))(&request);
}

// The keep-alive timer's callback. It offers a tickle (kind 1) and marks it pending. If
// BrontelSendTickle has not cleared that mark, the next BrontelKeepAliveHold that brings the count
// to 0 calls the callback again with kind 0. It then starts the timer again for the next period.
void BrontelTimerProc(uint32_t argument) {
    // The argument is the globals pointer given when BrontelOpen created the timer.
    auto* g = reinterpret_cast<BrontelGlobals*>(static_cast<uintptr_t>(argument));
    if (!g) return;
    if (g->tickleProc) {
        CallTickleProc(1);
        g->ticklePending = 1;
    }
    Kez<vantor::kezsig::KALTimerStart>(vantor::kezslot::KALTimerStart, g->timerID, kKeepAliveMs);
}

// Turns on the non-blocking option (a 2-byte value); only a -1 from the call counts as failure,
// given as trelErrOpen.
Status SetNonBlocking(int16_t socket) {
    uint16_t on = 1;
    Status err = 0;
    return net::SocketOptionSet(socket, sockra::netSocketOptLevelSocket, sockra::netSocketOptSockNonBlocking,
                                &on, 2, SockraWait(Ticks(2)), &err) == -1
               ? trelErrOpen
               : 0;
}

// The local address of a socket, or false (reported as `message`).
bool LocalAddress(int16_t socket, sockra::NetSocketAddrINType* local, uint16_t line, const char* message) {
    *local = {};
    int16_t length = sizeof *local;
    Status err = 0;
    if (net::SocketAddr(socket, local, &length, nullptr, nullptr, -1, &err) < 0 || err) {
        Report(line, message);
        return false;
    }
    return true;
}

// Opens the stream socket (type 1) and the control socket (type 2), both non-blocking, and binds
// the stream socket to its own local address with port 0; a failed bind is reported but not fatal.
// When a step fails, only the failed socket is set to -1. An earlier one stays open until
// BrontelSocketsClose, which BrontelConnectPhase2 reaches through BrontelDisconnect.
Status BrontelSocketsCreate() {
    BrontelGlobals* g = gBrontel;
    Status err = 0;
    g->conSock = net::SocketOpen(sockra::netSocketAddrINET, 1, 0, SockraWait(Ticks(5)), &err);
    if (err || g->conSock < 0) {
        g->conSock = -1;
        return trelErrOpen;
    }
    if (SetNonBlocking(g->conSock)) {
        Report(__LINE__, "setNonBlocking failed on conSock");
        return trelErrOpen;
    }
    sockra::NetSocketAddrINType local{};
    if (LocalAddress(g->conSock, &local, __LINE__, "SockAddr failed on conSock")) {
        sockra::NetSocketAddrINType bind{sockra::netSocketAddrINET, 0, local.addr};
        if (net::SocketBind(g->conSock, &bind, sizeof bind, -1, &err) < 0)
            Report(__LINE__, "bind failed on conSock");
    }
    g->ctlSock = net::SocketOpen(sockra::netSocketAddrINET, 2, 0, SockraWait(Ticks(5)), &err);
    if (err || g->ctlSock < 0) {
        g->ctlSock = -1;
        return trelErrOpen;
    }
    if (SetNonBlocking(g->ctlSock)) {
        Report(__LINE__, "setNonBlocking failed on ctlSock");
        return trelErrOpen;
    }
    return 0;
}

// Starts a non-blocking connect and waits up to 90 seconds for it to finish. A would-block start
// is the normal case; any other error ends it as disconnected. Each pass selects for half a second
// (Ticks(1) / 2) on write and exception. Only a pass with nothing ready polls the cancel check, so
// with an idle socket a cancel is seen within about half a second.
Status BrontelSocketsConnect() {
    BrontelGlobals* g = gBrontel;
    Status err = 0;
    if (net::SocketConnect(g->conSock, &g->peer, sizeof g->peer, SockraWait(Ticks(90)), &err) < 0 &&
        err != sockra::netErrWouldBlock)
        return trelErrDisconnected;
    // The call can return without a negative result yet leave an error in `err`.
    if (err && err != sockra::netErrWouldBlock) return trelErrDisconnected;
    const uint32_t start = Now();
    while (Within(start, Ticks(90))) {
        // Reset on each pass, so that a wait of up to 90 seconds does not run into the auto-off
        // timer.
        sys::EvtResetAutoOffTimer();
        uint32_t write = net::Bit(g->conSock), except = net::Bit(g->conSock);
        int16_t n = net::Select(static_cast<uint16_t>(g->conSock + 1), nullptr, &write, &except,
                                SockraWait(Ticks(1) / 2), &err);
        if (n < 0) return trelErrDisconnected;
        if (n > 0) {
            // An exception on the socket means the connect failed.
            if (except & net::Bit(g->conSock)) return trelErrDisconnected;
            if (write & net::Bit(g->conSock)) {
                // A refused connection shows as writable with an error pending: ask for it.
                sockra::NetSocketAddrINType remote{};
                int16_t length = sizeof remote;
                if (net::SocketAddr(g->conSock, nullptr, nullptr, &remote, &length, -1, &err) < 0 || err)
                    return trelErrDisconnected;
                return 0;
            }
        } else if (BrontelCheckCancel(g)) {
            return trelErrCancelled;
        }
    }
    // 90 seconds went by without the socket turning writable.
    return trelErrDisconnected;
}

// Closes whichever sockets are open and sets both to -1 either way, then clears the control
// endpoints that OpenControl filled, so a second call only resets again.
void BrontelSocketsClose() {
    BrontelGlobals* g = gBrontel;
    Status err = 0;
    for (int16_t* s : {&g->conSock, &g->ctlSock}) {
        if (*s >= 0) net::SocketClose(*s, SockraWait(Ticks(10)), &err);
        *s = -1;
    }
    g->localCtlAddr = g->hostCtlAddr = 0;
    g->localCtlPort = g->hostCtlPort = 0;
}

// Finds the newest database of the service type and creator, opens it only to learn its identity,
// closes it, and launches it as a plugin with command 20 and `value`. An error or a nonzero plugin
// result is a failure: two error codes become trelErrParam, one becomes trelErrMemory, and any
// other failure becomes trelErrOpen.
Status BrontelSetDefaultService(uint32_t value) {
    BrontelGlobals* g = gBrontel;
    if (!g) {
        Report(__LINE__, "null globals ptr passed");
        return trelErrParam;
    }
    if (!g->serviceCreator || !g->serviceType) {
        Report(__LINE__, "invalid service creator/type");
        return trelErrParam;
    }
    vantor::SysDmSearchState search{};
    uint32_t dbRef = 0;
    Status err = sys::DmFindNewestDatabase(1, g->serviceType, g->serviceCreator, 1, &search, &dbRef);
    // Stays 0 when the plugin is never launched, so a failure there rests on `err` alone.
    uint32_t result = 0;
    if (!err) {
        uint32_t dbID = 0;
        err = sys::DmOpenDatabaseIdentity(dbRef, &dbID, nullptr, nullptr);
        sys::DmCloseDatabase(dbRef);
        if (!err) err = sys::SysAppLaunchPlugin(dbID, 20, &value, &result);
    }
    if (err || result) Report(__LINE__, "error setting default service");
    if (err == 0x0502 || err == 0x0207) return trelErrParam;
    if (err == 0x0102) return trelErrMemory;
    return err || result ? trelErrOpen : 0;
}

// A setting's text (at most `size` bytes with the NUL) as an address, 0 when there is none.
uint32_t SettingAddress(uint16_t setting) {
    // 20 bytes including the NUL; the last byte is forced to NUL after the read, in case the
    // setting filled the buffer.
    char text[20] = {};
    uint16_t length = sizeof text;
    if (DlkSetting(kDlkGetSetting, setting, text, &length) != 0) return 0;
    text[sizeof text - 1] = 0;
    if (!text[0]) return 0;
    uint32_t a = net::AddrAToIN(text);
    // The all-ones value is treated like an empty setting, so callers see 0 in both cases.
    return a == 0xFFFFFFFF ? 0 : a;
}

// Writes the address as text into the setting, or with length 0 when the address is 0, and traces
// the text (empty in that case).
void StoreFound(uint16_t setting, uint32_t address, const char* traceFormat) {
    char text[20] = {};
    uint16_t length = 0;
    if (address) {
        net::AddrINToA(address, text);
        text[sizeof text - 1] = 0;
        length = static_cast<uint16_t>(std::strlen(text) + 1);
    }
    DlkSetting(kDlkSetSetting, setting, text, &length);
    BRONTEL_TRACE(traceFormat, text);
}

}  // namespace

// Shows the message with a fixed source path and the caller's line.
void Report(uint16_t line, const char* message) {
    sys::ErrDisplayFileLineMsg("Libraries/Brontel/Src/Brontel", line, message);
}

// Seconds to system ticks; a negative count, meaning no limit, becomes -1. At 100 ticks a second,
// 2 seconds give 200 ticks.
int32_t Ticks(int32_t seconds) { return seconds < 0 ? -1 : seconds * static_cast<int32_t>(sys::SysTicksPerSecond()); }
// Ticks to the milliseconds the socket calls take, keeping -1 for no limit and clamping at
// INT32_MAX; at 100 ticks a second, 50 ticks give 500 ms. With a tick rate of 0 the ticks pass
// through unchanged rather than dividing by zero.
int32_t SockraWait(int32_t ticks) {
    if (ticks < 0) return -1;
    const uint32_t perSecond = sys::SysTicksPerSecond();
    if (perSecond == 0) return ticks;
    const int64_t ms = static_cast<int64_t>(ticks) * 1000 / perSecond;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}
uint32_t Now() { return sys::TimGetTicks(); }
// True while fewer than `wait` ticks have passed since `start`, and always true for a negative
// wait. The unsigned subtraction stays right across the tick counter's wrap: start 0xFFFFFFF0 and
// now 0x10 give 0x20 ticks.
bool Within(uint32_t start, int32_t wait) { return wait < 0 || Now() - start < static_cast<uint32_t>(wait); }

// Reads (kDlkGetSetting) or writes (kDlkSetSetting) one setting through the system's DlkControl
// slot; `length` gives the room or size and may come back changed.
Status DlkSetting(uint16_t op, uint16_t setting, void* value, uint16_t* length) {
    return vantor::glue::SysCall<Status(uint16_t, uint16_t, void*, uint16_t*)>(vantor::sysslot::DlkControl, op,
                                                                               setting, value, length);
}

// A copy of the counters, all zero before the first open.
BrontelCounters BrontelCountersGet() { return gBrontel ? gBrontel->counters : BrontelCounters{}; }

// Resets all state, makes it current and reads the TCP port setting (a failed read or 0 gives
// kDefaultTcpPort). It starts disconnected, with 60-second command and data waits, no limit on
// request size and keep-alive on. The keep-alive timer is created here with the globals as its
// argument but not started; the first release in BrontelKeepAliveHold starts it.
Status BrontelOpen(uint16_t refNum) {
    BrontelGlobals* g = &gState;
    std::memset(g, 0, sizeof *g);
    gBrontel = g;
    g->refNum = refNum;
    g->conSock = g->ctlSock = -1;
    uint16_t port = 0, length = sizeof port;
    if (DlkSetting(kDlkGetSetting, kSettingTcpPort, &port, &length) != 0 || port == 0) port = kDefaultTcpPort;
    g->tcpPort = port;
    g->disconnected = 1;
    g->commandWait = g->dataWait = 60;
    g->maxRequestSize = 0xFFFFFFFF;
    g->keepAlive = 1;
    g->tickleBlock = {1, 0, g, 255};
    Kez<vantor::kezsig::KALTimerCreate>(vantor::kezslot::KALTimerCreate, &g->timerID, FourCC("brtl"),
                                        &BrontelTimerProc, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g)));
    return 0;
}

// Stops the timer (a period of 0) before deleting it. A link still up is only reported, not torn
// down.
Status BrontelClose(uint16_t) {
    BrontelGlobals* g = gBrontel;
    if (!g) return 0;
    if (g->connected || g->phase1Done) Report(__LINE__, "BRONTEL wasn't disconnected");
    if (g->timerID) {
        Kez<vantor::kezsig::KALTimerStart>(vantor::kezslot::KALTimerStart, g->timerID, 0u);
        if (Kez<vantor::kezsig::KALTimerDelete>(vantor::kezslot::KALTimerDelete, g->timerID) != 0)
            Report(__LINE__, "Error deleting timer");
        g->timerID = 0;
    }
    return 0;
}

// Nothing to do on sleep or wake.
Status BrontelSleep(uint16_t) { return 0; }
Status BrontelWake(uint16_t) { return 0; }

namespace {
// The callback and context pairs of the options, by id.
bool OptionPair(BrontelGlobals* g, uint16_t option, uint32_t** proc, uint32_t** context) {
    // Options 1, 2, 3 and 7 are callback and context pairs; any other id goes to the callers' own
    // switch.
    switch (option) {
        case 1: *proc = &g->idleProc, *context = &g->idleContext; return true;
        case 2: *proc = &g->option2Proc, *context = &g->option2Context; return true;
        case 3: *proc = &g->allocProc, *context = &g->allocContext; return true;
        case 7: *proc = &g->tickleProc, *context = &g->tickleContext; return true;
        default: return false;
    }
}
}  // namespace

// Sets an option from `value`. For a callback pair it takes 4 bytes of callback, and 4 bytes of
// context from `value2` or a context of 0 without it. Option 4 takes 2 bytes as the command wait
// in seconds, and option 6 takes one byte for keep-alive. Any other id is reported and refused.
Status BrontelOptionSet(uint16_t, uint16_t option, const void* value, const void* value2) {
    BrontelGlobals* g = gBrontel;
    uint32_t *proc, *context;
    if (!g || !value) return trelErrParam;
    if (OptionPair(g, option, &proc, &context)) {
        std::memcpy(proc, value, 4);
        if (value2) std::memcpy(context, value2, 4);
        else *context = 0;
        return 0;
    }
    switch (option) {
        case 4: std::memcpy(&g->commandWait, value, 2); return 0;
        case 6: g->keepAlive = *static_cast<const uint8_t*>(value); return 0;
        default: Report(__LINE__, "TCP-TREL: invalid opt id"); return trelErrParam;
    }
}

// Mirrors BrontelOptionSet; here a null `value2` simply skips the context.
Status BrontelOptionGet(uint16_t, uint16_t option, void* value, void* value2) {
    BrontelGlobals* g = gBrontel;
    uint32_t *proc, *context;
    if (!g || !value) return trelErrParam;
    if (OptionPair(g, option, &proc, &context)) {
        std::memcpy(value, proc, 4);
        if (value2) std::memcpy(value2, context, 4);
        return 0;
    }
    switch (option) {
        case 4: std::memcpy(value, &g->commandWait, 2); return 0;
        case 6: *static_cast<uint8_t*>(value) = g->keepAlive; return 0;
        default: Report(__LINE__, "TCP-TREL: invalid opt id"); return trelErrParam;
    }
}

// Id 1 with *inOut 0 only reports the count. Otherwise it writes three 32-bit words (two
// four-character codes and 0, 12 bytes) to `record`, and it sets *inOut to 1 either way. Id 2
// passes `record` to BrontelStatusLines for each of six status lines. Other ids are refused.
Status BrontelControl(uint16_t, uint16_t id, void* record, uint16_t* inOut) {
    BrontelGlobals* g = gBrontel;
    switch (id) {
        case 1:
            if (!inOut || (*inOut && !record)) {
                Report(__LINE__, "invalid args");
                return trelErrParam;
            }
            if (*inOut) {
                const uint32_t words[3] = {FourCC("panl"), FourCC("netw"), 0};
                std::memcpy(record, words, sizeof words);
            }
            *inOut = 1;
            return 0;
        case 2: {
            auto* y = static_cast<int16_t*>(record);
            BrontelStatusLines("TTREL CONNECTED   = ", g->connected, y);
            BrontelStatusLines("TTREL CMD WAIT SEC=$", static_cast<uint16_t>(g->commandWait), y);
            BrontelStatusLines("TTREL #CMDS rcvd  =$", g->counters.commandsReceived, y);
            BrontelStatusLines("TTREL #TICKLE sent=$", g->counters.ticklesSent, y);
            BrontelStatusLines("TTREL #TICKLE rcvd=$", g->counters.ticklesReceived, y);
            BrontelStatusLines("TTREL #MEMORY errs=$", g->counters.memoryErrors, y);
            return 0;
        }
        default: Report(__LINE__, "BRONTEL: invalid ctl id"); return trelErrParam;
    }
}

// Records the service creator and type and brings the network up. With a service value it sets the
// default service first, then opens the network. Without one it tries to reuse an open network:
// when a refresh finds all interfaces up with no errors, the open is skipped and openedByRefresh
// is set, which later picks how BrontelDisconnect closes. Otherwise it closes and falls through to
// a full open.
Status BrontelConnectPhase1(uint16_t, const BrontelPhase1Args* args) {
    BrontelGlobals* g = gBrontel;
    TrelUtilLogString("");
    BRONTEL_TRACE("Entering BrontelConnectPhase1\n");
    // Returns success without touching anything when already connected.
    if (g->connected) {
        Report(__LINE__, "BRONTEL: already connected");
        return 0;
    }
    if (!args) return trelErrParam;
    g->serviceCreator = args->serviceCreator;
    g->serviceType = args->serviceType;
    bool satisfied = false;
    g->openedByRefresh = 0;
    if (args->serviceValue) {
        if (Status err = BrontelSetDefaultService(args->serviceValue)) return err;
    } else {
        Status err = net::OpenIfCloseWait();
        if (err == 0 || err == sockra::netErrAlreadyOpen) {
            uint8_t allUp = 0;
            uint16_t ifErrs = 0;
            if (net::ConnectionRefresh(1, &allUp, &ifErrs) == 0 && ifErrs == 0 && allUp) {
                satisfied = true;
                g->openedByRefresh = 1;
            } else {
                net::Close(1);
            }
        }
    }
    if (!satisfied) {
        uint16_t ifErrs = 0;
        Status err = net::Open(&ifErrs);
        // An already open network counts as opened.
        if (err == sockra::netErrAlreadyOpen) err = 0;
        // Opened but with interface errors: closed again before the failure is reported.
        if (err == 0 && ifErrs) net::Close(1);
        if (err || ifErrs) {
            BRONTEL_TRACE("Error in SockraOpen\n");
            BRONTEL_TRACE("err=%x; netIFErrs=%x\n", err, ifErrs);
            // Interface errors win over the open's own error code.
            if (ifErrs) return trelErrInterfaces;
            return err == sockra::netErrOutOfMemory ? trelErrMemory : trelErrOpen;
        }
    }
    // BrontelConnectPhase2 refuses to run without this mark.
    g->phase1Done = 1;
    return 0;
}

// Finds the host, creates the sockets, connects to tcpPort and runs the setup exchange; each step
// runs only while `result` is still 0. Any failure ends in BrontelDisconnect, which also undoes
// phase 1, so a retry must start with phase 1 again.
Status BrontelConnectPhase2(uint16_t refNum) {
    BrontelGlobals* g = gBrontel;
    BRONTEL_TRACE("Entering BrontelConnectPhase2\n");
    if (!g->phase1Done) {
        Report(__LINE__, "phase 1 not connected");
        return trelErrDisconnected;
    }
    if (g->connected) {
        Report(__LINE__, "BRONTEL: already connected");
        return 0;
    }
    // The stored host address and mask, 0 where the setting is empty or unreadable.
    PnrpTarget target{SettingAddress(kSettingHostAddr), SettingAddress(kSettingHostMask), nullptr};
    char* name = nullptr;
    uint16_t nameLength = 0;
    Status result = 0;
    // A first read with no buffer asks only for the length; a length of 1 is just the NUL and
    // counts as no name.
    if (DlkSetting(kDlkGetSetting, kSettingHostName, nullptr, &nameLength) == 0 && nameLength > 1) {
        name = static_cast<char*>(sys::MemPtrNew(nameLength));
        if (!name) {
            result = trelErrMemory;
        } else {
            uint16_t length = nameLength;
            if (DlkSetting(kDlkGetSetting, kSettingHostName, name, &length) != 0) name[0] = 0;
            // Forced NUL at the end, whatever the second read left.
            name[nameLength - 1] = 0;
        }
    }
    const bool haveName = name && name[0];
    if (!result && !haveName && !target.address) {
        BRONTEL_TRACE("Missing Host name and IP address\n");
        result = trelErrNoHost;
    }
    // The name "!!" skips discovery and relies on the stored address, which must then be set.
    if (!result && haveName && std::strcmp(name, "!!") == 0) {
        if (!target.address) result = trelErrNoHost;
    } else if (!result) {
        target.name = name;
        // A successful discovery stores the found address and mask. When discovery fails without a
        // name, the stored address (nonzero, as checked above) is still used.
        if (PnrpDiscover(&target, &BrontelCheckCancel, g)) {
            StoreFound(kSettingFoundAddr, target.address, "Found host addr<%s>\n");
            StoreFound(kSettingFoundMask, target.mask, "Found host mask<%s>\n");
        } else if (haveName) {
            BRONTEL_TRACE("Host not found or not responding\n");
            result = trelErrNoHost;
        }
    }
    if (!result) {
        result = BrontelSocketsCreate();
        if (result) BRONTEL_TRACE("Error creating sockets\n");
    }
    if (!result) {
        if (haveName) BRONTEL_TRACE("Connecting to host <%s>\n", name);
        else BRONTEL_TRACE("Connecting to host <%lx>\n", static_cast<unsigned long>(target.address));
        g->peer.family = sockra::netSocketAddrINET;
        // The port goes out in big-endian order; the address is used as discovery or the setting
        // gave it.
        vantor::WriteBE16(&g->peer.port, g->tcpPort);
        g->peer.addr = target.address;
        result = BrontelSocketsConnect();
        if (result) BRONTEL_TRACE("Error connecting\n");
    }
    if (!result) {
        BRONTEL_TRACE("Connected\n");
        // Cleared before the handshake, since the request calls it makes refuse to run while
        // `disconnected` is set.
        g->disconnected = 0;
        result = BrontelHandshake();
        // Connected only once the setup exchange ended with 0.
        if (!result) g->connected = 1;
    }
    if (name) sys::MemChunkFree(name);
    if (result) {
        BrontelDisconnect(refNum, 0);
        return result;
    }
    // The handshake's paired hold calls leave the count where they found it. It is reset anyway
    // and released once, which takes it to 1 and starts the keep-alive timer for the idle link.
    g->holdCount = 0;
    BrontelKeepAliveHold(true);
    return 0;
}

// Does nothing unless phase 1 or a connection is in place. Otherwise it lowers the keep-alive
// count (reaching 0 stops the timer) and closes the sockets. It closes the network with 0 when
// phase 1 reused an open one and with 1 when phase 1 opened it, then marks the link down.
Status BrontelDisconnect(uint16_t, uint8_t) {
    BrontelGlobals* g = gBrontel;
    if (!g || (!g->connected && !g->phase1Done)) return 0;
    BrontelKeepAliveHold(false);
    BrontelSocketsClose();
    net::Close(g->openedByRefresh ? 0 : 1);
    g->connected = g->phase1Done = 0;
    g->disconnected = 1;
    return 0;
}

// Only raises the flag. The next BrontelCheckCancel reads and clears it, so a cancel ends the
// current wait but not later ones.
Status BrontelCancel(uint16_t) {
    if (gBrontel) gBrontel->cancel = 1;
    return 0;
}

// The largest request size, set by setup command 19; BrontelOpen sets it to all ones (no limit).
uint32_t BrontelQueryValue(uint16_t) { return gBrontel ? gBrontel->maxRequestSize : 0; }
uint32_t BrontelGetVersion(uint16_t) { return 0x01000000; }

// Polled by every wait loop. It runs the idle callback and folds the system's cancel state into
// the flag, then clears the flag and returns what it held, so each cancel is reported once.
bool BrontelCheckCancel(void* globals) {
    auto* g = static_cast<BrontelGlobals*>(globals);
    if (!g) {
        Report(__LINE__, "null BRONTEL globals ptr");
        return false;
    }
    if (g->idleProc) reinterpret_cast<BrontelIdleProc>(static_cast<uintptr_t>(g->idleProc))(g->idleContext);
    if (Kez<uint8_t()>(vantor::kezslot::PALSyncIsCancelled)) g->cancel = 1;
    const bool cancelled = g->cancel != 0;
    g->cancel = 0;
    if (cancelled) BRONTEL_TRACE("BRONTEL: cancelled by user.\n");
    return cancelled;
}

// `release` true counts up and starts the timer when the count goes from 0 to 1. False counts down
// and, on reaching 0, stops the timer; if the timer offered a tickle that was never sent, it then
// tells the callback with kind 0. While the link is idle after phase 2 the count is 1; each send
// or receive takes it to 0 for its duration and back. A count already above 4 (or below -4) is
// reported but still changed. Nothing changes while keep-alive is off.
void BrontelKeepAliveHold(bool release) {
    BrontelGlobals* g = gBrontel;
    if (!g || !g->keepAlive) return;
    if (release) {
        if (g->holdCount > 4) Report(__LINE__, "keep-alive count overflow");
        if (++g->holdCount == 1)
            Kez<vantor::kezsig::KALTimerStart>(vantor::kezslot::KALTimerStart, g->timerID, kKeepAliveMs);
    } else {
        if (g->holdCount < -4) Report(__LINE__, "keep-alive underflow");
        if (--g->holdCount == 0) {
            Kez<vantor::kezsig::KALTimerStart>(vantor::kezslot::KALTimerStart, g->timerID, 0u);
            if (g->ticklePending && g->tickleProc) {
                CallTickleProc(0);
                g->ticklePending = 0;
            }
        }
    }
}

// Given to the tickle callback with kind 1. Sends a 4-byte tickle on the control socket: 0xFACE
// big-endian, 2, and the block's request id. It counts the tickle and clears the pending mark, so
// the next hold makes no kind-0 call. Without a link or a control socket it sends nothing and
// still returns 0.
Status BrontelSendTickle(uint32_t, BrontelTickleBlock* block) {
    BrontelGlobals* g = gBrontel;
    if (!block) {
        Report(__LINE__, "null req data ptr");
        return 0;
    }
    if (block->kind != 1) Report(__LINE__, "invalid request block");
    if (!g || g->disconnected || g->ctlSock < 0) return 0;
    vantor::WriteBE16(g->tickle, 0xFACE);
    g->tickle[2] = 2;
    g->tickle[3] = block->requestId;
    Status err = 0;
    net::Send(g->ctlSock, g->tickle, 4, 0, nullptr, 0, SockraWait(Ticks(1) / 2), &err);
    ++g->counters.ticklesSent;
    g->ticklePending = 0;
    return 0;
}

}  // namespace brontel
