// The library's 68K entry: each library trap reads the 68K caller's arguments through the 68K
// environment, converts records between the 68K layout and the native one, calls the native export
// and writes the out-values and the result register back.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/BigEndian.h"
#include "common/module/A68kGlue.h"
#include "common/module/ModuleInterface.h"
#include "sockra/Sockra.h"
#include "sockra/SockraOS.h"
#include "sockra/SockraScript.h"

namespace sockra {

// The import of the 68K environment's module table; every call into that environment (argument
// reads through Call, format conversion, event conversion, thunks) goes through its slots.
vantor::glue::ModuleImport gA68k(vantor::kA68kType, vantor::kA68kCreator, vantor::kA68kVersion,
                                 vantor::kA68kSlots);

namespace {

using Call = vantor::A68kTrapCall;
using In16 = vantor::A68kInOut<uint16_t>;
using In32 = vantor::A68kInOut<uint32_t>;

constexpr char kLibraryName[] = "Sockra.lib";
constexpr uint32_t kCodeType = 0x636F6465;  // 'code'
constexpr uint16_t kDmModeReadOnly = 1;
constexpr uint16_t kErrTrapNotServed = 0x0505;

// Native pointers travel to 68K code as 32-bit values, and Ptr turns such a value back into a
// native pointer.
uint32_t Addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
template <typename T>
T* Ptr(uint32_t a) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(a));
}

// A 68K time-out in ticks as the milliseconds a native call takes: ten times as many, saturated
// at the 32-bit range; -1 (no limit) stays negative.
int32_t TimeOut(const Call& k, uint16_t offset) {
    // The tick count is read as signed and multiplied in 64 bits, so nothing overflows: 100 ticks
    // become 1000 ms, -1 becomes -10, and 0x7FFFFFFF ticks clamp to INT32_MAX.
    const int64_t ms = static_cast<int64_t>(static_cast<int32_t>(k.U32(offset))) * 10;
    if (ms > INT32_MAX) return INT32_MAX;
    if (ms < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(ms);
}

// The native error of a call, written back as 16 bits through the 68K error pointer.
struct Err {
    const Call& k;
    uint32_t p;
    Status value = 0;
    // The write happens in the destructor, so every path out of a trap case, early refusals
    // included, hands e.value back after the native call has set it.
    ~Err() { k.Write16(p, value); }
};

// The shortest address a caller may hand in: the family and the port.
constexpr int32_t kSockAddrLeast = 4;

// A socket address of the 68K caller in native layout (null stays null).
struct SockAddr {
    const Call& k;
    uint32_t p;
    NetSocketAddrType native{};
    bool tooShort = false;
    // An address to hand out: nothing is read.
    SockAddr(const Call& call, uint32_t pointer) : k(call), p(pointer) {}
    // An address handed in with the length the caller gave for its buffer: no more than that is
    // read (a longer length reads the full record), the rest stays zero. A length too short to
    // hold the family and the port marks the address as refused.
    SockAddr(const Call& call, uint32_t pointer, int32_t length) : k(call), p(pointer) {
        // A null pointer leaves native zeroed, and Native() then passes null to the call.
        if (!p) return;
        if (length < kSockAddrLeast) {
            tooShort = true;
            return;
        }
        // The local copy starts zeroed, so a short length leaves the tail zero: a length of 8
        // fills the family and the first 6 bytes of data.
        uint8_t bytes[sizeof native]{};
        std::memcpy(bytes, Ptr<const uint8_t>(p), std::min<size_t>(static_cast<size_t>(length), sizeof bytes));
        // Only the family is byte-swapped from the 68K order; the data bytes after it are copied
        // unchanged.
        native.family = vantor::ReadBE16(bytes);
        std::memcpy(native.data, bytes + 2, sizeof native.data);
    }
    NetSocketAddrType* Native() { return p ? &native : nullptr; }
    // Writes the address back in 68K layout, at most `room` bytes: the length the caller gave for
    // its buffer, so that nothing after the buffer is touched.
    void Out(int32_t room) const {
        // A null pointer or a room of zero or less writes nothing; with a room of 4, only the
        // family and the first two data bytes reach the caller.
        if (!p || room <= 0) return;
        uint8_t bytes[sizeof native];
        vantor::WriteBE16(bytes, static_cast<uint16_t>(native.family));
        std::memcpy(bytes + 2, native.data, sizeof native.data);
        std::memcpy(Ptr<uint8_t>(p), bytes, std::min<size_t>(static_cast<size_t>(room), sizeof bytes));
    }
};

// A 2- or 4-byte value of a library or interface setting, converted; any other length passes the
// 68K pointer unchanged.
bool Convertible(uint16_t length) { return length == 2 || length == 4; }

// The host information buffer: the native call fills a native copy, whose bytes go into the 68K
// buffer with every pointer set into that buffer, big-endian.
void HostInfoTo68K(const Call& k, const NetHostInfoBufType& n, uint32_t p) {
    // The 68K buffer has a header at 0 (name pointer, alias list pointer, address type, address
    // length, address list pointer), the name text at 16, the alias pointer list at 272 with its
    // text at 280, and the address pointer list at 536 with the addresses from 552.
    auto* out = Ptr<uint8_t>(p);
    std::memcpy(out + 16, n.name, sizeof n.name);
    std::memcpy(out + 280, n.aliases, sizeof n.aliases);
    std::memcpy(out + 552, n.address, sizeof n.address);
    k.Write32(p, p + 16);
    k.Write32(p + 4, p + 272);
    k.Write16(p + 8, n.hostInfo.addrType);
    k.Write16(p + 10, n.hostInfo.addrLen);
    k.Write32(p + 12, p + 536);
    // At most one alias is offered: its pointer goes in the first slot of the list, and the slot
    // at 276 always ends the list.
    k.Write32(p + 272, n.aliasList[0] ? p + 280 : 0);
    k.Write32(p + 276, 0);
    // Each address slot points at its own 4-byte address in the buffer only when the native list
    // has an entry there.
    for (int i = 0; i < kNetHostAddrs; ++i) k.Write32(p + 536 + 4 * i, n.addressList[i] ? p + 552 + 4 * i : 0);
}

void ServInfoTo68K(const Call& k, const NetServInfoBufType& n, uint32_t p) {
    auto* out = Ptr<uint8_t>(p);
    // The 70-byte 68K record is cleared first: name at 14, alias list at 30 with one alias text at
    // 38, protocol name at 53.
    std::memset(out, 0, 70);
    std::memcpy(out + 14, n.name, sizeof n.name);
    std::memcpy(out + 38, n.aliases, 15);
    std::memcpy(out + 53, n.protoName, 16);
    // The alias text gets 15 bytes and the protocol name 16; bytes 52 and 69 are forced to zero,
    // so both strings end inside their fields.
    out[52] = 0;
    out[69] = 0;
    k.Write32(p, p + 14);
    k.Write32(p + 4, p + 30);
    std::memcpy(out + 8, &n.servInfo.port, 2);  // network order already
    k.Write32(p + 10, p + 53);
    k.Write32(p + 30, n.aliasList[0] ? p + 38 : 0);
    k.Write32(p + 34, 0);
}

// Settings whose values pass as bytes.
bool LibSettingRaw(uint16_t s) { return s == 1 || s == 2 || s == 3 || s == 6 || s == 7 || s == 8 || s == 0x1004 || s == 0x1005; }
bool IFSettingRaw(uint16_t s) {
    // Interface settings whose values are handed over as bytes, with no 2- or 4-byte conversion.
    if ((s >= 3 && s <= 14) || s == 30 || s == 31 || s == 48 || s >= 0x8000) return true;
    switch (s) {
        case 0x1002: case 0x1003: case 0x1007: case 0x1008: case 0x100B: case 0x100C: case 0x100E: case 0x100F:
            return true;
        default: return false;
    }
}

// Reads a setting through `get` (native value, in/out length) and writes it back to the caller.
template <typename Get>
Status SettingGet(const Call& k, uint32_t valueP, uint32_t lengthP, bool raw, Get get) {
    In16 length(k, lengthP);
    // With a raw setting, no length pointer or a length other than 2 or 4, the native call
    // receives the caller's 68K buffer directly.
    if (raw || !lengthP || !Convertible(length.value)) return get(Ptr<void>(valueP), length.Native());
    uint32_t native = 0;
    // The length asked for is kept before the call, because the native call may change the length
    // through length.Native().
    const uint16_t asked = length.value;
    Status s = get(&native, length.Native());
    // Written back only on success and only when there is a buffer: a 2-byte request as 16 bits,
    // any other (4-byte) request as 32 bits.
    if (!s && valueP) {
        if (asked == 2) k.Write16(valueP, static_cast<uint16_t>(native));
        else k.Write32(valueP, native);
    }
    return s;
}

// Hands a setting's value to `set`: bytes as they are, or a 2- or 4-byte value converted.
template <typename Set>
Status SettingSet(const Call& k, uint32_t valueP, uint16_t length, bool raw, Set set) {
    // A zero length hands null to set whatever pointer the caller gave.
    if (length == 0) return set(nullptr, length);
    if (raw || !Convertible(length) || !valueP) return set(Ptr<const void>(valueP), length);
    // The converted value goes into a heap block that is freed after set; when it cannot be
    // allocated, set is never called and netErrOutOfMemory is returned.
    void* native = os::MemPtrNew(length);
    if (!native) return netErrOutOfMemory;
    if (length == 2) {
        uint16_t v = k.Read16(valueP);
        std::memcpy(native, &v, 2);
    } else {
        uint32_t v = k.Read32(valueP);
        std::memcpy(native, &v, 4);
    }
    Status s = set(native, length);
    os::MemPtrFree(native);
    return s;
}

int16_t OptionSet(const Call& k, Status* err) {
    // The 68K arguments are read at offsets 2 (socket), 4 (level), 6 (option), 8 (value pointer),
    // 12 (length) and 14 (time-out).
    const NetSocketRef socket = static_cast<NetSocketRef>(k.S16(2));
    const uint16_t level = k.U16(4), option = k.U16(6), length = k.U16(12);
    const uint32_t valueP = k.U32(8);
    const int32_t timeout = TimeOut(k, 14);
    uint8_t native[12] = {};
    void* value = native;
    NetNotifyRequestType request{};
    if (length == 2 && valueP) {
        uint16_t v = k.Read16(valueP);
        std::memcpy(native, &v, 2);
    } else if (length == 4 && valueP && option == netSocketOptSockLinger) {
        // A linger value is two 16-bit halves on the 68K side, read separately into the native
        // structure.
        NetSocketLingerType l{static_cast<int16_t>(k.Read16(valueP)), static_cast<int16_t>(k.Read16(valueP + 2))};
        std::memcpy(native, &l, sizeof l);
    } else if (length == 4 && valueP && option == netSocketOptSockNotifyData) {
        // The value is a pointer to the 68K notify request: u32 kind, u8 flag, a pad byte, u32 value.
        const uint32_t r = k.Read32(valueP);
        NetNotifyRequestType* requestP = nullptr;
        if (r) {
            // The request fields sit at offsets 0, 4 and 6 of the 68K record; request lives in
            // this frame, so the pointer handed on stays valid for the whole native call.
            request = {k.Read32(r), k.Read8(r + 4), k.Read32(r + 6)};
            requestP = &request;
        }
        // The native buffer holds the pointer itself, so the call receives a pointer to a pointer
        // to the request, or to null when the caller gave no request.
        std::memcpy(native, &requestP, sizeof requestP);
    } else if (length == 4 && valueP) {
        uint32_t v = k.Read32(valueP);
        std::memcpy(native, &v, 4);
    } else {
        // Any other length, or a null value pointer, hands the caller's bytes through unchanged.
        value = Ptr<void>(valueP);
    }
    return SockraSocketOptionSet(socket, level, option, value, length, timeout, err);
}

int16_t OptionGet(const Call& k, Status* err) {
    const NetSocketRef socket = static_cast<NetSocketRef>(k.S16(2));
    const uint16_t level = k.U16(4), option = k.U16(6);
    const uint32_t valueP = k.U32(8);
    // Unlike OptionSet the length is passed by pointer, at offset 12, which moves the time-out to
    // offset 16.
    In16 length(k, k.U32(12));
    const int32_t timeout = TimeOut(k, 16);
    uint8_t native[16] = {};
    // Only 2- and 4-byte values with a buffer go through the native copy; everything else lets the
    // native call write the 68K buffer directly.
    const bool convert = valueP && (length.value == 2 || length.value == 4);
    int16_t r = SockraSocketOptionGet(socket, level, option, convert ? native : Ptr<void>(valueP), length.Native(),
                                      timeout, err);
    // Values are written back only when the call did not fail (r >= 0); a linger value returns as
    // two 16-bit halves at valueP and valueP + 2.
    if (r >= 0 && convert) {
        if (length.value == 2) {
            uint16_t v;
            std::memcpy(&v, native, 2);
            k.Write16(valueP, v);
        } else if (option == netSocketOptSockLinger) {
            NetSocketLingerType l;
            std::memcpy(&l, native, sizeof l);
            k.Write16(valueP, static_cast<uint16_t>(l.onOff));
            k.Write16(valueP + 2, static_cast<uint16_t>(l.time));
        } else if (length.value == 4) {
            uint32_t v;
            std::memcpy(&v, native, 4);
            k.Write32(valueP, v);
        }
    }
    return r;
}

// Formats `format` with its arguments as native 32-bit words into `out` of `size` bytes, never
// past it: each conversion is formatted on its own with its bound. Strings are pointers; every
// numeric conversion takes one word.
constexpr size_t kTraceArgWords = 64;

void FormatBounded(char* out, size_t size, const char* format, const uint32_t* args, size_t count) {
    size_t at = 0, used = 0;
    auto put = [&](const char* text, size_t n) {
        // put stops one byte short of size, which always leaves room for the terminator written at
        // the end.
        for (size_t i = 0; i < n && at + 1 < size; ++i) out[at++] = text[i];
    };
    for (const char* f = format; *f;) {
        if (*f != '%') {
            put(f++, 1);
            continue;
        }
        const char* start = f++;
        // "%%" produces one '%' and takes no word.
        if (*f == '%') {
            put(f++, 1);
            continue;
        }
        while (*f && std::strchr("-+ #0", *f)) ++f;
        while (*f >= '0' && *f <= '9') ++f;
        if (*f == '.')
            for (++f; *f >= '0' && *f <= '9';) ++f;
        while (*f == 'h' || *f == 'l') ++f;
        const char conversion = *f;
        // A '%' at the very end of the format, with no conversion letter, ends the formatting.
        if (!conversion) break;
        ++f;
        // The conversion without its length letters, its width and precision at most the piece's
        // size (a wider field would only be cut, after long formatting), and the word it takes.
        char spec[24];
        size_t n = 0;
        // Rebuilds the conversion without its h and l letters: "%5.2ld" becomes "%5.2d", and
        // "%05d" keeps its '0' flag; n + 5 leaves room for one more number, the conversion letter
        // and the terminator.
        for (const char* c = start; c < f - 1 && n + 5 < sizeof spec;) {
            if (*c >= '1' && *c <= '9') {
                unsigned value = 0;
                // Each width or precision is capped at 127 so that it fits the 128-byte piece:
                // "%300d" becomes "%127d".
                for (; *c >= '0' && *c <= '9'; ++c) value = std::min(value * 10 + static_cast<unsigned>(*c - '0'), 127u);
                n += static_cast<size_t>(std::snprintf(spec + n, sizeof spec - n, "%u", value));
                continue;
            }
            if (*c != 'h' && *c != 'l') spec[n++] = *c;
            ++c;
        }
        spec[n++] = conversion;
        spec[n] = 0;
        // Every conversion takes the next word, an unsupported one included; conversions past
        // count get 0, and for %s a zero word prints "(null)".
        const uint32_t word = used < count ? args[used] : 0;
        ++used;
        char piece[128];
        if (conversion == 's') {
            const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(word));
            std::snprintf(piece, sizeof piece, spec, text ? text : "(null)");
        } else if (std::strchr("diouxXc", conversion)) {
            std::snprintf(piece, sizeof piece, spec, static_cast<int>(word));
        } else {
            // Conversions other than s and d, i, o, u, x, X, c print nothing, though they still
            // use up their word.
            piece[0] = 0;
        }
        put(piece, std::strlen(piece));
    }
    out[at] = 0;
}

void TraceWithFormat(const Call& k) {
    // The format pointer is at offset 2; the environment converts the arguments that start at
    // offset 6.
    const char* format = k.Ptr<const char>(2);
    char text[64] = {};
    if (format) {
        // The environment converts the 68K arguments into this block; a format that takes more
        // words than it holds, or an environment without the conversion, formats with zeros.
        uint32_t args[kTraceArgWords] = {};
        // A missing conversion slot or a nonzero result from the conversion formats every argument
        // as zero.
        if (!gA68k.Table()[vantor::a68kslot::A68kConvertFormatArgsAtArg] ||
            gA68k.Call<vantor::a68ksig::A68kConvertFormatArgsAtArg>(vantor::a68kslot::A68kConvertFormatArgsAtArg,
                                                                    k.context, uint16_t{6}, format, args,
                                                                    uint32_t{sizeof args}) != 0)
            std::memset(args, 0, sizeof args);
        char full[256];
        FormatBounded(full, sizeof full, format, args, kTraceArgWords);
        // The message is only reported; the call goes on and traces the first 63 characters that
        // fit in text.
        if (std::strlen(full) > 62)
            vantor::sys::ErrDisplayFileLineMsg("Libraries/Net/Src/NetGlue", __LINE__, "trace msg too big");
        std::memcpy(text, full, std::min(std::strlen(full), sizeof text - 1));
    }
    // A null format traces the empty text.
    k.Result16(SockraTracePutS(text));
}

}  // namespace

// Reads each trap's arguments at byte offsets of the 68K stack through k and sets the result
// register with Result16, Result32 or ResultPtr. A return of 0 means the trap was served; any trap
// not listed returns kErrTrapNotServed.
uint16_t SockraTrapDispatch68K(void* context, uint16_t trap) {
    const Call k{gA68k, context};
    switch (trap) {
        case 0xA801: {
            In16 ifErrs(k, k.U32(2));
            k.Result16(SockraOpen(ifErrs.Native()));
            return 0;
        }
        case 0xA802: k.Result16(SockraClose(k.U16(2))); return 0;
        case 0xA803: k.Result16(SockraSleep()); return 0;
        case 0xA804: k.Result16(SockraWake()); return 0;
        case 0xA805: {
            // The 68K value is the address as a big-endian number: back to network byte order.
            uint32_t a = 0;
            // WriteBE32 stores the number's bytes most significant first, so 0x0A000001 lies in
            // memory as 0A 00 00 01, network order on any host.
            vantor::WriteBE32(&a, k.U32(2));
            k.ResultPtr(SockraAddrINToA(a, k.Ptr<char>(6)));
            return 0;
        }
        case 0xA806: {
            NetIPAddr a = SockraAddrAToIN(k.Ptr<const char>(2));
            // The reverse: the network-order bytes are read back as a big-endian number for the
            // 68K register.
            k.Result32(vantor::ReadBE32(&a));
            return 0;
        }
        case 0xA807: {
            // Err is declared before the call, so it outlives the call and writes the error back
            // after the result has been set.
            Err e{k, k.U32(12)};
            k.Result16(static_cast<uint16_t>(
                SockraSocketOpen(k.U8(2), k.U8(4), static_cast<int16_t>(k.S16(6)), TimeOut(k, 8), &e.value)));
            return 0;
        }
        case 0xA808: {
            Err e{k, k.U32(8)};
            k.Result16(static_cast<uint16_t>(SockraSocketClose(static_cast<NetSocketRef>(k.S16(2)), TimeOut(k, 4), &e.value)));
            return 0;
        }
        case 0xA809: {
            Err e{k, k.U32(18)};
            k.Result16(static_cast<uint16_t>(OptionSet(k, &e.value)));
            return 0;
        }
        case 0xA80A: {
            Err e{k, k.U32(20)};
            k.Result16(static_cast<uint16_t>(OptionGet(k, &e.value)));
            return 0;
        }
        case 0xA80B:
        case 0xA80C: {
            Err e{k, k.U32(14)};
            // The address length is the signed 16-bit value at offset 8; a non-null address
            // shorter than 4 bytes is refused with netErrParamErr and a result of -1, and no
            // native call is made.
            SockAddr a(k, k.U32(4), k.S16(8));
            if (a.tooShort) {
                e.value = netErrParamErr;
                k.Result16(static_cast<uint16_t>(-1));
                return 0;
            }
            // Bind and connect take the same arguments at the same offsets, so one path serves
            // both traps.
            auto call = trap == 0xA80B ? &SockraSocketBind : &SockraSocketConnect;
            k.Result16(static_cast<uint16_t>(call(static_cast<NetSocketRef>(k.S16(2)), a.Native(),
                                                  static_cast<int16_t>(k.S16(8)), TimeOut(k, 10), &e.value)));
            return 0;
        }
        case 0xA80D: {
            Err e{k, k.U32(10)};
            k.Result16(static_cast<uint16_t>(
                SockraSocketListen(static_cast<NetSocketRef>(k.S16(2)), k.U16(4), TimeOut(k, 6), &e.value)));
            return 0;
        }
        case 0xA80E: {
            Err e{k, k.U32(16)};
            SockAddr a(k, k.U32(4));
            In16 length(k, k.U32(8));
            // The caller's room is kept before the call, which may change the length; Out never
            // writes more than that room back.
            const uint16_t room = length.value;
            int16_t r = SockraSocketAccept(static_cast<NetSocketRef>(k.S16(2)), a.Native(), length.Native(),
                                           TimeOut(k, 12), &e.value);
            // The address is written back only when the call did not fail.
            if (r >= 0) a.Out(room);
            k.Result16(static_cast<uint16_t>(r));
            return 0;
        }
        case 0xA80F: {
            Err e{k, k.U32(10)};
            k.Result16(static_cast<uint16_t>(SockraSocketShutdown(static_cast<NetSocketRef>(k.S16(2)),
                                                                  static_cast<uint8_t>(k.U16(4)), TimeOut(k, 6),
                                                                  &e.value)));
            return 0;
        }
        case 0xA810:
        case 0xA812: {
            Err e{k, k.U32(14)};
            // Both traps take the same arguments at the same offsets and differ only in the native
            // call.
            auto call = trap == 0xA810 ? &SockraSendPB : &SockraReceivePB;
            k.Result16(static_cast<uint16_t>(
                call(static_cast<NetSocketRef>(k.S16(2)), k.Ptr<void>(4), k.U16(8), TimeOut(k, 10), &e.value)));
            return 0;
        }
        case 0xA811: {
            Err e{k, k.U32(22)};
            // The destination and its signed length are read at offsets 12 and 16, and the same
            // too-short refusal as for bind and connect applies before any sending.
            SockAddr to(k, k.U32(12), k.S16(16));
            if (to.tooShort) {
                e.value = netErrParamErr;
                k.Result16(static_cast<uint16_t>(-1));
                return 0;
            }
            k.Result16(static_cast<uint16_t>(SockraSend(static_cast<NetSocketRef>(k.S16(2)), k.Ptr<const void>(4),
                                                        k.U16(8), k.U16(10), to.Native(), k.U16(16), TimeOut(k, 18),
                                                        &e.value)));
            return 0;
        }
        case 0xA813: {
            Err e{k, k.U32(24)};
            SockAddr from(k, k.U32(12));
            In16 length(k, k.U32(16));
            const uint16_t room = length.value;
            int16_t r = SockraReceive(static_cast<NetSocketRef>(k.S16(2)), k.Ptr<void>(4), k.U16(8), k.U16(10),
                                      from.Native(), length.Native(), TimeOut(k, 20), &e.value);
            if (r >= 0) from.Out(room);
            k.Result16(static_cast<uint16_t>(r));
            return 0;
        }
        case 0xA814: {
            Err e{k, k.U32(28)};
            SockAddr from(k, k.U32(16));
            In16 length(k, k.U32(20));
            const uint16_t room = length.value;
            int16_t r = SockraDmReceive(static_cast<NetSocketRef>(k.S16(2)), k.Ptr<void>(4), k.U32(8), k.U16(12),
                                        k.U16(14), from.Native(), length.Native(), TimeOut(k, 24), &e.value);
            if (r >= 0) from.Out(room);
            k.Result16(static_cast<uint16_t>(r));
            return 0;
        }
        case 0xA815: {
            Err e{k, k.U32(20)};
            // The three sets are 32-bit values read through their pointers and handed to the
            // native call by pointer.
            In32 read(k, k.U32(4)), write(k, k.U32(8)), except(k, k.U32(12));
            int16_t r = SockraSelect(k.U16(2), read.Native(), write.Native(), except.Native(), TimeOut(k, 16),
                                     &e.value);
            k.Result16(static_cast<uint16_t>(r));
            return 0;
        }
        case 0xA81A: k.Result16(SockraMaster(k.U16(2), k.Ptr<void>(4), TimeOut(k, 8))); return 0;
        case 0xA81B: {
            Err e{k, k.U32(14)};
            const uint32_t buffer = k.U32(6);
            NetHostInfoBufType native{};
            // A null 68K buffer makes no call and returns null, with the error left at 0; on
            // success the native copy is converted into the 68K buffer, whose address becomes the
            // result.
            NetHostInfoBufType* r = buffer ? SockraGetHostByName(k.Ptr<const char>(2), &native, TimeOut(k, 10), &e.value)
                                           : nullptr;
            if (r) HostInfoTo68K(k, native, buffer);
            k.ResultPtr(r ? Ptr<void>(buffer) : nullptr);
            return 0;
        }
        case 0xA81C: {
            const uint16_t setting = k.U16(2);
            // Library settings: a raw setting or an odd length passes the 68K buffer through, and
            // a 2- or 4-byte value is converted.
            k.Result16(SettingGet(k, k.U32(4), k.U32(8), LibSettingRaw(setting), [&](void* v, uint16_t* l) {
                return SockraSettingGet(setting, v, l);
            }));
            return 0;
        }
        case 0xA81D: {
            const uint16_t setting = k.U16(2);
            k.Result16(SettingSet(k, k.U32(4), k.U16(8), LibSettingRaw(setting), [&](const void* v, uint16_t l) {
                return SockraSettingSet(setting, v, l);
            }));
            return 0;
        }
        case 0xA81E: k.Result16(SockraIFAttach(k.U32(2), k.U16(6), k.U32(8))); return 0;
        case 0xA81F: k.Result16(SockraIFDetach(k.U32(2), k.U16(6), k.U32(8))); return 0;
        case 0xA820: {
            In32 creator(k, k.U32(4));
            In16 instance(k, k.U32(8));
            k.Result16(SockraIFGet(k.U16(2), creator.Native(), instance.Native()));
            return 0;
        }
        case 0xA821: {
            const uint32_t creator = k.U32(2);
            const uint16_t instance = k.U16(6), setting = k.U16(8);
            const uint32_t valueP = k.U32(10);
            In16 length(k, k.U32(14));
            // These settings take 4-byte values as native bytes copied unchanged into the 68K
            // buffer; other non-raw 2- and 4-byte values are converted, and the rest use the 68K
            // buffer directly.
            const bool keepBytes = setting == 3 || setting == 4 || setting == 5 || setting == 0x1002 ||
                                   setting == 0x1003 || setting == 0x1007 || setting == 0x100C;
            Status s;
            if (length.value == 4 && valueP && (keepBytes || !IFSettingRaw(setting))) {
                uint32_t native = 0;
                s = SockraIFSettingGet(creator, instance, setting, &native, length.Native());
                if (!s) {
                    if (keepBytes) std::memcpy(Ptr<void>(valueP), &native, 4);
                    else k.Write32(valueP, native);
                }
            } else if (length.value == 2 && valueP && !IFSettingRaw(setting)) {
                uint16_t native = 0;
                s = SockraIFSettingGet(creator, instance, setting, &native, length.Native());
                if (!s) k.Write16(valueP, native);
            } else {
                s = SockraIFSettingGet(creator, instance, setting, Ptr<void>(valueP), length.Native());
            }
            k.Result16(s);
            return 0;
        }
        case 0xA822: {
            const uint32_t creator = k.U32(2);
            const uint16_t instance = k.U16(6), setting = k.U16(8);
            k.Result16(SettingSet(k, k.U32(10), k.U16(14), IFSettingRaw(setting), [&](const void* v, uint16_t l) {
                return SockraIFSettingSet(creator, instance, setting, v, l);
            }));
            return 0;
        }
        case 0xA823: k.Result16(SockraIFUp(k.U32(2), k.U16(6))); return 0;
        case 0xA824: k.Result16(SockraIFDown(k.U32(2), k.U16(6), k.U32(8))); return 0;
        case 0xA827: {
            Err e{k, k.U32(18)};
            const uint32_t buffer = k.U32(10);
            NetHostInfoBufType native{};
            NetHostInfoBufType* r = buffer ? SockraGetHostByAddr(k.Ptr<const uint8_t>(2), k.U16(6), k.U16(8), &native,
                                                                 TimeOut(k, 14), &e.value)
                                           : nullptr;
            if (r) HostInfoTo68K(k, native, buffer);
            k.ResultPtr(r ? Ptr<void>(buffer) : nullptr);
            return 0;
        }
        case 0xA828: {
            Err e{k, k.U32(18)};
            const uint32_t buffer = k.U32(10);
            NetServInfoBufType native{};
            NetServInfoBufType* r = buffer ? SockraGetServByName(k.Ptr<const char>(2), k.Ptr<const char>(6), &native,
                                                                 TimeOut(k, 14), &e.value)
                                           : nullptr;
            if (r) ServInfoTo68K(k, native, buffer);
            k.ResultPtr(r ? Ptr<void>(buffer) : nullptr);
            return 0;
        }
        case 0xA829: {
            Err e{k, k.U32(24)};
            SockAddr local(k, k.U32(4)), remote(k, k.U32(12));
            // Each length is read only when its pointer is non-null, and both rooms are kept
            // before the call so that Out never writes more than the caller allowed.
            int16_t localLength = static_cast<int16_t>(k.U32(8) ? k.Read16(k.U32(8)) : 0);
            int16_t remoteLength = static_cast<int16_t>(k.U32(16) ? k.Read16(k.U32(16)) : 0);
            const int16_t localRoom = localLength, remoteRoom = remoteLength;
            int16_t r = SockraSocketAddr(static_cast<NetSocketRef>(k.S16(2)), local.Native(),
                                         k.U32(8) ? &localLength : nullptr, remote.Native(),
                                         k.U32(16) ? &remoteLength : nullptr, TimeOut(k, 20), &e.value);
            if (r >= 0) {
                local.Out(localRoom);
                remote.Out(remoteRoom);
            }
            // The lengths the call reported are written back even when the call failed.
            k.Write16(k.U32(8), static_cast<uint16_t>(localLength));
            k.Write16(k.U32(16), static_cast<uint16_t>(remoteLength));
            k.Result16(static_cast<uint16_t>(r));
            return 0;
        }
        case 0xA82A: k.Result16(SockraFinishCloseWait()); return 0;
        case 0xA82B: {
            Err e{k, k.U32(20)};
            const uint16_t max = k.U16(6);
            const uint32_t prioritiesP = k.U32(12);
            // At most 64 priorities are gathered in a native array: max is capped at 64, names go
            // straight into the caller's buffer of 256-byte entries, and only the first r
            // priorities are copied back.
            uint16_t priorities[64] = {};
            const uint16_t n = max < 64 ? max : 64;
            int16_t r = SockraGetMailExchangeByName(k.Ptr<const char>(2), n, k.Ptr<char[256]>(8), priorities,
                                                    TimeOut(k, 16), &e.value);
            for (int i = 0; prioritiesP && i < r && i < n; ++i) k.Write16(prioritiesP + 2 * i, priorities[i]);
            k.Result16(static_cast<uint16_t>(r));
            return 0;
        }
        case 0xA82E: {
            In16 count(k, k.U32(2));
            k.Result16(SockraOpenCount(count.Native()));
            return 0;
        }
        case 0xA82F: TraceWithFormat(k); return 0;
        case 0xA830: k.Result16(SockraTracePutS(k.Ptr<const char>(2))); return 0;
        case 0xA831: k.Result16(SockraOpenIfCloseWait()); return 0;
        case 0xA832: {
            const uint32_t eventP = k.U32(2);
            // The event is converted to native form before the call and back afterwards, so
            // changes the native code makes to it reach the 68K caller; a null event passes null.
            vantor::SysEventType event{};
            if (eventP)
                gA68k.Call<vantor::a68ksig::A68kEventToNative>(vantor::a68kslot::A68kEventToNative, context, &event,
                                                              eventP);
            Status s = SockraHandlePowerOff(eventP ? &event : nullptr);
            if (eventP)
                gA68k.Call<vantor::a68ksig::A68kEventTo68K>(vantor::a68kslot::A68kEventTo68K, context, &event, eventP);
            k.Result16(s);
            return 0;
        }
        case 0xA833: {
            const uint32_t allUpP = k.U32(4);
            // The flag is read in only when its pointer is set, passed to the call by pointer and
            // then written back.
            uint8_t allUp = allUpP ? k.Read8(allUpP) : 0;
            In16 ifErrs(k, k.U32(8));
            Status s = SockraConnectionRefresh(k.U8(2), allUpP ? &allUp : nullptr, ifErrs.Native());
            k.Write8(allUpP, allUp);
            k.Result16(s);
            return 0;
        }
        case 0xA834: {
            // Both bit offsets are 32-bit values read through their pointers and passed by pointer
            // to the native call.
            In32 dst(k, k.U32(6)), src(k, k.U32(14));
            SockraBitMove(k.Ptr<uint8_t>(2), dst.Native(), k.Ptr<const uint8_t>(10), src.Native(), k.U32(18));
            return 0;
        }
        case 0xA835: {
            In32 offset(k, k.U32(6));
            SockraBitPutFixed(k.Ptr<uint8_t>(2), offset.Native(), k.U32(10), k.U16(14));
            return 0;
        }
        case 0xA836: {
            In32 offset(k, k.U32(6));
            k.Result32(SockraBitGetFixed(k.Ptr<const uint8_t>(2), offset.Native(), k.U16(10)));
            return 0;
        }
        case 0xA837:
        case 0xA839: {
            In32 offset(k, k.U32(6));
            if (trap == 0xA837) SockraBitPutUIntV(k.Ptr<uint8_t>(2), offset.Native(), k.U32(10));
            else SockraBitPutIntV(k.Ptr<uint8_t>(2), offset.Native(), static_cast<int32_t>(k.U32(10)));
            return 0;
        }
        case 0xA838: {
            In32 offset(k, k.U32(6));
            k.Result32(SockraBitGetUIntV(k.Ptr<const uint8_t>(2), offset.Native()));
            return 0;
        }
        case 0xA83A: {
            In32 offset(k, k.U32(6));
            k.Result32(static_cast<uint32_t>(SockraBitGetIntV(k.Ptr<const uint8_t>(2), offset.Native())));
            return 0;
        }
        case 0xA83B: {
            In16 ifErrs(k, k.U32(8));
            k.Result16(SockraOpenConfig(k.U16(2), k.U32(4), ifErrs.Native()));
            return 0;
        }
        case 0xA83C: k.Result16(SockraConfigMakeActive(k.U16(2))); return 0;
        case 0xA83D: {
            In16 count(k, k.U32(6));
            k.Result16(SockraConfigList(k.Ptr<char[32]>(2), count.Native()));
            return 0;
        }
        case 0xA83E: {
            In16 index(k, k.U32(6));
            k.Result16(SockraConfigIndexFromName(k.Ptr<const char>(2), index.Native()));
            return 0;
        }
        case 0xA83F: k.Result16(SockraConfigDelete(k.U16(2))); return 0;
        case 0xA840: k.Result16(SockraConfigSave(k.Ptr<const char>(2))); return 0;
        case 0xA841: k.Result16(SockraConfigRename(k.U16(2), k.Ptr<const char>(4))); return 0;
        case 0xA842: k.Result16(SockraConfigAliasSet(k.U16(2), k.U16(4))); return 0;
        case 0xA843: {
            In16 index(k, k.U32(4));
            const uint32_t anotherP = k.U32(8);
            // Read only when its pointer is set; a null pointer passes null to the call.
            uint8_t another = anotherP ? k.Read8(anotherP) : 0;
            Status s = SockraConfigAliasGet(k.U16(2), index.Native(), anotherP ? &another : nullptr);
            k.Write8(anotherP, another);
            k.Result16(s);
            return 0;
        }
        default: return kErrTrapNotServed;
    }
}

namespace {

// A 68K plug-in's call of the run's selector, through the thunk that stands in its parameter block:
// (run handle, u16 selector, buffer, u16 size pointer, u16 time-out pointer, procedure address) on
// the 68K stack. Size and time-out are 16-bit 68K values, read and written back; the port number
// that selector 9 answers is handed over big-endian, as 68K code reads it.
void PrvScriptSelector68K(void* context) {
    const Call k{gA68k, context};
    // Only the handle of a plug-in running now is taken; any other value counts as none.
    auto* h = k.Ptr<SockraScriptHandle>(0);
    if (!ScriptHandleLive(h)) h = nullptr;
    const uint16_t selector = k.U16(4);
    void* buffer = k.Ptr<void>(6);
    In16 size(k, k.U32(10));
    In16 timeout(k, k.U32(14));
    Status err = ScriptPluginSelector(h, selector, buffer, size.Native(), timeout.Native(), k.U32(18));
    // After a successful selector 9 with a live handle, the first two bytes of the buffer are
    // rewritten with h->serialPort, big-endian.
    if (!err && selector == 9 && h) vantor::WriteBE16(static_cast<uint8_t*>(buffer), h->serialPort);
    k.Result16(err);
}

}  // namespace

bool ScriptPluginIs68K(uint32_t dbID) {
    uint32_t global = 0;
    // Without the 68K environment's feature, or with a zero value for it, no plug-in counts as
    // 68K.
    if (os::FtrGet(vantor::kA68kCreator, 0, &global) != 0 || !global) return false;  // no 68K environment
    const os::DmOpenRef db = vantor::sys::DmOpenDatabaseByID(dbID, kDmModeReadOnly);
    if (!db) return false;
    // A database counts as 68K when it holds the 'code' resource with ID 1; the comparison with
    // 0xFFFF is the not-found case. The database is closed before returning.
    const bool code = os::DmFindResource(db, kCodeType, 1, nullptr) != 0xFFFF;
    os::DmCloseDatabase(db);
    return code;
}

uint32_t ScriptSelectorThunk68K() {
    // Returns the 68K-callable address of PrvScriptSelector68K, or 0 when the environment has no
    // global context.
    void* global = gA68k.Call<vantor::a68ksig::A68kGetGlobalContext>(vantor::a68kslot::A68kGetGlobalContext);
    if (!global) return 0;
    return gA68k.Call<vantor::a68ksig::A68kNativeThunkNew>(vantor::a68kslot::A68kNativeThunkNew, global,
                                                            reinterpret_cast<void*>(&PrvScriptSelector68K), 0u, 0u);
}

void ScriptSelectorThunkRelease68K() {
    void* global = gA68k.Call<vantor::a68ksig::A68kGetGlobalContext>(vantor::a68kslot::A68kGetGlobalContext);
    // Releases the thunk by the same procedure address it was made with.
    if (global)
        gA68k.Call<vantor::a68ksig::A68kNativeThunkRelease>(vantor::a68kslot::A68kNativeThunkRelease, global,
                                                            reinterpret_cast<void*>(&PrvScriptSelector68K));
}

uint16_t SockraLibEntry68K(void* context, vantor::A68kLibTableEntry* entry, uint16_t selector) {
    switch (selector) {
        case vantor::kA68kLibSelectorName:
            // The name is handed over as the 32-bit address of kLibraryName; a null entry skips
            // the write but still counts as served.
            if (entry) entry->name = Addr(kLibraryName);
            return 0;
        case vantor::kA68kLibSelectorClose: return 0;
        // Every other selector is treated as a trap number.
        default: return SockraTrapDispatch68K(context, selector);
    }
}

}  // namespace sockra
