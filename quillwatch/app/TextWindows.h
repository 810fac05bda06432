// The frame's documents: text windows (class "CmdWin": Debugger, Console, CPU Registers), the
// Source window (class "SrcWin") and the Remote UI window (class "RemoteUI").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "standin/win32/WindowManager.h"

namespace quillwatch {

using win32::TextMark;

struct DbgContextType;
using win32::HWND;
using win32::LONG_PTR;

// What a text window does with each executed line (with the window's context value).
using TextLineProc = void (*)(const char* line, LONG_PTR context);

void TextWindowsRegister();
// Sets the font of a window's text controls (message 30000 with the font record in lParam).
struct PrefsFont;
void TextWindowSetFont(HWND window, const PrefsFont& font);
HWND TextWindowCreate(HWND client, const char* title, TextLineProc proc, bool doubleClicks);
// Types the line at the end of a text window's control and presses Enter.
void TextWindowType(HWND edit, const char* line);
// The lines an execution of the control's selection (or of the caret's line) passes on.
void TextWindowSelectedLines(HWND edit, void (*each)(const char* line, void* data), void* data);

// Finds the text in the control, forwards from the end of the selection or backwards from its
// start, wrapping once; selects the match. False when there is none.
bool TextWindowFind(HWND edit, const char* text, bool matchCase, bool down);

// The Source window; it shows where the device stopped, through the debugger's source hooks.
HWND SourceWindowCreate(HWND client, DbgContextType** context);
// The largest source file the Source window shows (and scans for its function chooser).
constexpr uint64_t kSourceFileLimit = uint64_t{16} << 20;
// Shows in the Source window when a loaded symbol file has changed or gone from its folder since
// it was loaded (once for each change); the frame's timer calls it.
void SourceWatchSymbolFiles();
// The Source window's status pane (file and line, local variables), none without the window.
HWND SourceWindowStatus();
// The red discs of the Source window's marker column: one per breakpoint slot whose source
// position (file, symbol file path, line from 1) is in the file shown.
constexpr uint32_t kBreakpointSlots = 6;
using BreakpointSourceProc = std::function<int(uint32_t slot, std::string* file, std::string* path, uint32_t* line)>;
std::vector<TextMark> SourceBreakpointMarks(const BreakpointSourceProc& source, const std::string& file,
                                            const std::string& symbolPath);
// The Remote UI window, opened or brought to the front.
HWND RemoteWindowOpen(HWND client, HWND existing);

}  // namespace quillwatch
