// What the transport puts on its sockets: exact-length reads and writes that wait with select and
// poll the cancel check, frames and their gather lists, streams, the transport's own replies, the
// tickles, and the setup exchange at the end of connection phase 2.
#include <cstring>

#include "brontel/BrontelInternal.h"
#include "brontel/TrelUtil.h"
#include "common/BigEndian.h"

namespace brontel {
namespace {

namespace sys = vantor::sys;

// The largest single send or receive: 32767 bytes fits the 16-bit lengths and results of the
// socket calls.
constexpr uint32_t kMaxPiece = 0x7FFF;
// The piece size for stream transfers in both directions: what a consumer gets per receive, and
// the most each outgoing stream piece holds.
constexpr uint32_t kStreamPiece = 1024;
// The argument tag of replies (BrontelSendReply) and of setup command arguments (CommandArgument).
constexpr uint16_t kArgTag = 0x20;

// The first argument of select: one more than the higher of the two socket numbers, e.g. 6 for
// sockets 3 and 5.
uint16_t Width() {
    const int16_t m = gBrontel->conSock > gBrontel->ctlSock ? gBrontel->conSock : gBrontel->ctlSock;
    return static_cast<uint16_t>(m + 1);
}

// Reads `count` bytes from the stream socket. Into `buffer` (with the record receive when
// `record`), or, with a consumer, through the fixed buffer in pieces of at most 1024 bytes.
Status ReceiveBytes(uint8_t* buffer, bool record, uint32_t count, int16_t waitSeconds, bool frameStart,
                    BrontelConsumer consumer = nullptr, void* consumerContext = nullptr) {
    BrontelGlobals* g = gBrontel;
    if (count == 0) return 0;
    Status status = trelErrTimeout;
    // The first byte is waited for `waitSeconds`; once any data has arrived, the wait becomes the
    // data wait. BrontelReceiveFrame thus waits 2 seconds for a header to begin and g->dataWait
    // for the rest.
    int32_t wait = Ticks(waitSeconds);
    uint32_t received = 0;
    // Each outer pass makes one receive of up to kMaxPiece bytes, which may return fewer. The
    // inner loop selects on both sockets for up to 2 seconds at a time and polls cancel each time,
    // until the stream yields data or the wait runs out.
    while (received < count) {
        const uint32_t remaining = count - received;
        const uint32_t piece = remaining < kMaxPiece ? remaining : kMaxPiece;
        int32_t result = -1;
        const uint32_t start = Now();
        do {
            if (BrontelCheckCancel(g)) return trelErrCancelled;
            sys::EvtResetAutoOffTimer();
            uint32_t read = net::Bit(g->conSock) | net::Bit(g->ctlSock);
            Status err = 0;
            int16_t n = net::Select(Width(), &read, nullptr, nullptr, SockraWait(Ticks(2)), &err);
            if (n < 0) {
                Report(__LINE__, "SockraSelect failed in ReceiveBytes");
                read = 0;
            }
            if (n > 0 && (read & net::Bit(g->conSock))) {
                if (consumer) {
                    // With a consumer, `buffer` is not used: each receive of up to 1024 bytes
                    // lands in g->buffer and goes straight to the consumer, and the consumer's
                    // error ends the read.
                    const uint16_t len = static_cast<uint16_t>(piece < kStreamPiece ? piece : kStreamPiece);
                    result = net::Receive(g->conSock, g->buffer, len, 0, nullptr, nullptr,
                                          SockraWait(Ticks(2)), &status);
                    if (result > 0 && status == 0) {
                        uint32_t word = 0;
                        status = consumer(consumerContext, g->buffer, static_cast<uint32_t>(result), &word);
                        if (status) return status;
                    }
                } else if (record) {
                    // The record receive writes at offset `received` within `buffer` itself.
                    result = net::DmReceive(g->conSock, buffer, received, static_cast<uint16_t>(piece),
                                            SockraWait(Ticks(2)), &status);
                } else {
                    result = net::Receive(g->conSock, buffer + received, static_cast<uint16_t>(piece), 0,
                                          nullptr, nullptr, SockraWait(Ticks(2)), &status);
                }
                if (result > 0) {
                    received += static_cast<uint32_t>(result);
                    wait = Ticks(g->dataWait);
                }
            }
            if (n > 0 && (read & net::Bit(g->ctlSock))) {
                // Tickles on the control socket are drained as they come. A tickle that arrives
                // before a frame has started returns trelErrBadFrame, which makes
                // BrontelReceiveRequest restart its command wait.
                if (BrontelDrainTickles() && frameStart && received == 0) return trelErrBadFrame;
            }
            // `result` starts at -1 for each receive. Any receive that returned (0 or more) ends
            // the wait, and a 0 is then taken as the peer closing.
            if (result >= 0) break;
        } while (Within(start, wait));
        // Nothing at all within the wait is a timeout; a wait that ran out after some bytes, or a
        // closed stream, is a disconnect. E.g. 3 of 6 header bytes followed by silence give
        // trelErrDisconnected.
        if (result <= 0) return result < 0 && received == 0 ? trelErrTimeout : trelErrDisconnected;
    }
    return status;
}

// Reads and drops a payload that nobody can take.
Status BrontelDrainPayload(uint32_t length) {
    BrontelGlobals* g = gBrontel;
    while (length) {
        // Pieces of at most the fixed buffer's size are read into g->buffer and overwritten; a
        // timeout midway counts as a disconnect.
        const uint32_t piece = length < kFixedBufferSize ? length : kFixedBufferSize;
        Status err = ReceiveBytes(g->buffer, false, piece, g->dataWait, false);
        if (err) return err == trelErrTimeout ? trelErrDisconnected : err;
        length -= piece;
    }
    return 0;
}

// A 6-byte notice (byte 0x28, the request id and four zero bytes), sent straight on the stream
// without the request wrapper.
Status BrontelSendNoMemory(uint8_t requestId) {
    uint8_t notice[6] = {0x28, requestId, 0, 0, 0, 0};
    return SendBytes(notice, sizeof notice);
}

// Asks the alloc callback for a handle of `length` bytes; `kind` stays 0 without a callback. The
// count is raised around the call, so during a receive (count 0) the keep-alive timer runs while
// the callback works.
void* BrontelPayloadAlloc(uint32_t length, uint8_t* kind) {
    BrontelGlobals* g = gBrontel;
    *kind = 0;
    if (!g->allocProc) return nullptr;
    BrontelKeepAliveHold(true);
    void* handle = reinterpret_cast<BrontelAllocProc>(static_cast<uintptr_t>(g->allocProc))(g->allocContext, length,
                                                                                           kind);
    BrontelKeepAliveHold(false);
    return handle;
}

// Reads one frame. The 6-byte header (2 seconds for it to begin) holds the frame kind in the low
// nibble of byte 0, the request id in byte 1 and the big-endian payload length in bytes 2..5. Kind
// 4 means the peer ended the link, and any kind but 1 is a bad frame. A payload that fits the
// fixed buffer goes there; a larger one goes to memory from the alloc callback.
Status BrontelReceiveFrame(BrontelReceivedRequest* out) {
    BrontelGlobals* g = gBrontel;
    *out = {};
    if (Status err = ReceiveBytes(g->header, false, 6, 2, true)) return err;
    const uint8_t kind = g->header[0] & 0x0F;
    if (kind == 4) return trelErrDisconnected;
    if (kind != 1) return trelErrBadFrame;
    const uint8_t requestId = g->header[1];
    const uint32_t length = vantor::ReadBE32(g->header + 2);
    void* handle = nullptr;
    uint8_t* data = g->buffer;
    uint8_t bufferKind = 1;
    if (length > kFixedBufferSize) {
        handle = BrontelPayloadAlloc(length, &bufferKind);
        data = handle ? static_cast<uint8_t*>(sys::MemHandleLock(handle)) : nullptr;
        // Without memory the payload is still read and dropped, so the stream stays in step, and
        // the peer gets a no-memory notice.
        if (!data) {
            Status err = BrontelDrainPayload(length);
            Status err2 = err ? 0 : BrontelSendNoMemory(requestId);
            ++g->counters.memoryErrors;
            if (handle) sys::MemHandleFree(handle);
            // A read error wins, then a send error; otherwise the result is trelErrMemory, on
            // which BrontelReceiveRequest waits for the next frame.
            return err ? err : err2 ? err2 : trelErrMemory;
        }
    }
    // Only a handle whose callback kind is 3 is read with the record receive.
    Status err = ReceiveBytes(data, bufferKind == 3 && handle, length, g->dataWait, false);
    if (err) {
        if (handle) sys::MemChunkFree(data);
        return err == trelErrTimeout ? trelErrDisconnected : err;
    }
    if (handle) sys::MemPtrUnlock(data);
    out->requestId = requestId;
    out->length = length;
    // Kind 1 means the data sits in g->buffer, which the next transfer through that buffer
    // overwrites. Otherwise the caller gets the unlocked handle and the callback's kind.
    out->data = handle ? handle : g->buffer;
    out->kind = handle ? bufferKind : 1;
    return 0;
}

// Copies the part of the padded concatenation of the segments that starts at `offset`, at most
// `room` bytes; returns the bytes written.
uint32_t BrontelSegmentCopy(uint8_t* destination, uint16_t count, const BrontelSegment* list, uint64_t offset,
                            uint32_t room) {
    uint64_t position = 0;
    uint32_t written = 0;
    for (uint16_t i = 0; i < count && written < room; ++i) {
        const BrontelSegment& s = list[i];
        // A padded segment starts at an even position: after an odd position a zero byte is
        // counted, and it is written only at or past `offset`. For a 3-byte segment and then a
        // padded 4-byte one, position 3 is the pad and the second starts at 4. From offset 2 with
        // room 10, the output is byte 2 of the first, the pad and all 4 bytes: 6 in all.
        if (s.pad && (position & 1)) {
            if (position >= offset) destination[written++] = 0;
            ++position;
            if (written == room) break;
        }
        const uint64_t end = position + s.length;
        if (end > offset) {
            // Bytes of the segment before `offset` are skipped.
            const uint64_t from = offset > position ? offset - position : 0;
            uint64_t n = s.length - from;
            if (n > room - written) n = room - written;
            if (n) std::memcpy(destination + written, static_cast<const uint8_t*>(s.data) + from, n);
            written += static_cast<uint32_t>(n);
        }
        position = end;
    }
    return written;
}

// Puts the 6-byte frame header (1, the request id, the total as big-endian) at the start of
// g->buffer and fills the rest from the segments; later rounds fill the whole buffer. A total of 0
// sends the header alone. Sizes above maxRequestSize are refused before anything is sent.
Status BrontelSendFramed(const BrontelRequestBlock* block) {
    BrontelGlobals* g = gBrontel;
    if (!block) return trelErrParam;
    const uint32_t total = BrontelSegmentSize(g->refNum, block->count, block->segments);
    if (total > g->maxRequestSize) return trelErrTooLarge;
    g->buffer[0] = 1;
    g->buffer[1] = static_cast<uint8_t>(block->requestId);
    vantor::WriteBE32(g->buffer + 2, total);
    uint32_t fill = 6;
    uint64_t sent = 0;
    do {
        uint32_t n = 0;
        if (sent < total) {
            n = BrontelSegmentCopy(g->buffer + fill, block->count, block->segments, sent, kFixedBufferSize - fill);
            // A round that yields nothing while bytes remain means the segments hold less than
            // their size says.
            if (n == 0 || n > total) {
                Report(__LINE__, "invalid TREL segment");
                return trelErrParam;
            }
        }
        if (Status err = SendBytes(g->buffer, fill + n)) return err;
        sent += n;
        fill = 0;
    } while (sent < total);
    if (sent != total) Report(__LINE__, "bad offset");
    return 0;
}

// A reply frame: an 8-byte header (the command with the top bit set, 1, the 16-bit status
// big-endian, then zeros), a 6-byte argument header tagged 0x20 padded to an even offset, then the
// data. It goes through BrontelSendRequest, so a down link refuses it and the keep-alive count is
// handled.
Status BrontelSendReply(uint8_t command, uint8_t requestId, uint16_t status, const void* data, uint32_t length) {
    uint8_t header[8] = {static_cast<uint8_t>(command | 0x80), 1, 0, 0, 0, 0, 0, 0};
    vantor::WriteBE16(header + 2, status);
    uint8_t arg[6];
    TrelUtilArgHeaderPut(arg, kArgTag, length);
    const BrontelSegment segments[3] = {{header, 8, 0}, {arg, 6, 1}, {data, length, 0}};
    const BrontelRequestBlock block{requestId, segments, 3};
    return BrontelSendRequest(gBrontel->refNum, &block);
}

// A reply without arguments: the command with the top bit set, 0, the 8-bit status, then zeros.
Status BrontelSendShortReply(uint8_t command, uint8_t requestId, uint8_t status) {
    const uint8_t reply[8] = {static_cast<uint8_t>(command | 0x80), 0, status, 0, 0, 0, 0, 0};
    const BrontelSegment segment{reply, 8, 0};
    const BrontelRequestBlock block{requestId, &segment, 1};
    return BrontelSendRequest(gBrontel->refNum, &block);
}

// The argument tagged 0x20 of a command payload, when it has the expected length.
bool CommandArgument(const uint8_t* payload, uint32_t length, uint32_t wanted, const uint8_t** data) {
    *data = nullptr;
    // The 8-byte command header precedes the argument list; `payload[1]` is handed to the parser
    // along with the list.
    if (length < 8) return false;
    uint32_t found = 0;
    // The argument must be found, and its length must equal `wanted` exactly.
    return TrelUtilArgListParse(payload + 8, length - 8, payload[1], kArgTag, data, &found) && *data &&
           found == wanted;
}

// Reads the host's control address and port from bytes 16 and 20 of the argument, copied as they
// come without byte swapping. It binds the control socket to the stream socket's local address,
// connects it to the host, then records the control socket's own address and port for the reply.
// When either host value is 0, the control socket stays unconnected and the reply carries zeros.
// Failed calls are reported but do not stop the setup.
void OpenControl(const uint8_t* arg) {
    BrontelGlobals* g = gBrontel;
    std::memcpy(&g->hostCtlAddr, arg + 16, 4);
    std::memcpy(&g->hostCtlPort, arg + 20, 2);
    g->localCtlAddr = 0;
    g->localCtlPort = 0;
    if (!g->hostCtlAddr || !g->hostCtlPort) return;
    Status err = 0;
    sockra::NetSocketAddrINType local{};
    int16_t length = sizeof local;
    if (net::SocketAddr(g->conSock, &local, &length, nullptr, nullptr, -1, &err) < 0) {
        Report(__LINE__, "SockAddr failed on conSock");
    }
    sockra::NetSocketAddrINType bind{sockra::netSocketAddrINET, 0, local.addr};
    if (net::SocketBind(g->ctlSock, &bind, sizeof bind, -1, &err) < 0) Report(__LINE__, "bind failed on ctlSock");
    sockra::NetSocketAddrINType host{sockra::netSocketAddrINET, g->hostCtlPort, g->hostCtlAddr};
    if (net::SocketConnect(g->ctlSock, &host, sizeof host, -1, &err) < 0) Report(__LINE__, "connect failed on ctlSock");
    length = sizeof local;
    if (net::SocketAddr(g->ctlSock, &local, &length, nullptr, nullptr, -1, &err) < 0) {
        Report(__LINE__, "SockAddr failed on ctlSock");
    } else {
        g->localCtlAddr = local.addr;
        g->localCtlPort = local.port;
    }
}

// Runs one command of the setup exchange. True when the setup goes on; `result` gets its status
// when it ends.
bool BrontelTransportCommand(const BrontelReceivedRequest& request, Status* result) {
    BrontelGlobals* g = gBrontel;
    const uint8_t* payload = static_cast<const uint8_t*>(request.data);
    // Kind 1 data lies in g->buffer; any other kind is a handle, locked here and freed at the end.
    void* handle = request.kind == 1 ? nullptr : request.data;
    if (handle) payload = static_cast<const uint8_t*>(sys::MemHandleLock(handle));
    // An empty payload names no command: it is answered as an unknown one.
    const uint8_t command = payload && request.length ? payload[0] : 0;
    const uint8_t id = static_cast<uint8_t>(request.requestId);
    const uint8_t* arg = nullptr;
    bool goesOn = true;
    switch (command) {
        // Command 17 ends the setup at once, with status 4 when its 6-byte argument is missing.
        // The handshake then returns trelErrSetupEnded, so phase 2 fails.
        case 17: {
            const bool ok = payload && CommandArgument(payload, request.length, 6, &arg);
            BrontelSendShortReply(command, id, ok ? 0 : 4);
            *result = trelErrSetupEnded;
            goesOn = false;
            break;
        }
        // Command 18 opens the control socket and answers with 36 bytes: all ones, the command and
        // data waits, two fixed words, and the local control address and port. The setup goes on.
        // A bad argument gets status 4, and the setup also goes on.
        case 18:
            if (!payload || !CommandArgument(payload, request.length, 36, &arg)) {
                BrontelSendShortReply(command, id, 4);
                break;
            }
            OpenControl(arg);
            {
                uint8_t reply[36] = {};
                const uint32_t all = 0xFFFFFFFF, a = 0x40000000, b = 0x02000000;
                std::memcpy(reply, &all, 4);
                std::memcpy(reply + 4, &g->commandWait, 2);
                std::memcpy(reply + 6, &g->dataWait, 2);
                std::memcpy(reply + 8, &a, 4);
                std::memcpy(reply + 12, &b, 4);
                std::memcpy(reply + 16, &g->localCtlAddr, 4);
                std::memcpy(reply + 20, &g->localCtlPort, 2);
                BrontelSendReply(command, id, 0, reply, sizeof reply);
            }
            break;
        // Command 19 takes the maximum request size and the two waits (a wait of 0 keeps the
        // current one). It ends the setup with the reply's send status, so a reply that was sent
        // completes the handshake with 0.
        case 19: {
            uint8_t status = 4;
            if (payload && CommandArgument(payload, request.length, 32, &arg)) {
                uint16_t commandWait, dataWait;
                std::memcpy(&g->maxRequestSize, arg, 4);
                std::memcpy(&commandWait, arg + 4, 2);
                std::memcpy(&dataWait, arg + 6, 2);
                if (commandWait) g->commandWait = static_cast<int16_t>(commandWait);
                if (dataWait) g->dataWait = static_cast<int16_t>(dataWait);
                status = 0;
            }
            *result = BrontelSendShortReply(command, id, status);
            goesOn = false;
            break;
        }
        // Unknown commands get status 2, and the setup goes on.
        default: BrontelSendShortReply(command, id, 2); break;
    }
    if (handle) sys::MemChunkFree(const_cast<uint8_t*>(payload));
    return goesOn;
}

// Sends the stream's pieces, each with its own header, from the producer.
Status BrontelSendPieces(BrontelStreamOut* stream) {
    BrontelGlobals* g = gBrontel;
    Status status = trelErrTimeout;
    uint32_t position = 0;
    // Each piece goes out as its own frame: a 6-byte header with the piece's length, then what the
    // producer put into g->buffer. A total of 2500 gives pieces of 1024, 1024 and 452.
    while (position < stream->total) {
        uint32_t piece = stream->total - position;
        if (piece > kStreamPiece) piece = kStreamPiece;
        uint8_t header[6] = {1, static_cast<uint8_t>(stream->block->requestId), 0, 0, 0, 0};
        vantor::WriteBE32(header + 2, piece);
        if ((status = SendBytes(header, 6))) return status;
        uint32_t produced = 0;
        if ((status = stream->producer(stream->context, g->buffer, piece, &produced))) return status;
        if (produced > piece) produced = piece;
        if ((status = SendBytes(g->buffer, produced))) return status;
        // A producer that gives nothing would never finish the stream, so the stream ends as a
        // parameter error.
        if (produced == 0) return trelErrParam;
        position += produced;
    }
    return status;
}

// Reads one 6-byte header (up to 20 seconds for it to begin) and takes its request id. It then
// passes stream->length bytes to the consumer in pieces of at most 1024; that length comes from
// the stream, not from the header.
Status BrontelReceivePieces(BrontelStreamIn* stream) {
    BrontelGlobals* g = gBrontel;
    if (Status err = ReceiveBytes(g->header, false, 6, 20, true)) return err;
    stream->requestId = g->header[1];
    return ReceiveBytes(g->buffer, false, stream->length, 2, true, stream->consumer, stream->context);
}

}  // namespace

// Writes `count` bytes in pieces of at most kMaxPiece. A would-block send waits in select, for up
// to the data wait, for room on the stream or data on the control socket; tickles drained there
// restart that wait. Cancel is polled after each send attempt. A send that returns 0, fails
// otherwise or never finds room is a disconnect.
Status SendBytes(const uint8_t* buffer, uint32_t count) {
    BrontelGlobals* g = gBrontel;
    uint32_t sent = 0;
    while (sent < count) {
        const uint32_t remaining = count - sent;
        const uint16_t piece = static_cast<uint16_t>(remaining < kMaxPiece ? remaining : kMaxPiece);
        int16_t result = 0;
        uint32_t start = Now();
        do {
            Status err = 0;
            result = net::Send(g->conSock, buffer + sent, piece, 0, nullptr, 0, SockraWait(Ticks(2)), &err);
            if (BrontelCheckCancel(g)) return trelErrCancelled;
            if (result > 0) {
                sent += static_cast<uint32_t>(result);
                break;
            }
            // The stream socket is non-blocking: a full send buffer is "would block", and the
            // send waits for room up to the data wait.
            if (result == 0 || err != sockra::netErrWouldBlock) break;
            uint32_t read = net::Bit(g->ctlSock), write = net::Bit(g->conSock);
            if (net::Select(Width(), &read, &write, nullptr, SockraWait(Ticks(2)), &err) < 0)
                Report(__LINE__, "SockraSelect failed in SendBytes");
            else if ((read & net::Bit(g->ctlSock)) && BrontelDrainTickles())
                start = Now();
        } while (Within(start, Ticks(g->dataWait)));
        if (result <= 0) return trelErrDisconnected;
    }
    return 0;
}

// Reads 4-byte messages from the control socket until a receive returns nothing. Those with 0xFACE
// and a low nibble of 2 count as tickles and the rest are dropped; the result is true when at
// least one tickle came.
bool BrontelDrainTickles() {
    BrontelGlobals* g = gBrontel;
    bool seen = false;
    for (;;) {
        Status err = 0;
        int16_t n =
            net::Receive(g->ctlSock, g->tickle, 4, 0, nullptr, nullptr, SockraWait(Ticks(1) / 2), &err);
        if (n < 1) break;
        if (n == 4 && vantor::ReadBE16(g->tickle) == 0xFACE && (g->tickle[2] & 0x0F) == 2) {
            ++g->counters.ticklesReceived;
            seen = true;
        }
    }
    return seen;
}

// The framed size of the segments: a padded segment first rounds the running total up to even.
// Lengths 3 and then 4 padded give 4 + 4 = 8; null segments give 0.
uint32_t BrontelSegmentSize(uint16_t, uint16_t count, const BrontelSegment* segments) {
    if (!segments) return 0;
    uint64_t total = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (segments[i].pad) total = (total + 1) & ~uint64_t{1};
        total += segments[i].length;
    }
    // Sizes past 32 bits cannot be framed: the largest value refuses them against any maximum.
    return total > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(total);
}

// Waits for one request frame for up to the command wait, with the keep-alive count lowered
// meanwhile (1 to 0 stops the timer). Each frame read times out after 2 seconds without a header,
// and the loop retries. A memory shortage or a bad frame (a tickle, say) restarts the command
// wait. Only a disconnect marks the link down.
Status BrontelReceiveRequest(uint16_t, BrontelReceivedRequest* out) {
    BrontelGlobals* g = gBrontel;
    if (!out) return trelErrParam;
    *out = {};
    if (!g || g->disconnected) return trelErrDisconnected;
    BrontelKeepAliveHold(false);
    Status result;
    uint32_t start = Now();
    for (;;) {
        if (BrontelCheckCancel(g)) {
            result = trelErrCancelled;
            break;
        }
        result = BrontelReceiveFrame(out);
        if (result == 0) {
            ++g->counters.commandsReceived;
            break;
        }
        if (result == trelErrMemory || result == trelErrBadFrame) {
            start = Now();
            continue;
        }
        if (result == trelErrDisconnected || result == trelErrCancelled) break;
        if (!Within(start, Ticks(g->commandWait))) {
            result = trelErrDisconnected;
            break;
        }
    }
    if (result == trelErrDisconnected) g->disconnected = 1;
    BrontelKeepAliveHold(true);
    return result;
}

// Sends one request frame with the keep-alive count lowered during the send; a disconnect marks
// the link down.
Status BrontelSendRequest(uint16_t, const BrontelRequestBlock* block) {
    BrontelGlobals* g = gBrontel;
    if (!g || g->disconnected) return trelErrDisconnected;
    BrontelKeepAliveHold(false);
    Status result = BrontelSendFramed(block);
    if (result == trelErrDisconnected) g->disconnected = 1;
    BrontelKeepAliveHold(true);
    return result;
}

// Sends the block as one frame and then the producer's data as pieces. On a disconnect the count
// is not raised again, so the timer stays stopped.
Status BrontelSendStream(uint16_t, BrontelStreamOut* stream) {
    BrontelGlobals* g = gBrontel;
    if (!g || g->disconnected) return trelErrDisconnected;
    if (!stream || !stream->producer || !stream->block) return trelErrParam;
    BrontelKeepAliveHold(false);
    Status result = BrontelSendFramed(stream->block);
    if (!result) result = BrontelSendPieces(stream);
    // A stream that lost the link keeps the hold: no tickle is due on a link that is gone.
    if (result == trelErrDisconnected) {
        g->disconnected = 1;
        return result;
    }
    BrontelKeepAliveHold(true);
    return result;
}

// Sends the block as a request, then reads the answer's pieces into the consumer. A disconnect
// leaves the count lowered, as in BrontelSendStream.
Status BrontelReceiveStream(uint16_t, BrontelStreamIn* stream) {
    BrontelGlobals* g = gBrontel;
    if (!g || g->disconnected) return trelErrDisconnected;
    if (!stream || !stream->consumer || !stream->block) return trelErrParam;
    BrontelKeepAliveHold(false);
    Status result = BrontelSendFramed(stream->block);
    if (!result) result = BrontelReceivePieces(stream);
    if (result == trelErrDisconnected) {
        g->disconnected = 1;
        return result;
    }
    BrontelKeepAliveHold(true);
    return result;
}

// Sends a hello as the reply to command 16 with request id 255, then serves setup commands until
// BrontelTransportCommand ends the setup or a call fails. A timeout is reported as a disconnect.
Status BrontelHandshake() {
    BrontelGlobals* g = gBrontel;
    const uint8_t hello[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    Status result = BrontelSendReply(16, 255, 0, hello, sizeof hello);
    while (!result) {
        BrontelReceivedRequest request{};
        result = BrontelReceiveRequest(g->refNum, &request);
        if (result) break;
        if (!BrontelTransportCommand(request, &result)) break;
    }
    return result == trelErrTimeout ? trelErrDisconnected : result;
}

}  // namespace brontel
