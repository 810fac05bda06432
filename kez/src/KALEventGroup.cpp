// Event groups (export slots 121 to 127): 16 groups of 32 bits whose waiters ask for all or any
// bits of a mask.
#include <sched.h>

#include <atomic>
#include <cerrno>

#include "kez/src/KAL.h"
#include "kez/src/KezModule.h"
#include "kez/src/Locks.h"

using namespace vantor;

namespace kez {
namespace {

// Sixteen groups: a group's id keeps its slot index in its low four bits, so Lock finds the slot
// with id & 15.
constexpr int kGroupCount = 16;
constexpr int kWaiterCount = 16;
// Both markers are rejected by Lock by value, even though their low bits (15 and 14) point at real
// slots.
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kBeingDeleted = 0xFFFFFFFE;
// A flag ORed into a waiter's mode by KALEventGroupSignal; Holds masks it off, so a served waiter
// still compares as all or any.
constexpr uint32_t kSatisfied = 0x08000000;
constexpr const char* kSource = "Kez/Linux/Kernel/Src/KALEventGroup";

// Lives on the waiting task's stack for the length of one KALEventGroupWait; result is the group's
// bits as they stood when the waiter was served.
struct Waiter {
    uint32_t result;
    uint32_t mask;
    uint32_t mode;  // 1: all bits of the mask; otherwise any; kSatisfied once served
};

struct EventGroup {
    std::atomic<uint32_t> id;
    uint32_t attribute;
    uint32_t bits;
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    uint8_t deleted;
    // Null entries are free; KALEventGroupDelete spins until every entry is null before it frees
    // the slot.
    Waiter* waiters[kWaiterCount];
};

EventGroup gGroups[kGroupCount];
pthread_mutex_t gPoolLock;
// Always a multiple of 16 below 32000, so adding a slot index to it never disturbs the low four
// bits.
uint32_t gIdCounter;

// Mode 1 needs every mask bit, any other mode needs one: with mask 0x6 and bits 0x2, mode 1 fails
// and mode 0 holds.
bool Holds(uint32_t bits, uint32_t mask, uint32_t mode) {
    return (mode & ~kSatisfied) == 1 ? (bits & mask) == mask : (bits & mask) != 0;
}

// The group an id names, locked; null for a bad id.
EventGroup* Lock(uint32_t id) {
    // The id is checked once without the lock, to reject stale ids cheaply, and again under the
    // lock, because a deletion or re-creation may have changed it meanwhile.
    EventGroup& g = gGroups[id & 15];
    if (g.id != id || id == kFree || id == kBeingDeleted) return nullptr;
    pthread_mutex_lock(&g.mutex);
    if (g.id != id) {
        pthread_mutex_unlock(&g.mutex);
        return nullptr;
    }
    return &g;
}

uint16_t KALEventGroupCreate(uint32_t* id, uint32_t attribute, uint32_t bits) {
    if (!id) return kalErrBadParam;
    if (pthread_mutex_lock(&gPoolLock) != 0) {
        KALFatal(kSource, 116, "PrvKALEventGroupLock");
        return kalErrOther;
    }
    // The pool lock keeps two creators from taking the same free slot; the group's own mutex is
    // held while the fields are filled, and the id is written last.
    for (int i = 0; i < kGroupCount; ++i) {
        EventGroup& g = gGroups[i];
        if (g.id != kFree) continue;
        pthread_mutex_lock(&g.mutex);
        for (Waiter*& w : g.waiters) w = nullptr;
        g.deleted = 0;
        g.attribute = attribute;
        g.bits = bits;
        // Example: slot 3 with a counter of 32 gets id 35, and 35 & 15 is 3.
        g.id = static_cast<uint32_t>(i) + gIdCounter;
        pthread_mutex_unlock(&g.mutex);
        gIdCounter += 16;
        // Wraps after 31984, the last multiple of 16 below 32000, so ids stay below 32000.
        if (gIdCounter > 31999) gIdCounter = 0;
        *id = g.id;
        pthread_mutex_unlock(&gPoolLock);
        return 0;
    }
    pthread_mutex_unlock(&gPoolLock);
    KALFatal(kSource, 176, "NO MORE EVENTS GROUPS");
    return kalErrNoFreeObject;
}
KEZ_SLOT(KALEventGroupCreate, KALEventGroupCreate)

uint16_t KALEventGroupDelete(uint32_t id) {
    EventGroup* g = Lock(id);
    if (!g) return kalErrBadEventGroup;
    // Changing the id first makes every later Lock on it fail, so no new waiter can register.
    g->id = kBeingDeleted;
    g->deleted = 1;
    pthread_cond_broadcast(&g->condition);
    pthread_mutex_unlock(&g->mutex);
    // The group mutex must be free while the waiters wake and unregister; polling under it until
    // every entry is null keeps the slot from being reused while a waiter still touches it.
    for (;;) {
        pthread_mutex_lock(&g->mutex);
        bool waiting = false;
        for (Waiter* w : g->waiters) waiting |= w != nullptr;
        pthread_mutex_unlock(&g->mutex);
        if (!waiting) break;
        sched_yield();
    }
    // Written without the group mutex: by now no waiter remains and Lock rejects the id, so
    // nothing else reads the slot.
    g->id = kFree;
    return 0;
}
KEZ_SLOT(KALEventGroupDelete, KALEventGroupDelete)

uint16_t KALEventGroupClear(uint32_t id, uint32_t bits) {
    EventGroup* g = Lock(id);
    if (!g) return kalErrBadID;
    g->bits &= ~bits;
    pthread_mutex_unlock(&g->mutex);
    return 0;
}
KEZ_SLOT(KALEventGroupClear, KALEventGroupClear)

uint16_t KALEventGroupGetValue(uint32_t id, uint32_t* bits) {
    EventGroup* g = Lock(id);
    if (!g) return kalErrBadID;
    if (bits) *bits = g->bits;
    pthread_mutex_unlock(&g->mutex);
    return 0;
}
KEZ_SLOT(KALEventGroupGetValue, KALEventGroupGetValue)

uint16_t KALEventGroupSignal(uint32_t id, uint32_t bits) {
    EventGroup* g = Lock(id);
    if (!g) return kalErrBadID;
    // Bits stay set after serving waiters; only KALEventGroupClear removes them.
    g->bits |= bits;
    for (Waiter* w : g->waiters) {
        if (w && !(w->mode & kSatisfied) && Holds(g->bits, w->mask, w->mode)) {
            // Each served waiter gets a snapshot of the bits, so a later Clear cannot take back
            // what it was woken for.
            w->result = g->bits;
            w->mode |= kSatisfied;
        }
    }
    pthread_cond_broadcast(&g->condition);
    pthread_mutex_unlock(&g->mutex);
    return 0;
}
KEZ_SLOT(KALEventGroupSignal, KALEventGroupSignal)

// Keeps a waiter registered for the length of a wait, however the wait ends.
class Registration {
public:
    // Built and destroyed with the group mutex held; the destructor also releases that mutex,
    // which Lock took, so the wait's early returns leave it unlocked.
    Registration(EventGroup& g, Waiter** entry, Waiter* waiter) : g_(g), entry_(entry) {
        *entry_ = waiter;
        NoteTaskWait(&g_.condition, &g_.mutex);
    }
    ~Registration() {
        NoteTaskWait(nullptr, nullptr);
        *entry_ = nullptr;
        pthread_mutex_unlock(&g_.mutex);
    }

private:
    EventGroup& g_;
    Waiter** entry_;
};

uint16_t KALEventGroupWait(uint32_t id, const KALEventGroupRequest* request, uint32_t* bits) {
    if (!request) return kalErrBadParam;
    EventGroup* g = Lock(id);
    if (!g) return kalErrBadID;
    uint32_t mask = request->mask, mode = request->mode & ~kSatisfied;
    auto timeout = static_cast<int32_t>(request->timeout);
    // A request that already holds is answered at once and never takes a waiter entry.
    if (Holds(g->bits, mask, mode)) {
        if (bits) *bits = g->bits;
        pthread_mutex_unlock(&g->mutex);
        return 0;
    }
    // A zero timeout polls; negative timeouts reach the wait below and wait for ever.
    if (timeout == 0) {
        pthread_mutex_unlock(&g->mutex);
        return kalErrTimeout;
    }
    Waiter** entry = nullptr;
    for (Waiter*& w : g->waiters) {
        if (!w) {
            entry = &w;
            break;
        }
    }
    if (!entry) {
        KALFatal(kSource, 329, "KALEventGroupWait(): No free slot");
        if (bits) *bits = g->bits;
        pthread_mutex_unlock(&g->mutex);
        return kalErrNoFreeObject;
    }
    timespec deadline{};
    if (!IsForever(timeout)) deadline = DeadlineAfter(static_cast<uint32_t>(timeout));
    // The stored mode never carries kSatisfied at the start, so Signal can serve the waiter.
    Waiter waiter{0, mask, mode};
    bool killed = false;
    uint16_t result = 0;
    {
        Registration registration(*g, entry, &waiter);
        // A deletion that came before the registration finds the kill flag set here.
        killed = CurrentTaskKilled();
        while (!killed) {
            int error = IsForever(timeout) ? pthread_cond_wait(&g->condition, &g->mutex)
                                           : ConditionWaitUntil(&g->condition, &g->mutex, deadline);
            // Deletion is checked before success, so a waiter served and deleted in the same
            // wakeup reports kalErrDeleted; success is checked before the timeout, so a waiter
            // served right at its deadline still succeeds.
            if (g->deleted) {
                result = kalErrDeleted;
                break;
            }
            if (waiter.mode & kSatisfied) {
                if (bits) *bits = waiter.result;
                break;
            }
            if (CurrentTaskKilled()) {
                killed = true;
                break;
            }
            if (error == ETIMEDOUT) {
                result = kalErrTimeout;
                break;
            }
            if (error != 0 && error != EINTR) KALFatal(kSource, error == EINVAL ? 374 : 381, "Unknown error");
        }
    }
    // The registration's scope has closed by now, so the entry is cleared and the mutex released
    // before the thread ends; otherwise a deleter would spin for ever.
    if (killed) EndCurrentTask();
    return result;
}
KEZ_SLOT(KALEventGroupWait, KALEventGroupWait)

uint16_t KALEventGroupRead() {
    KALFatal(kSource, 0, "KALEventGroupRead() not implemented.");
    return 0xFFFF;
}
KEZ_SLOT(KALEventGroupRead, KALEventGroupRead)

}  // namespace

uint16_t PrvKALEventGroupInitialize() {
    // Recursive mutexes, from the layer's own helper.
    InitRecursiveMutex(&gPoolLock);
    for (EventGroup& g : gGroups) {
        g.id = kFree;
        g.bits = 0;
        g.deleted = 0;
        for (Waiter*& w : g.waiters) w = nullptr;
        InitRecursiveMutex(&g.mutex);
        pthread_cond_init(&g.condition, nullptr);
    }
    gIdCounter = 0;
    return 0;
}

uint16_t PrvKALEventGroupDispose() {
    for (EventGroup& g : gGroups) {
        // Any group still live is deleted first, which wakes and drains its waiters before its
        // mutex and condition are destroyed.
        if (g.id != kFree) KALEventGroupDelete(g.id);
        pthread_mutex_destroy(&g.mutex);
        pthread_cond_destroy(&g.condition);
    }
    pthread_mutex_destroy(&gPoolLock);
    return 0;
}

}  // namespace kez
