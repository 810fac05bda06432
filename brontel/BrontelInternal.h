// The transport's one state record and its calls of the network library, Kez and the OS, shared by
// the transport's source files.
#pragma once

#include <cstdint>

#include "brontel/Brontel.h"
#include "brontel/TrelUtil.h"
#include "common/SockraLib.h"
#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "common/module/ModuleGlue.h"
#include "common/module/SystemCalls.h"

namespace brontel {

// The transport's single state record, reached through gBrontel from each of its source files. The
// sockets are int16_t because the network library returns int16_t socket numbers, and net::Bit
// turns such a number into a select-mask bit.
struct BrontelGlobals {
    uint16_t refNum;
    int16_t conSock, ctlSock;
    uint32_t localCtlAddr;
    uint16_t localCtlPort;
    uint32_t hostCtlAddr;
    uint16_t hostCtlPort;
    uint16_t tcpPort;
    uint8_t phase1Done, connected, disconnected, cancel;
    uint8_t openedByRefresh;
    int16_t holdCount;
    uint32_t serviceCreator, serviceType;
    uint32_t idleProc, idleContext;
    uint32_t option2Proc, option2Context;
    uint32_t allocProc, allocContext;
    uint32_t tickleProc, tickleContext;
    int16_t commandWait, dataWait;
    uint32_t maxRequestSize;
    uint8_t keepAlive;
    BrontelTickleBlock tickleBlock;
    uint32_t timerID;
    uint8_t ticklePending;
    sockra::NetSocketAddrINType peer;
    uint8_t buffer[kFixedBufferSize];
    uint8_t header[6];
    uint8_t tickle[4];
    BrontelCounters counters;
};

// Points to the one BrontelGlobals record; every source file that includes this header reads and
// writes the transport's state through this pointer.
extern BrontelGlobals* gBrontel;

// Reports through the system's error display with the transport's source path; the code goes on.
void Report(uint16_t line, const char* message);
// A line of the desktop-link log.
#define BRONTEL_TRACE(...) ::brontel::TrelUtilSyncLogTrace(__VA_ARGS__)

// Seconds to ticks; -1 stays -1 (for ever).
int32_t Ticks(int32_t seconds);
// A wait in ticks as the milliseconds that the network library's calls take; -1 stays -1.
int32_t SockraWait(int32_t ticks);
// The current tick count, the kind of value that Within takes as its start.
uint32_t Now();
// Whether `start` lies less than `wait` ticks back (a wait of -1 never ends).
bool Within(uint32_t start, int32_t wait);

namespace net {

using sockra::NetSocketAddrType;
using NetSocketRef = sockra::NetSocketRef;

// The network library's call table; S and every wrapper below go through it by slot number.
extern vantor::glue::ModuleImport gSockra;
extern vantor::glue::ModuleImport gKez;

// Calls network-library entry `slot` with the function type Sig. Each wrapper below spells out Sig
// and takes parameters already of those types, so A deduces to them. Where a wrapper supplies a
// constant itself, it writes it with the type Sig names, as DmReceive does with uint16_t{0}.
template <typename Sig, typename... A>
inline auto S(uint16_t slot, A... args) {
    return gSockra.Call<Sig>(slot, args...);
}

// Text address to 32-bit address, as the library's slot returns it.
inline uint32_t AddrAToIN(const char* a) { return S<uint32_t(const char*)>(sockra::kSlotAddrAToIN, a); }
// Writes the text form into the caller's `space` and returns the pointer that the slot returns.
inline char* AddrINToA(uint32_t a, char* space) {
    return S<char*(uint32_t, char*)>(sockra::kSlotAddrINToA, a, space);
}
inline Status Open(uint16_t* ifErrs) { return S<Status(uint16_t*)>(sockra::kSlotOpen, ifErrs); }
inline Status OpenIfCloseWait() { return S<Status()>(sockra::kSlotOpenIfCloseWait); }
inline Status Close(uint16_t immediate) { return S<Status(uint16_t)>(sockra::kSlotClose, immediate); }
// Passes `refresh` in, and receives through `allUp` and `ifErrs` what the library writes back.
inline Status ConnectionRefresh(uint8_t refresh, uint8_t* allUp, uint16_t* ifErrs) {
    return S<Status(uint8_t, uint8_t*, uint16_t*)>(sockra::kSlotConnectionRefresh, refresh, allUp, ifErrs);
}
// Every wrapper that has a `timeout` takes it in the library's milliseconds, so callers pass
// SockraWait(Ticks(seconds)). Errors come back through `err`, not the return value.
inline NetSocketRef SocketOpen(uint8_t domain, uint8_t type, int16_t protocol, int32_t timeout, Status* err) {
    return S<NetSocketRef(uint8_t, uint8_t, int16_t, int32_t, Status*)>(sockra::kSlotSocketOpen, domain, type,
                                                                         protocol, timeout, err);
}
inline int16_t SocketClose(NetSocketRef s, int32_t timeout, Status* err) {
    return S<int16_t(NetSocketRef, int32_t, Status*)>(sockra::kSlotSocketClose, s, timeout, err);
}
inline int16_t SocketBind(NetSocketRef s, const void* addr, int16_t len, int32_t timeout, Status* err) {
    return S<int16_t(NetSocketRef, const void*, int16_t, int32_t, Status*)>(sockra::kSlotSocketBind, s, addr, len,
                                                                             timeout, err);
}
inline int16_t SocketConnect(NetSocketRef s, const void* addr, int16_t len, int32_t timeout, Status* err) {
    return S<int16_t(NetSocketRef, const void*, int16_t, int32_t, Status*)>(sockra::kSlotSocketConnect, s, addr,
                                                                             len, timeout, err);
}
inline int16_t SocketAddr(NetSocketRef s, void* local, int16_t* localLen, void* remote, int16_t* remoteLen,
                          int32_t timeout, Status* err) {
    return S<int16_t(NetSocketRef, void*, int16_t*, void*, int16_t*, int32_t, Status*)>(
        sockra::kSlotSocketAddr, s, local, localLen, remote, remoteLen, timeout, err);
}
inline int16_t SocketOptionSet(NetSocketRef s, uint16_t level, uint16_t option, void* value, uint16_t len,
                               int32_t timeout, Status* err) {
    return S<int16_t(NetSocketRef, uint16_t, uint16_t, void*, uint16_t, int32_t, Status*)>(
        sockra::kSlotSocketOptionSet, s, level, option, value, len, timeout, err);
}
// Returns the count the library reports; Pnrp treats any result other than the requested length as
// a failed send.
inline int16_t Send(NetSocketRef s, const void* buf, uint16_t len, uint16_t flags, const void* to, uint16_t toLen,
                    int32_t timeout, Status* err) {
    return S<int16_t(NetSocketRef, const void*, uint16_t, uint16_t, const void*, uint16_t, int32_t, Status*)>(
        sockra::kSlotSend, s, buf, len, flags, to, toLen, timeout, err);
}
inline int16_t Receive(NetSocketRef s, void* buf, uint16_t len, uint16_t flags, void* from, uint16_t* fromLen,
                       int32_t timeout, Status* err) {
    return S<int16_t(NetSocketRef, void*, uint16_t, uint16_t, void*, uint16_t*, int32_t, Status*)>(
        sockra::kSlotReceive, s, buf, len, flags, from, fromLen, timeout, err);
}
// Fills the library call's last three parameters itself: zero flags, and null for the sender
// address and its length.
inline int16_t DmReceive(NetSocketRef s, void* record, uint32_t offset, uint16_t len, int32_t timeout, Status* err) {
    return S<int16_t(NetSocketRef, void*, uint32_t, uint16_t, uint16_t, void*, uint16_t*, int32_t, Status*)>(
        sockra::kSlotDmReceive, s, record, offset, len, uint16_t{0}, nullptr, nullptr, timeout, err);
}
// The masks hold one bit per socket, as built by net::Bit.
inline int16_t Select(uint16_t width, uint32_t* readMask, uint32_t* writeMask, uint32_t* exceptMask,
                      int32_t timeout, Status* err) {
    return S<int16_t(uint16_t, uint32_t*, uint32_t*, uint32_t*, int32_t, Status*)>(
        sockra::kSlotSelect, width, readMask, writeMask, exceptMask, timeout, err);
}
inline sockra::NetHostInfoBufType* GetHostByName(const char* name, sockra::NetHostInfoBufType* buf, int32_t timeout,
                                                 Status* err) {
    return S<sockra::NetHostInfoBufType*(const char*, sockra::NetHostInfoBufType*, int32_t, Status*)>(
        sockra::kSlotGetHostByName, name, buf, timeout, err);
}

// Sockets outside 0..31 give no bit rather than a shift past the 32-bit mask. For example, socket
// 3 gives 0x8, and socket -1 or 40 gives 0.
inline uint32_t Bit(int16_t socket) { return socket >= 0 && socket < 32 ? 1u << socket : 0; }

}  // namespace net

// Desktop-link settings through system slot 63.
Status DlkSetting(uint16_t op, uint16_t setting, void* value, uint16_t* length);

// Frames (BrontelFrames.cpp).
Status SendBytes(const uint8_t* buffer, uint32_t count);
// Declared here so that the transport's other source files can reach it.
bool BrontelDrainTickles();

}  // namespace brontel
