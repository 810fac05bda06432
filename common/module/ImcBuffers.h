// The caller's buffers of the text-stream parameter readers (ImcReadPropertyParameter,
// ImcSkipAllPropertyParameters): the OS writes at most this many bytes of a parameter's name and of
// its value, the terminator included.
#pragma once

#include <cstdint>

namespace vantor {
constexpr uint32_t kImcParameterNameBytes = 32, kImcParameterValueBytes = 64;
}  // namespace vantor
