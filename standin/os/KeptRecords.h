// How much the stand-in keeps of what it records for tests to read (StandinOs.h), so that a
// process that runs for days (kez-host, morvel-run) or a long capture levels off.
//
// Trace lines and error reports (CaptureOutput, TraceLines, ErrorReports): without a capture none
// is kept, they go to standard error; while captured they are kept instead of written, the latest
// kTraceLinesKept lines and kErrorReportsKept reports (older ones are dropped). A line that slot
// 277 continues keeps its first kTraceLineMax bytes.
//
// The call log (Calls, CallsOf): the latest kSlotCallsKept calls.
#pragma once

#include <cstddef>

namespace vantor::os {

constexpr size_t kTraceLinesKept = 8192;
constexpr size_t kErrorReportsKept = 1024;
constexpr size_t kTraceLineMax = 64 * 1024;
constexpr size_t kSlotCallsKept = 65536;

}  // namespace vantor::os
