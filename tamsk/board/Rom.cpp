/*
 * Works out a file's kind from its extension and loads the ROM at power-on or hard reset.
 * MemLoadRom opens the ROM path, asking the host's dialog when Shift is held or the file won't
 * open. A raw image is then copied into NOR. A ROM list instead erases NAND and passes its text to
 * RomLoadList, which takes items in order from RomParseListItem. Each item path is resolved with
 * RomItemPath and loaded by MemLoadRomItem, which picks the area by name and checks the size. The
 * ROM path lives in option ROM, written under a lock by RomSetPath and read by other threads
 * through RomPathCopy.
 */
#include "tamsk/board/Rom.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "tamsk/board/HostFiles.h"
#include "tamsk/board/Memory.h"
#include "tamsk/board/Options.h"
#include "tamsk/board/RunLoop.h"
#include "tamsk/board/Session.h"

namespace tamsk {

namespace {

// Bound on where a command-line record may sit: an offset whose 512-byte space would pass this
// bound is refused.
constexpr uint32_t kCmdlineLimit = 0x7FFFFFF;
constexpr uint32_t kCmdlineSpace = 512;  // the record ends within offset + 511
// Three 32-bit words written before the command-line text; one zero byte follows the text.
constexpr uint32_t kCmdlineHeader = 12;

// Lets File close its stream on every return path.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The file's length, or -1 for what is not a regular file (a directory opens for reading but has
// no length; a FIFO or a device never ends). Files are opened with HostOpenNoWait, whose open of a
// FIFO does not wait for a writer.
long FileLength(FILE* file) {
    if (!HostIsRegular(file)) return -1;
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long length = std::ftell(file);
    // Rewinds after measuring, so the caller's fread starts at the first byte.
    if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
    return length;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

// Matches the lower-cased text from the last '.' against the table, so "b1.AEI" gives ".aei", a
// ROM list; "dir.x/rom" gives ".x/rom", unknown.
int RomFileKind(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) return kFileUnknown;
    char extension[16];
    size_t n = 0;
    // Longer suffixes are cut to 15 characters, longer than any entry, so they match nothing.
    for (const char* p = dot; *p && n < sizeof extension - 1; ++p)
        extension[n++] = char(std::tolower(static_cast<unsigned char>(*p)));
    extension[n] = '\0';
    static const struct {
        const char* extension;
        int kind;
    } kKinds[] = {{".widebin", kFileRawImage}, {".aeb", kFileRawImage},
                  {".indirect", kFileRomList}, {".aei", kFileRomList},
                  {".session", kFileSession},  {".aes", kFileSession}};
    for (const auto& k : kKinds)
        if (std::strcmp(extension, k.extension) == 0) return k.kind;
    return kFileUnknown;
}

namespace {
// The ROM path is written by the core thread (between runs) and read by the window thread.
std::mutex g_romPathLock;
}  // namespace

char* RomPath() { return Opt.ROM; }

void RomSetPath(const char* path) {
    std::lock_guard lock(g_romPathLock);
    OptSetText(Opt.ROM, path);
}

std::string RomPathCopy() {
    std::lock_guard lock(g_romPathLock);
    return Opt.ROM;
}

// Turns backslashes into slashes and keeps an absolute item as it is; otherwise it prefixes the
// list's folder, so list "roms/b1.aei" and item "nand\img.bin" give "roms/nand/img.bin".
std::string RomItemPath(const char* listPath, const char* itemPath) {
    std::string item = itemPath;
    for (char& c : item)
        if (c == '\\') c = '/';
    if (!item.empty() && item[0] == '/') return item;
    const std::string list = listPath;
    const size_t slash = list.find_last_of("/\\");
    return slash == std::string::npos ? item : list.substr(0, slash + 1) + item;
}

// Reads one "AREA:hexoffset:path" line; "  NOR:0x100:boot.bin\r\n" gives area "NOR", offset 0x100,
// path "boot.bin", leaving *pos at the line feed, which the next call skips as a blank.
bool RomParseListItem(const std::string& text, size_t* pos, RomListItem* item) {
    size_t i = *pos;
    const size_t n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    // Area: up to four characters up to ':'.
    size_t a = 0;
    while (i < n && text[i] != ':' && a < 4) item->area[a++] = text[i++];
    item->area[a] = '\0';
    // A bad area or offset sets *pos to the end, so later calls return false too; "NANDX:" fails
    // because the fifth character is not ':'.
    if (a == 0 || i >= n || text[i] != ':') return *pos = n, false;
    ++i;
    // Hexadecimal offset, as "%x" reads it (blanks, an optional 0x), up to ':'.
    while (i < n && IsBlank(text[i])) ++i;
    if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    uint64_t offset = 0;
    size_t digits = 0;
    while (i < n && std::isxdigit(static_cast<unsigned char>(text[i]))) {
        const int c = std::tolower(static_cast<unsigned char>(text[i++]));
        offset = offset * 16 + uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
        // Clamping keeps a long run of digits from overflowing 64 bits; the clamped value is kept
        // as the offset.
        if (offset > 0xFFFFFFFFu) offset = 0xFFFFFFFFu;  // too far for any area
        ++digits;
    }
    if (digits == 0 || i >= n || text[i] != ':') return *pos = n, false;
    ++i;
    item->offset = uint32_t(offset);
    // Path: up to the line feed, at most 259 characters; a carriage return before it is dropped.
    size_t p = 0;
    while (i < n && text[i] != '\n') {
        // Characters past the buffer are consumed but dropped, so *pos still reaches the line
        // feed.
        if (p < sizeof item->path - 1) item->path[p++] = text[i];
        ++i;
    }
    if (p && item->path[p - 1] == '\r') --p;
    item->path[p] = '\0';
    *pos = i;
    // An empty path ends the list.
    return p != 0;
}

int MemLoadRomItem(const char* area, uint32_t offset, const char* path) {
    if (!path || !path[0]) return 0;
    File file(HostOpenNoWait(path));
    if (!file) HostFatal("The file %s could not be opened", path);
    const long length = FileLength(file.get());
    if (length < 0) HostFatal("The file %s could not be read", path);

    uint8_t* target = nullptr;
    uint64_t size = 0, start = offset;
    // CMDL goes into the NAND data area like NAND, but as a record with a header.
    const bool cmdline = std::strcmp(area, "CMDL") == 0;
    if (std::strcmp(area, "NAND") == 0 || cmdline) {
        target = MemNandData;
        size = kNandDataSize;
    } else if (std::strcmp(area, "NOR") == 0 || std::strcmp(area, "NOR ") == 0) {
        target = MemNor;
        size = kNorSize;
    } else if (std::strcmp(area, "SRAM") == 0) {
        target = MemSram;
        size = kSramSize;
        // SRAM and DRAM offsets are bus addresses; subtracting the base is done modulo 2^32.
        start = uint32_t(offset - kSramBase);
    } else if (std::strcmp(area, "DRAM") == 0) {
        target = MemDram;
        size = kDramSize;
        start = uint32_t(offset - kDramBase);
    } else {
        HostFatal("Can't load %s\n\nNot a recognized memory area for machine %s", path, kMachineName);
    }

    if (cmdline) {
        if (uint64_t(offset) + kCmdlineSpace > kCmdlineLimit)
            HostFatal("The kernel command line can't be stored at offset 0x%X in the %s NAND area.\n"
                      "The offset is out of range for the emulated machine, or the command line is "
                      "too long.",
                      offset, kMachineName);
        // Header, text and terminating zero must fit in 512 bytes: a 499-byte file needs 12 + 499
        // + 1 = 512 and is taken, a 500-byte one is refused.
        if (length < 0 || uint64_t(length) + kCmdlineHeader + 1 > kCmdlineSpace)
            HostFatal("The file %s is too large to fit in the %s %s area", path, kMachineName, area);
    } else if (length < 0 || start + uint64_t(length) > size - 1) {
        HostFatal("The file %s is too large to fit in the %s %s area", path, kMachineName, area);
    }

    // The range given covers the header and terminator too for CMDL.
    if (target == MemNandData) MemNandTouch(start, uint64_t(length) + (cmdline ? kCmdlineHeader + 1 : 0));
    uint8_t* at = target + start + (cmdline ? kCmdlineHeader : 0);
    // An empty file counts as unreadable, as does a short read.
    if (length == 0 || std::fread(at, 1, size_t(length), file.get()) != size_t(length))
        HostFatal("The file %s could not be read", path);
    if (cmdline) {
        uint8_t* record = target + start;
        ChunkPut32(record, 0xFEEDFACE);
        // Worked value: a 20-byte text gives (20 + 13) >> 2 = 8.
        ChunkPut32(record + 4, uint32_t(length + 13) >> 2);
        ChunkPut32(record + 8, 0x54410009);
        record[kCmdlineHeader + length] = 0;
    }
    return 1;
}

void RomLoadList(const std::string& text, const char* listPath) {
    size_t pos = 0;
    RomListItem item;
    int loaded = 0;
    while (RomParseListItem(text, &pos, &item)) {
        const std::string path = RomItemPath(listPath, item.path);
        // Items load in the list's order; one that returns 0 ends the list.
        if (!MemLoadRomItem(item.area, item.offset, path.c_str())) break;
        ++loaded;
    }
    if (loaded == 0) HostFatal("Failed to parse or load ROM file");
}

namespace {

// The ROM dialog, when the host has one: a chosen path that differs from the current one becomes
// the ROM path.
void RomDialog() {
    const HostWindowHooks* hooks = HostWindowHooksInstalled();
    char chosen[kOptionTextSize] = {};
    if (hooks && hooks->romDialog && hooks->romDialog(RomPath(), chosen, sizeof chosen) &&
        std::strcmp(chosen, RomPath()) != 0)
        RomSetPath(chosen);
}

// False when no hooks are installed or the host gives no shiftHeld.
bool ShiftHeld() {
    const HostWindowHooks* hooks = HostWindowHooksInstalled();
    return hooks && hooks->shiftHeld && hooks->shiftHeld();
}

}  // namespace

void MemLoadRom() {
    // Shift is asked only when the file opened, since the || stops at a failed open.
    File file(HostOpenNoWait(RomPath()));
    // With Shift held, or a ROM that cannot be opened, the user picks the ROM.
    if (!file || ShiftHeld()) {
        RomDialog();
        file.reset(HostOpenNoWait(RomPath()));
    }
    // Read after the dialog, because RomSetPath may have changed the path.
    const char* path = RomPath();
    if (!file) HostFatal("ROM file not found\n%s", path);
    const long length = FileLength(file.get());
    if (length < 0) HostFatal("The file %s could not be read", path);
    if (RomFileKind(path) == kFileRomList) {
        MemEraseNand();
        std::string text(size_t(length), '\0');
        if (length && std::fread(text.data(), 1, text.size(), file.get()) != text.size())
            HostFatal("The file %s could not be read", path);
        RomLoadList(text, path);
        return;
    }
    // A raw image may fill NOR exactly; an empty one leaves NOR as it is without error.
    if (uint64_t(length) > kNorSize)
        HostFatal("The file %s is too large to fit in the %s %s area", path, kMachineName, "NOR");
    if (length && std::fread(MemNor, 1, size_t(length), file.get()) != size_t(length))
        HostFatal("The file %s could not be read", path);
}

}  // namespace tamsk
