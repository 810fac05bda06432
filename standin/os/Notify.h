// Notifications, launches and alarms of the stand-in OS: callbacks registered directly (system
// slot 551), their broadcast by a test, the delivery of deferred broadcasts and due alarms by the
// event loop, and the launch of a database by code.
#pragma once

#include <cstdint>

namespace vantor::os {

// Calls every callback registered for `type` with the details record; returns how many were called.
int NotifyBroadcastDirect(uint32_t type, void* details);
// Delivers the deferred broadcasts made so far (the event loop calls it on each turn).
void DeliverDeferredNotifications();
// Has a task waiting in EvtGetEvent take a turn (Events.cpp).
void WakeEventLoop();

// Runs database `dbID` with a launch code, a parameter block and launch flags in the calling task,
// as the OS's launcher does for a call of slot 499 (AppLauncher.cpp); the application's answer goes
// to `result`. Answers 0, or the launcher's error when the database holds no application it can run.
uint16_t LaunchDatabase(uint32_t dbID, uint16_t code, void* params, uint16_t flags, uint32_t* result);

// Fires the alarms whose time has come on the calling task (the event loop calls it on each turn),
// and answers how many ticks the loop may wait before it looks again: 0 when one is due, at most a
// second while one is set, -1 when none is (Alarms.cpp).
void DeliverDueAlarms();
int32_t AlarmTicksTillNext();

}  // namespace vantor::os
