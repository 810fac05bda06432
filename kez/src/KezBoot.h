// Boot, shutdown, the init stage and exit requests.
#pragma once

#include <cstdint>

namespace kez {

// Exit types.
constexpr int32_t kExitOsMainReturned = 0;
constexpr int32_t kExitSoftReset = 1;
constexpr int32_t kExitHardReset = 2;
constexpr int32_t kExitQuit = 3;

// The crash-detection file of this instance: the storage file's path with ".crashed" added, so
// that instances on different storages never count each other's starts. Created by memory
// initialisation, removed at init stage 5; empty before the first initialisation.
const char* PrvHALMemoryCrashFile();
// Whether this start could not make its crash-detection file (no room on the disk for it).
bool PrvHALMemoryCrashFileMissing();
// Puts the crash-detection file back as this start found it: the start does not count.
void PrvHALMemoryUncountStart();

// Ends the process when the host refuses what the OS cannot go without (room on the disk for the
// storage file, a thread for a task of the OS): writes "Kez: " and the message to standard error
// and the trace, puts the crash-detection file back (a refusal of the host is no damaged storage)
// and exits with status 1. The Now form skips the trace and is safe in a signal handler.
[[noreturn]] void PrvKezHostRefused(const char* message);
[[noreturn]] void PrvKezHostRefusedNow(const char* message);

}  // namespace kez

extern "C" {
void PrvKezExitRequest(int32_t type, uint8_t wait);
int32_t PrvKezWaitForExitRequest();
}
