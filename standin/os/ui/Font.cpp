// The font manager over the UI library's one font (UiDraw): every character is kCharWidth wide,
// kFontHeight high with a descent of one row, a line kLineHeight high, whatever font ID the
// application sets. Widths of texts, the characters that fit a width, word wrapping (a line
// breaks after its last space, or inside a word longer than the line, and after a line end) and
// the scroll values and reverse wrapping built on it; the fonts applications define, and the
// current font's record.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "common/module/SystemSlots.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/ui/UiDraw.h"

namespace vantor::os::ui {
namespace {

constexpr int16_t kDescent = 1, kBaseLine = kFontHeight - kDescent;

struct Fonts {
    std::mutex mutex;
    uint8_t current = 0;
};
Fonts& F() {
    static Fonts fonts;
    return fonts;
}

uint8_t StandinFntGetFont() {
    std::lock_guard lock(F().mutex);
    return F().current;
}
uint8_t StandinFntSetFont(uint8_t font) {
    std::lock_guard lock(F().mutex);
    const uint8_t previous = F().current;
    F().current = font;
    return previous;
}
uint16_t StandinFntBaseLine() { return kBaseLine; }
uint16_t StandinFntCharHeight() { return kFontHeight; }
uint16_t StandinFntDescenderHeight() { return kDescent; }
uint16_t StandinFntAverageCharWidth() { return kCharWidth; }
uint16_t StandinFntCharWidth(uint8_t) { return kCharWidth; }
uint16_t StandinFntWCharWidth(uint32_t) { return kCharWidth; }
// Every character is as wide as the next: the characters need not be read.
uint16_t StandinFntCharsWidth(const char*, uint16_t length) {
    return static_cast<uint16_t>(std::min<uint32_t>(uint32_t{length} * kCharWidth, 0x7FFF));
}
uint16_t StandinFntLineWidth(const char* text, uint16_t length) { return StandinFntCharsWidth(text, length); }

// The length of the first line of `text` (at most `length` bytes) within `maxWidth`: up to and
// with a line end; a line that overflows breaks after its last space, else inside the word. At
// least one character goes on a line, so that wrapping always moves on.
size_t WrapLine(const char* text, size_t length, int32_t maxWidth) {
    const size_t fits = static_cast<size_t>(std::max<int32_t>(maxWidth, 0) / kCharWidth);
    for (size_t i = 0; i < length && i <= fits; ++i)
        if (text[i] == '\n') return i + 1;
    if (length <= fits) return length;
    for (size_t i = fits; i > 0; --i)
        if (text[i] == ' ' || text[i - 1] == ' ') return text[i] == ' ' ? i + 1 : i;
    return std::max<size_t>(fits, 1);
}

// Where the wrapped lines of the text start.
std::vector<size_t> LineStarts(const char* text, size_t length, int32_t maxWidth) {
    std::vector<size_t> starts{0};
    for (size_t at = 0; at < length && starts.size() < 0xFFFF;) {
        at += WrapLine(text + at, length - at, maxWidth);
        if (at < length) starts.push_back(at);
    }
    return starts;
}

size_t Length(const char* text) { return text ? strnlen(text, 0xFFFF) : 0; }

uint16_t StandinFntWordWrap(const char* text, uint16_t maxWidth) {
    const size_t length = Length(text);
    return length ? static_cast<uint16_t>(WrapLine(text, length, maxWidth)) : 0;
}

// The characters of a text (at most *length) that fit *width, without a line end or the spaces
// before the cut: *length and *width become theirs; *fits tells whether the whole text fitted.
void StandinFntCharsInWidth(const char* text, int16_t* width, int16_t* length, uint8_t* fits) {
    if (!width || !length) return;
    const size_t given = text && *length > 0 ? strnlen(text, static_cast<size_t>(*length)) : 0;
    const size_t most = static_cast<size_t>(std::max<int16_t>(*width, 0) / kCharWidth);
    size_t n = 0;
    while (n < given && n < most && text[n] != '\n') ++n;
    const bool whole = n == given;
    if (!whole)
        while (n > 0 && text[n - 1] == ' ') --n;
    *length = static_cast<int16_t>(n);
    *width = static_cast<int16_t>(n * kCharWidth);
    if (fits) *fits = whole ? 1 : 0;
}

// The offset of the character under `pixelWidth` (within `length`), whether the position lies in
// its leading half, and the width of the characters before it.
uint16_t StandinFntWidthToOffset(const char*, uint16_t length, int16_t pixelWidth, uint8_t* leadingEdge,
                                 int16_t* truncWidth) {
    const int32_t position = std::max<int32_t>(pixelWidth, 0);
    size_t offset = static_cast<size_t>(position / kCharWidth);
    bool leading = position % kCharWidth < kCharWidth / 2;
    if (offset >= length) offset = length, leading = true;
    if (leadingEdge) *leadingEdge = leading ? 1 : 0;
    if (truncWidth) *truncWidth = static_cast<int16_t>(std::min<size_t>(offset * kCharWidth, 0x7FFF));
    return static_cast<uint16_t>(offset);
}

// The wrapped lines of the text and the one that holds `scrollPosition`.
void StandinFntGetScrollValues(const char* text, uint16_t width, uint16_t scrollPosition, uint16_t* lines,
                               uint16_t* topLine) {
    const std::vector<size_t> starts = LineStarts(text, Length(text), width);
    const auto top = std::upper_bound(starts.begin(), starts.end(), size_t{scrollPosition}) - starts.begin() - 1;
    if (lines) *lines = static_cast<uint16_t>(starts.size());
    if (topLine) *topLine = static_cast<uint16_t>(std::max<ptrdiff_t>(top, 0));
}

// Moves *position back by *lines wrapped lines (to the start of a line), fewer at the text's
// start: *lines becomes the lines it moved.
void StandinFntWordWrapReverseNLines(const char* text, uint16_t maxWidth, uint16_t* lines, uint16_t* position) {
    if (!lines || !position) return;
    const size_t length = Length(text);
    const std::vector<size_t> starts = LineStarts(text, length, maxWidth);
    const size_t at = std::min<size_t>(*position, length);
    const auto line = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1);
    const size_t back = std::min<size_t>(*lines, line);
    *position = static_cast<uint16_t>(starts[line - back]);
    *lines = static_cast<uint16_t>(back);
}

// The fonts an application defines, by font ID: a copy of each font record (header, glyph image
// and location table, as far as the caller's chunk holds them), since the caller may free its
// record at any time; a null font takes the definition back. Drawing and measuring stay with the
// one font.
constexpr size_t kFontHeaderBytes = 26;
std::map<uint8_t, std::vector<int16_t>>& Defined() {
    static std::map<uint8_t, std::vector<int16_t>> defined;
    return defined;
}

uint16_t StandinFntDefineFont(uint8_t font, const void* record) {
    std::vector<int16_t> copy;
    if (record) {
        int16_t header[kFontHeaderBytes / 2];
        std::memcpy(header, record, sizeof header);
        const auto first = static_cast<uint16_t>(header[1]), last = static_cast<uint16_t>(header[2]);
        size_t bytes = kFontHeaderBytes;
        if (last >= first)
            bytes += 2 * (size_t{static_cast<uint16_t>(header[12])} * static_cast<uint16_t>(header[7]) + (last - first) + 3);
        ChunkInfo chunk{};
        bytes = GetChunkInfo(record, &chunk) ? std::min<size_t>(bytes, chunk.size) : kFontHeaderBytes;
        copy.resize((std::max(bytes, kFontHeaderBytes) + 1) / 2);
        std::memcpy(copy.data(), record, std::max(bytes, kFontHeaderBytes));
    }
    std::lock_guard lock(F().mutex);
    if (record) Defined()[font] = std::move(copy);
    else Defined().erase(font);
    return 0;
}

// The header of the one font: type, first and last character, widest character, kerning, negated
// descent, glyph rectangle, offset-width table location, ascent, descent, leading, row words.
constexpr int16_t kFontHeader[13] = {static_cast<int16_t>(0x9000), 0, 255, kCharWidth, 0, -kDescent, kCharWidth,
                                     kFontHeight, 0, kBaseLine, kDescent, kLineHeight - kFontHeight, 0};

// The current font's record: an application's definition of its ID, else the one font's header.
const void* StandinFntGetFontPtr() {
    std::lock_guard lock(F().mutex);
    auto it = Defined().find(F().current);
    return it != Defined().end() ? static_cast<const void*>(it->second.data()) : kFontHeader;
}

namespace slot = sysslot;
VANTOR_OS_LIBRARY_SLOT(System, slot::FntDefineFont, StandinFntDefineFont)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntGetFontPtr, StandinFntGetFontPtr)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntGetFont, StandinFntGetFont)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntSetFont, StandinFntSetFont)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntBaseLine, StandinFntBaseLine)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntCharHeight, StandinFntCharHeight)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntDescenderHeight, StandinFntDescenderHeight)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntAverageCharWidth, StandinFntAverageCharWidth)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntCharWidth, StandinFntCharWidth)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntWCharWidth, StandinFntWCharWidth)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntCharsWidth, StandinFntCharsWidth)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntLineWidth, StandinFntLineWidth)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntWordWrap, StandinFntWordWrap)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntCharsInWidth, StandinFntCharsInWidth)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntWidthToOffset, StandinFntWidthToOffset)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntGetScrollValues, StandinFntGetScrollValues)
VANTOR_OS_LIBRARY_SLOT(System, slot::FntWordWrapReverseNLines, StandinFntWordWrapReverseNLines)

void ResetFonts() {
    std::lock_guard lock(F().mutex);
    F().current = 0;
    Defined().clear();
}

}  // namespace
}  // namespace vantor::os::ui

namespace vantor::os {
// The current font back to 0 and no font defined.
void ResetDefinedFonts() { ui::ResetFonts(); }
}  // namespace vantor::os
