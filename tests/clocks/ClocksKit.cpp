/*
 * Tracks the wall-clock offset that the shim reads from a file, and answers what the programs'
 * clock showed at a steady-clock moment or over an interval. It also reads a growing log into
 * lines stamped with the polls that bracket them, and builds the kez-host folder and command
 * lines. The HostClock constructor writes offset 0 and records it as the first change, so changes_
 * always has entries for front() and back(). Lines reach Find only after Poll, called directly or
 * through WaitFor.
 */
#include "tests/clocks/ClocksKit.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/FourCC.h"
#include "common/ResourceDb.h"
#include "tests/exits/ExitsKit.h"

namespace clocks {

namespace fs = std::filesystem;

constexpr int64_t kBillion = 1000000000;

HostClock::HostClock(const std::string& path) : path_(path) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The anchor pairs a steady-clock moment with the real-time nanoseconds read just before it,
    // so the machine's wall time at any later steady moment is the anchor plus the elapsed steady
    // time.
    anchor_ = Clock::now();
    anchorUnixNs_ = int64_t{now.tv_sec} * kBillion + now.tv_nsec;
    Write(0);
    changes_.push_back({anchor_, 0});
}

void HostClock::Write(int64_t offsetNs) {
    // Both copies carry the same value and go to offset 0 in one pwrite; the file is not
    // truncated, so only its first 16 bytes change.
    const int64_t copies[2] = {offsetNs, offsetNs};
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // A failed open or a short write aborts the whole test process.
    if (fd < 0 || pwrite(fd, copies, sizeof copies, 0) != static_cast<ssize_t>(sizeof copies)) std::abort();
    close(fd);
}

void HostClock::SetTo(int64_t unixSeconds) {
    const Clock::time_point at = Clock::now();
    const int64_t machine = anchorUnixNs_ + std::chrono::duration_cast<std::chrono::nanoseconds>(at - anchor_).count();
    // For example, if the machine reads 1000 s and unixSeconds is 4000, the offset becomes 3000 s
    // in nanoseconds.
    const int64_t offset = unixSeconds * kBillion - machine;
    Write(offset);
    changes_.push_back({at, offset});
}

// A change is stamped before it is written: a reading before the stamp has the old offset.
void HostClock::Step(int64_t seconds) {
    const Clock::time_point at = Clock::now();
    // The step adds to the latest offset, so it builds on any earlier SetTo or Step.
    const int64_t offset = OffsetNs() + seconds * kBillion;
    Write(offset);
    changes_.push_back({at, offset});
}

int64_t HostClock::UnixNsAt(Clock::time_point t) const {
    // Changes are pushed with steady-clock stamps in time order, so the last one stamped at or
    // before t is in force; a moment before every stamp falls back to the first offset.
    int64_t offset = changes_.front().offsetNs;
    for (const Change& c : changes_)
        if (c.at <= t) offset = c.offsetNs;
    return anchorUnixNs_ + std::chrono::duration_cast<std::chrono::nanoseconds>(t - anchor_).count() + offset;
}

namespace {
// Rounds toward negative infinity: -1 ns gives -1, -1000000000 gives -1, and -1000000001 gives -2.
int64_t FloorSeconds(int64_t ns) { return ns >= 0 ? ns / kBillion : -((-ns + kBillion - 1) / kBillion); }
}  // namespace

int64_t HostClock::OsSecondsAt(Clock::time_point t) const {
    return FloorSeconds(UnixNsAt(t)) + kSeconds1904To1970;
}

std::pair<int64_t, int64_t> HostClock::OsSecondsBetween(Clock::time_point from, Clock::time_point to) const {
    const auto machineNs = [&](Clock::time_point t) {
        return anchorUnixNs_ + std::chrono::duration_cast<std::chrono::nanoseconds>(t - anchor_).count();
    };
    // The readings at both ends, plus the readings just before and just after each jump inside
    // (from, to], so a step back inside the interval can supply the maximum.
    std::vector<int64_t> readings{OsSecondsAt(from), OsSecondsAt(to)};
    int64_t before = changes_.front().offsetNs;
    for (const Change& c : changes_) {
        if (c.at > from && c.at <= to) {
            readings.push_back(FloorSeconds(machineNs(c.at) + before) + kSeconds1904To1970);
            readings.push_back(FloorSeconds(machineNs(c.at) + c.offsetNs) + kSeconds1904To1970);
        }
        // Changes at or before `from` also update `before`, so the first jump inside the interval
        // starts from the offset in force at `from`.
        if (c.at <= to) before = c.offsetNs;
    }
    return {*std::min_element(readings.begin(), readings.end()), *std::max_element(readings.begin(), readings.end())};
}

std::vector<std::string> HostClock::Environment() const {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan && *asan ? std::string(asan) + ":" : "";
    // The shim comes before the sanitizer's run-time library in the list of libraries.
    options += "verify_asan_link_order=0";
    // $LIB takes each dynamic loader to the library of its own kind: the i386 shim for the OS's
    // programs, an empty x86-64 library for the shell and the emulator that start them.
    return {"LD_PRELOAD=" + std::string(VANTOR_TEST_DIR) + "/clock-shim/$LIB/libvantor-clock-shim.so",
            "VANTOR_CLOCK_SHIM=" + path_, "ASAN_OPTIONS=" + options, "TZ=UTC0"};
}

bool OsSecondsWithin(uint32_t s, std::pair<int64_t, int64_t> readings) {
    // Widens the range by one second each side and compares in uint32, so it holds across the
    // wrap: readings (4294967295, 4294967297) give low 4294967294 and span 4, and s = 0 gives s -
    // low = 2, which is within.
    const auto low = static_cast<uint32_t>(readings.first - 1);
    const auto span = static_cast<uint64_t>(readings.second - readings.first + 2);
    return static_cast<uint32_t>(s - low) <= span;
}

bool LogReader::Poll() {
    // Each new line gets the previous poll's time as `before` and this poll's as `seen`; the first
    // poll's `before` is the construction time.
    const Clock::time_point before = lastPoll_, now = Clock::now();
    lastPoll_ = now;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return false;
    // Reads only the bytes past offset_; a missing file returns false, but lastPoll_ has already
    // moved on.
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += added.size();
    partial_ += added;
    bool any = false;
    // An unfinished last line stays in partial_ until its newline arrives.
    for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
        lines_.push_back({partial_.substr(0, end), before, now});
        partial_.erase(0, end + 1);
        any = true;
    }
    return any;
}

std::optional<size_t> LogReader::Find(const std::string& prefix, size_t from) const {
    for (size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].text.find(prefix) != std::string::npos) return i;
    return std::nullopt;
}

std::optional<size_t> LogReader::WaitFor(const std::string& prefix, size_t from, Clock::time_point deadline) {
    for (;;) {
        if (auto found = Find(prefix, from)) return found;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // After each poll the loop runs Find again before testing the deadline.
        Poll();
    }
}

std::string LogReader::Text() const {
    std::string text;
    for (const Line& l : lines_) text += l.text + "\n";
    return text + partial_;
}

std::vector<uint64_t> Numbers(const std::string& line, const std::string& prefix) {
    std::vector<uint64_t> values;
    const size_t at = line.find(prefix);
    if (at == std::string::npos) return values;
    std::istringstream in(line.substr(at + prefix.size()));
    // Stops at the first token that is not an unsigned number.
    for (uint64_t v; in >> v;) values.push_back(v);
    return values;
}

double CpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself hold spaces or ')', so the last ')' is used;
    // skipping ") " starts the stream at field 3.
    const size_t close = text.rfind(')');
    // An unreadable or ended process gives empty text and so -1.
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    double user = 0, system = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) user = std::stod(field);
        if (n == 15) system = std::stod(field);
    }
    // Clock ticks are turned into seconds with the system's tick rate.
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Any value other than kKez answers "MorvelRun".
const char* HostName(Host host) { return host == Host::kKez ? "KezHost" : "MorvelRun"; }

namespace {
// A module comes as a database naming its library, as the OS installs modules.
void ModuleDatabase(const std::string& path, const char* library, uint32_t type, uint32_t creator) {
    vantor::ResourceDb module;
    module.name = library;
    module.type = type;
    module.creator = creator;
    module.attributes = 0x0001;
    // A single "code" resource with id 0 and four zero bytes; the library is named by the database
    // name.
    module.resources.push_back({vantor::FourCC("code"), 0, std::vector<uint8_t>(4, 0)});
    const std::vector<uint8_t> image = vantor::ResourceDbWrite(module);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}
}  // namespace

std::vector<std::string> KezHostIn(const std::string& dir, const std::string& app, const std::string& card) {
    const std::string bin = VANTOR_BIN_DIR;
    for (const char* file : {"kez-host", "libKez.so", "libVantorOS.so", "libMorvel.so", "libDurnix.so"})
        fs::copy_file(bin + "/" + file, dir + "/" + file);
    fs::create_directory(dir + "/autoload");
    fs::copy_file(std::string(VANTOR_TEST_DIR) + "/" + app + ".vrx", dir + "/autoload/app.vrx");
    ModuleDatabase(dir + "/autoload/Morvel.vrx", "libMorvel.dll", vantor::FourCC("libr"), vantor::FourCC("a68k"));
    ModuleDatabase(dir + "/autoload/Durnix.vrx", "libDurnix.dll", vantor::FourCC("libf"), vantor::FourCC("drnx"));
    exits::Process rom({dir + "/kez-host", "--make-rom", dir + "/test.rom"}, dir + "/rom.log", {});
    // The ROM is made first; a timeout or a nonzero exit returns an empty command, which callers
    // take as failure.
    if (!rom.Wait(exits::kStartSeconds) || rom.How() != "exit 0") return {};
    std::vector<std::string> command{dir + "/kez-host", "--rom",    dir + "/test.rom", "--storage", dir + "/storage.img",
                                     "--heap-kb",       "4096",     "--headless",      "--launch",  app};
    if (!card.empty()) {
        command.push_back("--card-folder");
        command.push_back(card);
    }
    return command;
}

std::vector<std::string> MorvelRunOf(const std::string& app) {
    // morvel-run gets the application's .vrx directly, with no folder to set up.
    return {std::string(VANTOR_BIN_DIR) + "/morvel-run", std::string(VANTOR_TEST_DIR) + "/" + app + ".vrx"};
}

}  // namespace clocks
