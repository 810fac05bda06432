/*
 * Routes each byte-level link operation to the transport table of the current kind in gKind. TCP
 * is wrapped here around the host TCP calls, and the serial and USB tables come from their own
 * files. LinkSetTransport swaps a kind's table in gTransports, and kBuiltIn keeps the originals so
 * they can be restored. LinkOpen counts opens in gOpens, which LinkSession returns when a
 * transport keeps no session of its own. LinkReceiveWait reopens a USB link once after a line
 * error, using the port saved by the last USB open.
 */
#include "quillwatch/link/LinkSelector.h"

#include "common/SerialLinkPacket.h"
#include "quillwatch/link/TcpTransport.h"

namespace quillwatch {

using namespace vantor;

// The serial and USB transports' built-in tables (SerialTransport.cpp, UsbTransport.cpp).
extern const LinkTransport kSerialTransport;
extern const LinkTransport kUsbTransport;

namespace {

// Every argument is ignored and the status is always 0; only the host connect is started.
Status TcpOpen(uint16_t, uint16_t, uint32_t) {
    HostTcpOpen(true);
    return 0;  // a failed connect is retried by the first send
}
Status TcpClose(uint16_t) { return HostTcpClose(); }
// The count is what the host reports as sent, and its raw code goes through LinkMapTcpError, so 0
// stays 0 and anything else becomes a serial-class status.
uint32_t TcpSend(uint16_t, const void* bytes, uint32_t count, Status* status) {
    uint16_t raw;
    uint32_t n = HostTcpSend(bytes, count, &raw);
    *status = LinkMapTcpError(raw);
    return n;
}
// TCP has nothing to wait for here, and below nothing to clear: both always answer 0.
Status TcpSendWait(uint16_t, int32_t) { return 0; }
uint32_t TcpReceive(uint16_t, void* buffer, uint32_t count, int32_t timeoutMs, Status* status) {
    uint16_t raw;
    uint32_t n = HostTcpReceive(buffer, count, timeoutMs, &raw);
    *status = LinkMapTcpError(raw);
    return n;
}
Status TcpReceiveWait(uint16_t, uint32_t count, int32_t timeoutMs) {
    return LinkMapTcpError(HostTcpWait(count, timeoutMs));
}
void TcpReceiveFlush(uint16_t, int32_t timeoutMs) { HostTcpReceiveFlush(timeoutMs); }
Status TcpClearError(uint16_t) { return 0; }
uint32_t TcpSession(uint16_t) { return HostTcpSession(); }

const LinkTransport kTcpTransport = {TcpOpen,    TcpClose,       TcpSend,         TcpSendWait,
                                     TcpReceive, TcpReceiveWait, TcpReceiveFlush, TcpClearError,
                                     TcpSession};

// LinkSetKind stores any value unchecked, so gKind may lie above linkUsb; T() and Unknown() guard
// every use.
uint32_t gKind = linkSerial;
uint16_t gUsbPort = 0;
// Skips 0 when it wraps from 0xFFFFFFFF, because a session of 0 means there is no connection.
uint32_t gOpens = 0;  // links opened, for the session of a transport that keeps none
// Indexed by HostLinkKind; slot 1 is null so that kind "none" has no transport, and each operation
// then answers errGenericFailure or 0 bytes.
const LinkTransport* gTransports[4] = {&kSerialTransport, nullptr, &kTcpTransport, &kUsbTransport};
const LinkTransport* const kBuiltIn[4] = {&kSerialTransport, nullptr, &kTcpTransport, &kUsbTransport};

// The transport of the current kind; none for kind "none" and for kinds outside 0-3.
const LinkTransport* T() { return gKind <= linkUsb ? gTransports[gKind] : nullptr; }
// Kinds outside 0-3 do nothing and answer 0 to everything.
bool Unknown() { return gKind > linkUsb; }

}  // namespace

// Rejects kind "none" and kinds above 3 with null and changes nothing. Example: the first
// LinkSetTransport(linkTcp, replay) returns &kTcpTransport; a later LinkSetTransport(linkTcp,
// nullptr) returns replay and puts the built-in table back.
const LinkTransport* LinkSetTransport(HostLinkKind kind, const LinkTransport* transport) {
    if (kind > linkUsb || kind == linkNone) return nullptr;
    const LinkTransport* old = gTransports[kind];
    gTransports[kind] = transport ? transport : kBuiltIn[kind];
    return old;
}

Status LinkSetKind(uint32_t kind) {
    gKind = kind;
    return 0;
}

uint32_t LinkGetKind() { return gKind; }

// The USB port is saved and gOpens bumped before the open, even when it then fails, so a reopen in
// LinkReceiveWait uses this port. Only serial goes on to the settings step.
Status LinkOpen(uint16_t refNum, uint16_t port, uint32_t baud, bool handshake) {
    if (Unknown()) return 0;
    if (!T()) return errGenericFailure;
    if (gKind == linkUsb) gUsbPort = port;
    if (++gOpens == 0) gOpens = 1;
    Status err = T()->open(refNum, port, baud);
    if (err || gKind != linkSerial) return err;
    HostSerSettings s;
    HostSerGetSettings(refNum, &s);
    // A read-modify-write of the settings that changes only the 0x20 bit; the status of
    // HostSerGetSettings is not looked at.
    s.flags = handshake ? (s.flags | hostSerFlagHandshake) : (s.flags & ~hostSerFlagHandshake);
    return HostSerSetSettings(refNum, &s);
}

Status LinkClose(uint16_t refNum) {
    if (Unknown()) return 0;
    return T() ? T()->close(refNum) : errGenericFailure;
}

// The status is cleared first, so under kind "none" or an unknown kind the caller sees 0 bytes
// with status 0.
uint32_t LinkSend(uint16_t refNum, const void* bytes, uint32_t count, Status* status) {
    *status = 0;
    return T() ? T()->send(refNum, bytes, count, status) : 0;
}

Status LinkSendWait(uint16_t refNum, int32_t timeoutMs) {
    if (Unknown()) return 0;
    return T() ? T()->sendWait(refNum, timeoutMs) : errGenericFailure;
}

uint32_t LinkReceive(uint16_t refNum, void* buffer, uint32_t count, int32_t timeoutMs, Status* status) {
    *status = 0;
    return T() ? T()->receive(refNum, buffer, count, timeoutMs, status) : 0;
}

Status LinkReceiveWait(uint16_t refNum, uint32_t count, int32_t timeoutMs) {
    if (Unknown()) return 0;
    if (!T()) return errGenericFailure;
    Status err = T()->receiveWait(refNum, count, timeoutMs);
    // Every other status, and every kind but USB, is returned as the transport gave it.
    if (err != serErrLine || gKind != linkUsb) return err;
    // A USB line error means the device went away: reopen once and wait again.
    LinkClose(0);
    if (Status openErr = LinkOpen(0, gUsbPort, 0, false)) return openErr;
    return T()->receiveWait(refNum, count, timeoutMs);
}

void LinkReceiveFlush(uint16_t refNum, int32_t timeoutMs) {
    if (T()) T()->receiveFlush(refNum, timeoutMs);
}

Status LinkClearError(uint16_t refNum) {
    if (Unknown()) return 0;
    return T() ? T()->clearError(refNum) : errGenericFailure;
}

uint32_t LinkSession(uint16_t refNum) {
    // Kind "none" and unknown kinds also answer with the open count.
    if (Unknown() || !T()) return gOpens;
    return T()->session ? T()->session(refNum) : gOpens;
}

Status LinkControl(uint16_t, uint32_t) { return 0; }

// Example: raw 3 gives 0x0303, while raw 12 gives serErrTcp.
Status LinkMapTcpError(uint16_t raw) {
    if (raw == 0) return 0;
    if (raw <= 9) return static_cast<Status>(0x0300 + raw);
    return serErrTcp;
}

}  // namespace quillwatch
