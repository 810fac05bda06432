// The OS event queue (system slots 517, 519 and 521): events in order, and a nil event (type 0) when
// none comes within the time-out; each turn of the wait delivers the deferred notifications and,
// while the random UI-event tester runs, asks it for events when the queue is empty. While an
// application runs, the shutdown key asks it to stop (an application-stop event) and is held back
// until it has ended. While the attention indicator
// blinks, the wait wakes for each of its phases and has it drawn on the waiting task. Keys can be
// queued as the keyboard gives them, and the key and pen events counted and flushed.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "common/TestCancel.h"
#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "common/module/NativeUi.h"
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
    std::deque<uint32_t> ids;  // beside each event: the id it was added under (0: none)
    bool nullTickSet = false;  // a nil event is due at nullTick (slot 182)
    uint32_t nullTick = 0;
    bool applicationRunning = false;
    bool applicationWaited = false;  // the running application has asked for an event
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
    q.ids.push_back(0);
    q.available.notify_one();
}
VANTOR_OS_SLOT(EvtAddEventToQueue, StandinEvtAddEventToQueue)

// Adds an event unless one of its type and id waits already: that one is replaced where it stands
// (in place) or taken out and the new one added at the end. An id of 0 matches any event of the type.
void StandinEvtAddUniqueEventToQueue(const SysEventType* event, uint32_t id, uint8_t inPlace) {
    if (!event) return;
    auto& q = Q();
    std::lock_guard lock(q.mutex);
    for (size_t i = 0; i < q.events.size(); ++i) {
        if (q.events[i].eType != event->eType || (id && q.ids[i] != id)) continue;
        if (inPlace) {
            q.events[i] = *event;
            q.ids[i] = id;
            q.available.notify_one();
            return;
        }
        q.events.erase(q.events.begin() + static_cast<std::ptrdiff_t>(i));
        q.ids.erase(q.ids.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    q.events.push_back(*event);
    q.ids.push_back(id);
    q.available.notify_one();
}
VANTOR_OS_SLOT(EvtAddUniqueEventToQueue, StandinEvtAddUniqueEventToQueue)

uint32_t Now() { return OsCall<syssig::TimGetTicks>(sysslot::TimGetTicks); }

// Asks for a nil event at tick `tick` (slot 586's ticks); answers whether that moved the time of
// the next nil event (none was due, or this one is sooner, or the one due has passed).
uint8_t StandinEvtSetNullEventTick(int32_t tick) {
    auto& q = Q();
    std::lock_guard lock(q.mutex);
    const auto wanted = static_cast<uint32_t>(tick);
    const uint32_t now = Now();
    const bool dueHasPassed = q.nullTickSet && static_cast<int32_t>(q.nullTick - now) <= 0;
    if (q.nullTickSet && !dueHasPassed && static_cast<int32_t>(wanted - q.nullTick) >= 0) return 0;
    q.nullTick = wanted;
    q.nullTickSet = true;
    q.woken = true;  // a waiting task computes its wait again
    q.available.notify_all();
    return 1;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtSetNullEventTick, StandinEvtSetNullEventTick)

// Has the waiting task take a turn of its loop without handing it a nil event.
uint16_t StandinEvtWakeupWithoutNilEvent() {
    WakeEventLoop();
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtWakeupWithoutNilEvent, StandinEvtWakeupWithoutNilEvent)


// Waits for `ready` until `until`, or for ever. The wait itself is kept from being a cancellation
// point: a task ended while it waits (its deletion cancels it after a grace time) is cancelled
// after each slice of the wait, however the slice ended, on its own stack, rather than from inside
// the blocked wait. A loop of short waits (the OS's own event loop) thus ends too.
template <typename Ready>
void WaitCancellable(std::unique_lock<std::mutex>& lock, std::condition_variable& available, bool forever,
                     std::chrono::steady_clock::time_point until, Ready ready) {
    for (;;) {
        auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        int state = 0;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
        available.wait_until(lock, forever ? slice : std::min(slice, until), ready);
        pthread_setcancelstate(state, nullptr);
        vantor::TestCancel();
        if (ready() || (!forever && std::chrono::steady_clock::now() >= until)) return;
    }
}

// The random UI-event tester's step hook (the first of the three words of Kez's slot 208), or null
// when the tester is not running or Kez is not there.
constexpr int32_t kTesterRetryTicks = 10;
void (*TesterStepHook())() {
    ModuleProc* kez = KezTable();
    if (!kez || !kez[kezslot::HALSettingsGetScreenExtra]) return nullptr;
    uint32_t step = 0;
    reinterpret_cast<kezsig::HALSettingsGetScreenExtra*>(kez[kezslot::HALSettingsGetScreenExtra])(
        &step, nullptr, nullptr);
    return step ? reinterpret_cast<void (*)()>(static_cast<uintptr_t>(step)) : nullptr;
}

// A negative time-out waits for ever.
void StandinEvtGetEvent(SysEventType* event, int32_t timeoutTicks) {
    if (!event) return;
    auto& q = Q();
    // The first wait of an application's run is traced: from then on it is in its event loop, where
    // a key or a quit reaches it.
    bool first = false;
    {
        std::lock_guard lock(q.mutex);
        first = q.applicationRunning && !q.applicationWaited;
        if (first) q.applicationWaited = true;
    }
    if (first) {
        auto* trace = reinterpret_cast<syssig::SysTrace*>(SystemTable()[sysslot::SysTrace]);
        trace(0x0100, "OS events: the application waits for events");
    }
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
        DeliverDueAlarms();
        ui::AttnIndicatorCheckBlink();
        // The sooner of the indicator's next phase, the next alarm and the nil event asked for.
        int32_t next = ui::AttnIndicatorTicksTillNextBlink();
        const int32_t alarm = AlarmTicksTillNext();
        if (alarm >= 0 && (next < 0 || alarm < next)) next = alarm;
        lock.lock();
        if (!q.events.empty()) break;
        if (q.nullTickSet) {
            const auto left = static_cast<int32_t>(q.nullTick - Now());
            if (left <= 0) {
                q.nullTickSet = false;
                break;
            }
            if (next < 0 || left < next) next = left;
        }
        // Without an event of its own the loop asks the random UI-event tester, while it runs, for
        // the next: its step hook queues its events through Kez's input entries. A step may queue
        // nothing (a pen release's pause, a key that is not bound), so the wait is then kept short
        // and the tester asked again.
        if (void (*step)() = TesterStepHook()) {
            lock.unlock();
            step();
            lock.lock();
            if (!q.events.empty()) break;
            if (next < 0 || next > kTesterRetryTicks) next = kTesterRetryTicks;
        }
        Clock::time_point until = deadline;
        if (next >= 0) {
            const Clock::time_point at =
                Clock::now() + std::chrono::milliseconds(int64_t{next} * 1000 / kTicksPerSecond);
            if (forever || at < until) until = at;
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
    q.ids.pop_front();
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
bool IsShutdownKey(const SysEventType& e) {
    uint16_t character;
    std::memcpy(&character, e.data, 2);
    return IsKey(e) && character == kShutdownCharacter;
}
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
    auto& ids = Q().ids;
    for (size_t i = 0; i < events.size();) {
        if (!which(events[i])) {
            ++i;
            continue;
        }
        events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return 0;
}

// ---- the pen point queue: strokes of points, each ended by the point (-1, -1) ----

constexpr uint16_t evtErrParamErr = 0x0701, evtErrQueueFull = 0x0702, evtErrQueueEmpty = 0x0703;
constexpr size_t kPenPointCapacity = 1024;

using PenPoint = NativePoint;
bool IsEnd(const PenPoint& p) { return p.x == -1 && p.y == -1; }

struct PenPoints {
    std::mutex mutex;
    std::deque<PenPoint> points;
    bool reading = false;  // the stroke at the front was opened by slot 164
};

PenPoints& P() {
    static PenPoints points;
    return points;
}

void FlushPenPoints() {
    std::lock_guard lock(P().mutex);
    P().points.clear();
    P().reading = false;
}

// The index of the end of the stroke at the front; the queue's size when it has not ended yet.
size_t StrokeEnd(const std::deque<PenPoint>& points) {
    size_t i = 0;
    while (i < points.size() && !IsEnd(points[i])) ++i;
    return i;
}

// Adds a point to the stroke being made; (-1, -1) ends it. A full queue keeps what it has.
uint16_t StandinEvtEnqueuePenPoint(PenPoint* point) {
    if (!point) return evtErrParamErr;
    std::lock_guard lock(P().mutex);
    if (P().points.size() >= kPenPointCapacity) return evtErrQueueFull;
    P().points.push_back(*point);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtEnqueuePenPoint, StandinEvtEnqueuePenPoint)

// Opens the first finished stroke for reading: its first and last points. Points of a stroke
// opened before and not read to its end are dropped first.
uint16_t StandinEvtDequeuePenStrokeInfo(PenPoint* start, PenPoint* end) {
    std::lock_guard lock(P().mutex);
    auto& points = P().points;
    if (P().reading) {
        points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(points.size(), StrokeEnd(points) + 1)));
        P().reading = false;
    }
    const size_t last = StrokeEnd(points);
    if (last == points.size() || last == 0) {
        // Nothing finished to read; an empty stroke (a lone end mark) is dropped.
        if (last == 0 && !points.empty()) points.pop_front();
        if (start) *start = {-1, -1};
        if (end) *end = {-1, -1};
        return evtErrQueueEmpty;
    }
    if (start) *start = points.front();
    if (end) *end = points[last - 1];
    P().reading = true;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtDequeuePenStrokeInfo, StandinEvtDequeuePenStrokeInfo)

// The next point of the stroke opened for reading; (-1, -1) at its end, which closes it.
uint16_t StandinEvtDequeuePenPoint(PenPoint* point) {
    std::lock_guard lock(P().mutex);
    auto& points = P().points;
    if (!P().reading || points.empty()) {
        if (point) *point = {-1, -1};
        return evtErrQueueEmpty;
    }
    const PenPoint p = points.front();
    points.pop_front();
    if (IsEnd(p)) P().reading = false;
    if (point) *point = p;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtDequeuePenPoint, StandinEvtDequeuePenPoint)

// Drops the next stroke, the one opened for reading included.
uint16_t StandinEvtFlushNextPenStroke() {
    std::lock_guard lock(P().mutex);
    auto& points = P().points;
    if (points.empty()) return evtErrQueueEmpty;
    points.erase(points.begin(),
                 points.begin() + static_cast<std::ptrdiff_t>(std::min(points.size(), StrokeEnd(points) + 1)));
    P().reading = false;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtFlushNextPenStroke, StandinEvtFlushNextPenStroke)

// Where the pen is, from Kez's pen input; (-1, -1) and up when the pen has not touched (or when no
// Kez runs).
void StandinEvtGetPen(int16_t* x, int16_t* y, uint8_t* down) {
    KezPenEventRecord pen{0xFFFF, 0xFFFF};
    if (ModuleProc* kez = KezTable())
        reinterpret_cast<kezsig::HALPenGetPosition*>(kez[kezslot::HALPenGetPosition])(&pen);
    if (x) *x = static_cast<int16_t>(pen.x);
    if (y) *y = static_cast<int16_t>(pen.y);
    if (down) *down = !(pen.x == 0xFFFF && pen.y == 0xFFFF);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtGetPen, StandinEvtGetPen)

// A stroke of the input area below the screen: one that starts and ends on the same pen button
// queues that button's key. Any other stroke has no key (evtErrParamErr).
uint16_t StandinEvtProcessSoftKeyStroke(PenPoint* start, PenPoint* end) {
    if (!start || !end) return evtErrParamErr;
    uint16_t count = 0;
    const PenButtonEntry* buttons = OsCall<const PenButtonEntry*(uint16_t*)>(sysslot::EvtGetPenBtnList, &count);
    auto inside = [](const PenButtonEntry& b, const PenPoint& p) {
        return p.x >= b.left && p.x < b.left + b.width && p.y >= b.top && p.y < b.top + b.height;
    };
    for (uint16_t i = 0; buttons && i < count; ++i) {
        if (!inside(buttons[i], *start) || !inside(buttons[i], *end)) continue;
        SysEventType e{};
        e.eType = kKeyDownEvent;
        std::memcpy(e.data, &buttons[i].asciiCode, 2);
        std::memcpy(e.data + 2, &buttons[i].keyCode, 2);
        std::memcpy(e.data + 4, &buttons[i].modifiers, 2);
        StandinEvtAddEventToQueue(&e);
        return 0;
    }
    return evtErrParamErr;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtProcessSoftKeyStroke, StandinEvtProcessSoftKeyStroke)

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
uint16_t StandinEvtFlushPenQueue() {
    FlushPenPoints();
    return Flush(IsPen);
}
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
    Q().ids.clear();
    Q().nullTickSet = false;
    // A launch that a shutdown ended under it (its task deleted) did not say that its application
    // ended: no application runs now, and the shutdown key it held back was the last run's.
    Q().applicationRunning = Q().applicationWaited = false;
    Q().shutdownHeld = false;
    FlushPenPoints();
}

void SetApplicationRunning(bool running) {
    auto& q = Q();
    std::lock_guard lock(q.mutex);
    q.applicationRunning = running;
    q.applicationWaited = false;
    // An application-stop event is meant for the application running when it was queued: one queued
    // before this application starts, or left when it ends, must not stop the next.
    for (size_t i = 0; i < q.events.size();) {
        if (q.events[i].eType != kAppStopEvent) {
            ++i;
            continue;
        }
        q.events.erase(q.events.begin() + static_cast<std::ptrdiff_t>(i));
        q.ids.erase(q.ids.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (!running && q.shutdownHeld) {
        q.shutdownHeld = false;
        q.events.push_front(q.held);
        q.ids.push_front(0);
        q.available.notify_one();
    }
}

bool QuitHeld() {
    auto& q = Q();
    std::lock_guard lock(q.mutex);
    if (q.shutdownHeld) return true;
    return std::any_of(q.events.begin(), q.events.end(), IsShutdownKey);
}

size_t PendingEvents() {
    std::lock_guard lock(Q().mutex);
    return Q().events.size();
}

}  // namespace vantor::os
