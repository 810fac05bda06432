// The date-time record the OS's time calls read and fill, shared by the OS and the modules that
// call it.
#pragma once

#include <cstdint>

namespace vantor {

// Seven signed 16-bit fields, second to weekday (0 is Sunday).
struct NativeDateTime {
    int16_t second, minute, hour, day, month, year, weekday;
};
static_assert(sizeof(NativeDateTime) == 14);

}  // namespace vantor
