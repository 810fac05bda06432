// The event queue's state that other parts of Kez use.
#pragma once

#include <cstdint>

#include "common/module/KezCalls.h"

namespace kez {

void PrvHALEventClearHandlers();
// Posts the OS's shutdown key (character 0x0140, key code 0x0C1F, command bit). Without a key
// handler yet it answers 0xFFFF and the key is owed: HALEventSetHandler posts it when the OS sets
// its key handler. Whether this run's key was owed is kept until PrvHALEventForgetShutdownKey
// (KezGlobalsInit).
uint16_t PrvHALEventPostShutdownKey();
bool PrvHALEventShutdownKeyWasOwed();
void PrvHALEventForgetShutdownKey();
// Presses or releases a device key as a window key that translates to it would: the command bit
// for keys above 255 (and 11, 12), the repeat bit, the hard-key state. For keys that no host key
// value gives. A press answers HALEventPost's status, a release 0xFFFF (nothing is posted).
uint16_t PrvHALEventDeviceKey(uint16_t character, bool press);
void PrvHALEventInitializePen();
void PrvHALEventInitializeKeys();

// The tick of the last pen, key or alarm event, the hard-key state and the last pen position.
uint32_t HALEventLastActivity();
void HALEventSetLastActivity(uint32_t tick);
uint32_t HALEventHardKeys();
vantor::KezPenEventRecord HALEventLastPen();
void HALEventSetLastPen(vantor::KezPenEventRecord pen);

}  // namespace kez
