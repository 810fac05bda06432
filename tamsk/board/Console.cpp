#include "tamsk/board/Console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "standin/win32/ConsoleAlloc.h"
#include "tamsk/board/CoreInterface.h"
#include "tamsk/board/Options.h"
#include "tamsk/board/RunLoop.h"
#include "tamsk/board/Timing.h"

namespace tamsk {

namespace {
bool g_open;
bool g_readCut;
// How often a read that waits looks at the pending word.
constexpr int kReadPollMs = 20;

// One character from standard input; waits until one comes, the input ends, or a run end is
// requested (g_readCut set). Standard input is unbuffered, so reading the descriptor directly
// skips nothing.
uint32_t ReadCharacter() {
    for (;;) {
        if (PendingEventWord.load() >> kPendingEndRun & 1) {
            g_readCut = true;
            return 0xFFFFFFFF;
        }
        pollfd p{0, POLLIN, 0};
        const int ready = poll(&p, 1, kReadPollMs);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        unsigned char c = 0;
        const ssize_t n = ready < 0 ? -1 : read(0, &c, 1);
        if (n == 1) return c;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return 0xFFFFFFFF;  // the end of the input, or input that cannot be read
    }
}
// A guest string longer than this is cut: the text comes from guest memory and need not end.
constexpr uint32_t kMaxText = 1u << 20;
}  // namespace

void ConsoleSetup(int32_t code) {
    if ((code != kRunPowerOn && code != kRunPowerOnRestore) || !Opt.EnableConsole || g_open) return;
    win32::AllocConsole();
    win32::SetConsoleTitle("Console");
    g_open = true;
}

bool ConsoleEnabled() {
    return g_open;
}

void ConsolePrint(const char* text) {
    if (g_open) std::fputs(text, stdout);
}

void ConsolePutByte(uint8_t byte) {
    if (g_open) std::fputc(byte, stdout);
}

uint32_t ConsoleService(uint32_t operation, uint32_t argument) {
    if (!g_open) return operation;
    if (operation == 4) {
        // Byte by byte through the translation: every byte's address is checked, and the text
        // ends at its terminator or where no memory lies.
        char piece[256];
        size_t n = 0;
        for (uint32_t i = 0; i < kMaxText; ++i) {
            const uintptr_t p = BoardCore.hostPointer(argument + i);
            const char c = p ? *reinterpret_cast<const char*>(p) : '\0';
            if (c == '\0') break;
            piece[n++] = c;
            if (n == sizeof piece) {
                std::fwrite(piece, 1, n, stdout);
                n = 0;
            }
        }
        std::fwrite(piece, 1, n, stdout);
        return operation;
    }
    if (operation == 7) return ReadCharacter();
    return operation;
}

bool ConsoleTakeReadCut() {
    const bool cut = g_readCut;
    g_readCut = false;
    return cut;
}

}  // namespace tamsk
