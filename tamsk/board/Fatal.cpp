// HostFatal: the one way the emulator ends on an unexpected condition.
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "standin/win32/MessageBox.h"
#include "tamsk/board/RunLoop.h"

namespace tamsk {

namespace {
FatalHandler g_handler;
std::atomic<void (*)()> g_leaveHook;
}

void HostSetFatalHandler(FatalHandler handler) { g_handler = handler; }

void HostSetLeaveHook(void (*hook)()) { g_leaveHook = hook; }

void HostLeave(int exitCode) {
    std::fflush(nullptr);
    {
        // Run once; a thread that leaves meanwhile waits for it (and never returns from here).
        static std::recursive_mutex leaving;
        std::lock_guard lock(leaving);
        if (void (*hook)() = g_leaveHook.exchange(nullptr)) hook();
    }
    // Other threads (bridges) may still run: leave at once, without running destructors under them.
    _exit(exitCode);
}

void HostFatal(const char* format, ...) {
    char text[4096];  // the message box shows at most 4095 characters
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_handler) g_handler(text);
    win32::MessageBox(nullptr, text, "Unexpected condition", win32::MB_OK | win32::MB_ICONERROR);
    HostLeave(kFatalExitCode);
}

}  // namespace tamsk
