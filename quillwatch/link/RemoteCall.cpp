/*
 * Builds a remote-call request in a caller-supplied body, sends it, and takes the reply into the
 * same body. The head's d0 field holds the request's running length while it is built.
 * RpcInitRequest sets it to the head size, each RpcAddParam appends after it and raises it, and
 * RpcExecute sends exactly that many bytes. Calls must therefore go in the order init, add
 * parameters, execute, on a body of rpcBodyLimit bytes.
 */
#include "quillwatch/link/RemoteCall.h"

#include <cstring>

#include "common/BigEndian.h"
#include "quillwatch/link/DebuggerServices.h"
#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/HostShims.h"

namespace quillwatch {

using namespace vantor;

namespace {

// The running length of a request is kept in the D0 field while it is built.
uint32_t Length(const uint8_t* body) { return RpcHead(body).d0; }

// memcpy lets the head be written at any alignment of the byte buffer.
void SetHead(uint8_t* body, const RpcBodyHeadType& h) { std::memcpy(body, &h, sizeof h); }

}  // namespace

void RpcCheckUserAbort() {
    HostPumpMessages(0);
    // The pump runs first so that an Esc still queued is seen. The abort leaves by ErrThrow and is
    // never returned as a status.
    if (DbgUserAbort()) ErrThrow(rpcErrUserAbort);
}

Status RpcInitRequest(SlkPktHeaderType* header, uint8_t socket, uint8_t* body, uint16_t trap) {
    *header = SlkPktHeaderType{};
    header->dest = header->src = socket;
    RpcBodyHeadType h{dbgPktRemoteCall, 0, trap, rpcHeadSize, 0, 0};
    SetHead(body, h);
    return 0;
}

uint8_t* RpcAddParam(uint8_t* body, const void* data, int16_t size, bool byReference) {
    RpcBodyHeadType h = RpcHead(body);
    // Rejects a negative size or a corrupt running length, and any parameter that would reach the
    // limit with its 2 header bytes and padding. Example: at d0 14 a 254-byte parameter gives 272,
    // which is rejected; 253 bytes gives 271 and is taken, making d0 270.
    if (size < 0 || h.d0 > rpcBodyLimit || size + h.d0 + 4 >= rpcBodyLimit) return nullptr;
    ++h.numParams;
    // numParams is raised before this, so a null by-reference parameter still counts as one
    // parameter.
    if (byReference && !data) {
        byReference = false;
        size = 4;
    }
    uint8_t* p = body + h.d0;
    p[0] = byReference ? 1 : 0;
    p[1] = static_cast<uint8_t>(size);
    uint8_t* dataP = p + 2;
    // Odd sizes get one zero byte so that the next parameter starts at an even offset. Example:
    // size 3 takes 4 data bytes, and d0 grows by 6.
    const size_t padded = static_cast<size_t>(size) + (size & 1);
    std::memset(dataP, 0, padded);
    if (data) {
        if (size == 2) {
            uint16_t v;
            std::memcpy(&v, data, 2);
            WriteBE16(dataP, v);
        } else if (size == 4) {
            uint32_t v;
            std::memcpy(&v, data, 4);
            WriteBE32(dataP, v);
        } else if (size) {
            std::memcpy(dataP, data, static_cast<size_t>(size));
        }
    }
    h.d0 += static_cast<uint32_t>(2 + padded);
    SetHead(body, h);
    // The reply is received into this same body, so the pointer later leads to the device's copy
    // of the parameter; RpcCallStub reads by-reference results from it.
    return dataP;
}

Status RpcExecute(SlkPktHeaderType* header, uint8_t* body, bool noWait) {
    const uint16_t size = static_cast<uint16_t>(Length(body));
    // Swapped to device order only for the send and swapped back right after, so the caller's body
    // is in host order again even when the send fails.
    SwapRpcBody(body, size);
    SlkBodyPart parts[] = {{size, body}, {0, nullptr}};
    Status err = SlkSendPacket(header, parts);
    SwapRpcBody(body, size);
    if (err || noWait) return err;

    // The id is taken from the header after the send, and the reply is matched against it.
    const uint8_t transId = header->transId;
    if ((err = SlkReceiveReply(header->src, transId, header, body, rpcBodyLimit, rpcReplyTimeoutMs)) != 0)
        return err;
    // The reply is turned to host order before its command byte and head are checked.
    SwapRpcBody(body, header->bodySize);
    if (body[0] != (dbgPktRemoteCall | dbgReplyFlag)) return slkErrResponse;
    if (header->transId != transId) return slkErrTransId;
    // Requiring the request's size keeps the reply's parameters at the offsets RpcAddParam
    // returned.
    if (header->bodySize != size) return slkErrBodyLimit;
    return 0;
}

}  // namespace quillwatch
