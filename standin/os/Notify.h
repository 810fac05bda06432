// Notifications of the stand-in OS: callbacks registered directly (system slot 551), their
// broadcast by a test, and the delivery of deferred broadcasts by the event loop.
#pragma once

#include <cstdint>

namespace vantor::os {

// Calls every callback registered for `type` with the details record; returns how many were called.
int NotifyBroadcastDirect(uint32_t type, void* details);
// Delivers the deferred broadcasts made so far (the event loop calls it on each turn).
void DeliverDeferredNotifications();
// Has a task waiting in EvtGetEvent take a turn (Events.cpp).
void WakeEventLoop();

}  // namespace vantor::os
