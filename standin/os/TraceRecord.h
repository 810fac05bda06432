// What the stand-in keeps of its trace lines and error reports (StandinOs.h: CaptureOutput,
// TraceLines, ErrorReports). Without a capture nothing is kept: the lines and reports go to
// standard error, so that a process that runs for days keeps none of them. While captured they are
// kept instead of written, the latest kTraceLinesKept lines and kErrorReportsKept reports (older
// ones are dropped). A line that slot 277 continues keeps its first kTraceLineMax bytes.
#pragma once

#include <cstddef>

namespace vantor::os {

constexpr size_t kTraceLinesKept = 8192;
constexpr size_t kErrorReportsKept = 1024;
constexpr size_t kTraceLineMax = 64 * 1024;

}  // namespace vantor::os
