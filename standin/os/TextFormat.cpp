// Character search and the formatter of formatted print (system slots 479 and 496). The formatter
// takes its values as an array of 32-bit entries, one per value that the format consumes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "standin/os/SlotRegistration.h"
#include "standin/os/TextFormat.h"

namespace vantor::os {
namespace {

const char* StandinStrChr(const char* text, uint16_t c) {
    return text ? std::strchr(text, static_cast<char>(c)) : nullptr;
}
VANTOR_OS_SLOT(StrChr, StandinStrChr)

// Appends one formatted value, however wide the field.
template <typename T>
void Append(std::string& out, const std::string& spec, T value) {
    const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    std::snprintf(&out[at], static_cast<size_t>(n) + 1, spec.c_str(), value);
    out.resize(at + static_cast<size_t>(n));
}

// Widths beyond this are taken as this: a field never runs to megabytes.
constexpr int32_t kMaxField = 255;

}  // namespace

// Reads a format as the 68K glue does when it gathers the values, so that every value taken is one
// the glue stored: flags, a width (digits, or a '*' that takes an entry and is followed straight by
// the size letter), the size letters h, l and L, and the conversions d i u o x X c C s. There is no
// precision: a '.' ends the conversion as an unknown one. An unknown conversion, '%'
// included, takes no value and is written as its character.
std::string FormatEntries(const char* format, const uint32_t* args) {
    std::string out;
    if (!format) return out;
    for (const char* c = format; *c;) {
        if (*c != '%') {
            out += *c++;
            continue;
        }
        if (!c[1]) {  // a '%' that ends the format is plain text
            out += *c++;
            continue;
        }
        std::string spec = "%";
        ++c;
        while (*c && std::strchr("+ -0#", *c)) spec += *c++;
        if (*c == '*') {
            const int32_t width = static_cast<int32_t>(*args++);
            spec += std::to_string(std::clamp(width, -kMaxField, kMaxField));
            ++c;
        } else {
            int32_t width = -1;
            for (; *c >= '0' && *c <= '9'; ++c) width = std::min(std::max(width, 0) * 10 + (*c - '0'), kMaxField);
            if (width >= 0) spec += std::to_string(width);
        }
        const bool half = *c == 'h';
        if (*c == 'h' || *c == 'l' || *c == 'L') ++c;
        const char conversion = *c;
        if (!conversion) break;
        ++c;
        switch (conversion) {
            case 'd':
            case 'i': {
                const uint32_t v = *args++;
                Append(out, spec + 'd', half ? static_cast<int>(static_cast<int16_t>(v)) : static_cast<int>(v));
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                const uint32_t v = *args++;
                Append(out, spec + conversion, half ? v & 0xFFFF : v);
                break;
            }
            case 'c':
            case 'C': Append(out, spec + 'c', static_cast<int>(*args++ & 0xFF)); break;
            case 's': {
                const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(*args++));
                Append(out, spec + 's', text ? text : "");
                break;
            }
            default: out += conversion; break;
        }
    }
    return out;
}

namespace {

// The result is the length of the text written.
int16_t StandinStrPrintF(char* destination, const char* format, const uint32_t* args) {
    if (!destination || !format) return 0;
    const std::string out = FormatEntries(format, args);
    std::memcpy(destination, out.c_str(), out.size() + 1);
    return static_cast<int16_t>(out.size());
}
VANTOR_OS_SLOT(StrPrintF, StandinStrPrintF)

}  // namespace
}  // namespace vantor::os
