/*
 * Converts the preferences between the in-memory QuillwatchPrefs record and its fixed 2400-byte
 * little-endian file image. Small Get and Put helpers move each field byte by byte at a fixed
 * offset, so the host's packing and byte order do not matter. Decoding always starts from defaults
 * sized to the desktop and rejects an image whose length or leading size field is wrong. It then
 * runs a range check that puts any bad field back to its default. PrefsRead and PrefsWrite wrap
 * this conversion around whole-file input and output through the HostFileOpen helpers.
 */
#include "quillwatch/app/Prefs.h"

#include <cstdio>
#include <cstring>
#include <vector>


namespace quillwatch {

namespace {

// The file is little-endian whatever the host.
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// File offsets: the 60-byte font record at 2 ends at 62, the frame's 44-byte placement ends at
// 106, and five window placements end at 106 + 5 x 44 = 326, so bytes 326-329 are left unused
// before the link command.
constexpr size_t kFontAt = 2, kFrameAt = 62, kWindowsAt = 106, kPlacementSize = 44;
// The handshake takes a single byte at 346, so byte 347 is unused; the folder runs from 352 to the
// end of the image.
constexpr size_t kLinkAt = 330, kPortAt = 334, kBaudAt = 338, kBaudCmdAt = 342, kHandshakeAt = 346, kHostAt = 348,
                 kFolderAt = 352;

void GetFont(const uint8_t* p, PrefsFont* f) {
    int32_t* ints[] = {&f->height, &f->width, &f->escapement, &f->orientation, &f->weight};
    for (int i = 0; i < 5; ++i) *ints[i] = static_cast<int32_t>(Get32(p + 4 * i));
    uint8_t* bytes[] = {&f->italic,       &f->underline,     &f->strikeOut, &f->charSet,
                        &f->outPrecision, &f->clipPrecision, &f->quality,   &f->pitchAndFamily};
    for (int i = 0; i < 8; ++i) *bytes[i] = p[20 + i];
    std::memcpy(f->faceName, p + 28, sizeof f->faceName);
    // The face name's last byte is forced to zero whatever the file holds, so it can always be
    // read as a C string.
    f->faceName[sizeof f->faceName - 1] = 0;
}

void PutFont(uint8_t* p, const PrefsFont& f) {
    const int32_t ints[] = {f.height, f.width, f.escapement, f.orientation, f.weight};
    for (int i = 0; i < 5; ++i) Put32(p + 4 * i, static_cast<uint32_t>(ints[i]));
    const uint8_t bytes[] = {f.italic,       f.underline,     f.strikeOut, f.charSet,
                             f.outPrecision, f.clipPrecision, f.quality,   f.pitchAndFamily};
    std::memcpy(p + 20, bytes, 8);
    std::memcpy(p + 28, f.faceName, sizeof f.faceName);
}

void GetPlacement(const uint8_t* p, PrefsPlacement* w) {
    uint32_t* u[] = {&w->length, &w->flags, &w->showCmd};
    for (int i = 0; i < 3; ++i) *u[i] = Get32(p + 4 * i);
    int32_t* s[] = {&w->minX, &w->minY, &w->maxX, &w->maxY, &w->left, &w->top, &w->right, &w->bottom};
    for (int i = 0; i < 8; ++i) *s[i] = static_cast<int32_t>(Get32(p + 12 + 4 * i));
}

void PutPlacement(uint8_t* p, const PrefsPlacement& w) {
    const uint32_t u[] = {w.length, w.flags, w.showCmd};
    for (int i = 0; i < 3; ++i) Put32(p + 4 * i, u[i]);
    const int32_t s[] = {w.minX, w.minY, w.maxX, w.maxY, w.left, w.top, w.right, w.bottom};
    for (int i = 0; i < 8; ++i) Put32(p + 12 + 4 * i, static_cast<uint32_t>(s[i]));
}

// The shape of a used placement: its length is the 44-byte record size, its flags are zero, and
// its minimum and maximum positions are -1.
PrefsPlacement Placement(uint32_t show, int32_t l, int32_t t, int32_t r, int32_t b) {
    return PrefsPlacement{44, 0, show, -1, -1, -1, -1, l, t, r, b};
}

// A value a damaged or foreign file may hold is put back to its default, field by field: the
// stored commands are sent to the frame at start-up and must name its link and baud items.
void PrvCheckRanges(QuillwatchPrefs* p, int w, int h) {
    // Defaults for the same desktop size supply each replacement value.
    QuillwatchPrefs d;
    PrefsDefaults(&d, w, h);
    if (p->linkCommand < kLinkFirst || p->linkCommand > kLinkLast) p->linkCommand = d.linkCommand;
    if (p->serialPort > 4) p->serialPort = d.serialPort;
    if (p->baudCommand < kBaudFirst || p->baudCommand > kBaudLast) p->baudCommand = d.baudCommand;
    // The baud rate is always derived from the checked baud command and never taken from the file:
    // 40019 - 40014 = 5 selects kPrefsBauds[5], which is 57600.
    p->baud = kPrefsBauds[p->baudCommand - kBaudFirst];
    if (p->handshake > 1) p->handshake = d.handshake;
    auto placement = [](PrefsPlacement* q, const PrefsPlacement& def) {
        // An unused placement is all zero; a used one has its length, a known show command and a
        // rectangle that is not inside out.
        const bool unused = q->length == 0;
        // A placement with length 0 is left untouched; any other placement that fails a check
        // takes that window's default.
        if (!unused && (q->length != 44 || q->showCmd > 11 || q->right < q->left || q->bottom < q->top)) *q = def;
    };
    placement(&p->frame, d.frame);
    for (int i = 0; i < kPrefsWindows; ++i) placement(&p->windows[i], d.windows[i]);
    // An empty face name, or a height beyond plus or minus 400, replaces the whole font record.
    if (!p->font.faceName[0] || p->font.height < -400 || p->font.height > 400) p->font = d.font;
}

}  // namespace

void PrefsDefaults(QuillwatchPrefs* p, int w, int h) {
    // Zeroing first leaves every field not set below, such as the folder, empty.
    std::memset(p, 0, sizeof *p);
    // The system fixed font's record with the changes the debugger makes.
    p->font.height = -11;
    p->font.weight = 400;
    p->font.outPrecision = 3;
    p->font.quality = 1;
    p->font.pitchAndFamily = 0x31;  // fixed pitch, modern family
    std::strcpy(p->font.faceName, "Lucida Console");
    // Placements scale with the desktop: for 1280 x 1024 the frame spans 0,0 to 1270,974, the
    // Debugger window 0,0 to 640,492, and the Console window 640,0 to 1280,492.
    p->frame = Placement(3, 0, 0, w - 10, h - 50);
    p->windows[0] = Placement(1, 0, 0, w / 2, (h - 40) / 2);
    p->windows[1] = Placement(1, w / 2, 0, w, (h - 40) / 2);
    // The Remote UI slot stays all zero, which the range check treats as unused.
    p->windows[2] = PrefsPlacement{};
    p->windows[3] = Placement(1, w - w / 7, (h - 40) / 2, w, h - 40);
    p->windows[4] = Placement(1, 0, (h - 40) / 2, w - w / 7, h - 40);
    p->linkCommand = 40022;
    p->serialPort = 1;
    p->baud = 57600;
    p->baudCommand = 40019;
    p->handshake = 0;
    p->host = 0x7F000001;
}

bool PrefsDecode(const uint8_t* b, size_t size, QuillwatchPrefs* p, int w, int h) {
    PrefsDefaults(p, w, h);
    // A null buffer, a short buffer, or a size field other than 2400 leaves the defaults in place
    // and returns false.
    if (!b || size < kPrefsSize || Get16(b) != kPrefsSize) return false;
    GetFont(b + kFontAt, &p->font);
    GetPlacement(b + kFrameAt, &p->frame);
    for (int i = 0; i < kPrefsWindows; ++i) GetPlacement(b + kWindowsAt + kPlacementSize * i, &p->windows[i]);
    p->linkCommand = Get32(b + kLinkAt);
    p->serialPort = Get32(b + kPortAt);
    p->baud = Get32(b + kBaudAt);
    p->baudCommand = Get32(b + kBaudCmdAt);
    p->handshake = b[kHandshakeAt];
    p->host = Get32(b + kHostAt);
    // The folder fills the image from 352 to its end and is then terminated in memory.
    std::memcpy(p->folder, b + kFolderAt, sizeof p->folder);
    p->folder[sizeof p->folder - 1] = 0;
    // Fields copied raw from the file are checked only at this point, before the caller sees them.
    PrvCheckRanges(p, w, h);
    return true;
}

void PrefsEncode(const QuillwatchPrefs& p, uint8_t out[kPrefsSize]) {
    // Zeroing first keeps the unused gaps, and any bytes after the folder's terminator, at zero.
    std::memset(out, 0, kPrefsSize);
    Put16(out, kPrefsSize);
    PutFont(out + kFontAt, p.font);
    PutPlacement(out + kFrameAt, p.frame);
    for (int i = 0; i < kPrefsWindows; ++i) PutPlacement(out + kWindowsAt + kPlacementSize * i, p.windows[i]);
    Put32(out + kLinkAt, p.linkCommand);
    Put32(out + kPortAt, p.serialPort);
    Put32(out + kBaudAt, p.baud);
    Put32(out + kBaudCmdAt, p.baudCommand);
    out[kHandshakeAt] = p.handshake;
    Put32(out + kHostAt, p.host);
    std::memcpy(out + kFolderAt, p.folder, sizeof p.folder);
    // Forcing the image's last byte to zero keeps the stored folder terminated.
    out[kPrefsSize - 1] = 0;
}

bool PrefsRead(const char* path, QuillwatchPrefs* prefs, int w, int h, HostFileFault* fault) {
    std::vector<uint8_t> bytes(kPrefsSize);
    size_t got = 0;
    // When the file cannot be opened, got stays 0, so decoding fails the size check and returns
    // the defaults with false.
    if (FILE* f = HostFileOpenRead(path, fault)) {
        got = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // A short read fails the same size check.
    return PrefsDecode(bytes.data(), got, prefs, w, h);
}

bool PrefsWrite(const char* path, const QuillwatchPrefs& prefs, HostFileFault* fault) {
    uint8_t bytes[kPrefsSize];
    PrefsEncode(prefs, bytes);
    FILE* f = HostFileOpenWrite(path, fault);
    if (!f) return false;
    bool ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    // The file is closed even after a short write, and success requires both the full write and a
    // clean close.
    return std::fclose(f) == 0 && ok;
}

}  // namespace quillwatch
