// The console on which the emulated machine prints: the process's standard output (unbuffered)
// and standard input, enabled by option EnableConsole.
#pragma once

#include <cstdint>

namespace tamsk {

// Start of a run: on codes 0 and 6 with EnableConsole, opens the console.
void ConsoleSetup(int32_t code);
bool ConsoleEnabled();
// Writes text to the console when it is enabled.
void ConsolePrint(const char* text);
void ConsolePutByte(uint8_t byte);

// Semihosting requests of the emulated machine: 4 prints the zero-terminated text at the virtual
// address `argument`; 7 reads one character. Other requests, and every request while the console
// is off, return `operation` unchanged. A read waits for a character, the end of the input, or a
// request to end the run: then the read is cut short (ConsoleTakeReadCut).
uint32_t ConsoleService(uint32_t operation, uint32_t argument);
// Whether the last read was cut short by a request to end the run; clears the mark. The core then
// leaves the request unanswered and makes it again when the machine runs on.
bool ConsoleTakeReadCut();

}  // namespace tamsk
