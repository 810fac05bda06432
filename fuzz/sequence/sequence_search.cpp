// The sequence search driven by fuzz input: each 6 bytes of the input are one step of the sequence
// application (an operation, big-endian 16 bits, then a 32-bit argument seed), all in one
// application run under morvel-run, or in kez-host when VANTOR_SEQUENCE_HOST says so (a step that
// ends the application goes on in a new one, as sequence-search does). A step that ends the OS
// process, a difference from the application's model, or an end of the application at a step that
// may not end it aborts the target, so the fuzzer keeps the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/sequence/SequenceRun.h"

using namespace vantor::sweep;
using namespace vantor::sequence;

namespace {

constexpr size_t kMaxSteps = 48;

const std::string& Work() {
    static const std::string work = [] {
        char pattern[] = "/tmp/sequence-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        // The folder (the application's copy) goes when the process ends; its name is kept where no
        // destructor reaches it first.
        static char made[sizeof pattern];
        std::memcpy(made, pattern, sizeof pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return std::string(pattern);
    }();
    return work;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SweepJob job;
    for (size_t at = 0; at + 6 <= size && job.listed.size() < kMaxSteps; at += 6) {
        const uint16_t op = static_cast<uint16_t>((data[at] << 8) | data[at + 1]);
        const uint32_t seed = (uint32_t{data[at + 2]} << 24) | (uint32_t{data[at + 3]} << 16) |
                              (uint32_t{data[at + 4]} << 8) | data[at + 5];
        job.listed.emplace_back(op, seed);
    }
    if (job.listed.empty()) return 0;
    const char* named = std::getenv("VANTOR_SEQUENCE_HOST");
    const Host host = named && std::strcmp(named, "kez-host") == 0 ? Host::KezHost : Host::MorvelRun;
    job.classes = OptionsFor(host);
    RunOptions options = SequenceRunOptions();
    options.host = host;
    options.workDir = Work();
    SearchCounts counts;
    std::vector<Failure> failures;
    RunSequence(SweepPaths{VANTOR_BIN_DIR, VANTOR_SEQUENCE_APP, ""}, job, options, &counts, &failures);
    if (failures.empty()) return 0;
    const Failure& f = failures.front();
    std::fprintf(stderr, "sequence_search: step %u %s: %s\n%s\n", f.step, f.name.c_str(), f.reason.c_str(),
                 f.report.c_str());
    // The replay driver keeps inputs only on a sanitizer report of its own process.
    if (FILE* out = std::fopen("crash-input", "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
        std::fprintf(stderr, "sequence_search: input written to ./crash-input\n");
    }
    std::abort();
}
