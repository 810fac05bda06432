// The formatter of formatted print, shared by the trace slots.
#pragma once

#include <cstdint>
#include <string>

namespace vantor::os {

// `format` with its values taken from `args`, one 32-bit entry per value the format consumes
// (a string as its address).
std::string FormatEntries(const char* format, const uint32_t* args);

}  // namespace vantor::os
