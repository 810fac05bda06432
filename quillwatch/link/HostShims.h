// Host shims: what the link and shell code expect of a host (memory, console output into the
// debugger's text windows, the message pump with Esc abort, cursors, beeps, file dialogs, the
// socket for remote calls) and the C source scanner behind the Source window's function list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "standin/win32/Win32Types.h"

namespace quillwatch {

using win32::HWND;

void HostErrorBox(const char* text);
void HostClearUserAbort();
void HostArrowCursor();
void HostWaitCursor();
// Dispatches window messages for ms milliseconds (0: one message at most); an Esc typed meanwhile
// sets the user-abort flag.
void HostPumpMessages(uint32_t ms);
// Safe in a signal handler: from now on every pump sets the user-abort flag, so that a long
// operation ends and the main loop can close the program.
void HostRequestStop();
// Whether a stop was asked for (HostRequestStop). Commands that may run long (any count up to 4 GB)
// look at it between two link requests and end; Esc does not set it.
bool HostStopRequested();
bool HostIsPumping();
void HostBeep();
void HostDebugOutput(const char* text);
int HostRandom();
// The file's modification time, 0 when it cannot be read.
uint32_t HostFileModTime(const char* path);

// Host files that commands read or write. Only a regular file is taken, for reading and for
// writing: a FIFO holds the one window thread until a program opens its other end, and a writer
// whenever its reader stops reading; a device may never end (/dev/zero), may hold a writer (a
// terminal) or be overwritten (a disk); a folder has no bytes; and what was written must stay in
// the file. The file is never waited for: it is looked at before it is opened, so that a device or
// a FIFO is not opened at all, then opened without blocking and looked at again, in case something
// else took its place meanwhile.
enum HostFileFault : uint8_t {
    hostFileOk = 0,
    hostFileCannotOpen,  // missing, not allowed, ...
    hostFileNotRegular,  // a FIFO, a device, a folder or a socket
    hostFileTooLarge,    // HostFileReadAll: over the limit
    hostFileNoMemory,    // HostFileReadAll: no memory for the bytes
    hostFileReadError,   // HostFileReadAll: a read failed or the file shrank
};
// Opens a regular file for reading ("rb"); none with the fault when it is not taken.
std::FILE* HostFileOpenRead(const char* path, HostFileFault* fault);
// Opens a regular file for writing ("wb"): created when missing, emptied when present. Anything
// else is left as it is.
std::FILE* HostFileOpenWrite(const char* path, HostFileFault* fault);
// Ends a file written through HostFileOpenWrite: writes what the stream still buffers, checks
// that the file on disk holds `expected` bytes, and closes it. False when any step fails (a full
// file system, a quota, a failing disk), the close included: the file is then shorter than what
// was written to it. The stream is closed in any case.
bool HostFileCloseWritten(std::FILE* file, uint64_t expected);
// Reads an open file from its start as long as it was when this begins: what is added meanwhile is
// not read. A file of more than `limit` bytes is not read.
HostFileFault HostFileReadAll(std::FILE* file, uint64_t limit, std::vector<uint8_t>* bytes);
// What a message that names the file adds for the fault: ": not a regular file", or nothing when
// the message says enough already.
const char* HostFileFaultText(HostFileFault fault);
// Turns a character (virtual key 0) or a virtual key into a device key event and sends it.
void HostSendKey(uint16_t character, uint16_t virtualKey);
void* HostAllocClear(size_t size);
void HostFree(void* block);
void HostMemCopy(const void* source, void* destination, size_t count);
// The current directory followed by "\Device\", in a static buffer.
const char* HostDeviceFolder();
// The socket of remote calls: 0 (debugger) while attached, else 1 (console).
uint8_t HostLinkSocket();

HWND HostSetConsole(HWND window);
HWND HostConsole();
// Replaces the window's selection with the text, each LF not preceded by CR written as CR LF.
void HostConsoleWrite(HWND window, const char* text);
void HostPrint(const char* text);
void HostEditSetSel(HWND window, int32_t start, int32_t end);
void HostEditGetSel(HWND window, uint32_t* start, uint32_t* end);
void HostEditDeleteRange(HWND window, int32_t start, int32_t end);

// The main window owns the file dialogs; folder is the preferences record's remembered directory
// (a buffer of folderSize bytes that the dialogs read and update), or none.
void HostSetMainWindow(HWND window);
void HostSetDialogFolder(char* folder, size_t folderSize);
// Open-file dialogs: 0 when a file was chosen, 0xFFFF ("Cancelled" written to the console) when
// dismissed.
uint16_t HostSelectSymbolFile(HWND console, const char* title, char* path, size_t pathSize);
uint16_t HostSelectDatabaseFile(HWND console, const char* title, char* path, size_t pathSize);

uint32_t HostGetTicks();
void HostDebugBreak();
// A heap copy (free with HostFree); none for none or when memory is exhausted.
char* HostStrDup(const char* text);

// C source scanner. Token kinds of HostScanToken.
enum HostTokenKind : int {
    hostTokComment = 0,
    hostTokIdentifier = 1,  // also the rest of a directive line in line mode
    hostTokOpenParen = 2,
    hostTokCloseParen = 3,
    hostTokOpenBrace = 4,
    hostTokCloseBrace = 5,
    hostTokSemicolon = 6,
    hostTokHash = 7,
    hostTokString = 8,
    hostTokOther = 9,
    hostTokEnd = 10,
};
// Scanner over one zero-terminated text.
struct HostScanner {
    const char* pos;
    const char* tokenStart;
    size_t tokenLength;
    uint32_t line;  // 1-based line of the position
};
void HostScanBegin(HostScanner& scanner, const char* text);
int HostScanToken(HostScanner& scanner, bool lineMode);

// One entry of the Source window's function list: a name and its 1-based line.
struct HostFunctionEntry {
    char name[64];
    uint32_t line;
};
static_assert(sizeof(HostFunctionEntry) == 68);
// Scans a source text for function definitions and pragma-mark lines, in file order. Returns 0
// when the scan reached the end of the text, -1 when memory for the entries ran out (the entries
// found so far are kept). The caller frees *entries with HostFree.
int HostScanPragmaMarks(const char* text, uint32_t* count, HostFunctionEntry** entries);

}  // namespace quillwatch
