/*
 * Reads and writes device memory with debugger read-memory and write-memory packets, in chunks of
 * at most dbgMaxMemBlock bytes; link failures leave through ErrThrow. Small reads go through
 * gCache, lines aligned to remoteCacheLineSize, and the least recently stamped line is replaced.
 * Every write clears the cache. RemoteCacheHold counts nested holds, and while one is active
 * RemoteCacheClear does nothing. RemoteReadCached holds the cache because filling a line calls the
 * HwrMemReadable stub, whose table entry clears the cache.
 */
#include "quillwatch/link/RemoteMemory.h"
#include "quillwatch/link/RemoteCall.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/BigEndian.h"
#include "common/DebuggerPackets.h"
#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/HostShims.h"
#include "quillwatch/link/RemoteStubs.h"
#include "quillwatch/link/SerialLinkMgr.h"

namespace quillwatch {

using namespace vantor;

namespace {

struct RemoteCacheLine {
    uint8_t valid;
    uint32_t base;    // a multiple of 256
    uint32_t length;  // readable bytes from the base, 1 to 256
    uint8_t data[remoteCacheLineSize];
    uint64_t stamp;  // order of the last use; the least recently used line is replaced
};

RemoteCacheLine gCache[remoteCacheLines];
// Depth of nested holds; a clear is skipped while this is above 0, so holds and releases must
// pair.
int32_t gHold = 0;
// 64 bits keeps the stamps from wrapping, so the least recently used comparison stays in order.
uint64_t gUseCounter = 0;

constexpr uint16_t kReplyBuffer = 272;

// Takes a hold for the scope it lives in and gives it back when that scope ends.
struct Hold {
    Hold() { RemoteCacheHold(true); }
    ~Hold() { RemoteCacheHold(false); }
};

SlkPktHeaderType RequestHeader() {
    SlkPktHeaderType h{};
    h.dest = h.src = HostLinkSocket();
    return h;
}

// Takes the first invalid line, otherwise the one with the smallest stamp. The line is marked
// invalid before any device call, so a throw from HwrMemReadable or RemoteReadMem leaves no
// half-filled line marked valid.
RemoteCacheLine& FillLine(uint32_t address) {
    const uint32_t base = address & ~(remoteCacheLineSize - 1);
    RemoteCacheLine* line = nullptr;
    for (auto& l : gCache) {
        if (!l.valid) {
            line = &l;
            break;
        }
    }
    if (!line) {
        line = &gCache[0];
        for (auto& l : gCache)
            if (l.stamp < line->stamp) line = &l;
    }
    line->valid = 0;
    uint32_t length = HwrMemReadable(base);
    // A readable count of 0 or above a line is taken as the whole line. Example: base 0x1000 with
    // 0x40 readable bytes gives length 0x40, and only those bytes are read.
    if (length == 0 || length > remoteCacheLineSize) length = remoteCacheLineSize;
    RemoteReadMem(base, length, line->data);
    line->base = base;
    line->length = length;
    line->valid = 1;
    return *line;
}

}  // namespace

void RemoteCacheHold(bool hold) { gHold += hold ? 1 : -1; }

void RemoteCacheClear() {
    if (gHold > 0) return;
    std::memset(gCache, 0, sizeof gCache);
}

// A one-byte read at address 0 with a 500 ms timeout, used to see whether the device answers. It
// returns statuses rather than throwing, and a valid reply has 3 bytes: 2 before the data and 1
// data byte.
Status RemoteLinkCheck() {
    const uint8_t socket = HostLinkSocket();
    SlkFlushReplies(socket);
    DbgMemRequestType req{dbgPktReadMem, 0, 0, 1};
    SwapMemRequest(&req);
    SlkPktHeaderType h = RequestHeader();
    SlkBodyPart parts[] = {{sizeof req, &req}, {0, nullptr}};
    if (Status err = SlkSendPacket(&h, parts)) return err;
    uint8_t body[kReplyBuffer];
    SlkPktHeaderType reply;
    if (Status err = SlkReceiveReply(socket, h.transId, &reply, body, sizeof body, 500)) return err;
    SwapPacketBody(body, reply.bodySize);
    if (reply.transId != h.transId || reply.bodySize != 3) return slkErrResponse;
    if (body[0] != (dbgPktReadMem | dbgReplyFlag)) return slkErrResponse;
    return 0;
}

// Every chunk first checks for Esc. A reply must carry exactly n+2 bytes, with the data after 2,
// and any mismatch throws slkErrResponse; when the function returns, it returns 0.
Status RemoteReadMem(uint32_t address, uint32_t count, void* destination) {
    const uint8_t socket = HostLinkSocket();
    auto* out = static_cast<uint8_t*>(destination);
    // Pending replies on the socket are flushed before the first request, so that an earlier one
    // is not matched against this exchange.
    SlkFlushReplies(socket);
    while (count) {
        RpcCheckUserAbort();
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(count, dbgMaxMemBlock));
        DbgMemRequestType req{dbgPktReadMem, 0, address, n};
        SwapMemRequest(&req);
        SlkPktHeaderType h = RequestHeader();
        SlkBodyPart parts[] = {{sizeof req, &req}, {0, nullptr}};
        if (Status err = SlkSendPacket(&h, parts)) ErrThrow(err);
        uint8_t body[kReplyBuffer];
        SlkPktHeaderType reply;
        if (Status err = SlkReceiveReply(socket, h.transId, &reply, body, sizeof body, 1000)) ErrThrow(err);
        SwapPacketBody(body, reply.bodySize);
        if (reply.transId != h.transId || reply.bodySize != n + 2 || body[0] != (dbgPktReadMem | dbgReplyFlag))
            ErrThrow(slkErrResponse);
        std::memcpy(out, body + 2, n);
        out += n;
        address += n;
        count -= n;
    }
    return 0;
}

// The cache is cleared before anything is sent, so later cached reads fetch the device's new
// bytes. Unlike reads, no Esc check is made between chunks. The reply is not swapped, because only
// its command byte is looked at.
void RemoteWriteMem(const void* source, uint32_t address, uint32_t count) {
    RemoteCacheClear();
    const uint8_t socket = HostLinkSocket();
    const auto* in = static_cast<const uint8_t*>(source);
    SlkFlushReplies(socket);
    while (count) {
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(count, dbgMaxMemBlock));
        DbgMemRequestType req{dbgPktWriteMem, 0, address, n};
        SwapMemRequest(&req);
        SlkPktHeaderType h = RequestHeader();
        // The data follows the request as raw bytes, with no byte-order change.
        SlkBodyPart parts[] = {{sizeof req, &req}, {n, in}, {0, nullptr}};
        if (Status err = SlkSendPacket(&h, parts)) ErrThrow(err);
        uint8_t body[kReplyBuffer];
        SlkPktHeaderType reply;
        if (Status err = SlkReceiveReply(socket, h.transId, &reply, body, sizeof body, 2000)) ErrThrow(err);
        if (reply.bodySize < 1 || body[0] != (dbgPktWriteMem | dbgReplyFlag) || reply.transId != h.transId)
            ErrThrow(slkErrResponse);
        in += n;
        address += n;
        count -= n;
    }
}

// Requests of remoteCacheBypass bytes or more go straight to the device. Otherwise each step
// serves up to the end of the line covering the address, filling it when none does.
Status RemoteReadCached(void* destination, uint32_t address, uint32_t count) {
    Hold hold;
    if (count >= remoteCacheBypass) return RemoteReadMem(address, count, destination);
    auto* out = static_cast<uint8_t*>(destination);
    while (count) {
        RemoteCacheLine* line = nullptr;
        for (auto& l : gCache) {
            // A line matches over its whole span even past its readable length; the subtraction
            // cannot wrap because base is not above the address.
            if (l.valid && l.base <= address && address - l.base < remoteCacheLineSize) {
                line = &l;
                break;
            }
        }
        if (!line) line = &FillLine(address);
        line->stamp = ++gUseCounter;
        const uint32_t offset = address - line->base;
        const uint32_t wanted = std::min(remoteCacheLineSize - offset, count);
        // Only the bytes the line holds were read from the device.
        const uint32_t held = offset < line->length ? line->length - offset : 0;
        std::memcpy(out, line->data + offset, std::min(wanted, held));
        // Example: base 0x1000 with length 0x40, and 8 bytes wanted at 0x103C. The offset is 0x3C,
        // wanted is 8 and held is 4, so 4 bytes are copied and slkErrResponse is returned.
        if (held < wanted) return slkErrResponse;
        out += wanted;
        address += wanted;
        count -= wanted;
    }
    return 0;
}

// RemoteWriteMem clears the cache again itself.
void RemoteWriteCached(uint32_t address, const void* source, uint32_t count) {
    RemoteCacheClear();
    RemoteWriteMem(source, address, count);
}

// Goes through the cache, turns the big-endian device value into host order, and throws on any
// read status.
uint32_t RemoteReadLong(uint32_t address) {
    uint8_t b[4];
    if (Status err = RemoteReadCached(b, address, 4)) ErrThrow(err);
    return ReadBE32(b);
}

uint32_t RemoteCacheValidLines() {
    return static_cast<uint32_t>(std::count_if(std::begin(gCache), std::end(gCache), [](auto& l) { return l.valid; }));
}

// Unlike the lookup in RemoteReadCached, this only counts bytes within the line's readable length.
bool RemoteCacheHolds(uint32_t address) {
    for (auto& l : gCache)
        if (l.valid && l.base <= address && address - l.base < l.length) return true;
    return false;
}

}  // namespace quillwatch
