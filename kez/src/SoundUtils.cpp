// The sound code's layer over the kernel services (see SoundUtils.h). Creation failures are traced
// in the sound zone and reported through the OS's fatal-error entry; the call then answers 0.
#include "kez/src/SoundUtils.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/FourCC.h"
#include "common/module/OsGlobals.h"
#include "common/module/SystemCalls.h"
#include "kez/src/KezModule.h"

namespace kez::sound {
namespace {

constexpr uint16_t kZone = 0x0800;
constexpr char kSource[] = "Core/System/Src/SoundUtils";

void Fatal(uint16_t line, const char* message) { vantor::sys::ErrDisplayFileLineMsg(kSource, line, message); }

// What a new task runs: the function and its argument, freed by the task.
struct ThreadStart {
    void (*function)(void*);
    void* argument;
};

// raw is the 32-bit argument given to KALTaskStart, carrying the ThreadStart pointer, so that
// pointer has to fit in 32 bits. The task record gets the first and last stack byte: a stack at
// 0x1000 of size 4096 gives 0x1000 and 0x1FFF.
void StartRoutine(uint32_t raw) {
    auto* start = reinterpret_cast<ThreadStart*>(static_cast<uintptr_t>(raw));
    uint32_t self = 0;
    vantor::KALTaskInfo info{};
    if (KEZ_CALL(KALTaskGetCurrentID, &self) == 0 && KEZ_CALL(KALTaskGetInfo, self, &info) == 0) {
        if (auto* record = static_cast<uint8_t*>(vantor::sys::SysGetTaskRecord())) {
            std::memset(record, 0, vantor::kTaskRecordSize);
            uint32_t first = info.stackAddress, last = info.stackAddress + info.stackSize - 1;
            std::memcpy(record + vantor::kTaskRecordStackBase, &first, 4);
            std::memcpy(record + vantor::kTaskRecordStackEnd, &last, 4);
        }
    }
    // Copies the start record before freeing it; the task owns it from here on. After the function
    // returns, the task deletes itself.
    ThreadStart copy = *start;
    delete start;
    copy.function(copy.argument);
    vantor::sys::SysTaskDelete(self);
}

}  // namespace

// On failure answers kNoObject after reporting.
uint32_t create_mutex() {
    uint32_t id = 0;
    uint16_t err = KEZ_CALL(KALMutexCreate, &id, 0u);
    if (err != 0) {
        KEZ_CALL(HALTrace, kZone, "SoundUtils: create_mutex: ERROR 0x%x", err);
        Fatal(0, "can't create mutex");
        return kNoObject;
    }
    return id;
}

uint16_t delete_mutex(uint32_t mutex) { return KEZ_CALL(KALMutexDelete, mutex); }
// lock and wait pass -1 as the timeout and return the kernel's answer unchanged.
uint16_t lock(uint32_t mutex) { return KEZ_CALL(KALMutexReserve, mutex, -1); }
uint16_t unlock(uint32_t mutex) { return KEZ_CALL(KALMutexRelease, mutex); }

// The name is ignored; count is the semaphore's initial count.
uint32_t create_sem(const char*, uint32_t count) {
    uint32_t id = 0;
    uint16_t err = KEZ_CALL(KALSemaphoreCreate, &id, 0u, count);
    if (err != 0) {
        KEZ_CALL(HALTrace, kZone, "SoundUtils: create_sem: ERROR 0x%x", err);
        Fatal(0, "can't create semaphore");
        return kNoObject;
    }
    return id;
}

uint16_t delete_sem(uint32_t semaphore) { return KEZ_CALL(KALSemaphoreDelete, semaphore); }
uint16_t wait(uint32_t semaphore) { return KEZ_CALL(KALSemaphoreWait, semaphore, -1); }
uint16_t signal(uint32_t semaphore) { return KEZ_CALL(KALSemaphoreSignal, semaphore); }

// The task is created with creator "snd " and a 4096 stack. The start record is freed here on each
// failure and handed to the task only when the start succeeds. Failure answers 0, not kNoObject.
uint32_t run_thread(void (*function)(void*), void* argument, uint32_t priority) {
    auto* start = new (std::nothrow) ThreadStart{function, argument};
    if (!function || !start) {
        delete start;
        Fatal(0, "can't create thread");
        return 0;
    }
    uint32_t task = 0;
    uint16_t err = vantor::sys::SysTaskCreate(vantor::FourCC("snd "), StartRoutine, 4096, priority, &task);
    if (err != 0) {
        KEZ_CALL(HALTrace, kZone, "SoundUtils: run_thread: can't create task, ERROR 0x%x", err);
        delete start;
        Fatal(0, "can't create thread");
        return 0;
    }
    err = KEZ_CALL(KALTaskStart, task, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(start)));
    if (err != 0) {
        KEZ_CALL(HALTrace, kZone, "SoundUtils: run_thread: can't start task, ERROR 0x%x", err);
        vantor::sys::SysTaskDelete(task);
        delete start;
        Fatal(0, "can't create thread");
        return 0;
    }
    return task;
}

// Polls every 10 sleep units until KALTaskGetInfo stops answering 0 for the task.
void wait_thread(uint32_t task) {
    vantor::KALTaskInfo info;
    while (KEZ_CALL(KALTaskGetInfo, task, &info) == 0) vantor::sys::SysTaskSleep(10);
}

// mutex_ is kNoObject when creation failed, and the destructor then skips deleting it.
PointerList::PointerList() : mutex_(create_mutex()) {}

PointerList::~PointerList() {
    std::free(items_);
    if (mutex_ != kNoObject) delete_mutex(mutex_);
}

uint32_t PointerList::Count() {
    LockGuard guard(mutex_);
    return count_;
}

uint32_t PointerList::Get(uint32_t index) {
    LockGuard guard(mutex_);
    // An out-of-range index answers 0, the same as a stored 0.
    return index < count_ ? items_[index] : 0;
}

uint32_t PointerList::RemoveAt(uint32_t index) {
    LockGuard guard(mutex_);
    if (index >= count_) return 0;
    uint32_t value = items_[index];
    // Shifts the later items down: removing index 1 of 4 moves 2 entries.
    std::memmove(items_ + index, items_ + index + 1, (count_ - index - 1) * sizeof *items_);
    --count_;
    return value;
}

// Removes only the first match; answers 0xFFFF when the value is absent.
uint16_t PointerList::Remove(uint32_t value) {
    LockGuard guard(mutex_);
    for (uint32_t i = 0; i < count_; ++i) {
        if (items_[i] != value) continue;
        std::memmove(items_ + i, items_ + i + 1, (count_ - i - 1) * sizeof *items_);
        --count_;
        return 0;
    }
    return 0xFFFF;
}

int32_t PointerList::IndexOf(uint32_t value) {
    LockGuard guard(mutex_);
    for (uint32_t i = 0; i < count_; ++i)
        if (items_[i] == value) return static_cast<int32_t>(i);
    return -1;
}

bool PointerList::Insert(uint32_t value, int32_t at) {
    LockGuard guard(mutex_);
    // Capacity grows 0 to 16, then doubles (16 to 32). A failed realloc keeps the old items and
    // answers false.
    if (count_ == capacity_) {
        uint32_t capacity = capacity_ ? capacity_ * 2 : 16;
        auto* grown = static_cast<uint32_t*>(std::realloc(items_, capacity * sizeof *items_));
        if (!grown) return false;
        items_ = grown;
        capacity_ = capacity;
    }
    // A negative or too-large position appends: at -1 or at 5 with 3 items both give index 3.
    uint32_t index = at < 0 || static_cast<uint32_t>(at) > count_ ? count_ : static_cast<uint32_t>(at);
    std::memmove(items_ + index + 1, items_ + index, (count_ - index) * sizeof *items_);
    items_[index] = value;
    ++count_;
    return true;
}

// The semaphore starts at 0, so Pop blocks until something is pushed.
CountingList::CountingList() : semaphore_(create_sem("listcnt", 0)) {}

CountingList::~CountingList() {
    if (semaphore_ != kNoObject) delete_sem(semaphore_);
}

bool CountingList::Push(uint32_t value) {
    // Signals only after a successful insert, keeping one signal per stored item.
    if (!Insert(value, -1)) return false;
    signal(semaphore_);
    return true;
}

// Blocks until a Push signals, then takes the oldest item; Push appends, so the order is first in,
// first out.
uint32_t CountingList::Pop() {
    wait(semaphore_);
    return RemoveAt(0);
}

}  // namespace kez::sound
