// The debugger context, idle processing and link set-up.
#include "quillwatch/engine/debugger/DebuggerContext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/DebuggerPackets.h"
#include "quillwatch/engine/debugger/RemoteCommands.h"
#include "quillwatch/engine/debugger/RunControl.h"
#include "quillwatch/engine/lang/CommandModules.h"
#include "quillwatch/engine/shell/Hobgobs.h"
#include "quillwatch/engine/shell/Shell.h"
#include "quillwatch/link/DebuggerServices.h"
#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/HostShims.h"
#include "quillwatch/link/LinkSelector.h"
#include "quillwatch/link/RemoteMemory.h"
#include "quillwatch/link/SerialLinkMgr.h"

namespace quillwatch {

namespace {

// The link as the debugger last set it up.
struct LinkState {
    // Cleared while the link is being reopened and set only after the sockets are opened. A failed
    // LinkSetKind or LinkOpen therefore leaves it false, and the next set-up takes the full path
    // again.
    bool open;
    uint32_t kind;
    uint16_t port;
    uint32_t baud;
};
LinkState gLink{false, linkNone, 0, 0};
// Reset whenever a debugger or console packet arrives, so only an unbroken run of packets for
// other sockets can trigger the flush.
uint16_t gOtherSocketPackets = 0;  // packets for other sockets read in a row while draining
// Holds the last receive error that was not a timeout, so the same error is not printed on every
// poll. Timeouts leave it as it is, and a good packet or a new link set-up clears it.
uint16_t gLastLinkError = 0;
bool gIdleSuspended = false;       // the link error last reported by the poll (0: none)

// The largest body either receive asks for. Both buffers keep one spare byte after a full body, so
// PrvMessageText can always write its terminator inside the buffer.
constexpr uint16_t kBodyBufferSize = 272;

// A message body's text from byte 2, terminated at the body size in a buffer one byte longer.
const char* PrvMessageText(uint8_t* body, uint16_t size) {
    // Writes the terminator at body[size], which is why each caller reads at most one byte less
    // than its buffer holds. A body of 0 or 1 bytes gives an empty text.
    body[size] = '\0';
    return size >= 2 ? reinterpret_cast<const char*>(body + 2) : "";
}

}  // namespace

// The windows are stored and the link is opened before the context exists. A failed allocation
// ends the program. A failure in one of the three module steps is only shown in a box, and the
// context is still returned.
DbgContextType* DebuggerInit(HWND debuggerEdit, HWND consoleEdit, uint32_t /*reserved*/, HWND registersEdit) {
    gDbgWindows = DbgWindows{debuggerEdit, consoleEdit, registersEdit};
    DbgLinkInit();
    auto* ctx = static_cast<DbgContextType*>(DbgAllocBuffer(sizeof(DbgContextType)));
    if (!ctx) {
        HostErrorBox("Err in DebuggerInit: out of memory");
        std::abort();
    }
    gDbgContext = ctx;
    DbgInstallServices();
    ctx->console = debuggerEdit;
    ctx->processorType = 0;
    ctx->symbolsOn = 1;
    ctx->lastTemplate[0] = 0xFFFF;
    ctx->lastTemplate[1] = 0;
    uint16_t id = kModuleDebugger;
    if (module_createTable(ctx) != 0) HostErrorBox("Err in DebuggerInit");
    if (module_add(ctx, &id, "Nimbrel Debugger", 1) != 0) HostErrorBox("Err in DebuggerInit");
    if (module_initModule(ctx, id) != 0) HostErrorBox("Err in DebuggerInit");
    return ctx;
}

// Always returns 0, whatever the open did.
uint16_t DbgLinkInit() {
    SlkOpen();  // a second open only counts
    return 0;
}

// Returns 1 only for a message packet. DbgDrainMessages therefore keeps reading while messages
// come, and stops at the first timeout, error, state reply or other packet.
int CmdReceiveMessagePacket(DbgContextType* ctx, int32_t timeoutMs) {
    alignas(4) uint8_t body[kBodyBufferSize + 1] = {};
    SlkPktHeaderType header{};
    Status err =
        SlkReceivePacket(vantor::slkSocketDebugger, false, &header, body, kBodyBufferSize, timeoutMs);
    if (err == vantor::slkErrOtherSocket) {
        // Packets for other sockets are left to their readers. The 11th such packet in a row
        // flushes the debugger socket, so a backlog cannot stall it, and the count starts again at
        // 0.
        if (++gOtherSocketPackets > 10) {
            SlkFlushSocket(vantor::slkSocketDebugger, 1000);
            gOtherSocketPackets = 0;
        }
        return 0;
    }
    if (err) {
        // The poll runs every 500 ms: a link that stays closed or broken is reported once, until a
        // packet arrives again or the error changes.
        if (err != vantor::serErrTimeout && err != vantor::slkErrTimeout && err != gLastLinkError)
            DbgPrintf(ctx, "%s\n", LinkErrorText(err));
        // Timeouts are neither printed nor recorded. Example: error E, then a timeout, then E
        // again prints E only once. A different error F after E is printed.
        if (err != vantor::serErrTimeout && err != vantor::slkErrTimeout) gLastLinkError = err;
        return 0;
    }
    gLastLinkError = 0;
    gOtherSocketPackets = 0;
    // The command byte is taken before SwapPacketBody rewrites the body's byte order. An empty
    // body gives 0xFF instead of reading a byte the packet never had.
    const uint8_t command = header.bodySize ? body[0] : 0xFF;
    vantor::SwapPacketBody(body, header.bodySize);
    switch (command) {
        case vantor::dbgPktMessage:
            DbgPrint(ctx, PrvMessageText(body, header.bodySize));
            return 1;
        case vantor::dbgPktState | vantor::dbgReplyFlag:
            // A state reply goes to CmdHandleStop and returns 0, so a drain ends at a stop report.
            CmdHandleStop(ctx, reinterpret_cast<const vantor::DbgStateType*>(body), header.bodySize, false);
            return 0;
        case vantor::dbgPktSerialSettings | vantor::dbgReplyFlag:
            SlkFlushSocket(vantor::slkSocketDebugger, 1000);
            return 0;
        default:
            SlkFlushSocket(vantor::slkSocketDebugger, 1000);
            DbgPrint(
                ctx,
                "CmdReceiveMessagePacket: the received packet is not a message or state response packet.\n");
            return 0;
    }
}

// Each call may block for timeoutMs per packet. With 0, as the idle step uses it, it only takes
// what is already waiting.
void DbgDrainMessages(DbgContextType* ctx, int32_t timeoutMs) {
    while (CmdReceiveMessagePacket(ctx, timeoutMs) != 0) {
    }
}

void DbgSuspendIdle(bool suspend) { gIdleSuspended = suspend; }

// Does nothing until a context exists, or while the bootstrap load holds the link. The link is
// checked both before and after the drain, so a loss seen during the drain is dealt with before a
// pending stop is taken.
void DbgIdleProcess() {
    DbgContextType* ctx = gDbgContext;
    if (!ctx || gIdleSuspended) return;
    CmdCheckLink(ctx);
    DbgDrainMessages(ctx, 0);
    CmdCheckLink(ctx);
    CmdTakePendingStop(ctx);

    // One packet of the console socket; the body buffer has a byte for the text's terminator.
    uint8_t body[kBodyBufferSize] = {};
    SlkPktHeaderType header{};
    // A timeout of 0 only polls. When no console packet is there, the idle turn goes to
    // HobgobsIdleSend instead.
    if (SlkReceivePacket(vantor::slkSocketConsole, false, &header, body, kBodyBufferSize - 1, 0) != 0) {
        HobgobsIdleSend();
        return;
    }
    gOtherSocketPackets = 0;  // the console packet the drain saw has reached its socket
    const uint8_t command = header.bodySize ? body[0] : 0xFF;
    vantor::SwapPacketBody(body, header.bodySize);
    if (command == vantor::dbgPktTesterRequest) {
        // Tester requests are served only while not attached; otherwise they are dropped.
        if (!ctx->attached) HobgobsIdleProcess(body, header.bodySize);
        return;
    }
    if (command != vantor::dbgPktMessage) {
        HostPrint("DbgIdleProcess: the received packet is not a message packet.\n");
        return;
    }
    const char* text = PrvMessageText(body, header.bodySize);
    // Only this exact text counts as a restart; any other message is just printed.
    if (std::strcmp(text, "\nReady...\n") == 0) {
        // The device has restarted and left its debugger.
        DbgSetAttached(ctx, false);
        CmdRefreshRegisterWindow(ctx);
    }
    HostPrint(text);
}

// Takes the baud-only path only when a serial link is already open with the same kind and port.
// Any other call closes the link and its three sockets and opens them all again. Example: serial
// port 1 at 57600 asked for 19200 on port 1 changes the baud only; the same port asked as another
// kind reopens everything.
uint16_t PrvSetupLink(uint32_t kind, uint16_t port, uint32_t baud, bool handshake, bool hostOnly) {
    gLastLinkError = 0;  // a new link reports its own errors again
    if (gLink.open && kind == gLink.kind && port == gLink.port && kind == linkSerial) {
        // Only the baud changes: the device first (unless host only), then the host port.
        HostSerSettings old{}, changed{};
        // The new settings are applied once to test whether the host accepts them. The old ones
        // are then restored, so the device is told of the change at the rate it still uses.
        HostSerGetSettings(0, &old);
        changed = old;
        changed.baud = baud;
        changed.flags = handshake ? (old.flags | hostSerFlagHandshake) : (old.flags & ~hostSerFlagHandshake);
        Status err = HostSerSetSettings(0, &changed);
        HostSerSetSettings(0, &old);
        if (err) {
            HostPrint("\nError switching baud rate on host - aborting.\n");
            return err;
        }
        if (!hostOnly && gDbgContext) {
            // A failure arrives as a code in ErrTry's second function; the code 0xFFFFFFFF is
            // passed over without a message.
            ErrTry([&] { CmdSetRemoteSerialSettings(gDbgContext, &baud, &handshake, HostLinkSocket()); },
                   [&](uint32_t code) {
                       if (code != 0xFFFFFFFF) {
                           DbgPrintf(
                               gDbgContext,
                               "\nError: Could not change baud rate on device because error #%x occurred\n",
                               code);
                       }
                   });
        }
        // Gives the device 250 ms to switch before the host follows. gLink.baud changes only if
        // the host switch succeeds.
        HostPumpMessages(250);
        err = HostSerSetSettings(0, &changed);
        if (err == 0) gLink.baud = baud;
        return err;
    }

    if (gLink.open) {
        LinkClose(0);
        gLink.open = false;
    }
    SlkCloseSocket(vantor::slkSocketConsole);
    SlkCloseSocket(vantor::slkSocketDebugger);
    SlkCloseSocket(vantor::slkSocketRemoteUI);
    // A failure here returns with gLink.open false, so the next call takes the full path again.
    if (Status err = LinkSetKind(kind)) return err;
    if (Status err = LinkOpen(0, port, baud, handshake)) return err;
    gLink = LinkState{false, kind, port, baud};

    static constexpr struct {
        uint16_t socket;
        const char* failure;
    } sockets[] = {{vantor::slkSocketConsole, "Error opening Console Socket"},
                   {vantor::slkSocketDebugger, "Error opening Debugger Socket"},
                   {vantor::slkSocketRemoteUI, "Error opening remote UI Socket"}};
    Status err = 0;
    for (const auto& s : sockets) {
        uint16_t socket = s.socket;
        err = SlkOpenSocket(0, &socket, true);
        if (err) HostErrorBox(s.failure);
    }
    gLink.open = true;
    return err;
}

uint16_t DbgGetLinkSettings(uint32_t* kind, uint16_t* port, uint32_t* baud, bool* handshake) {
    *kind = gLink.kind;
    *port = gLink.port;
    *baud = gLink.baud;
    // Handshake is read back from the host port. It is false for any kind but serial, or when the
    // settings cannot be read.
    HostSerSettings settings{};
    *handshake = gLink.kind == linkSerial && HostSerGetSettings(0, &settings) == 0 &&
                 (settings.flags & hostSerFlagHandshake);
    return 0;
}

void DbgLinkControl(uint32_t value) {
    LinkControl(0, value);
}

void DbgSendBreakKey() {
    DbgSendRemoteEvent(258, 0, 8, true);
}

uint16_t DbgRemoteLinkCheck() {
    return RemoteLinkCheck();
}

}  // namespace quillwatch
