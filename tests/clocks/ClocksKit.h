// What the clock tests share: the host clock that the shim moves (tests/clocks/ClockShim.c) and
// what the OS's clock must then read, a log read line by line with the moments each line was seen,
// and kez-host and morvel-run set up to run the clock application under the shim.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace clocks {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSeconds1904To1970 = 2082844800u;
// Unix seconds of moments the tests use (UTC).
constexpr int64_t k2038Limit = 2147483647;      // 2038-01-19 03:14:07, the last second of 32 bits
constexpr int64_t k2039March = 2182723200;      // 2039-03-01 00:00:00
constexpr int64_t k2039January = 2177452800;    // 2039-01-01 00:00:00
constexpr int64_t kOsWrap = 4294967296 - kSeconds1904To1970;  // 2040-02-06 06:28:16: OS seconds wrap

// The host's wall clock as the programs under the shim see it: the machine's clock plus an offset
// that a file holds (two copies of an int64 of nanoseconds), changed while they run. Every change
// is kept with the moment it was made, so that what the OS's clock read at any moment can be told.
class HostClock {
public:
    explicit HostClock(const std::string& path);
    const std::string& Path() const { return path_; }
    // Moves the clock so that it reads `unixSeconds` now.
    void SetTo(int64_t unixSeconds);
    // Moves it by `seconds` (negative: back).
    void Step(int64_t seconds);
    int64_t OffsetNs() const { return changes_.back().offsetNs; }
    // The Unix time the programs read at a moment (nanoseconds).
    int64_t UnixNsAt(Clock::time_point t) const;
    // The OS's seconds (since 1904, UTC, before the 32-bit wrap) that the clock read at a moment.
    int64_t OsSecondsAt(Clock::time_point t) const;
    // The lowest and highest OS seconds the clock read between two moments.
    std::pair<int64_t, int64_t> OsSecondsBetween(Clock::time_point from, Clock::time_point to) const;
    // The environment that runs an i386 program under the shim with this clock (and in UTC).
    std::vector<std::string> Environment() const;

private:
    struct Change {
        Clock::time_point at;
        int64_t offsetNs;
    };
    void Write(int64_t offsetNs);
    std::string path_;
    std::vector<Change> changes_;
    Clock::time_point anchor_;
    int64_t anchorUnixNs_;
};

// Whether OS seconds `s` (32 bits) is one of the readings [low - 1, high + 1] of the clock.
bool OsSecondsWithin(uint32_t s, std::pair<int64_t, int64_t> readings);

// A line of the log and when it was seen: between the last read that did not find it (`before`)
// and the first that did (`seen`); it was written between the two.
struct Line {
    std::string text;
    Clock::time_point before, seen;
};

// Reads a program's log as it grows.
class LogReader {
public:
    explicit LogReader(const std::string& path) : path_(path) {}
    // Reads what was added; answers whether new lines came.
    bool Poll();
    const std::vector<Line>& Lines() const { return lines_; }
    // The first line from index `from` on that starts with `prefix` (after the trace's category),
    // or nothing.
    std::optional<size_t> Find(const std::string& prefix, size_t from = 0) const;
    // Reads until such a line comes, until `deadline`.
    std::optional<size_t> WaitFor(const std::string& prefix, size_t from, Clock::time_point deadline);
    std::string Text() const;

private:
    std::string path_;
    size_t offset_ = 0;
    std::string partial_;
    Clock::time_point lastPoll_ = Clock::now();
    std::vector<Line> lines_;
};

// The numbers of a clock-app line after its prefix ("clock-app: delay 3 1500 20011" -> 3 1500 20011).
std::vector<uint64_t> Numbers(const std::string& line, const std::string& prefix);

// CPU seconds the process has used (user and system), from /proc.
double CpuSeconds(int pid);

enum class Host { kKez, kMorvelRun };
const char* HostName(Host host);

// A folder with kez-host, its modules (Durnix among them) and `app` (a build of ClockApp.c) in its
// autoload folder, and the ROM; answers kez-host's command line that launches the application
// headless (with a card folder `card` when given), or nothing when the ROM could not be made.
std::vector<std::string> KezHostIn(const std::string& dir, const std::string& app, const std::string& card = "");
// morvel-run's command line that runs `app`.
std::vector<std::string> MorvelRunOf(const std::string& app);

}  // namespace clocks
