// Readers and writers of the text streams that exchanged cards and events are written in
// (system slots 283-290): property parameters ("TEL;TYPE=HOME;ENCODING=QUOTED-PRINTABLE:"), fields
// of structured values separated by semicolons, quoted-printable text and folded lines.
//
// A reader gets characters one at a time from the caller's get procedure (0 ends the stream, and so
// do 65536 characters read in one call) and keeps one character read ahead in the caller's 16-bit
// variable: on entry it holds the first character to look at, on return the first one the reader
// did not use. A writer hands its text to the caller's put procedure as one string.
#include <cstring>
#include <string>

#include "common/module/ImcBuffers.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

using GetCharProc = uint16_t (*)(uint32_t stream);
using PutStringProc = void (*)(uint32_t stream, uint32_t text);

// The room of the name and value buffers of a property parameter, with the terminating zero.
constexpr size_t kParameterNameBytes = kImcParameterNameBytes,
                 kParameterValueBytes = kImcParameterValueBytes;

constexpr uint16_t kEnd = 0;

// The most characters one call reads: a stream that never ends is taken to end there.
constexpr uint32_t kMostCharacters = 0x10000;

struct Reader {
    uint32_t stream;
    GetCharProc get;
    uint16_t c;
    uint32_t read = 0;
    void Next() {
        const uint16_t next = get && ++read <= kMostCharacters ? get(stream) : kEnd;
        c = next == 0xFFFF ? kEnd : next;
    }
    bool AtLineEnd() const { return c == '\r' || c == '\n'; }
    // Past a line end: true when the next line continues this one (it starts with a blank, which
    // is used up), false when a new line starts (c is its first character).
    bool PastLineEnd(bool keepFolded) {
        if (c == '\r') {
            Next();
            if (c == '\n') Next();
        } else {
            Next();
        }
        if (keepFolded && (c == ' ' || c == '\t')) {
            Next();
            return true;
        }
        return false;
    }
};

int HexValue(uint16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A new chunk holding the text (the caller frees it), or null when memory runs out.
char* NewText(const std::string& text) {
    auto* chunk = static_cast<char*>(OsCall<syssig::MemPtrNew>(sysslot::MemPtrNew, static_cast<uint32_t>(text.size() + 1)));
    if (chunk) std::memcpy(chunk, text.c_str(), text.size() + 1);
    return chunk;
}

void Keep(std::string& out, uint16_t c, uint16_t maximum) {
    if (out.size() < maximum && c <= 0xFF) out.push_back(static_cast<char>(c));
}

// One field of a structured value: up to a semicolon or the end of the line (a folded line goes
// on); "\;" is a semicolon of the text. At most `maximum` characters are kept; the rest is skipped.
char* StandinImcReadFieldNoSemicolon(uint32_t stream, GetCharProc get, uint16_t* c, uint16_t maximum) {
    if (!c) return nullptr;
    Reader r{stream, get, *c};
    std::string out;
    while (r.c != kEnd && r.c != ';') {
        if (r.AtLineEnd()) {
            if (r.PastLineEnd(true)) continue;
            break;
        }
        if (r.c == '\\') {
            r.Next();
            if (r.c != ';') Keep(out, '\\', maximum);
            if (r.c == kEnd) break;
            if (r.c == ';') {
                Keep(out, ';', maximum);
                r.Next();
                continue;
            }
            continue;
        }
        Keep(out, r.c, maximum);
        r.Next();
    }
    *c = r.c;
    return NewText(out);
}

// A field up to `stopAt` (when not 0) or the end of the line. Quoted-printable text has its "=XX"
// decoded and continues past a line end after "="; other text continues on a folded line.
char* StandinImcReadFieldQuotablePrintable(uint32_t stream, GetCharProc get, uint16_t* c, uint8_t stopAt,
                                           uint8_t quotedPrintable, uint16_t maximum) {
    if (!c) return nullptr;
    Reader r{stream, get, *c};
    std::string out;
    while (r.c != kEnd && !(stopAt && r.c == stopAt)) {
        if (r.AtLineEnd()) {
            if (!quotedPrintable && r.PastLineEnd(true)) continue;
            if (quotedPrintable) r.PastLineEnd(false);
            break;
        }
        if (quotedPrintable && r.c == '=') {
            r.Next();
            if (r.AtLineEnd()) {  // a soft line break
                r.PastLineEnd(false);
                continue;
            }
            const int high = HexValue(r.c);
            if (high < 0) {
                Keep(out, '=', maximum);
                continue;
            }
            r.Next();
            const int low = HexValue(r.c);
            if (low < 0) {
                Keep(out, '=', maximum);
                Keep(out, static_cast<uint16_t>("0123456789ABCDEF"[high]), maximum);
                continue;
            }
            Keep(out, static_cast<uint16_t>(high << 4 | low), maximum);
            r.Next();
            continue;
        }
        Keep(out, r.c, maximum);
        r.Next();
    }
    *c = r.c;
    return NewText(out);
}

// Copies `text` into a buffer of `room` bytes, cut to fit.
void CopyInto(char* buffer, size_t room, const std::string& text) {
    if (!buffer) return;
    const size_t n = text.size() < room - 1 ? text.size() : room - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// One parameter: a leading ";" is skipped; then its name up to "=", and its value up to the next
// ";" or ":" (or the line's end). A parameter without "=" is a value of the encoding
// (QUOTED-PRINTABLE, BASE64, 8BIT, 7BIT) or else of the type. Name and value are cut to 31 and 63
// characters.
void ReadParameter(Reader& r, std::string& name, std::string& value) {
    name.clear();
    value.clear();
    if (r.c == ';') r.Next();
    std::string word;
    while (r.c != kEnd && r.c != '=' && r.c != ';' && r.c != ':' && !r.AtLineEnd()) {
        if (r.c <= 0xFF) word.push_back(static_cast<char>(r.c));
        r.Next();
    }
    if (r.c == '=') {
        name = word;
        r.Next();
        while (r.c != kEnd && r.c != ';' && r.c != ':' && !r.AtLineEnd()) {
            if (r.c <= 0xFF) value.push_back(static_cast<char>(r.c));
            r.Next();
        }
        return;
    }
    value = word;
    std::string upper = word;
    for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 0x20 : ch);
    name = upper == "QUOTED-PRINTABLE" || upper == "BASE64" || upper == "8BIT" || upper == "7BIT" ? "ENCODING" : "TYPE";
}

bool IsQuotedPrintable(const std::string& name, const std::string& value) {
    auto same = [](const std::string& a, const char* b) {
        if (a.size() != std::strlen(b)) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if ((a[i] >= 'a' && a[i] <= 'z' ? a[i] - 0x20 : a[i]) != b[i]) return false;
        return true;
    };
    return same(name, "ENCODING") && same(value, "QUOTED-PRINTABLE");
}

void StandinImcReadPropertyParameter(uint32_t stream, GetCharProc get, uint16_t* c, char* name, char* value) {
    if (!c) return;
    Reader r{stream, get, *c};
    std::string n, v;
    ReadParameter(r, n, v);
    CopyInto(name, kParameterNameBytes, n);
    CopyInto(value, kParameterValueBytes, v);
    *c = r.c;
}

// Reads the parameters up to the ":" before the property's value, which is used up: the flag
// tells whether one of them made the value quoted-printable. The identifier buffer (32 bytes)
// gets the name of the last parameter.
void StandinImcSkipAllPropertyParameters(uint32_t stream, GetCharProc get, uint16_t* c, char* identifier,
                                         uint8_t* quotedPrintable) {
    if (!c) return;
    Reader r{stream, get, *c};
    bool quoted = false;
    std::string name, value, last;
    while (r.c == ';') {
        ReadParameter(r, name, value);
        quoted = quoted || IsQuotedPrintable(name, value);
        last = name;
    }
    if (r.c == ':') r.Next();
    CopyInto(identifier, kParameterNameBytes, last);
    if (quotedPrintable) *quotedPrintable = quoted;
    *c = r.c;
}

// Skips blanks (spaces and tabs) but not line ends. The character attributes are the OS's own.
void StandinImcReadWhiteSpace(uint32_t stream, GetCharProc get, const uint16_t*, uint16_t* c) {
    if (!c) return;
    Reader r{stream, get, *c};
    while (r.c == ' ' || r.c == '\t') r.Next();
    *c = r.c;
}

uint8_t StandinImcStringIsAscii(const char* text) {
    if (!text) return 1;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
        if (*p >= 0x80) return 0;
    return 1;
}

// The text is handed out for the call only, so that a 68K put procedure may pass it on to the OS.
void Put(uint32_t stream, PutStringProc put, const std::string& text) {
    if (!put || text.empty()) return;
    HandedOutGuard handedOut(text.c_str(), static_cast<uint32_t>(text.size() + 1));
    put(stream, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text.c_str())));
}

// The text with each semicolon written "\;", so that it stays one field of a structured value.
void StandinImcWriteNoSemicolon(uint32_t stream, PutStringProc put, const char* text) {
    if (!text) return;
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == ';') out += '\\';
        out += *p;
    }
    Put(stream, put, out);
}

// Bytes start to end (not past the text's end) in quoted-printable: characters outside printable
// US-ASCII, "=", a blank before a line break and (with noSemicolons) ";" become "=XX"; lines are
// broken with "=" and CR LF before they pass `lineLength` characters (0: no limit).
void StandinImcWriteQuotedPrintable(uint32_t stream, PutStringProc put, const char* text, uint16_t start,
                                    uint16_t end, uint16_t lineLength, uint8_t noSemicolons) {
    if (!text) return;
    const size_t length = strnlen(text, end);
    std::string out;
    size_t column = 0;
    for (size_t i = start; i < length; ++i) {
        const auto ch = static_cast<uint8_t>(text[i]);
        const bool last = i + 1 == length;
        const bool blank = ch == ' ' || ch == '\t';
        const bool encode = (ch < 0x20 && !blank) || ch >= 0x7F || ch == '=' || (noSemicolons && ch == ';') || (blank && last);
        char piece[4] = {static_cast<char>(ch), 0, 0, 0};
        if (encode) {
            piece[0] = '=';
            piece[1] = "0123456789ABCDEF"[ch >> 4];
            piece[2] = "0123456789ABCDEF"[ch & 0xF];
        }
        const size_t width = std::strlen(piece);
        // Room for the piece and a possible "=" ending the line.
        if (lineLength > 1 && column + width + 1 > lineLength && column > 0) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += width;
    }
    Put(stream, put, out);
}

}  // namespace

VANTOR_OS_LIBRARY_SLOT(System, sysslot::ImcReadFieldNoSemicolon, StandinImcReadFieldNoSemicolon)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ImcReadFieldQuotablePrintable, StandinImcReadFieldQuotablePrintable)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ImcReadPropertyParameter, StandinImcReadPropertyParameter)
VANTOR_OS_LIBRARY_SLOT(System, 286, StandinImcReadWhiteSpace)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ImcSkipAllPropertyParameters, StandinImcSkipAllPropertyParameters)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ImcStringIsAscii, StandinImcStringIsAscii)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ImcWriteNoSemicolon, StandinImcWriteNoSemicolon)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ImcWriteQuotedPrintable, StandinImcWriteQuotedPrintable)

}  // namespace vantor::os
