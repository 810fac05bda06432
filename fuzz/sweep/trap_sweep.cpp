// The trap sweep driven by fuzz input: each 6 bytes of the input are one call of the sweep
// application (a trap index of SweepTraps.def, big-endian 16 bits, then a 32-bit argument seed), all in
// one application run under morvel-run. A call that ends the OS process (a sanitizer report, a
// signal, an abnormal exit status, a hang in a trap that does not wait by design) aborts the
// target, so the fuzzer keeps the input; the program's own wild accesses, which the CPU does not
// catch, do not count (as in trap-sweep). Built with VANTOR_FUZZ_STATEFUL (the target
// stateful_search), the application runs in its stateful mode: arguments come from the results of
// earlier calls too, and an index one past the list is a child instance's calls.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/sweep/SweepRun.h"

using namespace vantor::sweep;

namespace {

constexpr size_t kMaxCalls = 32;

struct Setup {
    SweepPaths paths{VANTOR_BIN_DIR, VANTOR_SWEEP_APP, VANTOR_SWEEP_TRAPS};
    std::vector<std::string> names;
    std::string work;
};

Setup& Get() {
    static Setup setup = [] {
        Setup s;
        std::string error;
        s.names = ReadTrapNames(s.paths.trapsDef, &error);
        if (s.names.empty()) {
            std::fprintf(stderr, "trap_sweep: %s\n", error.c_str());
            std::abort();
        }
        char pattern[] = "/tmp/trap-sweep-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        s.work = pattern;
        // The work folder (the application's copy) goes when the process ends; its name is kept
        // where no destructor reaches it first.
        static char made[sizeof pattern];
        std::memcpy(made, pattern, sizeof pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return s;
    }();
    return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& setup = Get();
    SweepJob job;
    for (size_t at = 0; at + 6 <= size && job.listed.size() < kMaxCalls; at += 6) {
#ifdef VANTOR_FUZZ_STATEFUL
        const uint32_t index = ((data[at] << 8) | data[at + 1]) % (setup.names.size() + 1);
        const uint16_t trap = index == setup.names.size() ? kItemChild : static_cast<uint16_t>(index);
#else
        const uint16_t trap = static_cast<uint16_t>(((data[at] << 8) | data[at + 1]) % setup.names.size());
#endif
        const uint32_t seed = (uint32_t{data[at + 2]} << 24) | (uint32_t{data[at + 3]} << 16) |
                              (uint32_t{data[at + 4]} << 8) | data[at + 5];
        job.listed.emplace_back(trap, seed);
    }
    if (job.listed.empty()) return 0;
#ifdef VANTOR_FUZZ_STATEFUL
    job.classes |= kArgResult | kModeStateful;
#endif
    RunOptions options;
    options.host = Host::MorvelRun;
    options.callSeconds = 30;
    options.workDir = setup.work;
    options.trapNames = &setup.names;
    // The calls after one that ended the application run in a new one, as trap-sweep does.
    while (!job.listed.empty()) {
        const RunResult r = RunSweepApp(setup.paths, job, options);
        if (r.end == RunEnd::Finished) break;
        if (r.end == RunEnd::NotStarted || r.calls.empty()) {
            std::fprintf(stderr, "trap_sweep: the application did not start: %s\n%s\n", r.reason.c_str(),
                         r.output.c_str());
            std::abort();
        }
        const CallLine& last = r.calls.back();
        const std::string name = ItemName(setup.names, last.trap);
        if (r.end == RunEnd::OsDied || (r.end == RunEnd::TimedOut && !WaitsByDesign(name))) {
            std::fprintf(stderr, "trap_sweep: call %u %s args %s ended the OS process: %s\n%s\n", last.call,
                         name.c_str(), last.args.c_str(), r.reason.c_str(), r.output.c_str());
            // The replay driver keeps inputs only on a sanitizer report of its own process.
            if (FILE* f = std::fopen("crash-input", "wb")) {
                std::fwrite(data, 1, size, f);
                std::fclose(f);
                std::fprintf(stderr, "trap_sweep: input written to ./crash-input\n");
            }
            std::abort();
        }
        if (last.call + 1 >= job.listed.size()) break;
        job.listed.erase(job.listed.begin(), job.listed.begin() + last.call + 1);
    }
    return 0;
}
