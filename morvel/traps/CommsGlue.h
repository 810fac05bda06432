// Communication traps: connection profiles, desktop link, modem, encryption and CRC, file
// streams, the serial link, the serial manager with its wake-up task, and the console.
#pragma once

#include <cstdint>
#include <mutex>

#include "morvel/cpu/EmulState.h"

namespace morvel {

void CommsGlueInstall(TrapHandler* table);

// Starts the console task once per module instance; 0, or the error of the console port.
uint16_t ConsoleLaunch();
// Asks the console task to end and waits (a few seconds at most) until it has: it leaves its
// receive once the OS closes its lines, and ends then instead of retrying. For a host program
// that ends while the module is still in place (Kez deletes its tasks itself).
void ConsoleStop();
// Takes back the console's notification registration (its remote calls handed to the OS task) and
// drops the calls not yet served: for a module about to be unloaded, whose callback goes with it.
void ConsoleCallsForget();
// The console's side of the serial link (socket 1): one text out, one text in (at most 271
// bytes); the receive retries transient errors with a growing pause and ends on a time-out.
uint16_t ConsoleSend(const char* text);
uint16_t ConsoleReceive(char* buffer, int32_t timeout);
// Held by the console while it serves a memory packet in the global context, and by
// EmulatorClose while it takes that context down: a packet is served in a whole context or not at
// all.
std::mutex& ConsoleContextMutex();

// The OS's wake-up callback of a serial port: marks the entry and wakes the wake-up task.
void SerialWakeupNative(void* entry);

// The application's end: takes its wake-up handlers back from the OS, ends its wake-up task and
// frees the entries.
void CommsGlueFree(EmulState* s);

}  // namespace morvel
