#include "morvel/traps/StringGlue.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/FourCC.h"
#include "common/module/ModuleGlue.h"
#include "common/module/SystemCalls.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {
namespace {

using namespace trapglue;

constexpr uint32_t kLocalArgEntries = 5;
// The largest buffer a formatted print is made in: more than any handheld's memory holds.
constexpr uint64_t kMaxScratch = 16u << 20;
struct ChunkFree {
    void operator()(char* p) const { sys::MemChunkFree(p); }
};

int16_t Arg16(const EmulState* s, uint32_t offset) { return static_cast<int16_t>(GetArgUInt16(s, offset)); }

// ---- checked texts ----
// A text the OS reads through its zero (or, with a limit, through at most that many bytes).
const char* InText(EmulState* s, uint32_t offset, uint32_t limit = 0) {
    const uint32_t p = GetArgPtr(s, offset);
    if (limit && RangeUsable(s, p, limit, Access::kRead)) return Str(p);
    return CheckedStr(s, p);
}
// A buffer of `bytes` that the OS writes.
char* OutText(EmulState* s, uint32_t offset, uint32_t bytes) {
    return reinterpret_cast<char*>(CheckedMem(s, GetArgPtr(s, offset), bytes ? bytes : 1, Access::kWrite));
}
// A text the OS reads and then writes `extra` bytes further than its zero.
char* InOutText(EmulState* s, uint32_t offset, uint32_t extra) {
    char* text = CheckedStr(s, GetArgPtr(s, offset));
    return OutText(s, offset, static_cast<uint32_t>(std::strlen(text)) + 1 + extra);
}
uint32_t Length(const char* text) { return static_cast<uint32_t>(std::strlen(text)); }
uint32_t Count(int16_t n) { return n > 0 ? static_cast<uint32_t>(n) : 0; }

// ---- plain forwards ----

void TrapStrCopy(EmulState* s, uint16_t) {
    const char* source = InText(s, 4);
    SetResultA0(s, Addr(sys::StrCopy(OutText(s, 0, Length(source) + 1), source)));
}
void TrapStrCat(EmulState* s, uint16_t) {
    const char* source = InText(s, 4);
    SetResultA0(s, Addr(sys::StrCat(InOutText(s, 0, Length(source)), source)));
}
void TrapStrStr(EmulState* s, uint16_t) {
    SetResultA0(s, Addr(SysCall<char*(char*, const char*)>(slot::StrStr, CheckedStr(s, GetArgPtr(s, 0)), InText(s, 4))));
}
// (string, string, signed 16-bit count) -> string in A0: StrNCopy writes at most the count of
// bytes, StrNCat fills the destination up to that size.
template <uint16_t Slot>
void TwoStringsCountToA0(EmulState* s, uint16_t) {
    const int16_t n = Arg16(s, 8);
    const char* source = InText(s, 4, Count(n));
    char* destination = Slot == slot::StrNCat ? InOutText(s, 0, 0) : Str(GetArgPtr(s, 0));
    if (n > 0) OutText(s, 0, Count(n));
    SetResultA0(s, Addr(SysCall<char*(char*, const char*, int16_t)>(Slot, destination, source, n)));
}
// (string, string) -> 16-bit result: the comparisons.
template <uint16_t Slot>
void Compare(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, static_cast<uint16_t>(
                             SysCall<int16_t(const char*, const char*)>(Slot, InText(s, 0), InText(s, 4))));
}
// (string, string, 32-bit length) -> 16-bit result: the bounded comparisons.
template <uint16_t Slot>
void CompareN(EmulState* s, uint16_t) {
    const uint32_t n = GetArgUInt32(s, 8);
    SetResultD0UInt16(s, static_cast<uint16_t>(SysCall<int16_t(const char*, const char*, uint32_t)>(
                             Slot, InText(s, 0, n), InText(s, 4, n), n)));
}
// (string, 32-bit value) -> string in A0: StrIToA, StrIToH (at most a sign, ten digits and a zero).
template <uint16_t Slot>
void NumberToText(EmulState* s, uint16_t) {
    SetResultA0(s, Addr(SysCall<char*(char*, int32_t)>(Slot, OutText(s, 0, 12),
                                                      static_cast<int32_t>(GetArgUInt32(s, 4)))));
}
// (string, two separator characters) -> string in A0: StrLocalizeNumber, StrDelocalizeNumber.
template <uint16_t Slot>
void LocalizeNumber(EmulState* s, uint16_t) {
    SetResultA0(s, Addr(SysCall<char*(char*, char, char)>(Slot, InOutText(s, 0, 0), GetArgInt8(s, 4),
                                                         GetArgInt8(s, 6))));
}

void TrapStrLen(EmulState* s, uint16_t) { SetResultD0UInt16(s, sys::StrLen(InText(s, 0))); }
void TrapStrToLower(EmulState* s, uint16_t) {
    const char* source = InText(s, 4);
    SetResultA0(s, Addr(SysCall<char*(char*, const char*)>(slot::StrToLower, OutText(s, 0, Length(source) + 1),
                                                          source)));
}
void TrapStrChr(EmulState* s, uint16_t) {
    SetResultA0(s, Addr(sys::StrChr(InText(s, 0), static_cast<uint16_t>(GetArgUInt16(s, 4)))));
}
void TrapStrAToI(EmulState* s, uint16_t) {
    SetResultD0UInt32(s, static_cast<uint32_t>(SysCall<int32_t(const char*)>(slot::StrAToI, InText(s, 0))));
}
void TrapSysGetOSVersionString(EmulState* s, uint16_t) {
    SetResultA0(s, Addr(SysCall<char*()>(slot::SysGetOSVersionString)));
}
// The destination is checked over the text the OS will copy: the string resource's text up to its
// zero or the resource's end, and a terminator (one byte when there is no such resource).
void TrapSysCopyStringResource(EmulState* s, uint16_t) {
    const int16_t id = Arg16(s, 4);
    uint32_t bytes = 1;
    if (void* handle = sys::DmGetResource(vantor::FourCC("tSTR"), static_cast<uint16_t>(id))) {
        if (const auto* text = static_cast<const char*>(sys::MemHandleLock(handle))) {
            bytes += static_cast<uint32_t>(strnlen(text, sys::MemHandleSize(handle)));
            sys::MemHandleUnlock(handle);
        }
    }
    SysCall<void(char*, int16_t)>(slot::SysCopyStringResource, OutText(s, 0, bytes), id);
}
void TrapSysStringByIndex(EmulState* s, uint16_t) {
    const auto max = static_cast<uint16_t>(GetArgUInt16(s, 8));
    SetResultA0(s, Addr(SysCall<char*(uint16_t, uint16_t, char*, uint16_t)>(
                       slot::SysStringByIndex, static_cast<uint16_t>(GetArgUInt16(s, 0)),
                       static_cast<uint16_t>(GetArgUInt16(s, 2)), OutText(s, 4, max), max)));
}
void TrapSysErrString(EmulState* s, uint16_t) {
    const auto max = static_cast<uint16_t>(GetArgUInt16(s, 6));
    SetResultA0(s, Addr(SysCall<char*(uint16_t, char*, uint16_t)>(
                       slot::SysErrString, static_cast<uint16_t>(GetArgUInt16(s, 0)), OutText(s, 2, max), max)));
}

// ---- formatted print ----

// Formats through the OS with the arguments rebuilt natively. Every text the format prints is
// checked first; the OS formats into a buffer of the most the format can give, and the destination
// is checked over what it gave before the text is copied there. Without memory for the arguments
// or the buffer, nothing is formatted: the destination gets an empty text and D0 is 0.
void PrintF(EmulState* s, uint32_t args68K) {
    const char* format = InText(s, 4);
    FormatArgs<kLocalArgEntries> args(format, args68K);
    const uint64_t bound = args.CheckTexts(s) + 1;
    // Freed however the trap ends: a bad destination ends it with a report.
    std::unique_ptr<char, ChunkFree> scratch(
        args.Ok() && bound <= kMaxScratch ? static_cast<char*>(sys::MemPtrNew(static_cast<uint32_t>(bound))) : nullptr);
    if (!scratch) {
        if (char* destination = OutText(s, 0, 1)) *destination = 0;
        SetResultD0UInt16(s, 0);
        return;
    }
    const auto length = static_cast<uint16_t>(sys::StrPrintF(scratch.get(), format, args.Native()));
    const uint32_t bytes = static_cast<uint32_t>(strnlen(scratch.get(), static_cast<size_t>(bound - 1))) + 1;
    if (char* destination = OutText(s, 0, bytes)) std::memcpy(destination, scratch.get(), bytes);
    SetResultD0UInt16(s, length);
}
// StrPrintF: the variable arguments follow the format pointer in the argument block.
void TrapStrPrintF(EmulState* s, uint16_t) { PrintF(s, s->A[7] + 8); }
// StrVPrintF: a pointer to them.
void TrapStrVPrintF(EmulState* s, uint16_t) { PrintF(s, GetArgPtr(s, 8)); }

void TrapSysFormPointerArrayToStrings(EmulState* s, uint16_t) {
    uint32_t text = GetArgPtr(s, 0);
    const int16_t count = Arg16(s, 4);
    // Every text is checked before the array is made, so that a bad one leaves nothing behind.
    for (int16_t i = 0; i < count; ++i) text += Length(CheckedStr(s, text)) + 1;
    text = GetArgPtr(s, 0);
    void* handle = sys::MemHandleNew(count > 0 ? static_cast<uint32_t>(count) * 4 : 0);
    if (handle && count > 0) {
        const uint32_t array = Addr(sys::MemHandleLock(handle));
        for (int16_t i = 0; i < count; ++i) {
            Write68KUInt32(array, 4u * static_cast<uint32_t>(i), text);
            text += Length(Str(text)) + 1;
        }
        sys::MemHandleUnlock(handle);
    }
    SetResultA0(s, Addr(handle));
}

}  // namespace

uint32_t FormatArgEntries(const char* format) {
    uint32_t percents = 0, stars = 0;
    for (const char* c = format; *c; ++c) {
        percents += *c == '%';
        stars += *c == '*';
    }
    return percents + (stars < percents ? stars : percents);
}

void StrVPrintFImpl(const char* format, uint32_t args, uint32_t* native, FormatShape* shape) {
    // Every character of the format can stand in the output once; a conversion adds its field.
    if (shape) shape->bound = std::strlen(format);
    const uint32_t* const first = native;
    const char* c = format;
    while (*c) {
        c = sys::StrChr(c, '%');
        if (!c || !c[1]) return;
        ++c;
        while (*c && std::strchr("+ -0#", *c)) ++c;
        uint32_t width = 0;
        if (*c == '*') {
            const auto value = static_cast<int16_t>(Read68KUInt16(args, 0));
            *native++ = static_cast<uint32_t>(static_cast<int32_t>(value));
            width = static_cast<uint32_t>(value < 0 ? -static_cast<int32_t>(value) : value);
            args += 2;
            ++c;
        } else {
            for (; *c >= '0' && *c <= '9'; ++c) width = std::min<uint32_t>(width * 10 + static_cast<uint32_t>(*c - '0'), 0xFFFFFF);
        }
        uint32_t size = 2;
        if (*c == 'h') {
            ++c;
        } else if (*c == 'l' || *c == 'L') {
            size = 4;
            ++c;
        }
        bool isSigned = false;
        uint32_t widest = 12;  // a 32-bit value in decimal with its sign, or in octal with its 0
        switch (*c) {
            case 'd':
            case 'i': isSigned = true; break;
            case 'u':
            case 'o':
            case 'x':
            case 'X': break;
            case 'c':
            case 'C':
                size = 2;
                widest = 1;
                break;
            case 's':
                size = 4;
                widest = 0;  // the text's own length, which the caller adds
                if (shape) shape->texts.push_back(static_cast<uint32_t>(native - first));
                break;
            default:
                size = 0;
                widest = 0;
                break;
        }
        if (shape) shape->bound += std::max(width, widest);
        if (*c) ++c;
        if (size == 2) {
            const uint16_t v = Read68KUInt16(args, 0);
            *native++ = isSigned ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))) : v;
        } else if (size == 4) {
            *native++ = Read68KUInt32(args, 0);
        }
        args += size;
    }
}

uint64_t CheckFormatTexts(EmulState* s, const FormatShape& shape, const uint32_t* native) {
    uint64_t length = 0;
    for (uint32_t entry : shape.texts) {
        if (const char* text = CheckedStrOrNull(s, native[entry])) length += std::strlen(text);
    }
    return length;
}

void StringGlueInstall(TrapHandler* t) {
    t[0x0C5] = TrapStrCopy;
    t[0x2CE] = TwoStringsCountToA0<slot::StrNCopy>;
    t[0x0C6] = TrapStrCat;
    t[0x2D6] = TwoStringsCountToA0<slot::StrNCat>;
    t[0x0C7] = TrapStrLen;
    t[0x0C8] = Compare<slot::StrCompare>;
    t[0x3F3] = Compare<slot::StrCompareAscii>;
    t[0x0CA] = Compare<slot::StrCaselessCompare>;
    t[0x2ED] = CompareN<slot::StrNCompare>;
    t[0x410] = CompareN<slot::StrNCompareAscii>;
    t[0x2EE] = CompareN<slot::StrNCaselessCompare>;
    t[0x0CF] = TrapStrToLower;
    t[0x0C9] = NumberToText<slot::StrIToA>;
    t[0x0CB] = NumberToText<slot::StrIToH>;
    t[0x2F7] = LocalizeNumber<slot::StrLocalizeNumber>;
    t[0x2F8] = LocalizeNumber<slot::StrDelocalizeNumber>;
    t[0x0CC] = TrapStrChr;
    t[0x0CD] = TrapStrStr;
    t[0x0CE] = TrapStrAToI;
    t[0x2DE] = TrapStrPrintF;
    t[0x2DF] = TrapStrVPrintF;
    t[0x323] = TrapSysGetOSVersionString;
    t[0x0BC] = TrapSysCopyStringResource;
    t[0x0C1] = TrapSysFormPointerArrayToStrings;
    t[0x2F5] = TrapSysStringByIndex;
    t[0x2F4] = TrapSysErrString;
}

}  // namespace morvel
