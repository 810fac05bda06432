// The OS event queue (system slots 517, 519 and 521): events in order, and a nil event (type 0) when
// none comes within the time-out; each turn of the wait delivers the deferred notifications. While an application runs, the shutdown key asks it to stop
// (an application-stop event) and is held back until it has ended. While the attention indicator
// blinks, the wait wakes for each of its phases and has it drawn on the waiting task. Keys can be
// queued as the keyboard gives them, and the key and pen events counted and flushed.
#include <pthread.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "standin/os/Notify.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/ui/UiDialog.h"

namespace vantor::os {
namespace {

constexpr uint16_t kAppStopEvent = 22;

struct EventQueue {
    std::mutex mutex;
    std::condition_variable available;
    std::deque<SysEventType> events;
    bool applicationRunning = false;
    bool shutdownHeld = false;
    bool woken = false;  // deferred notifications wait for the loop's next turn
    SysEventType held{};
};

EventQueue& Q() {
    static EventQueue queue;
    return queue;
}

void StandinEvtAddEventToQueue(const SysEventType* event) {
    if (!event) return;
    auto& q = Q();
    std::lock_guard lock(q.mutex);
    q.events.push_back(*event);
    q.available.notify_one();
}
VANTOR_OS_SLOT(EvtAddEventToQueue, StandinEvtAddEventToQueue)

// Waits for `ready` until `until`, or for ever. The wait itself is kept from being a cancellation
// point: a task ended while it waits (its deletion cancels it after a grace time) is cancelled
// between slices of the wait, on its own stack, rather than from inside the blocked wait.
template <typename Ready>
void WaitCancellable(std::unique_lock<std::mutex>& lock, std::condition_variable& available, bool forever,
                     std::chrono::steady_clock::time_point until, Ready ready) {
    for (;;) {
        auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        int state = 0;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
        available.wait_until(lock, forever ? slice : std::min(slice, until), ready);
        pthread_setcancelstate(state, nullptr);
        if (ready() || (!forever && std::chrono::steady_clock::now() >= until)) return;
#if defined(__SANITIZE_ADDRESS__)
        // A cancellation unwinds without a throw, which the address sanitizer would otherwise
        // see: its record of the frames below is cleared first.
        __asan_handle_no_return();
#endif
        pthread_testcancel();
    }
}

// A negative time-out waits for ever.
void StandinEvtGetEvent(SysEventType* event, int32_t timeoutTicks) {
    if (!event) return;
    auto& q = Q();
    using Clock = std::chrono::steady_clock;
    const bool forever = timeoutTicks < 0;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(forever ? 0 : int64_t{timeoutTicks} * 1000 / kTicksPerSecond);
    std::unique_lock lock(q.mutex);
    auto ready = [&] { return !q.events.empty() || q.woken; };
    for (;;) {
        q.woken = false;
        // The indicator takes the attention manager's lock, which is held while it queues events.
        lock.unlock();
        DeliverDeferredNotifications();
        ui::AttnIndicatorCheckBlink();
        const int32_t blink = ui::AttnIndicatorTicksTillNextBlink();
        lock.lock();
        if (!q.events.empty()) break;
        Clock::time_point until = deadline;
        if (blink >= 0) {
            const Clock::time_point next =
                Clock::now() + std::chrono::milliseconds(int64_t{blink} * 1000 / kTicksPerSecond);
            if (forever || next < until) until = next;
        } else if (forever) {
            WaitCancellable(lock, q.available, true, until, ready);
            if (!q.events.empty()) break;
            continue;
        }
        WaitCancellable(lock, q.available, false, until, ready);
        if (!q.events.empty() || (!forever && Clock::now() >= deadline)) break;
    }
    if (q.events.empty()) {
        *event = SysEventType{};
        return;
    }
    *event = q.events.front();
    q.events.pop_front();
    uint16_t character;
    std::memcpy(&character, event->data, 2);
    if (q.applicationRunning && event->eType == kKeyDownEvent && character == kShutdownCharacter) {
        q.held = *event;
        q.shutdownHeld = true;
        *event = SysEventType{};
        event->eType = kAppStopEvent;
    }
}
VANTOR_OS_SLOT(EvtGetEvent, StandinEvtGetEvent)

// ---- the key and pen queues: the key and pen events of the one queue ----

constexpr uint16_t kPenDownEvent = 1, kPenUpEvent = 2, kPenMoveEvent = 3, kKeyDownEvent = 4;
bool IsKey(const SysEventType& e) { return e.eType == kKeyDownEvent; }
bool IsPen(const SysEventType& e) {
    return e.eType == kPenDownEvent || e.eType == kPenUpEvent || e.eType == kPenMoveEvent;
}

template <typename Which>
uint32_t CountOf(Which which) {
    std::lock_guard lock(Q().mutex);
    uint32_t n = 0;
    for (const SysEventType& e : Q().events) n += which(e) ? 1 : 0;
    return n;
}
template <typename Which>
uint16_t Flush(Which which) {
    std::lock_guard lock(Q().mutex);
    auto& events = Q().events;
    for (auto it = events.begin(); it != events.end();) it = which(*it) ? events.erase(it) : it + 1;
    return 0;
}

// A key as the keyboard would give it: character, key code and modifiers.
uint16_t StandinEvtEnqueueKey(uint16_t character, uint16_t keyCode, uint16_t modifiers) {
    SysEventType e{};
    e.eType = kKeyDownEvent;
    std::memcpy(e.data, &character, 2);
    std::memcpy(e.data + 2, &keyCode, 2);
    std::memcpy(e.data + 4, &modifiers, 2);
    StandinEvtAddEventToQueue(&e);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtEnqueueKey, StandinEvtEnqueueKey)

uint16_t StandinEvtFlushKeyQueue() { return Flush(IsKey); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtFlushKeyQueue, StandinEvtFlushKeyQueue)
uint16_t StandinEvtFlushPenQueue() { return Flush(IsPen); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtFlushPenQueue, StandinEvtFlushPenQueue)
uint8_t StandinEvtKeyQueueEmpty() { return CountOf(IsKey) == 0; }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtKeyQueueEmpty, StandinEvtKeyQueueEmpty)
uint32_t StandinEvtKeyQueueSize() { return CountOf(IsKey); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtKeyQueueSize, StandinEvtKeyQueueSize)
uint32_t StandinEvtPenQueueSize() { return CountOf(IsPen); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtPenQueueSize, StandinEvtPenQueueSize)
// Whether any event waits in the queue.
uint8_t StandinEvtEventAvail() {
    std::lock_guard lock(Q().mutex);
    return !Q().events.empty();
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtEventAvail, StandinEvtEventAvail)

// Whether a system event (a key or a pen, pen-ups left out when asked) waits.
uint8_t StandinEvtSysEventAvail(uint8_t ignorePenUps) {
    return CountOf([ignorePenUps](const SysEventType& e) {
               return IsKey(e) || (IsPen(e) && !(ignorePenUps && e.eType == kPenUpEvent));
           }) != 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtSysEventAvail, StandinEvtSysEventAvail)

}  // namespace

void WakeEventLoop() {
    std::lock_guard lock(Q().mutex);
    Q().woken = true;
    Q().available.notify_all();
}

void ResetEvents() {
    std::lock_guard lock(Q().mutex);
    Q().events.clear();
}

void SetApplicationRunning(bool running) {
    auto& q = Q();
    std::lock_guard lock(q.mutex);
    q.applicationRunning = running;
    if (!running && q.shutdownHeld) {
        q.shutdownHeld = false;
        q.events.push_front(q.held);
        q.available.notify_one();
    }
}

size_t PendingEvents() {
    std::lock_guard lock(Q().mutex);
    return Q().events.size();
}

}  // namespace vantor::os
