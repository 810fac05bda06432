// Launch parameter blocks converted between the native and the 68K layout, by launch code.
#pragma once

#include <cstdint>

#include "morvel/glue/MorvelCommon.h"

namespace morvel {

constexpr uint32_t kLaunchBlockSize = 308;

// Converts `source` into `destination` for the launch code; the target database decides the layout
// of some codes. A null destination is allocated: 308 bytes, followed by the record that the block
// of codes 27, 57 and 60 points to (each side points to its own, converted when the source points
// to one). A code without conversion answers the source itself. Null when no memory is left.
void* LaunchParamsTo68K(const void* source, void* destination, uint16_t code, uint32_t targetDbID);
void* LaunchParamsToNative(const void* source, void* destination, uint16_t code, uint32_t targetDbID);
// Checks a 68K block for the launch code over the bytes its conversion reads (and writes back, with
// Access::kWrite), and the record a block of codes 27, 57 and 60 points to; a block that is not
// whole in the caller's memory leaves the trap through InvalidPointer. A code without conversion
// checks nothing: its block is handed on as it is.
void LaunchParamsCheck68K(EmulState* s, uint32_t p, uint16_t code, uint32_t targetDbID, Access access);
// Frees a converted block: nothing when it is the source block itself.
void LaunchParamsFree(void* block, const void* source, uint16_t code);

}  // namespace morvel
