// The trap sweep's driver: runs the sweep application (SweepApp.c) under morvel-run or in kez-host,
// follows its progress lines and tells how each run ended. Any end of the OS process (a sanitizer
// report, a signal, an exit status the host program does not give for an ended application, a
// call that hangs past its deadline without waiting by design) is a failure of the call that was
// running.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vantor::sweep {

enum class Host { MorvelRun, KezHost };
const char* HostName(Host host);

struct SweepPaths {
    std::string binDir;    // morvel-run, kez-host and its libraries
    std::string app;       // the sweep application's .vrx
    std::string trapsDef;  // SweepTraps.def: the kit's Traps.def, then the raw traps
};

// The trap names of SweepTraps.def, in order (the indices the application draws).
std::vector<std::string> ReadTrapNames(const std::string& trapsDef, std::string* error);

// Whether a trap waits by design (for the pen, a sound, a peer): running past the deadline in it
// counts as holding.
bool WaitsByDesign(const std::string& trap);

// What one run of the application does: calls first..first+count-1 of the seed, or the listed
// (trap, argument seed) calls.
struct SweepJob {
    uint32_t seed = 1;
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t classes = 0xFFF;
    std::vector<std::pair<uint16_t, uint32_t>> listed;
    int boots = 1;  // see RunOptions::boots
    bool sound = false;  // see RunOptions::sound
    // Every generationCalls-th call the application switches to itself, carrying its results over
    // (kez-host runs the switch; 0: none).
    uint32_t generationCalls = 0;
    // The argument bytes of listed items with kItemLiteral (their seed is an offset here).
    std::vector<uint8_t> literals;
};

// The option bits of SweepJob::classes above the argument classes (SweepApp.c's).
constexpr uint32_t kArgResult = 1u << 12;       // results of earlier calls as arguments
constexpr uint32_t kModeStateful = 1u << 16;    // kit traps drawn per call, child launches
// The pseudo traps of listed items: a child instance's calls, and a switch to itself.
constexpr uint16_t kItemChild = 0xFFF0;
constexpr uint16_t kItemSwitch = 0xFFF1;
// A listed trap whose argument bytes are given (in SweepJob::literals), made by a child instance
// with kItemInChild; the pseudo trap kItemPoke writes bytes where its first word points.
constexpr uint16_t kItemLiteral = 0x4000;
constexpr uint16_t kItemInChild = 0x2000;
constexpr uint16_t kItemPoke = 0x1FFF;

// A copy of the application's image with its parameter resource set to the job.
bool WriteJobApp(const std::string& app, const SweepJob& job, const std::string& out, std::string* error);

struct CallLine {
    uint32_t call = 0;
    uint16_t trap = 0;
    uint32_t argSeed = 0;
    std::string args;  // hex
};

enum class RunEnd {
    Finished,   // "sweep end": every call made
    AppEnded,   // the application ended early (a fatal report, an exit by a call); the OS lived
    Restarted,  // the OS reset itself (kez-host starts the application again)
    TimedOut,   // no progress within the deadline
    OsDied,     // the OS process ended: a sanitizer report, a signal, an abnormal status
    OwnFault,   // the OS process ended in the CPU's own access of the application's code or
                // data (a wild jump or load of the 68K program itself, which nothing catches)
    NotStarted  // no "sweep start" line: the set-up or the host failed before any call
};

struct RunResult {
    RunEnd end = RunEnd::NotStarted;
    bool started = false;
    std::vector<CallLine> calls;  // the calls begun, in order
    int generations = 0;          // the switches to itself that started a generation
    // The call of a child instance that was running when the run ended (a "TAG child CALL K TRAP
    // ARGSEED BYTES" line after the last call's): its call is K, its trap TRAP; none when hasChild
    // is false.
    bool hasChild = false;
    CallLine child;
    std::string reason;           // for OsDied and NotStarted: what ended it
    std::string output;           // the whole output of the host program
};

struct RunOptions {
    Host host = Host::MorvelRun;
    int callSeconds = 30;    // the longest one call may take
    int startSeconds = 180;  // the longest the host may take to reach the first call
    int graceMs = 1000;      // how long kez-host runs on after the application ended or restarted
    int boots = 1;           // kez-host: the boots to wait for when the calls reset the OS (the
                             // application makes the same calls again after each)
    bool sound = false;      // kez-host plays sound (to ALSA's null device), so sound streams run
    // The names of the traps the calls' numbers index (the sweep application's list), which tell
    // what procedures the running instance handed over; null for another application.
    const std::vector<std::string>* trapNames = nullptr;
    std::string workDir;     // a folder of the driver's own
    bool verbose = false;
    // The application's database name (kez-host launches it by name) and the word its trace lines
    // start with ("TAG start", "TAG CALL ...", "TAG end"): another application that follows the
    // sweep application's protocol runs through the same driver.
    std::string appName = "Morvel Sweep";
    std::string tag = "sweep";
};

// Whether the sanitizer report whose first line is `reason` in a run's `output` is a wild access of
// the 68K program itself (RunEnd::OwnFault): the emulated CPU's own access, at an address that is
// the application's. `arguments` holds the argument bytes (hex) of the running instance's calls,
// `traps` their traps' names.
bool ApplicationsOwnFault(const std::string& output, const std::string& reason,
                          const std::vector<std::string>& arguments, const std::vector<std::string>& traps);

// Runs the application once with the job.
RunResult RunSweepApp(const SweepPaths& paths, const SweepJob& job, const RunOptions& options);

// Where a job's calls end (one past the last call, or the count of listed ones), and the part of
// the job from its call (or listed item) `next` on.
uint32_t JobEnd(const SweepJob& job);
SweepJob JobFrom(const SweepJob& job, uint32_t next);

// How a run of a job's calls that did not finish ended: the job's call that was running (its index
// for listed calls) and its line.
struct CallVerdict {
    RunEnd end = RunEnd::NotStarted;
    uint32_t at = 0;
    uint32_t runFirst = 0;  // the first call of the run
    CallLine last;
    const RunResult* run = nullptr;
};

struct JobCounts {
    uint32_t calls = 0, runs = 0, generations = 0;
    std::map<uint16_t, uint32_t> perTrap;
};

// Runs the job's calls (the seed's, or the listed ones) in as many runs of the application as its
// ends need: after a run that did not finish, the next starts at the call after the one running.
// `report` hears of every such run (a run that made no call as NotStarted, after which nothing
// goes on) and answers whether to go on.
void RunJob(const SweepPaths& paths, const SweepJob& job, const RunOptions& options, JobCounts* counts,
            const std::function<bool(const CallVerdict&)>& report);

// The report's own lines in a run's output (from its first line, at most 6000 characters), or the
// output's last 3000 characters.
std::string ReportTail(const RunResult& r);
// The first line of a sanitizer's report and the first `count` frames, one a line, indented.
std::string ReportFrames(const RunResult& r, int count);

// The drivers' common options: the hosts "morvel-run", "kez-host" or "both" (one after the other),
// and listed items "NUMBER:SEED,NUMBER:SEED,..."; false for anything else.
bool ParseHosts(const std::string& text, std::vector<Host>* hosts);
bool ParseListed(const std::string& text, std::vector<std::pair<uint16_t, uint32_t>>* list);
// Listed calls "TRAP:ARGSEED,TRAP:ARGSEED,...", each TRAP an index of `names` or a trap's name (a
// name stays right when the table gains a trap and the indexes of the raw traps move), or "Child"
// or "Switch" for the pseudo traps. An item "TRAP=ARGS" gives the argument bytes in hex, where
// words may be "[db]" (the application's database id), "[proc]" (a procedure of its own that jumps
// where nothing is mapped), "[buf]" or "[buf+N]" (its buffer), "[out]" or "[out+N]" (an out-slot),
// "[r]" or "[rN]" (the latest result, or the Nth before it), "[quiet]" (a procedure that answers 0), "[val]" or "[val+N]" (what the call before wrote in an
// out-slot), "[mK]" (what the literal item "TRAP#K=..." answered, A0 or else D0); "child.TRAP=ARGS" makes the call in a
// child instance, "Poke=ADDRESS BYTES" writes the bytes there. Their bytes go to `literals` (none
// allowed when it is null). False (with a message for an unknown name) for anything else.
bool ParseTrapList(const std::string& text, const std::vector<std::string>& names,
                   std::vector<std::pair<uint16_t, uint32_t>>* list, std::vector<uint8_t>* literals = nullptr);
// The name of a listed item's trap: a trap's, "Child", "Switch", or "?".
std::string ItemName(const std::vector<std::string>& names, uint16_t trap);
// A number of a command line: decimal, or hexadecimal after "0x".
uint32_t Number(const char* text);

// The options the drivers take: --host, --seed, --seeds, --first, --bin, --app, --traps, --work,
// --call-seconds, --start-seconds, --keep-going, --verbose, and --help (which prints the usage and
// ends the program).
struct DriverOptions {
    std::vector<Host> hosts{Host::MorvelRun};
    uint32_t seed = 1, seeds = 1, first = 0;
    std::string work;
    bool keepGoing = false;
};
// Takes argv[*i] (and the value after it, moving *i on) when it is one of those options: 1 when
// taken, 0 when it is none of them, -1 for a bad or missing value (reported with the program's
// name and usage).
int TakeDriverOption(int argc, char** argv, int* i, const char* program, const char* usage, DriverOptions* driver,
                     SweepPaths* paths, RunOptions* run);
// The value after option argv[*i] (moving *i on); a missing one is reported with the usage and
// ends the program with status 2.
const char* OptionValue(int argc, char** argv, int* i, const char* program, const char* usage);

// A driver's work folder: the one given, else a new one in /tmp (named from `prefix`), which goes
// when this does.
class WorkFolder {
  public:
    WorkFolder(const std::string& given, const std::string& prefix);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string& Path() const { return path_; }  // empty when none could be made

  private:
    std::string path_;
    bool made_ = false;
};

}  // namespace vantor::sweep
