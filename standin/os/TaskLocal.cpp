#include "standin/os/TaskLocal.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace vantor::os {
namespace {

pthread_key_t gKey;
std::once_flag gMade;
bool gKeyMade = false;
std::atomic<TaskLocalDestructor> gDestructor{nullptr};

// A task that ends with a value set hands it to the destructor the key was made with.
void AtTaskEnd(void* value) {
    if (TaskLocalDestructor d = gDestructor.load(); d && value) d(value);
}

bool Key() {
    std::call_once(gMade, [] { gKeyMade = pthread_key_create(&gKey, AtTaskEnd) == 0; });
    return gKeyMade;
}

}  // namespace

uint16_t TaskLocalCreate(TaskLocalDestructor destructor) {
    if (!Key()) return 1;
    TaskLocalDestructor none = nullptr;
    gDestructor.compare_exchange_strong(none, destructor);
    return 0;
}

uint32_t TaskLocalGet() {
    if (!Key()) return 0;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pthread_getspecific(gKey)));
}

void TaskLocalSet(uint32_t value) {
    if (Key()) pthread_setspecific(gKey, reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
}

}  // namespace vantor::os
