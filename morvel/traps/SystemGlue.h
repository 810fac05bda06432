// System service traps: features, fonts, passwords, preferences, rectangles, sound and sound
// streams, notifications and the remaining system calls, with the bridges that run 68K callbacks.
#pragma once

#include <cstdint>

#include "common/module/SystemCalls.h"
#include "morvel/cpu/EmulState.h"

namespace morvel {

void SystemGlueInstall(TrapHandler* table);

// Bridges the OS calls in place of 68K procedures.
uint16_t SysNotifyBridge(vantor::SysNotifyParamType* notify);
int16_t SysSortBridge(void* a, void* b, int32_t other);
uint16_t SndStreamBridge(void* userData, uint32_t stream, void* buffer, uint32_t frames);
uint16_t SndStreamExtBridge(void* userData, uint32_t stream, void* buffer, uint32_t* size);

// A plain 68K font ('NFNT' layout) as a native copy from MemPtrNew, reading at most `available`
// bytes at `font68K`; null with *err set (0x0502 for a font that is extended, inconsistent or
// larger than `available`, 0x0102 without memory).
void* FontToNative(uint32_t font68K, uint32_t available, uint16_t* err);

// What a context's system-service glue holds (fonts, notification and stream entries), when the
// application ends: its notifications are unregistered and its streams deleted through the OS,
// running or not, then the entries are freed. A bridge called with an entry that no longer stands
// answers its fixed value.
void SystemGlueFree(EmulState* s);

}  // namespace morvel
