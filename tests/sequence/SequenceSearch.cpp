// sequence-search: runs the sequence application (SequenceApp.c) under morvel-run or in kez-host:
// from each seed a random sequence of steps on objects it makes, with a model of what each step must
// leave. A step fails when it ends the OS process (a sanitizer report, a signal, an abnormal exit
// status, a hang), when the application reports a difference from its model, or when the
// application ends at a step that may not end it. See tests/sequence/README.md.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/sequence/SequenceRun.h"

namespace {

using namespace vantor::sweep;
using namespace vantor::sequence;

// The help text, printed after each usage error and handed to TakeDriverOption and OptionValue for
// theirs. main's own loop takes only --steps, --list, --no-ends and --step-seconds and rejects any
// other, so the other options named here must be ones TakeDriverOption takes.
constexpr char kUsage[] =
    "usage: sequence-search [--host morvel-run|kez-host|both] [--seed N] [--seeds N] [--first N]\n"
    "                       [--steps N] [--list OP:ARGSEED,...] [--no-ends] [--step-seconds N]\n"
    "                       [--bin DIR] [--app FILE] [--work DIR] [--keep-going] [--verbose]\n"
    "Runs steps first..first+steps-1 of each seed in the sequence application: each step is an\n"
    "operation on objects the application made (or holds after their deletion), drawn from (seed,\n"
    "step), checked against the application's model. When the application ends at a step that may\n"
    "end it (a use of a deleted object, its own end, a reset), the steps go on in a new one. A step\n"
    "fails when it ends the OS process, when the application reports a difference from its model,\n"
    "or when the application ends at any other step; the seed, step and the command that replays\n"
    "the run up to it are printed.\n"
    "  --host H          where to run (default morvel-run; both: one after the other)\n"
    "  --seed N          the first seed (default 1); --seeds N runs N seeds from it (default 1)\n"
    "  --first N --steps N   the steps of each seed (default 0 and 200)\n"
    "  --list O:S,...    listed steps (operation O with argument seed S) in one application\n"
    "  --no-ends         no step that may end the application or the OS\n"
    "  --keep-going      go on after a failure (default: stop at the first)\n"
    "  --work DIR        where the hosts' copies of the application and storage go (default: a\n"
    "                    new folder in /tmp, removed at the end)\n"
    "Exit status: 0 when no step failed, 1 when one did, 2 for a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
    // The binaries' folder and the application come from the build; the third path, which
    // stateful-search fills with the trap list, stays empty here.
    SweepPaths paths{VANTOR_BIN_DIR, VANTOR_SEQUENCE_APP, ""};
    RunOptions options = SequenceRunOptions();
    DriverOptions driver;
    // extra collects the options-word bits asked for on the command line; each job ORs them with
    // the host's own bits.
    uint32_t steps = 200, extra = 0;
    std::vector<std::pair<uint16_t, uint32_t>> listed;
    for (int i = 1; i < argc; ++i) {
        // A negative answer ends the program with the usage status 2; any other non-zero answer
        // means the driver took the option.
        const int taken = TakeDriverOption(argc, argv, &i, "sequence-search", kUsage, &driver, &paths, &options);
        if (taken < 0) return 2;
        if (taken) continue;
        const std::string a = argv[i];
        // Passes i by address, so that reading an option's value moves the loop past it.
        auto value = [&] { return OptionValue(argc, argv, &i, "sequence-search", kUsage); };
        if (a == "--steps") {
            // At least one step: --steps 0 runs step first alone.
            steps = std::max<uint32_t>(1, Number(value()));
        } else if (a == "--list") {
            // With listed steps the seeds are not walked: a single job runs the list (see jobs
            // below).
            if (!ParseListed(value(), &listed)) {
                std::fprintf(stderr, "sequence-search: --list takes OP:ARGSEED items\n%s", kUsage);
                return 2;
            }
        } else if (a == "--no-ends") {
            extra |= kOptNoEnds;
        } else if (a == "--step-seconds") {
            // atoi gives 0 for text that is no number, so a bad, zero or negative value becomes
            // the 1-second minimum.
            options.callSeconds = std::max(1, std::atoi(value()));
        } else {
            std::fprintf(stderr, "sequence-search: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    const std::vector<Host>& hosts = driver.hosts;
    const uint32_t seed = driver.seed, seeds = driver.seeds, first = driver.first;
    const bool keepGoing = driver.keepGoing;
    std::string work = driver.work;
    const WorkFolder folder(work, "sequence-search");
    // An empty path is how the folder tells that it could not be made.
    if (folder.Path().empty()) {
        std::fprintf(stderr, "sequence-search: cannot make a work folder\n");
        return 2;
    }
    work = folder.Path();
    bool failed = false;
    for (Host host : hosts) {
        options.host = host;
        // Each host gets its own subfolder, so that with both hosts their copies of the
        // application and storage stay apart.
        options.workDir = work + "/" + HostName(host);
        std::filesystem::create_directories(options.workDir);
        SearchCounts counts;
        const uint32_t jobs = listed.empty() ? seeds : 1;
        // failed is shared by the hosts: without --keep-going, a failure on the first host leaves
        // the second with no job run, though its summary still prints.
        for (uint32_t j = 0; j < jobs && (!failed || keepGoing); ++j) {
            SweepJob job;
            job.seed = seed + j;
            job.first = first;
            job.count = steps;
            job.listed = listed;
            // job.classes carries the application's options word here: the asked-for bits plus
            // kOptKez for kez-host.
            job.classes = extra | OptionsFor(host);
            std::vector<Failure> failures;
            RunSequence(paths, job, options, &counts, &failures);
            for (const Failure& f : failures) {
                failed = true;
                std::printf("FAIL %s %s step %u op %u %s: %s\n", HostName(host),
                            listed.empty() ? ("seed " + std::to_string(job.seed)).c_str() : "listed steps",
                            f.step, f.op, f.name.c_str(), f.reason.c_str());
                // The replay runs from the failing run's first step up to the failing one:
                // runFirst 40 and step 57 give --first 40 --steps 18.
                if (listed.empty())
                    std::printf("  replay: sequence-search --host %s --seed %u --first %u --steps %u%s\n",
                                HostName(host), job.seed, f.runFirst, f.step - f.runFirst + 1,
                                (extra & kOptNoEnds) ? " --no-ends" : "");
                std::printf("%s\n", f.report.c_str());
                std::fflush(stdout);
                // Stops at the first failure printed; failed then also ends the seed loop.
                if (!keepGoing) break;
            }
        }
        // The counts are summed over this host's jobs; with listed steps one job ran, so 1 is
        // printed as the seed count.
        std::printf(
            "sequence-search: %s: %u seeds from %u, %u steps in %u runs (%u ended by a step that may "
            "end the application, %u in the program's own access), %u failures\n",
            HostName(host), listed.empty() ? seeds : 1, seed, counts.steps, counts.runs, counts.endedByStep,
            counts.ownFaults, counts.failures);
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
