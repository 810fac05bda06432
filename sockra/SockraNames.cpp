// Host name, address and service resolution over the host's resolver, and domain-name encoding.
// The resolver is asked through its re-entrant calls: any task may resolve at any time.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "sockra/Sockra.h"
#include "sockra/SockraOS.h"

namespace sockra {
namespace {

// Passed to os::ErrReport as the source path of the reports made from this file.
constexpr const char* kSourcePath = "Kez/Linux/Drivers/RavUviza/Src/SockraLinux";

// Copies text into a field of size bytes, always terminated.
void PrvCopyText(char* dst, size_t size, const char* src) {
    // strnlen stops at size - 1, so the terminator always fits: with size 4, "hello" gives n = 3
    // and the field holds "hel". A null source gives an empty text.
    size_t n = src ? strnlen(src, size - 1) : 0;
    memcpy(dst, src ? src : "", n);
    dst[n] = '\0';
}

// Status of a failed host look-up from the resolver's h_errno, falling back on errno.
Status PrvHostErr(int herr, int err) {
    switch (herr) {
        case HOST_NOT_FOUND: return netErrDNSNotFound;
        case TRY_AGAIN: return netErrDNSTryAgain;
        case NO_RECOVERY: return netErrDNSNoRecovery;
        case NO_DATA: return netErrDNSNoData;
        default: {
            Status s = SockraErrnoMap(err);
            // When the errno maps to 0 (for instance errno 0), no-recovery is reported instead, so
            // a failed look-up never answers 0.
            return s ? s : netErrDNSNoRecovery;
        }
    }
}

// Scratch space for the re-entrant resolver calls, grown while the resolver asks for more.
template <typename Call>
int PrvResolve(std::vector<char>& scratch, Call call) {
    scratch.resize(1024);
    for (;;) {
        int rc = call(scratch.data(), scratch.size());
        // Only ERANGE grows the buffer, by doubling: 1024 becomes 2048, then 4096, up to 1 MiB
        // after ten doublings. An ERANGE at 1 MiB is returned to the caller as it is.
        if (rc != ERANGE || scratch.size() >= (1u << 20)) return rc;
        scratch.resize(scratch.size() * 2);
    }
}

}  // namespace

// Fills the caller's buffer from a hostent so that every pointer in hostInfo points back into the
// same buffer. Only the first alias is kept, and the alias list is always null-terminated.
void SockraHostInfoFill(NetHostInfoBufType* buf, const ::hostent* h) {
    NetHostInfoType& info = buf->hostInfo;
    PrvCopyText(buf->name, sizeof buf->name, h->h_name);
    info.nameP = buf->name;
    buf->aliasList[0] = nullptr;
    buf->aliasList[1] = nullptr;
    if (h->h_aliases && h->h_aliases[0]) {
        PrvCopyText(buf->aliases, sizeof buf->aliases, h->h_aliases[0]);
        buf->aliasList[0] = buf->aliases;
    }
    info.nameAliasesP = buf->aliasList;
    info.addrType = static_cast<uint16_t>(h->h_addrtype);
    info.addrLen = static_cast<uint16_t>(h->h_length);
    // Each address slot holds 4 bytes: longer addresses are not copied.
    int n = 0;
    if (h->h_length > 0 && h->h_length <= 4 && h->h_addr_list) {
        // Stopping at kNetHostAddrs - 1 leaves at least one slot for the null that ends the list.
        for (; n < kNetHostAddrs - 1 && h->h_addr_list[n]; ++n) {
            buf->address[n] = 0;
            // The slot is zeroed first, so an address shorter than 4 bytes leaves its remaining
            // bytes zero.
            memcpy(&buf->address[n], h->h_addr_list[n], static_cast<size_t>(h->h_length));
            buf->addressList[n] = &buf->address[n];
        }
    }
    // With an address longer than 4 bytes (16 for IPv6), n stays 0 and the whole list is null
    // although addrLen says 16.
    for (int i = n; i < kNetHostAddrs; ++i) buf->addressList[i] = nullptr;
    info.addrListP = reinterpret_cast<uint8_t**>(buf->addressList);
}

// The service's aliases are not copied: the alias list holds one empty text. s_port is stored
// unchanged, in network byte order.
void SockraServInfoFill(NetServInfoBufType* buf, const ::servent* s) {
    PrvCopyText(buf->name, sizeof buf->name, s->s_name);
    buf->servInfo.nameP = buf->name;
    buf->aliases[0] = '\0';
    buf->aliasList[0] = buf->aliases;
    buf->aliasList[1] = nullptr;
    buf->servInfo.nameAliasesP = buf->aliasList;
    buf->servInfo.port = static_cast<uint16_t>(s->s_port);
    PrvCopyText(buf->protoName, sizeof buf->protoName, s->s_proto);
    buf->servInfo.protoP = buf->protoName;
}

// Returns the encoded length including the closing zero byte. Errors are -3 for a null name, -2
// for a bad escape, -4 for an empty or over-long label, and -1 when the result does not fit. A
// null out only measures. For example, "ab.c" gives 2 'a' 'b' 1 'c' 0, which is 6.
int16_t SockraDomainNameEncode(const char* name, uint16_t bufSize, uint8_t* out) {
    if (!name) return -3;
    // Encoded names are capped at 255 bytes whatever bufSize says.
    int size = bufSize > 255 ? 255 : bufSize;
    int total = 0;
    const char* p = name;
    uint8_t label[64];
    // An empty name, or a lone dot, is the root: a single zero byte.
    if (*p == '.' && p[1] == '\0') ++p;
    while (*p) {
        int len = 0;
        while (*p && *p != '.') {
            int c = static_cast<uint8_t>(*p++);
            if (c == '\\') {
                if (*p == '\0') return -2;
                if (*p >= '0' && *p <= '9') {
                    if (!(p[1] >= '0' && p[1] <= '9' && p[2] >= '0' && p[2] <= '9')) return -2;
                    // "\065" gives byte 65. The mask wraps larger values: "\999" gives 999 & 0xFF
                    // = 231.
                    c = ((p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0')) & 0xFF;
                    p += 3;
                } else {
                    c = static_cast<uint8_t>(*p++);
                }
            }
            // A 63rd byte in one label ends the encoding with -4.
            if (len >= 62) return -4;
            label[len++] = static_cast<uint8_t>(c);
        }
        // An empty label ("a..b", a leading dot) would end the name early: a label must hold 1
        // to 62 bytes.
        if (len == 0) return -4;
        // The bound is checked before anything is written, so out never receives more than size
        // bytes.
        if (total + 1 + len > size) return -1;
        if (out) {
            out[total] = static_cast<uint8_t>(len);
            memcpy(out + total + 1, label, static_cast<size_t>(len));
        }
        total += 1 + len;
        if (*p == '.') {
            ++p;
            // "a." encodes as 1 'a' 0, the same as "a".
            if (*p == '\0') break;  // a trailing dot ends the name
        }
    }
    if (total + 1 > size) return -1;
    if (out) out[total] = 0;
    return static_cast<int16_t>(total + 1);
}

}  // namespace sockra

using namespace sockra;

// The address comes back in network byte order. A null text also yields INADDR_NONE.
extern "C" NetIPAddr SockraAddrAToIN(const char* a) {
    os::Trace("Sockra: SockraAddrAToIN");
    // inet_aton tells the broadcast address from a text that is no address; both answer all ones.
    in_addr addr{};
    if (!a || !inet_aton(a, &addr)) {
        os::Trace(" - Failed");
        return INADDR_NONE;
    }
    os::Trace(" - Success. NetIPAddr = %lx", static_cast<unsigned long>(addr.s_addr));
    return addr.s_addr;
}

extern "C" char* SockraAddrINToA(NetIPAddr inet, char* spaceP) {
    os::Trace("Sockra: SockraAddrINToA");
    if (!spaceP) return nullptr;
    in_addr a{};
    a.s_addr = inet;
    // spaceP must hold INET_ADDRSTRLEN (16) bytes.
    return inet_ntop(AF_INET, &a, spaceP, INET_ADDRSTRLEN) ? spaceP : nullptr;
}

// The unnamed int32_t argument is not used.
extern "C" NetHostInfoBufType* SockraGetHostByName(const char* nameP, NetHostInfoBufType* bufP, int32_t,
                                                   Status* errP) {
    os::Trace("Sockra: SockraGetHostByName('%s')", nameP ? nameP : "");
    Status err = 0;
    if (errP) *errP = 0;
    hostent h{}, *result = nullptr;
    int herr = 0;
    std::vector<char> scratch;
    // EINVAL stands for a null argument; such calls skip the resolver and report netErrParamErr.
    int rc = EINVAL;
    if (nameP && bufP) {
        rc = PrvResolve(scratch, [&](char* b, size_t n) {
            return gethostbyname_r(nameP, &h, b, n, &result, &herr);
        });
    }
    if (rc == 0 && result) {
        SockraHostInfoFill(bufP, result);
        os::Trace(" - Success");
        return bufP;
    }
    // A resolver that returns 0 with no result leaves the reason in herr. For example, an unknown
    // name gives HOST_NOT_FOUND and so netErrDNSNotFound. Otherwise rc is mapped as an errno.
    err = (nameP && bufP) ? PrvHostErr(result ? 0 : herr, rc) : netErrParamErr;
    os::Trace(" - Failed (errno: #%lu, h_errno: #%lu) -> Err=0x%X", static_cast<unsigned long>(rc),
              static_cast<unsigned long>(herr), unsigned{err});
    if (errP) *errP = err;
    return nullptr;
}

// len and type go to the resolver unchecked. The unnamed int32_t argument is not used.
extern "C" NetHostInfoBufType* SockraGetHostByAddr(const uint8_t* addrP, uint16_t len, uint16_t type,
                                                   NetHostInfoBufType* bufP, int32_t, Status* errP) {
    os::Trace("Sockra: SockraGetHostByAddr");
    hostent h{}, *result = nullptr;
    int herr = 0;
    std::vector<char> scratch;
    int rc = EINVAL;
    if (addrP && bufP) {
        rc = PrvResolve(scratch, [&](char* b, size_t n) {
            return gethostbyaddr_r(addrP, len, type, &h, b, n, &result, &herr);
        });
    }
    if (rc == 0 && result) {
        PrvCopyText(bufP->name, sizeof bufP->name, result->h_name);
        // The alias list shows the resolved name as its only alias.
        PrvCopyText(bufP->aliases, sizeof bufP->aliases, result->h_name);
        bufP->hostInfo.nameP = bufP->name;
        bufP->aliasList[0] = bufP->aliases;
        bufP->aliasList[1] = nullptr;
        bufP->hostInfo.nameAliasesP = bufP->aliasList;
        bufP->hostInfo.addrType = 2;
        bufP->hostInfo.addrLen = 4;
        // The asked address is copied into its 4-byte slot, never more.
        bufP->address[0] = 0;
        // At most 4 bytes are copied: a len of 16 copies only the first 4.
        memcpy(&bufP->address[0], addrP, len < 4 ? len : 4);
        bufP->addressList[0] = &bufP->address[0];
        for (int i = 1; i < kNetHostAddrs; ++i) bufP->addressList[i] = nullptr;
        bufP->hostInfo.addrListP = reinterpret_cast<uint8_t**>(bufP->addressList);
        os::Trace(" - Success");
        if (errP) *errP = 0;
        return bufP;
    }
    // The re-entrant call answers 0 for an address the resolver does not know: that is ENOENT.
    int e = rc ? rc : ENOENT;
    os::Trace(" - Failed (error #%lu)", static_cast<unsigned long>(e));
    // The mapped errno; a failure never answers 0.
    Status err = SockraErrnoMap(e);
    // Null arguments report netErrParamErr even though e was mapped.
    if (errP) *errP = (addrP && bufP) ? (err ? err : netErrDNSNoRecovery) : netErrParamErr;
    return nullptr;
}

extern "C" NetServInfoBufType* SockraGetServByName(const char* servNameP, const char* protoNameP,
                                                   NetServInfoBufType* bufP, int32_t, Status* errP) {
    os::Trace("Sockra: SockraGetServByName");
    if (errP) *errP = 0;
    servent s{}, *result = nullptr;
    std::vector<char> scratch;
    int rc = EINVAL;
    if (servNameP && bufP) {
        // A null protocol name is passed on, which lets the resolver match the service under any
        // protocol.
        rc = PrvResolve(scratch, [&](char* b, size_t n) {
            return getservbyname_r(servNameP, protoNameP, &s, b, n, &result);
        });
    }
    if (rc == 0 && result) {
        SockraServInfoFill(bufP, result);
        return bufP;
    }
    os::Trace(" - Failed");
    if (errP) {
        // A service that is not found returns 0 with no result. When the mapping gives 0,
        // not-found is reported instead.
        Status err = SockraErrnoMap(rc);
        *errP = err ? err : netErrDNSNotFound;
    }
    return nullptr;
}

// Always fails: it answers -1 with netErrUnimplemented and files an error report. No argument is
// read.
extern "C" int16_t SockraGetMailExchangeByName(const char*, uint16_t, char (*)[256], uint16_t[], int32_t,
                                               Status* errP) {
    os::Trace("Sockra: SockraGetMailExchangeByName - not implemented");
    if (errP) *errP = netErrUnimplemented;
    os::ErrReport(kSourcePath, __LINE__, "SockraGetMailExchangeByName: not implemented");
    return -1;
}
