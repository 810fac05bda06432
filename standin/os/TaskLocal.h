// A task-local value for the host programs that answer Kez's task-local entries themselves
// (morvel-run, tests): slot 272 makes the key with a destructor for the values tasks leave behind,
// 273 reads the calling task's value and 274 sets it. One key per process.
#pragma once

#include <cstdint>

namespace vantor::os {

using TaskLocalDestructor = void (*)(void* value);

// 0 on success; making it again keeps the first key and its destructor.
uint16_t TaskLocalCreate(TaskLocalDestructor destructor);
// The calling task's value, 0 before it sets one.
uint32_t TaskLocalGet();
void TaskLocalSet(uint32_t value);

}  // namespace vantor::os
