// The string manager's conversions, comparisons and searches, the string resources and the system's
// texts (its version, error messages). Texts are one byte a character (the stand-in's encoding);
// a null string reads as empty and a null destination is left alone.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/FourCC.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

int16_t Sign(int c) { return static_cast<int16_t>(c < 0 ? -1 : c > 0 ? 1 : 0); }
const char* Text(const char* p) { return p ? p : ""; }

// Decimal digits with an optional sign; stops at the first other character.
int32_t StandinStrAToI(const char* text) {
    const char* p = Text(text);
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}
VANTOR_OS_SLOT(StrAToI, StandinStrAToI)

int CaselessCompare(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
        if (!ca) return 0;
    }
    return 0;
}

int16_t StandinStrCaselessCompare(const char* a, const char* b) {
    return Sign(CaselessCompare(Text(a), Text(b), SIZE_MAX));
}
VANTOR_OS_SLOT(StrCaselessCompare, StandinStrCaselessCompare)

int16_t StandinStrCompareAscii(const char* a, const char* b) { return Sign(std::strcmp(Text(a), Text(b))); }
VANTOR_OS_SLOT(StrCompareAscii, StandinStrCompareAscii)

int16_t StandinStrNCompare(const char* a, const char* b, uint32_t length) {
    return Sign(std::strncmp(Text(a), Text(b), length));
}
VANTOR_OS_SLOT(StrNCompare, StandinStrNCompare)
VANTOR_OS_SLOT(StrNCompareAscii, StandinStrNCompare)

int16_t StandinStrNCaselessCompare(const char* a, const char* b, uint32_t length) {
    return Sign(CaselessCompare(Text(a), Text(b), length));
}
VANTOR_OS_SLOT(StrNCaselessCompare, StandinStrNCaselessCompare)

char* StandinStrIToA(char* text, int32_t value) {
    if (text) std::snprintf(text, 12, "%ld", static_cast<long>(value));
    return text;
}
VANTOR_OS_SLOT(StrIToA, StandinStrIToA)

// Eight upper-case hexadecimal digits.
char* StandinStrIToH(char* text, int32_t value) {
    if (text) std::snprintf(text, 9, "%08lX", static_cast<unsigned long>(static_cast<uint32_t>(value)));
    return text;
}
VANTOR_OS_SLOT(StrIToH, StandinStrIToH)

// Swaps the separators of a number written with ',' for thousands and '.' for the decimal point
// and the given ones (and back).
char* Exchange(char* text, char from1, char to1, char from2, char to2) {
    if (!text) return text;
    for (char* p = text; *p; ++p) {
        if (*p == from1) *p = to1;
        else if (*p == from2) *p = to2;
    }
    return text;
}
char* StandinStrLocalizeNumber(char* text, char thousands, char decimal) {
    return Exchange(text, ',', thousands, '.', decimal);
}
VANTOR_OS_SLOT(StrLocalizeNumber, StandinStrLocalizeNumber)
char* StandinStrDelocalizeNumber(char* text, char thousands, char decimal) {
    return Exchange(text, thousands, ',', decimal, '.');
}
VANTOR_OS_SLOT(StrDelocalizeNumber, StandinStrDelocalizeNumber)

// The first occurrence of the token in the text, or null; an empty token is not found.
char* StandinStrStr(char* text, const char* token) {
    if (!text || !token || !*token) return nullptr;
    return std::strstr(text, token);
}
VANTOR_OS_SLOT(StrStr, StandinStrStr)

char* StandinStrToLower(char* destination, const char* source) {
    if (!destination) return destination;
    const char* s = Text(source);
    size_t i = 0;
    for (; s[i]; ++i) destination[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    destination[i] = 0;
    return destination;
}
VANTOR_OS_SLOT(StrToLower, StandinStrToLower)

// The text of string resource `id` ('tSTR'), or an empty string when there is none.
void StandinSysCopyStringResource(char* text, int16_t id) {
    if (!text) return;
    text[0] = 0;
    void* handle = OsCall<syssig::DmGetResource>(sysslot::DmGetResource, FourCC("tSTR"), static_cast<uint16_t>(id));
    if (!handle) return;
    const auto* p = static_cast<const char*>(OsCall<void*(void*)>(sysslot::MemHandleLock, handle));
    const uint32_t size = OsCall<uint32_t(void*)>(sysslot::MemHandleSize, handle);
    if (p) {
        const size_t n = strnlen(p, size);
        std::memcpy(text, p, n);
        text[n] = 0;
        OsCall<uint16_t(void*)>(sysslot::MemHandleUnlock, handle);
    }
}
VANTOR_OS_SLOT(SysCopyStringResource, StandinSysCopyStringResource)

// An error's message: this OS keeps no message texts, so it names the error by its code.
char* StandinSysErrString(uint16_t error, char* text, uint16_t maxSize) {
    if (!text || maxSize == 0) return text;
    std::snprintf(text, maxSize, "Error 0x%04X", error);
    return text;
}
VANTOR_OS_SLOT(SysErrString, StandinSysErrString)

// A new chunk with the OS's version text, which the caller frees.
char* StandinSysGetOSVersionString() {
    static constexpr char kVersion[] = "Vantor OS 5.4";
    auto* text = static_cast<char*>(OsCall<syssig::MemPtrNew>(sysslot::MemPtrNew, uint32_t{sizeof kVersion}));
    if (text) std::memcpy(text, kVersion, sizeof kVersion);
    return text;
}
VANTOR_OS_SLOT(SysGetOSVersionString, StandinSysGetOSVersionString)

}  // namespace
}  // namespace vantor::os
