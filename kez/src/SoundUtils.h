// The small layer over the kernel services that the sound code uses: KAL mutexes and semaphores
// with fatal errors on creation failures, OS tasks run as threads, a lock guard, a list of words
// and a counting list that a consumer waits on.
#pragma once

#include <cstdint>

namespace kez::sound {

// What create_mutex and create_sem answer when they fail.
constexpr uint32_t kNoObject = 0xFFFFFFFF;

// A KAL mutex; a failure is traced and reported as a fatal error, and answers kNoObject.
uint32_t create_mutex();
uint16_t delete_mutex(uint32_t mutex);
uint16_t lock(uint32_t mutex);
uint16_t unlock(uint32_t mutex);

// A KAL semaphore with its initial count; a failure is traced and fatal, and answers kNoObject.
uint32_t create_sem(const char* name, uint32_t count);
uint16_t delete_sem(uint32_t semaphore);
uint16_t wait(uint32_t semaphore);  // no time-out
uint16_t signal(uint32_t semaphore);

// Runs function(argument) on a new OS task (system slot 569, stack 4096) of that priority, which
// records its stack in its OS task record and ends itself when the function returns. The task id,
// or 0 when it could not be created or started (traced and fatal).
uint32_t run_thread(void (*function)(void*), void* argument, uint32_t priority);
// Waits (sleeping 10 ticks at a time) until the task no longer exists.
void wait_thread(uint32_t task);

// Holds a KAL mutex for its lifetime.
class LockGuard {
public:
    explicit LockGuard(uint32_t mutex) : mutex_(mutex) { lock(mutex_); }
    ~LockGuard() { unlock(mutex_); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    uint32_t mutex_;
};

// A list of 32-bit words under its own KAL mutex; its room starts at 16 and doubles.
class PointerList {
public:
    PointerList();
    ~PointerList();
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;

    uint32_t Count();
    uint32_t Get(uint32_t index);            // 0 past the end
    uint32_t RemoveAt(uint32_t index);       // the word removed, 0 past the end
    uint16_t Remove(uint32_t value);         // 0, or 0xFFFF when absent
    int32_t IndexOf(uint32_t value);         // -1 when absent
    bool Insert(uint32_t value, int32_t at);  // -1 or past the end: appended; false without memory

protected:
    uint32_t mutex_;

private:
    uint32_t* items_ = nullptr;
    uint32_t count_ = 0, capacity_ = 0;
};

// A pointer list whose semaphore "listcnt" counts its entries: Push appends and signals, Pop waits
// for an entry and takes the first.
class CountingList : public PointerList {
public:
    CountingList();
    ~CountingList();
    bool Push(uint32_t value);
    uint32_t Pop();

private:
    uint32_t semaphore_;
};

}  // namespace kez::sound
