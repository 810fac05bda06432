// The processor's speed: one CPU-bound program (CRC-32, sieve, sort, memory copies), built for ARM
// and for Thumb, run on the emulated core and under qemu-arm and qemu-arm -singlestep in the same
// run; then each kernel of it alone (rows STATE:KERNEL). Prints each one's rate in millions of
// instructions per second (from the fastest of three runs) and the core's ratios.
//
// qemu runs each program as a whole process, whose start-up would swamp a short run: its rate is
// taken from the difference of two runs of the same program, one unit of work and many units,
// so that the start-up cancels out. The many-unit run is made long enough that the difference is
// at least a second (kTargetSeconds, doubled while it falls short). The core counts the
// instructions of one and of two units, which gives the count of the difference exactly.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

#include "bench/BenchStats.h"
#include "tamsk/board/Options.h"
#include "tamsk/board/Timing.h"
#include "tamsk/cpu/TestBench.h"

using namespace tamsk;

namespace {

// Processor seconds, not wall-clock seconds: on a machine shared with other work both emulators
// wait for a processor alike, and only the time they run counts.
double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
double ChildrenSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

constexpr double kTargetSeconds = 1.5;  // the aimed length of a qemu difference
constexpr double kLeastSeconds = 1.0;   // shorter than this, the run is made longer

struct CoreResult {
    uint64_t instructions;
    double seconds;
    int exitCode;  // the program's exit code: its result's low byte
};

CoreResult RunCore(const std::string& elf, uint32_t units) {
    OptLoadDefaults();
    tb::Init();
    std::string error;
    const uint32_t entry = tb::LoadElf(elf, &error);
    if (entry == 0xFFFFFFFFu) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    tb::StartAt(entry & ~1u, kModeUser, entry & 1);
    gCpu.r[4] = units;  // the number of units of work (no process arguments here)
    gCpu.r[13] = 0;
    // The program's exit call enters the SWI vector.
    const uint64_t before = ExecutedInstructions;
    const double t0 = ProcessSeconds();
    const bool ended = tb::RunToBreakpoint(0x08, ~uint64_t(0));
    const double s = ProcessSeconds() - t0;
    if (!ended) {
        std::fprintf(stderr, "%s did not reach its exit call\n", elf.c_str());
        std::exit(1);
    }
    return {ExecutedInstructions - before, s, static_cast<int>(gCpu.r[0] & 0xFF)};
}

// Processor seconds of one whole qemu run (itself and the shell that starts it) of `units` units
// of work. The program's exit code must be
// `expected` (-1: not checked).
double RunQemu(const std::string& options, const std::string& elf, uint32_t units, int expected = -1) {
    const double t0 = ChildrenSeconds();
    const int rc = std::system(
        ("qemu-arm -cpu arm926 " + options + " " + elf + " " + std::to_string(units) + " >/dev/null")
            .c_str());
    if (rc == -1 || !WIFEXITED(rc)) {
        std::fprintf(stderr, "qemu-arm could not be started\n");
        std::exit(1);
    }
    if (expected >= 0 && WEXITSTATUS(rc) != expected) {
        std::fprintf(stderr, "%s: the core's result %d differs from qemu's %d\n", elf.c_str(), expected,
                     WEXITSTATUS(rc));
        std::exit(1);
    }
    return ChildrenSeconds() - t0;
}

// qemu's seconds for `units` - 1 units of work: a run of `units` less a run of one.
double QemuDifference(const std::string& options, const std::string& elf, uint32_t units, int expected) {
    const double one = RunQemu(options, elf, 1, expected);
    return RunQemu(options, elf, units) - one;
}

// The number of units whose difference from one unit takes qemu about kTargetSeconds: the
// number of units is multiplied by 4 until a difference is long enough (a quarter of a second)
// to be measured against the start-up's own variation, then scaled to the target.
uint32_t UnitsForQemu(const std::string& options, const std::string& elf, int expected) {
    uint32_t units = 2;
    double seconds = QemuDifference(options, elf, units, expected);
    while (seconds < kTargetSeconds / 6 && units < 100000) {
        units *= 4;
        seconds = QemuDifference(options, elf, units, expected);
    }
    const double perUnit = seconds / (units - 1);
    return static_cast<uint32_t>(std::min(1e5, std::ceil(kTargetSeconds / perUnit))) + 1;
}

// qemu's seconds for `units` - 1 units of work from three runs of each length: the fastest run of
// `units` less the fastest run of one (the machine's other work only ever slows a run down).
// `units` is doubled while that falls short of kLeastSeconds.
struct Rounds {
    double seconds;
    uint32_t units;
};
Rounds MeasureQemu(const std::string& options, const std::string& elf, uint32_t units, int expected) {
    for (;;) {
        double one = 1e30, many = 1e30;
        for (int k = 0; k < 3; ++k) {
            one = std::min(one, RunQemu(options, elf, 1, expected));
            many = std::min(many, RunQemu(options, elf, units));
        }
        if (many - one >= kLeastSeconds || units >= 100000) return {many - one, units};
        units *= 2;
    }
}

}  // namespace

int main() {
    std::printf("%-12s %14s %12s %12s %18s %12s %14s %9s %9s\n", "program", "instructions", "core MIPS",
                "qemu MIPS", "qemu-step MIPS", "core/qemu", "core/qemu-step", "qemu s", "step s");
    const char* only =
        std::getenv("TAMSK_BENCH_ONLY");  // a row's name ("arm", "thumb:crc"...): that row only
    const bool coreOnly = std::getenv("TAMSK_BENCH_CORE_ONLY") != nullptr;
    std::vector<std::string> rows;
    for (const char* state : {"arm", "thumb"}) {
        rows.push_back(state);
        for (const char* kernel : {"crc", "sieve", "sort", "copy"})
            rows.push_back(std::string(state) + ":" + kernel);
    }
    for (const std::string& row : rows) {
        if (only && row != only) continue;
        std::string file = row;
        std::replace(file.begin(), file.end(), ':', '-');
        const std::string elf = std::string(TAMSK_BENCH_DIR) + "/bench-" + file + ".elf";
        // The instructions of one unit of work, from the core's runs of one and two units.
        const CoreResult one = RunCore(elf, 1);
        const CoreResult two = RunCore(elf, 2);
        const double perUnit = static_cast<double>(two.instructions - one.instructions);
        // The core's fastest of three runs of one unit. TAMSK_BENCH_CORE_ONLY=1 leaves qemu out
        // (for profiling the core).
        CoreResult core{};
        double fastest = 1e30;
        for (int k = 0; k < 3; ++k) {
            core = RunCore(elf, 1);
            fastest = std::min(fastest, core.seconds);
        }
        core.seconds = fastest;
        Rounds qemuRounds{1, 2}, stepRounds{1, 2};
        if (!coreOnly) {
            qemuRounds = MeasureQemu("", elf, UnitsForQemu("", elf, core.exitCode), core.exitCode);
            stepRounds = MeasureQemu("-singlestep", elf, UnitsForQemu("-singlestep", elf, core.exitCode),
                                     core.exitCode);
        }
        const double qemu = qemuRounds.seconds, step = stepRounds.seconds;
        const uint32_t qemuUnits = qemuRounds.units, stepUnits = stepRounds.units;
        const double n = static_cast<double>(core.instructions) / 1e6;
        const double qemuN = perUnit * (qemuUnits - 1) / 1e6, stepN = perUnit * (stepUnits - 1) / 1e6;
        const double coreRate = n / core.seconds, qemuRate = qemuN / qemu, stepRate = stepN / step;
        std::printf("%-12s %14llu %12.1f %12.1f %18.1f %12.2f %14.2f %9.2f %9.2f\n", row.c_str(),
                    static_cast<unsigned long long>(core.instructions), coreRate, qemuRate, stepRate,
                    coreRate / qemuRate, coreRate / stepRate, qemu, step);
        bench::Result(row, coreRate, qemuRate, "MIPS");
    }
    return 0;
}
