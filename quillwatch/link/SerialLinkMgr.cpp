/*
 * Frames packets over serial links: sockets are mapped onto link reference numbers, and each
 * packet is a signature, a destination, a checksummed header, a body and a big-endian CRC-16
 * footer. A single global record holds socket state, one hunt slot per link, the shared staging
 * buffer and the transaction counter, so SlkOpen must run first to reset it. Sends go through
 * SendPacket, which uses StageWrite to batch bytes and send the buffer each time it fills.
 * Receives go through Hunt, which finds a header, and then ReceivePacket, which reads the rest.
 * SlkReceiveReply and SlkFlushReplies queue packets that are not replies, and SlkReceivePacket
 * hands out those queued packets before it reads the link.
 */
#include "quillwatch/link/SerialLinkMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "common/BigEndian.h"
#include "common/DebuggerPackets.h"
#include "quillwatch/link/DebuggerServices.h"
#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/HostShims.h"
#include "quillwatch/link/LinkSelector.h"

namespace quillwatch {

using namespace vantor;

namespace {

// Marks an unused hunt slot, so HuntSlotOf(kFreeSlot) returns a free one.
constexpr uint16_t kFreeSlot = 255;
constexpr char kSource[] = "SerialLinkMgr";

// One slot per link, shared by every socket on that link, so a header that one socket hunted stays
// pending for the socket it names; -1 means no header is pending.
struct HuntSlot {
    uint16_t refNum = kFreeSlot;
    int8_t pendingDest = -1;  // destination of a header found and not yet read
};

// The link-manager record. The staging buffer lives inside it, so no socket open allocates.
struct SlkGlobalsType {
    // Only the first SlkOpen resets state; each later call only increments this.
    uint16_t openCount = 0;
    uint16_t refNum[slkSocketCount] = {};
    uint8_t open[slkSocketCount] = {};
    uint16_t timeout[slkSocketCount] = {};
    HuntSlot hunt[slkSocketCount];
    // The last transaction id given out; it cycles through 1..255 because 0 in a header asks for a
    // new one.
    uint8_t lastTransId = 0;
    uint32_t sendInProgress = 0;
    uint16_t receivedCount = 0;
    uint8_t staging[slkSocketCount] = {};
    // The number of staged bytes not yet sent; one count is shared by all sockets.
    uint16_t stagingCount = 0;
    uint8_t stagingBuf[slkStagingSize] = {};
};

SlkGlobalsType g;

// Packets that are not replies, taken off the link while a request cleared stale replies or waited
// for its own: they wait here for their socket's next receive.
struct KeptPacket {
    SlkPktHeaderType header;
    std::vector<uint8_t> body;
};
// When the queue is full, the oldest packet is evicted: the ninth kept packet pushes out the
// first.
constexpr size_t kMaxKept = 8;
// SlkReceiveReply keeps only bodies up to this size, and SlkFlushReplies reads into a buffer of
// this size.
constexpr uint16_t kKeptBodyLimit = 1024;
std::deque<KeptPacket> gKept;

bool IsReply(const SlkPktHeaderType& header, const void* body) {
    // An empty body is never a reply; otherwise the reply flag in the first body byte decides.
    return header.bodySize && (static_cast<const uint8_t*>(body)[0] & dbgReplyFlag);
}

// A state report on the debugger's socket: the device has stopped (or answers a state request).
// One that is not the awaited reply still tells of the device's stop, so it goes to the debugger
// rather than being dropped as a stale reply.
bool IsStateReport(const SlkPktHeaderType& header, const void* body) {
    return header.dest == slkSocketDebugger && header.bodySize >= 3 &&
           static_cast<const uint8_t*>(body)[0] == (dbgPktState | dbgReplyFlag);
}

void Keep(const SlkPktHeaderType& header, const void* body) {
    if (gKept.size() >= kMaxKept) gKept.pop_front();
    const auto* p = static_cast<const uint8_t*>(body);
    // Copies the body, so the caller's buffer can be reused right away.
    gKept.push_back(KeptPacket{header, std::vector<uint8_t>(p, p + header.bodySize)});
}

void Assert(uint16_t line, const char* msg) { ErrDisplayFileLineMsg(kSource, line, msg); }

// Callers of the public functions see slkErrTimeout, while the internal code works with
// serErrTimeout.
Status MapTimeout(Status err) { return err == serErrTimeout ? slkErrTimeout : err; }

HuntSlot* HuntSlotOf(uint16_t refNum) {
    for (auto& h : g.hunt)
        if (h.refNum == refNum) return &h;
    return nullptr;
}

// Writes bytes of a packet on the socket's link, through the staging buffer when the socket has
// staging on.
Status StageWrite(uint16_t socket, const void* data, uint32_t count) {
    // A zero-length write raises an assertion but counts as success.
    if (count == 0) {
        Assert(__LINE__, "Invalid dataLen");
        return 0;
    }
    const uint16_t refNum = g.refNum[socket];
    Status err = 0;
    if (!g.staging[socket]) {
        LinkSend(refNum, data, count, &err);
        return err;
    }
    // A full buffer is always sent and reset below, so this branch only recovers a corrupted
    // count.
    if (g.stagingCount >= slkStagingSize) {
        Assert(__LINE__, "BufCount > BufSize");
        g.stagingCount = 0;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    while (count) {
        // Say the buffer holds 10 bytes, is empty and count is 25: 10 bytes are copied and sent,
        // then 10 more are copied and sent, and 5 remain staged for the final send in SendPacket.
        uint32_t n = std::min<uint32_t>(count, slkStagingSize - g.stagingCount);
        std::memcpy(g.stagingBuf + g.stagingCount, p, n);
        g.stagingCount = static_cast<uint16_t>(g.stagingCount + n);
        p += n;
        count -= n;
        if (g.stagingCount == slkStagingSize) {
            g.stagingCount = 0;
            LinkSend(refNum, g.stagingBuf, slkStagingSize, &err);
            if (err) return err;
        }
    }
    return 0;
}

// Reads exactly count bytes with the socket's time-out.
Status ReadExact(uint16_t socket, void* buffer, uint32_t count) {
    Status err = 0;
    uint32_t n = LinkReceive(g.refNum[socket], buffer, count, g.timeout[socket], &err);
    // A short read that reports no error is still treated as a time-out.
    if (!err && n != count) err = serErrTimeout;
    return err;
}

// Finds the next header signature and destination on the socket's link. Gives up with
// serErrTimeout once the receive's overall time-out has passed, even while bytes keep coming.
Status Hunt(uint16_t socket, HuntSlot& slot, int32_t waitMs, uint32_t start, int32_t overallMs) {
    // A header already found on this link, by any socket, is not hunted again.
    if (slot.pendingDest != -1) return 0;
    const uint16_t refNum = g.refNum[socket];
    // A negative overallMs disables the overall check further down; otherwise the limit is at
    // least the socket's own time-out.
    const uint32_t limit = static_cast<uint32_t>(std::max<int32_t>(overallMs, g.timeout[socket]));
    Status err = LinkReceiveWait(refNum, 1, waitMs);
    bool first = false, second = false;
    while (!err) {
        uint8_t b;
        if ((err = ReadExact(socket, &b, 1)) != 0) break;
        // This is a three-step match: signature 1 starts it, signature 2 counts only after it, and
        // signature 3 only after both; any other byte resets the match.
        if (b == slkPktSignature1) {
            first = true;
        } else if (b == slkPktSignature2 && first) {
            second = true;
        } else if (b == slkPktSignature3 && second) {
            first = second = false;
            uint8_t dest;
            if ((err = ReadExact(socket, &dest, 1)) != 0) break;
            // A header for a socket that is closed or on another link is skipped, and hunting
            // continues.
            if (dest < slkSocketCount && g.open[dest] && g.refNum[dest] == refNum) {
                slot.pendingDest = static_cast<int8_t>(dest);
                return 0;
            }
        } else {
            first = second = false;
        }
        if (overallMs >= 0 && HostGetTicks() - start > limit) err = serErrTimeout;
    }
    // Runs on every exit that ends with an error, so the next receive starts with the link's error
    // state cleared.
    LinkClearError(refNum);
    return err;
}

Status ReceivePacket(uint16_t socket, bool anySocket, SlkPktHeaderType* header, void* body, uint16_t bufSize,
                     int32_t timeoutMs) {
    if (socket >= slkSocketCount) {
        Assert(__LINE__, "Invalid Socket ID");
        return slkErrBadSocket;
    }
    if (!g.open[socket]) return slkErrNotOpen;
    const uint32_t start = HostGetTicks();
    uint32_t tick = start;
    HuntSlot* slot = HuntSlotOf(g.refNum[socket]);
    if (!slot) {
        Assert(__LINE__, "Can't find refNum");
        return slkErrNotOpen;
    }
    int32_t left = timeoutMs;
    // Each failed hunt subtracts the elapsed ticks from the budget and retries. For example,
    // timeoutMs 500 with a 200 ms failure retries with 300 left. A zero or negative timeoutMs
    // gives only one attempt.
    while (Status err = Hunt(socket, *slot, left, start, timeoutMs)) {
        if (left < 1) return err;
        uint32_t now = HostGetTicks();
        left -= static_cast<int32_t>(now - tick);
        if (left < 1) return err;
        tick = now;
    }
    const int8_t dest = slot->pendingDest;
    // The pending destination stays set, so the named socket's next receive takes this header.
    if (dest != static_cast<int8_t>(socket) && !anySocket) return slkErrOtherSocket;

    // The rest of the header.
    uint8_t wire[slkPktHeaderSize] = {slkPktSignature1, slkPktSignature2, slkPktSignature3,
                                      static_cast<uint8_t>(dest)};
    // Bytes 0-3 of the wire header were consumed by the hunt; bytes 4-9 follow, and byte 9 is the
    // header checksum.
    slot->pendingDest = -1;
    Status err = ReadExact(socket, wire + 4, 6);
    if (!err && PrvSlkHeaderChecksum(wire) != wire[9]) err = slkErrCRC;
    if (err) {
        // A bad header flushes the link, so the next hunt starts on new bytes.
        SlkFlushSocket(socket, 0);
        return err;
    }
    *header = SlkHeaderFromWire(wire);

    // Body and CRC.
    if (header->bodySize > bufSize) return slkErrBufferSmall;
    uint8_t crcBytes[slkPktFooterSize];
    if (header->bodySize) err = ReadExact(socket, body, header->bodySize);
    if (!err) err = ReadExact(socket, crcBytes, sizeof crcBytes);
    if (!err) {
        // The CRC covers all ten header bytes and then the body.
        uint16_t crc = Crc16CalcBlock(wire, sizeof wire, 0);
        crc = Crc16CalcBlock(body, header->bodySize, crc);
        if (crc != ReadBE16(crcBytes)) err = slkErrCRC;
    }
    if (err) {
        SlkFlushSocket(socket, 0);
        return err;
    }
    // Counts only packets that passed both the header check and the CRC check.
    ++g.receivedCount;
    return 0;
}

// The parts list ends at the first entry whose size is 0; null parts means an empty body.
Status SendPacket(SlkPktHeaderType* header, const SlkBodyPart* parts) {
    const uint8_t src = header->src;
    if (src >= slkSocketCount || !g.open[src]) return slkErrNotOpen;
    uint32_t bodySize = 0;
    for (const SlkBodyPart* p = parts; p && p->size; ++p) {
        if (!p->data) return slkErrFormat;
        bodySize += p->size;
    }
    // The body size field on the wire is 16 bits.
    if (bodySize > 0xFFFF) return slkErrBodyLimit;

    header->signature1 = slkPktSignature12;
    header->signature2 = slkPktSignature3;
    header->bodySize = static_cast<uint16_t>(bodySize);
    // A transId of 0 asks for a new id, which is written back so the caller can pass it to
    // SlkReceiveReply; after 255 the next id is 1.
    if (header->transId == 0) {
        g.lastTransId = static_cast<uint8_t>(g.lastTransId == 255 ? 1 : g.lastTransId + 1);
        header->transId = g.lastTransId;
    }
    uint8_t wire[slkPktHeaderSize];
    SlkHeaderToWire(*header, wire);
    header->checksum = wire[9] = PrvSlkHeaderChecksum(wire);

    // Bytes staged by an earlier send that failed belong to no packet.
    g.stagingCount = 0;
    // The CRC is computed over exactly the bytes staged: the header first, then each part in
    // order.
    Status err = StageWrite(src, wire, sizeof wire);
    uint16_t crc = Crc16CalcBlock(wire, sizeof wire, 0);
    for (const SlkBodyPart* p = parts; !err && p && p->size; ++p) {
        err = StageWrite(src, p->data, p->size);
        crc = Crc16CalcBlock(p->data, p->size, crc);
    }
    if (!err) {
        uint8_t crcBytes[slkPktFooterSize];
        WriteBE16(crcBytes, crc);
        err = StageWrite(src, crcBytes, sizeof crcBytes);
    }
    // Sends whatever is still staged, then waits for the link to finish sending.
    if (!err && g.stagingCount) LinkSend(g.refNum[src], g.stagingBuf, g.stagingCount, &err);
    g.stagingCount = 0;
    if (!err) err = LinkSendWait(g.refNum[src], -1);
    return err;
}

}  // namespace

Status SlkOpen() {
    if (g.openCount != 0) {
        ++g.openCount;
        // The existing state is left untouched.
        return slkErrInUse;
    }
    // Clears all sockets, hunt slots, staged bytes and kept packets.
    g = SlkGlobalsType{};
    gKept.clear();
    g.openCount = 1;
    return 0;
}

Status SlkOpenSocket(uint16_t linkRefNum, uint16_t* socket, bool isStatic) {
    Status err = 0;
    uint16_t id = 0;
    if (isStatic) {
        id = *socket;
        if (id >= slkSocketCount) err = slkErrBadSocket;
        else if (g.open[id]) err = slkErrInUse;
    } else {
        err = slkErrNoSocket;
        // Dynamic opens search from id 4 upward, so ids below 4 are only given out by static
        // opens.
        for (id = 4; id < slkSocketCount; ++id) {
            if (!g.open[id]) {
                err = 0;
                break;
            }
        }
    }
    if (err) {
        Assert(__LINE__, "Error from OpenSocket");
        return err;
    }
    *socket = id;
    g.refNum[id] = linkRefNum;
    g.open[id] = 1;
    g.timeout[id] = slkSocketTimeoutMs;
    g.staging[id] = 1;
    // If no slot is free, the socket still opens, but ReceivePacket on it fails with "Can't find
    // refNum".
    if (!HuntSlotOf(linkRefNum)) {
        HuntSlot* free = HuntSlotOf(kFreeSlot);
        if (free) *free = HuntSlot{linkRefNum, -1};
    }
    return 0;
}

Status SlkCloseSocket(uint16_t socket) {
    if (socket >= slkSocketCount || !g.open[socket]) return slkErrNotOpen;
    const uint16_t refNum = g.refNum[socket];
    g.open[socket] = 0;
    g.refNum[socket] = 0;
    // Kept packets for the closed socket are dropped; the link's hunt slot is freed only when no
    // open socket still uses the link.
    std::erase_if(gKept, [&](const KeptPacket& k) { return k.header.dest == socket; });
    for (int i = 0; i < slkSocketCount; ++i)
        if (g.open[i] && g.refNum[i] == refNum) return 0;
    if (HuntSlot* slot = HuntSlotOf(refNum)) *slot = HuntSlot{};
    return 0;
}

Status SlkFlushSocket(uint16_t socket, int32_t timeoutMs) {
    if (socket >= slkSocketCount || !g.open[socket]) return slkErrNotOpen;
    // Flushes the link's input and its pending header, which affects every socket that shares the
    // link.
    LinkReceiveFlush(g.refNum[socket], timeoutMs);
    if (HuntSlot* slot = HuntSlotOf(g.refNum[socket])) slot->pendingDest = -1;
    return 0;
}

Status SlkSendPacket(SlkPktHeaderType* header, const SlkBodyPart* parts) {
    if (g.sendInProgress) return slkErrBusy;
    // The destructor clears the flag on every return path; a call made while a send is running
    // gets slkErrBusy.
    struct Busy {
        Busy() { g.sendInProgress = 1; }
        ~Busy() { g.sendInProgress = 0; }
    } busy;
    return MapTimeout(SendPacket(header, parts));
}

Status SlkFlushReplies(uint16_t socket) {
    if (socket >= slkSocketCount || !g.open[socket]) return slkErrNotOpen;
    const uint16_t refNum = g.refNum[socket];
    HuntSlot* slot = HuntSlotOf(refNum);
    uint8_t body[kKeptBodyLimit];
    // Whole packets already on the link, a bounded number of them; what is left is not a packet.
    for (int i = 0; i < 16; ++i) {
        // Returns without flushing once no header is pending and no byte is already waiting.
        if ((!slot || slot->pendingDest == -1) && LinkReceiveWait(refNum, 1, 0) != 0) return 0;
        SlkPktHeaderType header{};
        // Packets for any socket on this link are taken with no wait; a body larger than
        // kKeptBodyLimit fails here and ends the loop.
        if (ReceivePacket(socket, true, &header, body, sizeof body, 0) != 0) break;
        if (IsStateReport(header, body))
            DbgStopReported(body, header.bodySize);
        else if (!IsReply(header, body))
            Keep(header, body);
    }
    // After 16 packets or a failed read, the leftover bytes cannot form a packet and are
    // discarded.
    return SlkFlushSocket(socket, 0);
}

Status SlkReceivePacket(uint16_t socket, bool anySocket, SlkPktHeaderType* header, void* body, uint16_t bufSize,
                        int32_t timeoutMs) {
    if (socket < slkSocketCount && g.open[socket]) {
        // Kept packets are served oldest first; with anySocket, a packet kept for any open socket
        // on the same link also matches.
        for (auto k = gKept.begin(); k != gKept.end(); ++k) {
            if (k->header.dest != socket && !(anySocket && k->header.dest < slkSocketCount &&
                                              g.open[k->header.dest] && g.refNum[k->header.dest] == g.refNum[socket]))
                continue;
            // A kept packet too large for this buffer is dropped, as one read off the link would
            // be; kept, it would answer every later receive on the socket the same way.
            if (k->body.size() > bufSize) {
                gKept.erase(k);
                return slkErrBufferSmall;
            }
            *header = k->header;
            if (!k->body.empty()) std::memcpy(body, k->body.data(), k->body.size());
            gKept.erase(k);
            return 0;
        }
    }
    return MapTimeout(ReceivePacket(socket, anySocket, header, body, bufSize, timeoutMs));
}

Status SlkReceiveReply(uint16_t socket, uint8_t transId, SlkPktHeaderType* header, void* body, uint16_t bufSize,
                       int32_t timeoutMs) {
    // Only this socket's packets are read; the remaining budget is recomputed on each pass, and a
    // negative timeoutMs never runs out.
    const uint32_t start = HostGetTicks();
    bool stale = false;
    for (;;) {
        const int32_t spent = static_cast<int32_t>(HostGetTicks() - start);
        const int32_t left = timeoutMs < 0 ? timeoutMs : std::max<int32_t>(timeoutMs - spent, 0);
        if (Status err = ReceivePacket(socket, false, header, body, bufSize, left)) {
            err = MapTimeout(err);
            // A time-out after a reply to an earlier request is reported as slkErrTransId, meaning
            // a reply arrived but it was not this one.
            return err == slkErrTimeout && stale ? slkErrTransId : err;
        }
        if (header->transId == transId) return 0;
        // A reply to an earlier request (late, or sent twice) is not this one's answer.
        if (IsStateReport(*header, body))
            DbgStopReported(body, header->bodySize);
        else if (IsReply(*header, body))
            stale = true;
        else if (header->bodySize <= kKeptBodyLimit)
            Keep(*header, body);
        // Stops once the budget is spent, even while packets keep arriving; with timeoutMs 0 at
        // most one packet is read. Non-replies larger than kKeptBodyLimit were dropped above.
        if (timeoutMs >= 0 && spent >= timeoutMs) return stale ? slkErrTransId : slkErrTimeout;
    }
}

uint16_t SlkReceivedCount() { return g.receivedCount; }

bool SlkSocketIsOpen(uint16_t socket) { return socket < slkSocketCount && g.open[socket]; }

const char* LinkErrorText(uint16_t code) {
    switch (code) {
        case 0x0000: return "No error.";
        case serErrInvalidParam: return "Invalid parameter.";
        case serErrOpenFailed: return "Could not open port.";
        case serErrNoMemory: return "Out of memory.";
        case serErrBadRefNum: return "Invalid serial reference number.";
        case serErrTimeout: return "timeout.";
        case serErrLine: return "Serial line error.";
        case slkErrCRC: return "invalid packet CRC.";
        case slkErrFormat: return "Invalid packet format.";
        case slkErrBufferSmall: return "Buffer is too small.";
        case slkErrTimeout: return "Serial Link timeout.";
        case slkErrBodyLimit: return "Packet body size exceeds limit.";
        case slkErrTransId: return "Unexpected transaction id.";
        case slkErrResponse: return "Unexpected response.";
        case slkErrInUse: return "Serial Link already open.";
        case slkErrNotOpen: return "Socket not open.";
        case slkErrOtherSocket: return "Packet for another socket.";
        default: break;
    }
    // Unknown codes are formatted into one static buffer, so each such call overwrites the last;
    // 0x1234 gives "error code: 1234".
    static char text[32];
    std::snprintf(text, sizeof text, "error code: %04X", unsigned{code});
    return text;
}

}  // namespace quillwatch
