// The text manager of the device's single-byte encoding (Latin-1): the character attribute, sort
// and caseless tables (system slots 273-275) and the international text functions that the
// international dispatcher reaches (slots 608-633 and 793). One byte is one character; a wide
// character above 0xFF is not one of the encoding's. A null text reads as empty and a null out
// pointer is left alone.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

// Character attribute bits (the words of the attribute table).
constexpr uint16_t kAttrHexDigit = 0x0001, kAttrUpper = 0x0002, kAttrSpace = 0x0004, kAttrPunctuation = 0x0008,
                   kAttrLower = 0x0010, kAttrDigit = 0x0020, kAttrControlSpace = 0x0040, kAttrControl = 0x0080,
                   kAttrExtraSpace = 0x0100, kAttrExtraAlpha = 0x0200;
constexpr uint16_t kAttrAlpha = kAttrUpper | kAttrLower | kAttrExtraAlpha;

// Extended attribute bits: a character of a word, a character after which a line may break, a
// letter with an accent.
constexpr uint16_t kXAttrWord = 0x0001, kXAttrBreakAfter = 0x0002, kXAttrAccented = 0x0004;

// Encodings: unknown, US-ASCII, the device's Latin-1, UTF-8.
constexpr uint8_t kEncodingUnknown = 0, kEncodingAscii = 1, kEncodingLatin1 = 3, kEncodingUtf8 = 6;

// Transliteration operations; with kTranslitPreprocess only the needed size is answered.
constexpr uint16_t kTranslitUpper = 0, kTranslitLower = 1, kTranslitPreprocess = 0x8000;

constexpr uint16_t txtErrUnknownTranslitOp = 0x3A03;
constexpr uint16_t txtErrTranslitOverrun = 0x3A04;

bool IsUpper(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }
bool IsLower(unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 0xDF && c != 0xF7); }
unsigned ToUpper(unsigned c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    return c;
}
unsigned ToLower(unsigned c) { return IsUpper(c) ? c + 0x20 : c; }

// The unaccented letter of a Latin-1 letter, in upper case (0 for a character that is no letter);
// letters of their own sort after Z.
unsigned BaseLetter(unsigned c) {
    static constexpr char kBases[] = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUY[S";  // 0xC0-0xDF
    c = ToUpper(c);
    if (c >= 'A' && c <= 'Z') return c;
    if (c == 0xFF) return 'Y';
    if (c >= 0xC0 && c <= 0xDF && c != 0xD7) return static_cast<unsigned char>(kBases[c - 0xC0]);
    return 0;
}

struct Tables {
    std::array<uint16_t, 256> attributes{};
    std::array<uint8_t, 256> sort{}, caseless{};
};

const Tables& T() {
    static const Tables tables = [] {
        Tables t;
        for (unsigned c = 0; c < 256; ++c) {
            uint16_t a = 0;
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) a |= kAttrControl;
            if (c >= 0x09 && c <= 0x0D) a |= kAttrControlSpace;
            if (c == ' ') a |= kAttrSpace;
            if (c == 0xA0) a |= kAttrExtraSpace;
            if (c >= '0' && c <= '9') a |= kAttrDigit | kAttrHexDigit;
            if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) a |= kAttrHexDigit;
            if (IsUpper(c)) a |= kAttrUpper;
            else if (c == 0xDF || c == 0xFF) a |= kAttrLower | kAttrExtraAlpha;  // no upper-case form
            else if (IsLower(c)) a |= kAttrLower;
            if (c == 0xAA || c == 0xBA) a |= kAttrExtraAlpha;
            if (a == 0 && ((c > 0x20 && c < 0x7F) || c > 0xA0)) a |= kAttrPunctuation;
            t.attributes[c] = a;
        }
        // Sort order: controls, blanks and punctuation by code, digits, then the letters by their
        // unaccented letter, the plain one before accented ones, upper case before lower case.
        auto key = [](unsigned c) {
            const unsigned base = BaseLetter(c);
            const unsigned group = base ? 2 : c >= '0' && c <= '9' ? 1 : 0;
            const unsigned plain = base && (ToUpper(c) == base || c == base + 0x20) ? 0 : 1;
            return group << 24 | base << 16 | plain << 12 | (IsLower(c) ? 1u : 0u) << 8 | ToUpper(c);
        };
        std::array<uint8_t, 256> order{};
        for (unsigned c = 0; c < 256; ++c) order[c] = static_cast<uint8_t>(c);
        std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) { return key(a) < key(b); });
        for (unsigned rank = 0; rank < 256; ++rank) t.sort[order[rank]] = static_cast<uint8_t>(rank);
        for (unsigned c = 0; c < 256; ++c) t.caseless[c] = t.sort[ToUpper(c)];
        return t;
    }();
    return tables;
}

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }
bool IsWordChar(unsigned c) { return (T().attributes[c & 0xFF] & (kAttrAlpha | kAttrDigit)) != 0; }

// The byte tables go to 68K callers as they are: registered as handed out for good, so a caller may
// pass one back to the OS, and read-only: they are the OS's own, which no caller changes.
const Tables& HandedOutTables() {
    static const Tables& tables = []() -> const Tables& {
        const Tables& t = T();
        RegisterHandedOut(t.sort.data(), sizeof t.sort, true);
        RegisterHandedOut(t.caseless.data(), sizeof t.caseless, true);
        return t;
    }();
    return tables;
}

const uint16_t* StandinGetCharAttr() { return T().attributes.data(); }
const uint8_t* StandinGetCharSortValue() {
    return HandedOutTables().sort.data();
}
const uint8_t* StandinGetCharCaselessValue() {
    return HandedOutTables().caseless.data();
}

// ---- single characters ----

uint16_t StandinTxtCharAttr(uint16_t c) { return c < 256 ? T().attributes[c] : 0; }

uint16_t StandinTxtCharXAttr(uint16_t c) {
    if (c > 0xFF) return 0;
    uint16_t x = 0;
    if (IsWordChar(c)) x |= kXAttrWord;
    if (c == ' ' || c == '-' || c == '\t' || c == '\n') x |= kXAttrBreakAfter;
    if (BaseLetter(c) && BaseLetter(c) != ToUpper(c) && BaseLetter(c) != '[') x |= kXAttrAccented;
    return x;
}

uint16_t StandinTxtCharSize(uint16_t c) { return c <= 0xFF ? 1 : 0; }
uint8_t StandinTxtCharIsValid(uint16_t c) { return c <= 0xFF; }
uint8_t StandinTxtCharEncoding(uint16_t c) { return c < 0x80 ? kEncodingAscii : c <= 0xFF ? kEncodingLatin1 : kEncodingUtf8; }

uint8_t StandinTxtStrEncoding(void* text) {
    if (!text) return kEncodingAscii;
    for (const uint8_t* p = Bytes(text); *p; ++p)
        if (*p >= 0x80) return kEncodingLatin1;
    return kEncodingAscii;
}

struct EncodingName {
    uint8_t encoding;
    const char* name;
};
constexpr EncodingName kEncodingNames[] = {
    {kEncodingAscii, "us-ascii"}, {kEncodingLatin1, "ISO-8859-1"}, {kEncodingUtf8, "UTF-8"}};

// The names 68K callers get: copies in writable memory, registered as handed out for good, so a
// caller may pass one back to the OS.
char* HandedOutEncodingName(size_t index) {
    static constexpr size_t kCount = std::size(kEncodingNames), kLength = 12;
    static char* const names = [] {
        static char copies[kCount + 1][kLength] = {};
        for (size_t i = 0; i < kCount; ++i) std::strncpy(copies[i], kEncodingNames[i].name, kLength - 1);
        RegisterHandedOut(copies, sizeof copies, true);
        return &copies[0][0];
    }();
    return names + std::min(index, kCount) * kLength;
}

// The empty name for an encoding without one.
void* StandinTxtEncodingName(uint8_t encoding) {
    size_t i = 0;
    while (i < std::size(kEncodingNames) && kEncodingNames[i].encoding != encoding) ++i;
    return HandedOutEncodingName(i);
}

// The name is compared without regard to case.
uint8_t StandinTxtNameToEncoding(uint32_t nameAddress) {
    const auto* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(nameAddress));
    if (!name) return kEncodingUnknown;
    for (const auto& e : kEncodingNames) {
        size_t i = 0;
        while (e.name[i] && ToUpper(static_cast<uint8_t>(name[i])) == ToUpper(static_cast<uint8_t>(e.name[i]))) ++i;
        if (!e.name[i] && !name[i]) return e.encoding;
    }
    return kEncodingUnknown;
}

// The smaller encoding that holds every character of both: US-ASCII within Latin-1 within UTF-8.
uint8_t StandinTxtMaxEncoding(uint8_t a, uint8_t b) {
    auto rank = [](uint8_t e) { return e == kEncodingAscii ? 1 : e == kEncodingLatin1 ? 2 : e == kEncodingUtf8 ? 3 : 0; };
    if (rank(a) == 0 || rank(b) == 0) return kEncodingUnknown;
    return rank(a) >= rank(b) ? a : b;
}

// ---- characters in a text ----

uint16_t StandinTxtGetPreviousChar(const char* text, uint32_t offset, uint16_t* c) {
    if (!text || offset == 0) {
        if (c) *c = 0;
        return 0;
    }
    if (c) *c = static_cast<uint8_t>(text[offset - 1]);
    return 1;
}

uint16_t StandinTxtGetChar(void* text, uint32_t offset) { return text ? Bytes(text)[offset] : 0; }

// Writes the character at the offset: 1 byte, or 0 for a character the encoding lacks.
uint16_t StandinTxtSetNextChar(void* text, uint32_t offset, uint16_t c) {
    if (!text || c > 0xFF) return 0;
    static_cast<uint8_t*>(text)[offset] = static_cast<uint8_t>(c);
    return 1;
}

// The offset of the character boundary at or before `offset` within the text.
uint32_t StandinTxtGetTruncationOffset(void* text, uint32_t offset) {
    if (!text) return 0;
    const size_t length = strnlen(static_cast<const char*>(text), offset);
    return static_cast<uint32_t>(length);
}

// Where a line that must end at `offset` breaks: after the last blank or hyphen before it, or at
// the offset itself when the word starts the text.
uint32_t StandinTxtGetWordWrapOffset(uint32_t textAddress, uint32_t offset) {
    const auto* text = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(textAddress));
    if (!text) return 0;
    const uint32_t end = StandinTxtGetTruncationOffset(const_cast<uint8_t*>(text), offset);
    if (text[end] == 0) return end;
    for (uint32_t at = end; at > 0; --at)
        if (StandinTxtCharXAttr(text[at - 1]) & kXAttrBreakAfter) return at;
    return end;
}

// The bounds of the word around `offset` (or just before it): true with its start and end when
// there is one, else false with both at the offset.
uint8_t StandinTxtWordBounds(void* text, uint32_t length, uint32_t offset, uint32_t* start, uint32_t* end) {
    const uint8_t* p = Bytes(text);
    uint32_t s = offset, e = offset;
    bool found = false;
    if (p && offset <= length) {
        uint32_t at = offset < length && IsWordChar(p[offset]) ? offset
                      : offset > 0 && IsWordChar(p[offset - 1]) ? offset - 1
                                                                : length;
        if (at < length) {
            found = true;
            s = at;
            while (s > 0 && IsWordChar(p[s - 1])) --s;
            e = at;
            while (e < length && IsWordChar(p[e])) ++e;
        }
    }
    if (start) *start = s;
    if (end) *end = e;
    return found;
}

// ---- comparing, finding, replacing ----

// Compares by sort values (or caseless values); the match lengths get the bytes that are alike.
uint16_t Compare(const uint8_t* table, const void* a, uint16_t aLength, uint16_t* aMatch, const void* b,
                 uint16_t bLength, uint16_t* bMatch) {
    const uint8_t* pa = a ? Bytes(a) : Bytes("");
    const uint8_t* pb = b ? Bytes(b) : Bytes("");
    if (!a) aLength = 0;
    if (!b) bLength = 0;
    uint16_t i = 0;
    int result = 0;
    for (; i < aLength && i < bLength; ++i) {
        result = table[pa[i]] - table[pb[i]];
        if (result) break;
    }
    if (!result) result = aLength - bLength;
    if (aMatch) *aMatch = i;
    if (bMatch) *bMatch = i;
    return static_cast<uint16_t>(static_cast<int16_t>(result < 0 ? -1 : result > 0 ? 1 : 0));
}
uint16_t StandinTxtCompare(void* a, uint16_t aLength, uint16_t* aMatch, void* b, uint16_t bLength, uint16_t* bMatch) {
    return Compare(T().sort.data(), a, aLength, aMatch, b, bLength, bMatch);
}
uint16_t StandinTxtCaselessCompare(void* a, uint16_t aLength, uint16_t* aMatch, void* b, uint16_t bLength,
                                   uint16_t* bMatch) {
    return Compare(T().caseless.data(), a, aLength, aMatch, b, bLength, bMatch);
}

// The text to look for, made ready for the finder: in lower case, cut to the destination's room.
uint16_t StandinTxtPrepFindString(void* source, uint16_t length, void* destination, uint16_t size) {
    if (!destination || size == 0) return sysErrParamErr;
    auto* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = source ? Bytes(source) : Bytes("");
    uint16_t n = 0;
    while (n < length && n + 1u < size && in[n]) {
        out[n] = static_cast<uint8_t>(ToLower(in[n]));
        ++n;
    }
    out[n] = 0;
    return 0;
}

// Finds the prepared text at the start of a word of the source, without regard to case.
uint8_t StandinTxtFindString(void* source, void* target, uint32_t* position, uint16_t* length) {
    const uint8_t* s = source ? Bytes(source) : Bytes("");
    const uint8_t* t = target ? Bytes(target) : Bytes("");
    const size_t n = std::strlen(reinterpret_cast<const char*>(t));
    if (n) {
        for (size_t at = 0; s[at]; ++at) {
            if (at > 0 && IsWordChar(s[at - 1])) continue;
            size_t i = 0;
            while (i < n && s[at + i] && ToLower(s[at + i]) == ToLower(t[i])) ++i;
            if (i == n) {
                if (position) *position = static_cast<uint32_t>(at);
                if (length) *length = static_cast<uint16_t>(n);
                return 1;
            }
        }
    }
    if (position) *position = 0;
    if (length) *length = 0;
    return 0;
}

// Replaces each "^n" of the text (n the parameter's digit) with the parameter, keeping the text
// within `maxLength` characters; answers how many were replaced.
uint16_t StandinTxtReplaceStr(void* text, uint16_t maxLength, void* parameter, uint16_t number) {
    if (!text || number > 9) return 0;
    auto* p = static_cast<char*>(text);
    const char* with = parameter ? static_cast<const char*>(parameter) : "";
    const char token[3] = {'^', static_cast<char>('0' + number), 0};
    std::string out(p, strnlen(p, maxLength));
    uint16_t count = 0;
    for (size_t at = out.find(token); at != std::string::npos; at = out.find(token, at)) {
        out.replace(at, 2, with);
        at += std::strlen(with);
        ++count;
    }
    if (out.size() > maxLength) out.resize(maxLength);
    std::memcpy(p, out.c_str(), out.size() + 1);
    return count;
}

// A new chunk with the template's "^0" to "^3" replaced by the four texts (a null one by nothing);
// the caller frees it. Null when memory runs out or there is no template.
void* StandinTxtParamString(void* text, void* p0, void* p1, void* p2, void* p3) {
    if (!text) return nullptr;
    const void* params[4] = {p0, p1, p2, p3};
    std::string out;
    for (const char* p = static_cast<const char*>(text); *p; ++p) {
        if (p[0] == '^' && p[1] >= '0' && p[1] <= '3') {
            if (const void* with = params[p[1] - '0']) out += static_cast<const char*>(with);
            ++p;
        } else {
            out += *p;
        }
    }
    auto* chunk = static_cast<char*>(OsCall<syssig::MemPtrNew>(sysslot::MemPtrNew, static_cast<uint32_t>(out.size() + 1)));
    if (chunk) std::memcpy(chunk, out.c_str(), out.size() + 1);
    return chunk;
}

// Upper- or lower-case copy; the destination may be the source. With the preprocess bit only the
// destination's needed size is answered.
uint16_t StandinTxtTransliterate(void* source, uint16_t length, void* destination, uint16_t* destinationLength,
                                 uint16_t operation) {
    if (!destinationLength) return sysErrParamErr;
    const uint16_t op = operation & static_cast<uint16_t>(~kTranslitPreprocess);
    if (op != kTranslitUpper && op != kTranslitLower) return txtErrUnknownTranslitOp;
    if (!source) length = 0;
    if (operation & kTranslitPreprocess) {
        *destinationLength = length;
        return 0;
    }
    if (!destination && length) return sysErrParamErr;
    const uint16_t n = std::min(length, *destinationLength);
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t c = Bytes(source)[i];
        static_cast<uint8_t*>(destination)[i] = static_cast<uint8_t>(op == kTranslitUpper ? ToUpper(c) : ToLower(c));
    }
    *destinationLength = n;
    return n < length ? txtErrTranslitOverrun : 0;
}

// Strict checking of text calls: the previous setting is answered.
std::atomic<uint8_t> gStrictChecks{0};
uint8_t StandinIntlStrictChecks(uint8_t on) { return gStrictChecks.exchange(on ? 1 : 0); }

}  // namespace

VANTOR_OS_LIBRARY_SLOT(System, sysslot::GetCharAttr, StandinGetCharAttr)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::GetCharSortValue, StandinGetCharSortValue)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::GetCharCaselessValue, StandinGetCharCaselessValue)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel2, StandinTxtCharAttr)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel3, StandinTxtCharXAttr)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel4, StandinTxtCharSize)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel5, StandinTxtGetPreviousChar)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel7, StandinTxtGetChar)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel8, StandinTxtSetNextChar)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel10, StandinTxtPrepFindString)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel11, StandinTxtFindString)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel12, StandinTxtReplaceStr)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel13, StandinTxtWordBounds)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel14, StandinTxtCharEncoding)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel15, StandinTxtStrEncoding)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel16, StandinTxtEncodingName)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel17, StandinTxtMaxEncoding)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel18, StandinTxtTransliterate)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel19, StandinTxtCharIsValid)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel20, StandinTxtCompare)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel21, StandinTxtCaselessCompare)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel23, StandinTxtGetTruncationOffset)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel26, StandinTxtParamString)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel30, StandinTxtGetWordWrapOffset)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel31, StandinTxtNameToEncoding)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::IntlSel32, StandinIntlStrictChecks)

}  // namespace vantor::os
