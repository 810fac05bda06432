// stateful-search: runs the trap sweep's application in its stateful mode under morvel-run or in
// kez-host: from each seed a random sequence of calls of the kit's traps whose arguments come from
// the results of earlier calls (live and freed) mixed with the sweep's random classes, with child
// instances that call on the same state and, in kez-host, generations of the application that
// switch to themselves and carry the results over. A call that ends the OS process fails, as in
// trap-sweep. See tests/stateful/README.md.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/sweep/SweepRun.h"

namespace {

using namespace vantor::sweep;

// The help text, printed after each usage error and handed to TakeDriverOption and OptionValue;
// main's own loop takes only --count, --generations, --generation-calls, --list, --classes,
// --shrink and --strict and rejects any other.
constexpr char kUsage[] =
    "usage: stateful-search [--host morvel-run|kez-host|both] [--seed N] [--seeds N] [--first N]\n"
    "                       [--count N] [--generations N | --generation-calls N] [--list ITEMS]\n"
    "                       [--classes MASK] [--shrink] [--strict] [--call-seconds N] [--start-seconds N]\n"
    "                       [--bin DIR] [--app FILE] [--traps FILE] [--work DIR] [--keep-going] [--verbose]\n"
    "Runs calls first..count-1 of each seed in one application: call i calls a trap of the kit's list\n"
    "drawn from (seed, i) with arguments drawn from the results of the calls before it (values they\n"
    "answered or wrote through out-pointers, whether their objects live or not) and the sweep's random\n"
    "classes; about 1 call in 64 launches a child instance (SysAppLaunch) that makes 1 to 8 calls on\n"
    "the same state. In kez-host the application switches to itself (SysUIAppSwitch) every\n"
    "--generation-calls calls and the next generation goes on with the results carried over. When the\n"
    "application ends otherwise, the calls go on in a new one, with no results. A call that ends the\n"
    "OS process fails (as in trap-sweep); the seed, call, trap and the command that replays the run up\n"
    "to the call are printed.\n"
    "  --host H          where to run (default morvel-run; both: one after the other)\n"
    "  --seed N          the first seed (default 1); --seeds N runs N seeds from it (default 1)\n"
    "  --count N         the calls of each seed (default 500); --first N starts at call N\n"
    "  --generations N   in kez-host, N generations of count/N calls each (default 1)\n"
    "  --generation-calls N   in kez-host, a switch before every call whose number N divides\n"
    "  --list ITEMS      listed items T:S,... in one application (T a trap's name or index, 'Child'\n"
    "                    or 'Switch'), as a failure's shrunk replay prints them\n"
    "  --classes MASK    the sweep's argument classes mixed in (default 0xfff: all)\n"
    "  --shrink          after a failure, look for fewer listed items that fail the same way and\n"
    "                    print them\n"
    "  --strict          an end in the program's own access fails too (see trap-sweep)\n"
    "  --keep-going      go on after a failure (default: stop at the first)\n"
    "Exit status: 0 when no call ended the OS process, 1 when one did, 2 for a usage error.\n";

// What tells one failure from another: the report's kind and its first frame's function.
std::string Signature(const RunResult& r) {
    // The kind is the reason up to " on ", or the whole reason when it has none; the frame is
    // searched only after the reason's own place in the output, so frames printed before it are
    // not taken.
    std::string kind = r.reason.substr(0, r.reason.find(" on "));
    const size_t report = r.output.find(r.reason);
    const size_t frame = report == std::string::npos ? std::string::npos : r.output.find("    #0 ", report);
    if (frame == std::string::npos) return kind;
    // The function follows the frame's " in " and ends at a space, a parenthesis or a line end: a
    // frame "    #0 0x10 in Foo(int) a.c" gives the kind plus " Foo".
    const size_t in = r.output.find(" in ", frame);
    const size_t end = r.output.find_first_of(" (\n", in + 4);
    return in == std::string::npos ? kind : kind + " " + r.output.substr(in + 4, end - in - 4);
}

// An end in the program's own access fails only with --strict; every other end but the OS process
// dying passes.
bool Fails(const RunResult& r, bool strict) {
    return r.end == RunEnd::OsDied || (strict && r.end == RunEnd::OwnFault);
}

// Writes items in the form --list reads back, item names and argument seeds joined by commas, as
// in "A:3,B:7".
std::string ListText(const std::vector<std::string>& names, const std::vector<std::pair<uint16_t, uint32_t>>& items) {
    std::string text;
    for (const auto& [trap, seed] : items)
        text += (text.empty() ? "" : ",") + ItemName(names, trap) + ":" + std::to_string(seed);
    return text;
}

// Fewer listed items that still end the OS process at their last item, with the same signature:
// removes pieces of the list (halves, then quarters...) while the rest still fails, within a
// budget of runs.
std::vector<std::pair<uint16_t, uint32_t>> Shrink(const SweepPaths& paths, SweepJob job, const RunOptions& options,
                                                  bool strict, const std::string& signature) {
    // job is taken by value, so trying candidates through it leaves the caller's job alone.
    std::vector<std::pair<uint16_t, uint32_t>> items = job.listed;
    auto fails = [&](const std::vector<std::pair<uint16_t, uint32_t>>& candidate) {
        job.listed = candidate;
        const RunResult r = RunSweepApp(paths, job, options);
        // A candidate counts only when its run fails at its own last item with the same signature,
        // so a shorter list that fails earlier or in another way is not taken.
        return Fails(r, strict) && !r.calls.empty() && r.calls.back().call + 1 == candidate.size() &&
               Signature(r) == signature;
    };
    // At most 200 runs go to shrinking, however long the list.
    int budget = 200;
    size_t pieces = 2;
    while (items.size() > 1 && budget > 0) {
        // Pieces are rounded up: 9 items in 2 pieces make pieces of 5.
        const size_t size = (items.size() + pieces - 1) / pieces;
        bool removed = false;
        // The last item is the failing call: it stays.
        for (size_t from = 0; from + 1 < items.size() && budget > 0; from += size) {
            std::vector<std::pair<uint16_t, uint32_t>> rest(items.begin(), items.begin() + from);
            // The cut stops before the last item: with 9 items and pieces of 5, the first try
            // removes items 0 to 4 and the second removes items 5 to 7, keeping item 8.
            const size_t to = std::min(from + size, items.size() - 1);
            rest.insert(rest.end(), items.begin() + to, items.end());
            --budget;
            if (fails(rest)) {
                items = rest;
                removed = true;
                // After a success the pieces grow again (fewer of them, never below 2) and the
                // scan starts over on the shorter list.
                pieces = std::max<size_t>(pieces - 1, 2);
                break;
            }
        }
        if (!removed) {
            // Not even single items could be removed: nothing smaller is left to try.
            if (size == 1) break;
            // No piece could go: try pieces half as large, at most one piece per item.
            pieces = std::min(pieces * 2, items.size());
        }
    }
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    // Unlike sequence-search, the trap list's definition is needed here: the item names come from
    // it.
    SweepPaths paths{VANTOR_BIN_DIR, VANTOR_SWEEP_APP, VANTOR_SWEEP_TRAPS};
    RunOptions options;
    options.callSeconds = 60;
    // kez-host plays sound (to ALSA's null device), so that sound streams run their callbacks.
    options.sound = true;
    DriverOptions driver;
    // count is the end of the call range, not a count from --first; classes 0xFFF mixes in all the
    // sweep's classes.
    uint32_t count = 500, generations = 1, generationCalls = 0, classes = 0xFFF;
    bool strict = false, shrink = false;
    std::string listText;
    for (int i = 1; i < argc; ++i) {
        const int taken = TakeDriverOption(argc, argv, &i, "stateful-search", kUsage, &driver, &paths, &options);
        if (taken < 0) return 2;
        if (taken) continue;
        const std::string a = argv[i];
        auto value = [&] { return OptionValue(argc, argv, &i, "stateful-search", kUsage); };
        if (a == "--count") {
            count = std::max<uint32_t>(1, Number(value()));
        } else if (a == "--generations") {
            generations = std::max<uint32_t>(1, Number(value()));
        } else if (a == "--generation-calls") {
            // 0 means no switch, unless --generations sets one below.
            generationCalls = Number(value());
        } else if (a == "--list") {
            // Kept as text until the trap names are read, since items may name traps.
            listText = value();
        } else if (a == "--classes") {
            classes = Number(value());
        } else if (a == "--shrink") {
            shrink = true;
        } else if (a == "--strict") {
            strict = true;
        } else {
            std::fprintf(stderr, "stateful-search: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    std::string error;
    // An empty name list is the failure signal, with error telling why.
    const std::vector<std::string> names = ReadTrapNames(paths.trapsDef, &error);
    if (names.empty()) {
        std::fprintf(stderr, "stateful-search: %s\n", error.c_str());
        return 2;
    }
    std::vector<std::pair<uint16_t, uint32_t>> listed;
    std::vector<uint8_t> literals;
    // Parsing also fills literals, which each job carries beside the listed items.
    if (!listText.empty() && !ParseTrapList(listText, names, &listed, &literals)) {
        std::fprintf(stderr, "stateful-search: --list takes TRAP:ARGSEED items\n%s", kUsage);
        return 2;
    }
    // options holds a pointer to names, which lives to the end of main.
    options.trapNames = &names;
    // Splits the calls evenly, rounding up: --count 500 --generations 3 gives a switch every 167
    // calls.
    if (!generationCalls && generations > 1) generationCalls = (count + generations - 1) / generations;
    const WorkFolder folder(driver.work, "stateful-search");
    if (folder.Path().empty()) {
        std::fprintf(stderr, "stateful-search: cannot make a work folder\n");
        return 2;
    }
    bool failed = false;
    for (Host host : driver.hosts) {
        options.host = host;
        options.workDir = folder.Path() + "/" + HostName(host);
        std::filesystem::create_directories(options.workDir);
        // morvel-run runs no switch: its application ends at one.
        const uint32_t switchEvery = host == Host::KezHost ? generationCalls : 0;
        JobCounts counts;
        // This host's tallies of the verdicts, summed over its seeds; counts is filled through
        // RunJob.
        uint32_t ownFaults = 0, waited = 0, ended = 0, failures = 0;
        const uint32_t jobs = listed.empty() ? driver.seeds : 1;
        for (uint32_t j = 0; j < jobs && (!failed || driver.keepGoing); ++j) {
            SweepJob job;
            job.seed = driver.seed + j;
            job.first = driver.first;
            // job.count is the number of calls from --first: --first 100 --count 500 runs 400, and
            // a first at or past count runs none.
            job.count = count > driver.first ? count - driver.first : 0;
            // Stateful mode and results as arguments are always on, whatever --classes says; the
            // replay's --classes prints only the user's mask.
            job.classes = classes | kArgResult | kModeStateful;
            job.listed = listed;
            job.literals = literals;
            job.generationCalls = switchEvery;
            const std::string label = listed.empty() ? "seed " + std::to_string(job.seed) : "listed items";
            // The callback's answer is false where the search should stop (the application did not
            // start, or a failure without --keep-going) and true otherwise.
            RunJob(paths, job, options, &counts, [&](const CallVerdict& v) {
                const RunResult& r = *v.run;
                // An application that never started is reported with the host's whole output and
                // marks the search failed, though it is not counted among failures.
                if (v.end == RunEnd::NotStarted) {
                    std::fprintf(stderr, "stateful-search: %s: %s (%s, from call %u)\n%s\n", HostName(host),
                                 r.reason.c_str(), label.c_str(), v.at, r.output.c_str());
                    failed = true;
                    return false;
                }
                const CallLine& last = v.last;
                std::string where = ItemName(names, last.trap) + " args " + (last.args.empty() ? "-" : last.args);
                // A failure inside a child instance also names the child's call.
                if (r.hasChild)
                    where += ", in its child's call " + std::to_string(r.child.call) + " " +
                             ItemName(names, r.child.trap) + " args " + r.child.args;
                // Without --strict, an end in the program's own access is printed with four frames
                // and counted, and the run then passes below.
                if (r.end == RunEnd::OwnFault && !strict) {
                    ++ownFaults;
                    std::printf("OWN-FAULT %s %s call %u %s: %s\n%s", HostName(host), label.c_str(), v.at,
                                where.c_str(), r.reason.c_str(), ReportFrames(r, 4).c_str());
                } else if (r.end == RunEnd::TimedOut) {
                    ++waited;
                    // A hang inside a child is judged by the child's trap; traps that wait by
                    // design are counted in waited but not printed.
                    const uint16_t trap = r.hasChild ? r.child.trap : last.trap;
                    if (!WaitsByDesign(ItemName(names, trap)))
                        std::printf("STOPPED %s %s call %u %s: no progress within %d s; the host stopped the "
                                    "application\n",
                                    HostName(host), label.c_str(), v.at, where.c_str(), options.callSeconds);
                } else if (r.end == RunEnd::AppEnded || r.end == RunEnd::Restarted) {
                    ++ended;
                }
                // Only the OS process dying, or an own-access end with --strict, goes on to be
                // reported as a failure.
                if (!Fails(r, strict)) return true;
                ++failures;
                failed = true;
                std::printf("FAIL %s %s call %u %s: %s\n", HostName(host), label.c_str(), v.at, where.c_str(),
                            r.reason.c_str());
                char common[96];
                // The options every replay and shrunk command must repeat to draw the same calls.
                std::snprintf(common, sizeof common, "--host %s --classes 0x%x%s", HostName(host), classes,
                              strict ? " --strict" : "");
                // --count is the end of the range, so v.at + 1 stops the replay at the failing
                // call, and --first starts it at the failing run's first call.
                if (listed.empty())
                    std::printf("  replay: stateful-search %s --seed %u --first %u --count %u%s\n", common,
                                job.seed, v.runFirst, v.at + 1,
                                switchEvery ? (" --generation-calls " + std::to_string(switchEvery)).c_str() : "");
                std::printf("%s\n", ReportTail(r).c_str());
                if (shrink) {
                    // The run's own items up to the failing one, as listed items.
                    SweepJob items = job;
                    // Switches are in the run's own calls as items, so no switch is added on a
                    // count.
                    items.generationCalls = 0;
                    items.listed.clear();
                    for (const CallLine& c : r.calls) {
                        // Listed runs number their calls from 0, so their numbers are moved by the
                        // run's first call; calls outside the failing run's range are dropped.
                        const uint32_t at = listed.empty() ? c.call : v.runFirst + c.call;
                        if (at < v.runFirst || at > v.at) continue;
                        // A switch item keeps no argument seed.
                        items.listed.emplace_back(c.trap, c.trap == kItemSwitch ? 0 : c.argSeed);
                        // Stops at the failing call, so it stays the list's last item, which
                        // Shrink keeps.
                        if (at == v.at && c.trap == last.trap && c.argSeed == last.argSeed) break;
                    }
                    const auto small = Shrink(paths, items, options, strict, Signature(r));
                    std::printf("  shrunk (%zu of %zu items): stateful-search %s --list %s\n", small.size(),
                                items.listed.size(), common, ListText(names, small).c_str());
                }
                std::fflush(stdout);
                // After a failure, false stops the search unless --keep-going was given.
                return driver.keepGoing;
            });
        }
        // The per-host summary; child launches are the count kept for the Child item, and jobs
        // gives 1 for listed items.
        std::printf(
            "stateful-search: %s: %u seeds from %u, %u calls in %u runs, %u child launches, %u switches to a next "
            "generation, %u ended the application, %u made no progress (stopped, the OS alive), %u ended in the "
            "program's own access, %u failures\n",
            HostName(host), jobs, driver.seed, counts.calls, counts.runs, counts.perTrap[kItemChild],
            counts.generations, ended, waited, ownFaults, failures);
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
