// Trace lines (system slots 278 and 277), OS messages (61) and error reports (159): written to
// standard error, or, while a test captures them, kept for it to read instead. A process that runs
// for days (kez-host) keeps none of them, and a capture keeps only the latest, so that memory levels
// off however long the OS traces.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

#include "standin/os/KeptRecords.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/TextFormat.h"

namespace vantor::os {
namespace {

struct TraceState {
    std::mutex mutex;
    bool capture = false;
    std::string partial;              // a line continued by slot 277
    std::deque<std::string> lines;    // while captured: the latest kTraceLinesKept
    std::deque<ErrorReport> reports;  // while captured: the latest kErrorReportsKept
};

TraceState& T() {
    static TraceState state;
    return state;
}

std::string Format(const char* format, va_list args) {
    if (!format) return {};
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

// Keeps `item` at the end of `kept`, dropping the oldest beyond `limit`.
template <typename T>
void Keep(std::deque<T>& kept, T item, size_t limit) {
    kept.push_back(std::move(item));
    while (kept.size() > limit) kept.pop_front();
}

void AddText(uint16_t category, std::string text, bool endLine) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    // A caller that continues a line for ever (slot 277 without a 278) does not grow it for ever.
    if (t.partial.size() < kTraceLineMax) t.partial.append(text, 0, kTraceLineMax - t.partial.size());
    if (!endLine) return;
    if (t.capture)
        Keep(t.lines, std::move(t.partial), kTraceLinesKept);
    else
        std::fprintf(stderr, "[%04X] %s\n", category, t.partial.c_str());
    t.partial.clear();
}

void StandinSysTrace(uint16_t category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AddText(category, Format(format, args), true);
    va_end(args);
}
VANTOR_OS_SLOT(SysTrace, StandinSysTrace)

void StandinSysTracePart(uint16_t category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AddText(category, Format(format, args), false);
    va_end(args);
}
VANTOR_OS_SLOT(SysTracePart, StandinSysTracePart)

// The same with the values as an array of 32-bit entries, one per value the format consumes (the
// host-control traces of 68K applications). Without values the format is traced as it is.
void StandinSysTraceArgs(uint16_t module, const char* format, uint32_t* args) {
    AddText(module, args ? FormatEntries(format, args) : std::string(format ? format : ""), true);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysTraceArgs, StandinSysTraceArgs)

void StandinSysTracePartArgs(uint16_t module, const char* format, uint32_t* args) {
    AddText(module, args ? FormatEntries(format, args) : std::string(format ? format : ""), false);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysTracePartArgs, StandinSysTracePartArgs)

// Bytes as trace lines of 16, each with its offset, the bytes in hexadecimal and as characters
// ('.' for those that do not print); at most kMaxTracedBytes are shown, then a line with the count.
constexpr uint32_t kMaxTracedBytes = 4096;

void StandinSysTraceBinary(uint16_t module, const void* data, uint32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes) length = 0;
    const uint32_t shown = std::min(length, kMaxTracedBytes);
    for (uint32_t at = 0; at < shown; at += 16) {
        char line[96];
        int n = std::snprintf(line, sizeof line, "%04X:", static_cast<unsigned>(at));
        const uint32_t end = std::min(shown, at + 16);
        for (uint32_t i = at; i < at + 16; ++i)
            n += i < end ? std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %02X", bytes[i])
                         : std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "   ");
        std::string text(line, static_cast<size_t>(n));
        text += "  ";
        for (uint32_t i = at; i < end; ++i) text += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
        AddText(module, std::move(text), true);
    }
    if (shown < length || length == 0)
        AddText(module, std::to_string(length) + " bytes" + (shown < length ? ", " + std::to_string(shown) + " shown" : ""),
                true);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysTraceBinary, StandinSysTraceBinary)

void StandinSysDebugMessage(const char* text) { AddText(0, text ? text : "", true); }
VANTOR_OS_SLOT(SysDebugMessage, StandinSysDebugMessage)

void StandinErrDisplayFileLineMsg(const char* file, uint16_t line, const char* message) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    ErrorReport report{file ? file : "", line, message ? message : ""};
    if (t.capture)
        Keep(t.reports, std::move(report), kErrorReportsKept);
    else
        std::fprintf(stderr, "standin/os: error report: %s, line %u: %s\n", report.file.c_str(),
                     report.line, report.message.c_str());
}
VANTOR_OS_SLOT(ErrDisplayFileLineMsg, StandinErrDisplayFileLineMsg)

}  // namespace

void ResetTrace() {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    t.capture = false;
    t.partial.clear();
    t.lines.clear();
    t.reports.clear();
}

void CaptureOutput(bool capture) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    t.capture = capture;
}

std::vector<std::string> TraceLines() {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    return {t.lines.begin(), t.lines.end()};
}

std::vector<ErrorReport> ErrorReports() {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    return {t.reports.begin(), t.reports.end()};
}

}  // namespace vantor::os
