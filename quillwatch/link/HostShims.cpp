/*
 * Host-side helpers that the link calls for windows, files, keys and timing. Console output goes
 * to a Win32 edit control; long operations pump messages and notice Esc or a signal-requested stop
 * through the debugger's user-abort flag. Files are opened only when they are regular files, and
 * written files are checked against an expected size when closed. Key presses are translated into
 * device key codes and sent as remote events. The console, the main window, the dialog folder
 * buffer and the pumping and stop flags are shared state; the folder buffer is owned by the caller
 * and must outlive later dialogs.
 */
#include "quillwatch/link/HostShims.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "quillwatch/link/DebuggerServices.h"
#include "standin/win32/Debugging.h"
#include "standin/win32/KernelObjects.h"
#include "standin/win32/MessageBox.h"
#include "standin/win32/WindowManager.h"

namespace quillwatch {

using namespace win32;

namespace {

HWND gConsole = nullptr;
HWND gMainWindow = nullptr;
char* gDialogFolder = nullptr;
size_t gDialogFolderSize = 0;
bool gPumping = false;
// Only written from a signal handler through HostRequestStop, hence volatile sig_atomic_t.
volatile sig_atomic_t gStopRequested = 0;

// Returns 0 when a file was chosen and 0xFFFF on a bad buffer or a cancel. The path is emptied
// first so the dialog opens with no preset name.
uint16_t SelectFile(HWND console, const char* title, char* path, size_t pathSize, const char* filter) {
    if (!path || pathSize == 0) return 0xFFFF;
    path[0] = 0;
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = gMainWindow;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = static_cast<DWORD>(pathSize);
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
    if (gDialogFolder && gDialogFolder[0]) ofn.lpstrInitialDir = gDialogFolder;
    if (!GetOpenFileNameA(&ofn)) {
        HostConsoleWrite(console, "Cancelled");
        return 0xFFFF;
    }
    // Remember the chosen folder (the path up to the file name) when it fits.
    if (gDialogFolder && ofn.nFileOffset < gDialogFolderSize) {
        std::memcpy(gDialogFolder, path, ofn.nFileOffset);
        gDialogFolder[ofn.nFileOffset] = 0;
    }
    return 0;
}

}  // namespace

void HostErrorBox(const char* text) { MessageBox(nullptr, text, "Error", MB_OK); }
void HostClearUserAbort() { DbgSetUserAbort(false); }
void HostArrowCursor() { SetCursor(LoadCursorA(nullptr, IDC_ARROW)); }
void HostWaitCursor() { SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }

void HostRequestStop() { gStopRequested = 1; }
bool HostStopRequested() { return gStopRequested != 0; }

void HostPumpMessages(uint32_t ms) {
    // Only the outermost pump clears gPumping, so HostIsPumping stays true until every nested pump
    // has returned.
    const bool outer = !gPumping;  // a pump may run inside a message that a pump dispatched
    gPumping = true;
    // A stop asked for by a signal ends a long operation as Esc does; the main loop then closes.
    if (gStopRequested) DbgSetUserAbort(true);
    const DWORD start = GetTickCount();
    MSG msg;
    // The do-while makes ms of 0 a single peek. The unsigned tick difference stays correct across
    // a GetTickCount wrap. Sleeping happens only when idle with time left to wait.
    do {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Character 27 is Esc.
            if (msg.message == WM_CHAR && msg.wParam == 27) DbgSetUserAbort(true);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else if (ms) {
            Sleep(1);
        }
    } while (GetTickCount() - start < ms);
    if (outer) gPumping = false;
}

bool HostIsPumping() { return gPumping; }
void HostBeep() { MessageBeep(MB_ICONEXCLAMATION); }
void HostDebugOutput(const char* text) { OutputDebugStringA(text); }
int HostRandom() { return std::rand(); }

uint32_t HostFileModTime(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return static_cast<uint32_t>(st.st_mtime);
}

namespace {

std::FILE* PrvHostFileOpen(const char* path, bool write, HostFileFault* fault) {
    HostFileFault ignored;
    // Every failure reports hostFileCannotOpen unless a non-regular file is detected.
    if (!fault) fault = &ignored;
    *fault = hostFileCannotOpen;
    struct stat st;
    if (!path) return nullptr;
    // Before: a missing file is created for writing; anything but a regular file is not opened.
    if (stat(path, &st) != 0) {
        if (!write || errno != ENOENT) return nullptr;
    } else if (!S_ISREG(st.st_mode)) {
        *fault = hostFileNotRegular;
        return nullptr;
    }
    const int fd =
        open(path, (write ? O_WRONLY | O_CREAT : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A FIFO without a reader, put in the file's place meanwhile, refuses a writer.
        if (errno == ENXIO) *fault = hostFileNotRegular;
        return nullptr;
    }
    // Once open: something else may have taken the file's place meanwhile. Only a regular file is
    // emptied.
    std::FILE* file = nullptr;
    const bool opened = fstat(fd, &st) == 0;
    if (opened && !S_ISREG(st.st_mode))
        *fault = hostFileNotRegular;
    else if (opened && (!write || ftruncate(fd, 0) == 0) &&
             fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        file = fdopen(fd, write ? "wb" : "rb");
    if (!file) {
        close(fd);
        return nullptr;
    }
    *fault = hostFileOk;
    return file;
}

}  // namespace

std::FILE* HostFileOpenRead(const char* path, HostFileFault* fault) {
    return PrvHostFileOpen(path, false, fault);
}

std::FILE* HostFileOpenWrite(const char* path, HostFileFault* fault) {
    return PrvHostFileOpen(path, true, fault);
}

// Always closes the file. It fails on a flush or stream error, on a size other than expected, or
// on a failing fclose. fstat comes after the flush so buffered bytes count in the size.
bool HostFileCloseWritten(std::FILE* file, uint64_t expected) {
    if (!file) return false;
    struct stat st;
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    ok = fstat(fileno(file), &st) == 0 && ok && static_cast<uint64_t>(st.st_size) == expected;
    return std::fclose(file) == 0 && ok;
}

// Takes the size from fstat and rejects anything over limit before allocating. It seeks to the
// start so the whole file is read whatever the current position, and a short read is an error.
HostFileFault HostFileReadAll(std::FILE* file, uint64_t limit, std::vector<uint8_t>* bytes) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return hostFileReadError;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > limit) return hostFileTooLarge;
    try {
        bytes->assign(static_cast<size_t>(size), 0);
    } catch (const std::exception&) {
        return hostFileNoMemory;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fread(bytes->data(), 1, bytes->size(), file) != bytes->size())
        return hostFileReadError;
    return hostFileOk;
}

const char* HostFileFaultText(HostFileFault fault) {
    // A suffix to append to an error message; only hostFileNotRegular adds text.
    return fault == hostFileNotRegular ? ": not a regular file" : "";
}

void HostSendKey(uint16_t character, uint16_t virtualKey) {
    uint16_t chr = 0, modifiers = 0;
    // virtualKey 0 means a plain character, with CR (13) sent as LF (10). Other values are Windows
    // virtual keys: 33 and 34 Page Up/Down, 37 to 40 the arrows, 112 to 115 F1 to F4. F3 (114)
    // gives 516 + 2 = 518 with modifier 8. Any other key sends nothing.
    switch (virtualKey) {
        case 0: chr = character == 13 ? 10 : character; break;
        case 17: chr = 262; break;
        case 33: chr = 11, modifiers = 8; break;
        case 34: chr = 12, modifiers = 8; break;
        case 37: chr = 28; break;
        case 38: chr = 30; break;
        case 39: chr = 29; break;
        case 40: chr = 31; break;
        case 112: case 113: case 114: case 115:
            chr = static_cast<uint16_t>(516 + (virtualKey - 112)), modifiers = 8;
            break;
        default: return;
    }
    DbgSendRemoteEvent(chr, 0, modifiers, false);
}

// A zero size still allocates one byte, so a successful call never returns null.
void* HostAllocClear(size_t size) { return std::calloc(1, size ? size : 1); }
void HostFree(void* block) { std::free(block); }
// Source comes first, unlike memmove; overlapping ranges are allowed, and a zero count touches
// neither pointer.
void HostMemCopy(const void* source, void* destination, size_t count) {
    if (count) std::memmove(destination, source, count);
}

const char* HostDeviceFolder() {
    // One static buffer, rewritten by each call. The extra 16 bytes leave room for the suffix
    // after a full cwd. If getcwd fails the result is just "\Device\".
    static char folder[4096 + 16];
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    std::snprintf(folder, sizeof folder, "%s\\Device\\", cwd);
    return folder;
}

// Socket 0 while the debugger is attached, otherwise socket 1.
uint8_t HostLinkSocket() { return DbgIsAttached() ? 0 : 1; }

// Returns the previous console so a caller can restore it.
HWND HostSetConsole(HWND window) {
    HWND old = gConsole;
    gConsole = window;
    return old;
}

HWND HostConsole() { return gConsole; }

void HostConsoleWrite(HWND window, const char* text) {
    if (!window || !text) return;
    std::string out;
    out.reserve(std::strlen(text) + 16);
    for (const char* p = text; *p; ++p) {
        // Edit controls need CRLF, so a bare LF gets a CR: "a\nb" becomes "a\r\nb", while "a\r\nb"
        // is left unchanged.
        if (*p == '\n' && (p == text || p[-1] != '\r')) out += '\r';
        out += *p;
    }
    // Output always goes at the end of the text: a selection or a caret the user left mid-text is
    // kept where it was (a caret at the end follows the new end).
    DWORD selStart = 0, selEnd = 0;
    SendMessageA(window, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    const auto length = static_cast<DWORD>(GetWindowTextLengthA(window));
    // Only a caret with no selection at or past the end counts as at the end.
    const bool atEnd = selStart == selEnd && selEnd >= length;
    SendMessageA(window, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    SendMessageA(window, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(out.c_str()));
    if (!atEnd) SendMessageA(window, EM_SETSEL, selStart, static_cast<LPARAM>(selEnd));
    UpdateWindow(window);
}

void HostPrint(const char* text) { HostConsoleWrite(gConsole, text); }

void HostEditSetSel(HWND window, int32_t start, int32_t end) {
    SendMessageA(window, EM_SETSEL, static_cast<WPARAM>(static_cast<intptr_t>(start)), end);
}

void HostEditGetSel(HWND window, uint32_t* start, uint32_t* end) {
    DWORD s = 0, e = 0;
    SendMessageA(window, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    if (start) *start = s;
    if (end) *end = e;
}

void HostEditDeleteRange(HWND window, int32_t start, int32_t end) {
    // An empty control has nothing to delete. WM_CLEAR removes the selection that was just set.
    if (GetWindowTextLengthA(window) == 0) return;
    HostEditSetSel(window, start, end);
    SendMessageA(window, WM_CLEAR, 0, 0);
}

void HostSetMainWindow(HWND window) { gMainWindow = window; }

void HostSetDialogFolder(char* folder, size_t folderSize) {
    // A size of 0 stops the folder from being remembered or offered as the initial folder.
    gDialogFolder = folderSize ? folder : nullptr;
    gDialogFolderSize = folderSize;
}

uint16_t HostSelectSymbolFile(HWND console, const char* title, char* path, size_t pathSize) {
    // Dialog filters are pairs of description and pattern, each NUL-terminated; the literal's own
    // terminator ends the list.
    static const char kFilter[] = "Symbol Files (*.sym)\0*.sym\0";
    return SelectFile(console, title, path, pathSize, kFilter);
}

uint16_t HostSelectDatabaseFile(HWND console, const char* title, char* path, size_t pathSize) {
    static const char kFilter[] = "VantorOS Files (*.vrx)\0*.vrx\0";
    return SelectFile(console, title, path, pathSize, kFilter);
}

uint32_t HostGetTicks() { return GetTickCount(); }
void HostDebugBreak() { DebugBreak(); }

// Null gives null; the copy comes from malloc and is released with free.
char* HostStrDup(const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

}  // namespace quillwatch
