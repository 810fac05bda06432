// trap-sweep: calls every trap that Morvel's trap table serves with arguments drawn from a seed, in
// one 68K application under morvel-run or in kez-host, and fails when a call ends the OS process.
// See tests/sweep/README.md.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sweep/SweepRun.h"

namespace {

using namespace vantor::sweep;

// Printed after an unknown option here, and handed to TakeDriverOption and OptionValue, which
// print it with a bad or missing value; the exit statuses it lists are the ones main returns: 2
// for usage and set-up errors, 1 after a failure, 0 otherwise.
constexpr char kUsage[] =
    "usage: trap-sweep [--host morvel-run|kez-host|both] [--seed N] [--seeds N] [--first N] [--count N]\n"
    "                  [--replay CALL] [--list TRAP:ARGSEED,...] [--regressions FILE] [--classes MASK]\n"
    "                  [--call-seconds N]\n"
    "                  [--start-seconds N] [--bin DIR] [--app FILE] [--traps FILE] [--work DIR]\n"
    "                  [--keep-going] [--strict] [--verbose]\n"
    "Calls the traps Morvel serves (the list --traps names, made from its trap table at build time)\n"
    "with arguments drawn from the seed: call i of a seed calls one trap\n"
    "(every trap once in each round of as many calls as there are traps) with arguments drawn from\n"
    "(seed, i). All calls run in one application; when it ends (a fatal report, a call that ends it)\n"
    "the sweep starts it again at the next call. A call that ends the OS process (a sanitizer report,\n"
    "a signal, an abnormal exit status, no progress within --call-seconds in a trap that does not wait\n"
    "by design) fails: the seed, call, trap and arguments are printed with the command that replays\n"
    "the call alone.\n"
    "  --host H          where to run (default morvel-run; both: one after the other)\n"
    "  --seed N          the first seed (default 1); --seeds N sweeps N seeds from it (default 1)\n"
    "  --first N --count N   the calls of each seed (default 0 and one round of every trap)\n"
    "  --replay CALL     the call CALL of the seed alone, in a fresh application\n"
    "  --list T:S,...    listed calls in one application: trap T (its index in the list or its name)\n"
    "                    with argument seed S (a failure prints the item that replays the call)\n"
    "  --regressions FILE   each row 'NAME: T:S,...' as listed calls in a fresh application; a\n"
    "                    row 'NAME boots=N: ...' lets kez-host reset N - 1 times (the application\n"
    "                    makes the same calls after each boot) before it is judged; 'host=H' runs it\n"
    "                    under that host alone, 'classes=MASK' with those classes; items 'Child:S'\n"
    "                    and 'Switch:0' launch a child instance and switch to itself (stateful-search)\n"
    "  --classes MASK    argument classes (bits of SweepApp.c's kArg*, default 0xfff: all)\n"
    "  --keep-going      go on after a failure (default: stop at the first)\n"
    "  --strict          an end of the OS process in the CPU's own access of the program's memory\n"
    "                    (a wild jump or pointer of the 68K program itself, which the CPU does not\n"
    "                    check) fails too; without it such an end is listed as OWN-FAULT and the\n"
    "                    sweep goes on at the next call\n"
    "  --work DIR        where the hosts' copies of the application and storage go (default: a\n"
    "                    new folder in /tmp, removed at the end)\n"
    "Exit status: 0 when no call ended the OS process, 1 when one did, 2 for a usage error.\n";

// One host's totals, made fresh for each host. calls, runs and perTrap are summed from each job's
// JobCounts after RunJob returns; appEnded, waited, ownFaults and failures are counted in the
// report callback, once for each run that did not finish.
struct Counts {
    uint32_t calls = 0, runs = 0, appEnded = 0, waited = 0, ownFaults = 0, failures = 0;
    std::map<uint16_t, uint32_t> perTrap;
};

}  // namespace

int main(int argc, char** argv) {
    SweepPaths paths{VANTOR_BIN_DIR, VANTOR_SWEEP_APP, VANTOR_SWEEP_TRAPS};
    RunOptions options;
    DriverOptions driver;
    // 0xFFF sets only bits 0 to 11, the argument classes, so kArgResult (bit 12) and kModeStateful
    // (bit 16) stay off unless --classes or a row's classes= sets them.
    uint32_t count = 0, classes = 0xFFF;
    bool haveCount = false, strict = false;
    std::vector<std::pair<uint16_t, uint32_t>> listed;
    std::vector<uint8_t> literals;
    std::string regressions, listText;
    for (int i = 1; i < argc; ++i) {
        // The common options are tried first: -1 means a bad value that was already reported, 1
        // means argv[i] and its value were taken; only what it does not know falls through to the
        // options below.
        const int taken = TakeDriverOption(argc, argv, &i, "trap-sweep", kUsage, &driver, &paths, &options);
        if (taken < 0) return 2;
        if (taken) continue;
        const std::string a = argv[i];
        // Moves i past the value; a missing value is reported with the usage and ends the program
        // with status 2.
        auto value = [&] { return OptionValue(argc, argv, &i, "trap-sweep", kUsage); };
        if (a == "--count") {
            count = Number(value());
            haveCount = true;
        } else if (a == "--replay") {
            driver.first = Number(value());
            count = 1;
            haveCount = true;
        } else if (a == "--list") {
            listText = value();
        } else if (a == "--regressions") {
            regressions = value();
        } else if (a == "--classes") {
            classes = Number(value());
        } else if (a == "--strict") {
            strict = true;
        } else {
            std::fprintf(stderr, "trap-sweep: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    const std::vector<Host>& hosts = driver.hosts;
    const uint32_t seed = driver.seed, seeds = driver.seeds, first = driver.first;
    const bool keepGoing = driver.keepGoing;
    std::string work = driver.work;
    std::string error;
    // An empty list means the file could not be read, and error says why.
    const std::vector<std::string> names = ReadTrapNames(paths.trapsDef, &error);
    if (names.empty()) {
        std::fprintf(stderr, "trap-sweep: %s\n", error.c_str());
        return 2;
    }
    // The names let items give a trap by name; "TRAP=ARGS" items put their argument bytes in
    // literals, which the listed job carries along.
    if (!listText.empty() && !ParseTrapList(listText, names, &listed, &literals)) {
        std::fprintf(stderr, "trap-sweep: --list takes TRAP:ARGSEED items\n%s", kUsage);
        return 2;
    }
    // The default is one round: with 300 names each seed runs calls 0 to 299, one call of each
    // trap.
    if (!haveCount) count = static_cast<uint32_t>(names.size());
    // The pointer stays valid for every run because names lives until main returns.
    options.trapNames = &names;
    // A work folder made here (the hosts' copies of the application and storage) goes at the end.
    const WorkFolder folder(work, "trap-sweep");
    // Empty when the given folder is unusable and no temporary folder could be made.
    if (folder.Path().empty()) {
        std::fprintf(stderr, "trap-sweep: cannot make a work folder\n");
        return 2;
    }
    work = folder.Path();
    // Also gives "Child", "Switch" or "?" for the pseudo traps, which have no index in names.
    auto trapName = [&](uint16_t trap) { return ItemName(names, trap); };
    // The jobs: each seed's calls, or the listed calls, or each row of the regressions file.
    std::vector<SweepJob> jobs;
    // labels runs parallel to jobs; rowHosts is filled only for regression rows, so for seed and
    // listed jobs j is past its end and every host runs them.
    std::vector<std::string> labels, rowHosts;
    // A regressions file takes the place of --list and of the seeds; --list is still parsed above,
    // so a bad one ends the program even here.
    if (!regressions.empty()) {
        std::ifstream in(regressions);
        if (!in) {
            std::fprintf(stderr, "trap-sweep: cannot read %s\n", regressions.c_str());
            return 2;
        }
        std::string line;
        while (std::getline(in, line)) {
            // The head before the first ": " is the row's name and its options; the items follow.
            const size_t colon = line.find(": ");
            // Blank lines, "#" comments and lines without ": " are skipped without a message.
            if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
            SweepJob job;
            job.classes = classes;
            // Options after the name: "boots=N" waits for N boots of kez-host when the calls reset
            // the OS; "classes=MASK" sets the job's argument classes and modes (results of earlier
            // calls, for rows with child launches or switches); "host=H" runs the row under that host
            // alone (a switch to itself runs in kez-host).
            const std::string head = line.substr(0, colon);
            // Searches the head from the right for " key=" and points just past the "=" in line
            // itself; head is a prefix of line, so the offsets agree. For the head "Foo boots=3
            // host=kez-host", option("boots") points at "3 host=kez-host: ...", which atoi reads
            // as 3.
            auto option = [&](const char* key) -> const char* {
                const size_t at = head.rfind(std::string(" ") + key + "=");
                return at == std::string::npos ? nullptr : line.c_str() + at + std::strlen(key) + 2;
            };
            // Fewer than one boot, or text atoi cannot read (0), becomes 1.
            job.boots = option("boots") ? std::max(1, std::atoi(option("boots"))) : 1;
            if (option("classes")) job.classes = Number(option("classes"));
            job.sound = option("sound") && std::atoi(option("sound")) != 0;
            // Pushed even when there is no host= (an empty string) so rowHosts stays parallel to
            // jobs; the value ends at the next space or colon, so "host=kez-host: 3:1" gives
            // "kez-host".
            rowHosts.push_back(option("host") ? std::string(option("host"), std::strcspn(option("host"), " :")) : "");
            if (!ParseTrapList(line.substr(colon + 2), names, &job.listed, &job.literals)) {
                std::fprintf(stderr, "trap-sweep: %s: bad row %s\n", regressions.c_str(), line.c_str());
                return 2;
            }
            jobs.push_back(job);
            labels.push_back(head);
        }
    } else if (!listed.empty()) {
        SweepJob job;
        job.classes = classes;
        job.listed = listed;
        job.literals = literals;
        jobs.push_back(job);
        labels.push_back("listed calls");
    } else {
        // seeds consecutive seeds: --seed 5 --seeds 3 makes jobs for seeds 5, 6 and 7, each with
        // the same first, count and classes.
        for (uint32_t s = seed; s < seed + seeds; ++s) {
            SweepJob job;
            job.seed = s;
            job.classes = classes;
            job.first = first;
            job.count = count;
            jobs.push_back(job);
            labels.push_back("seed " + std::to_string(s));
        }
    }
    bool failed = false;
    for (Host host : hosts) {
        options.host = host;
        // Each host gets its own subfolder of the work folder, so its copies of the application
        // and its storage stay apart from the other host's.
        options.workDir = work + "/" + HostName(host);
        std::system(("mkdir -p '" + options.workDir + "'").c_str());
        Counts counts;
        // failed is shared by all hosts: without --keep-going, a failure under the first of "both"
        // leaves the second with no jobs, though its summary line is still printed.
        for (size_t j = 0; j < jobs.size() && (!failed || keepGoing); ++j) {
            // A row with host= runs only under the host of that name.
            if (j < rowHosts.size() && !rowHosts[j].empty() && rowHosts[j] != HostName(host)) continue;
            const SweepJob& job = jobs[j];
            JobCounts jobCounts;
            // The callback hears of each run that did not finish; its answer tells RunJob whether
            // to start another run at the call after the one that was running.
            RunJob(paths, job, options, &jobCounts, [&](const CallVerdict& v) {
                const RunResult& r = *v.run;
                // Nothing was called, so there is no call to blame: the reason and the whole
                // output are printed, and RunJob goes no further with this job.
                if (v.end == RunEnd::NotStarted) {
                    std::fprintf(stderr, "trap-sweep: %s: %s (%s, from call %u)\n%s\n", HostName(host),
                                 r.reason.c_str(), labels[j].c_str(), v.at, r.output.c_str());
                    failed = true;
                    return false;
                }
                const CallLine& last = v.last;
                const uint32_t at = v.at;
                const std::string trap = trapName(last.trap);
                // "-" keeps the printed line's fields in place when the call had no argument
                // bytes.
                const std::string args = last.args.empty() ? "-" : last.args;
                // Only an end of the OS process fails, and the program's own wild access only with
                // --strict; TimedOut, AppEnded and Restarted never do.
                bool failure = r.end == RunEnd::OsDied || (strict && r.end == RunEnd::OwnFault);
                if (r.end == RunEnd::OwnFault && !strict) {
                    // The program's own wild access, which the CPU leaves uncaught: listed, not counted.
                    ++counts.ownFaults;
                    std::printf("OWN-FAULT %s %s call %u trap %u %s args %s: %s\n%s", HostName(host),
                                labels[j].c_str(), at, last.trap, trap.c_str(), args.c_str(), r.reason.c_str(),
                                ReportFrames(r, 4).c_str());
                }
                // Every timeout counts as waited; only a trap that does not wait by design is
                // printed as STOPPED.
                if (r.end == RunEnd::TimedOut) {
                    // No progress, and the host stopped the application when asked and ended: the
                    // OS lives. A trap that waits by design holds; any other is listed (the
                    // application may loop in its own code after a call wrote over it).
                    ++counts.waited;
                    if (!WaitsByDesign(trap))
                        std::printf(
                            "STOPPED %s %s call %u trap %u %s args %s: no progress within %d s; the "
                            "host stopped the application\n",
                            HostName(host), labels[j].c_str(), at, last.trap, trap.c_str(), args.c_str(),
                            options.callSeconds);
                } else if (r.end == RunEnd::AppEnded || r.end == RunEnd::Restarted) {
                    ++counts.appEnded;
                    if (options.verbose)
                        std::fprintf(stderr, "trap-sweep: %s: call %u (%s) ended the application\n",
                                     HostName(host), at, trap.c_str());
                }
                if (failure) {
                    ++counts.failures;
                    failed = true;
                    std::printf("FAIL %s %s call %u trap %u %s args %s: %s\n", HostName(host),
                                labels[j].c_str(), at, last.trap, trap.c_str(), args.c_str(),
                                r.reason.c_str());
                    // A seed job's call can be replayed by its index; a listed job's index means
                    // nothing under --replay, so such jobs get only the --list line.
                    if (job.listed.empty())
                        std::printf("  replay: trap-sweep --host %s --seed %u --classes 0x%x --replay %u\n",
                                    HostName(host), job.seed, job.classes, at);
                    // The item uses the trap's name, which ParseTrapList accepts even when the
                    // indexes of the raw traps move.
                    std::printf("  replay: trap-sweep --host %s --classes 0x%x --list %s:%u\n",
                                HostName(host), job.classes, trap.c_str(), last.argSeed);
                    std::printf("%s\n", ReportTail(r).c_str());
                    std::fflush(stdout);
                }
                // After a failure the sweep stops unless --keep-going; other ends go on at the
                // next call.
                return !failed || keepGoing;
            });
            counts.calls += jobCounts.calls;
            counts.runs += jobCounts.runs;
            for (const auto& [trap, n] : jobCounts.perTrap) counts.perTrap[trap] += n;
        }
        // If fewer traps were called than there are names, some trap was called 0 times, so least
        // starts and stays at 0; only when perTrap has as many entries as names does the minimum
        // over its counts mean anything.
        uint32_t least = counts.perTrap.size() == names.size() ? UINT32_MAX : 0;
        for (const auto& [trap, n] : counts.perTrap) least = std::min(least, n);
        std::printf(
            "trap-sweep: %s: %zu jobs (%s...), %u calls in %u runs, %zu of %zu traps called (each at least "
            "%u "
            "times), %u ended the application, %u made no progress (stopped, the OS alive), %u ended in the "
            "program's "
            "own access, %u failures\n",
            HostName(host), jobs.size(), labels.empty() ? "" : labels[0].c_str(), counts.calls, counts.runs,
            counts.perTrap.size(), names.size(), least, counts.appEnded, counts.waited, counts.ownFaults,
            counts.failures);
        std::fflush(stdout);
    }
    // 1 if any host had a failure or a run that never started.
    return failed ? 1 : 0;
}
