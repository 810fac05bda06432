// The preferences record "Quillwatch.prefs": 2400 bytes, little-endian, in the current folder.
// Kept in memory as host records; read and written field by field, so the file's layout does not
// depend on the host's packing or byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillwatch/link/HostShims.h"

namespace quillwatch {

constexpr size_t kPrefsSize = 2400;
constexpr char kPrefsFileName[] = "Quillwatch.prefs";

// The text font (60 bytes in the file).
struct PrefsFont {
    int32_t height, width, escapement, orientation, weight;
    uint8_t italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily;
    char faceName[32];  // always terminated in memory
};

// A window placement (44 bytes in the file).
struct PrefsPlacement {
    uint32_t length, flags, showCmd;
    int32_t minX, minY, maxX, maxY;
    int32_t left, top, right, bottom;
};

// The link and baud menu commands a record may name, and the baud rate of each baud command.
constexpr uint32_t kLinkFirst = 40022, kLinkLast = 40027, kBaudFirst = 40014, kBaudLast = 40021;
constexpr uint32_t kPrefsBauds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

constexpr int kPrefsWindows = 5;
// Which stored placement each window uses: the Debugger and Console windows side by side along
// the top, the Source window and the narrow CPU Registers window below them, and the Remote UI
// window the unused one (it always stands at the top left corner at its own size).
enum PrefsWindow : int {
    prefsDebugger = 0,
    prefsConsole = 1,
    prefsRemoteUI = 2,
    prefsRegisters = 3,
    prefsSource = 4
};

struct QuillwatchPrefs {
    PrefsFont font;
    PrefsPlacement frame;
    PrefsPlacement windows[kPrefsWindows];
    uint32_t linkCommand;  // 40022-40025 COM 1-4, 40026 Emulator, 40027 USB
    uint32_t serialPort;
    uint32_t baud;
    uint32_t baudCommand;  // 40014-40021
    uint8_t handshake;
    uint32_t host;         // the emulator link's IPv4 address, host byte order
    char folder[kPrefsSize - 352];  // the file dialogs' folder; always terminated in memory
};

// The defaults for a desktop of the given width and height.
void PrefsDefaults(QuillwatchPrefs* prefs, int desktopWidth, int desktopHeight);
// Reads a record from bytes: false (and the defaults) when it is shorter than 2400 bytes or its
// size field is not 2400. Texts are terminated whatever the bytes hold; a link or baud command, a
// port, a placement or a font out of range takes its default.
bool PrefsDecode(const uint8_t* bytes, size_t size, QuillwatchPrefs* prefs, int desktopWidth, int desktopHeight);
void PrefsEncode(const QuillwatchPrefs& prefs, uint8_t out[kPrefsSize]);
// The file in the current folder; a missing or damaged file gives the defaults. Only a regular file
// is read or written, never waited for (HostFileOpenRead, HostFileOpenWrite); fault, when given,
// tells why a file was not opened.
bool PrefsRead(const char* path, QuillwatchPrefs* prefs, int desktopWidth, int desktopHeight,
               HostFileFault* fault = nullptr);
bool PrefsWrite(const char* path, const QuillwatchPrefs& prefs, HostFileFault* fault = nullptr);

}  // namespace quillwatch
