// The trap sweep's driver: runs the sweep application (SweepApp.c) under morvel-run or in kez-host,
// follows its progress lines and tells how each run ended. Any end of the OS process (a sanitizer
// report, a signal, an exit status the host program does not give for an ended application, a
// call that hangs past its deadline without waiting by design) is a failure of the call that was
// running.
#pragma once

#include <cstdint>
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
};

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
    std::string workDir;     // a folder of the driver's own
    bool verbose = false;
    // The application's database name (kez-host launches it by name) and the word its trace lines
    // start with ("TAG start", "TAG CALL ...", "TAG end"): another application that follows the
    // sweep application's protocol runs through the same driver.
    std::string appName = "Morvel Sweep";
    std::string tag = "sweep";
};

// Runs the application once with the job.
RunResult RunSweepApp(const SweepPaths& paths, const SweepJob& job, const RunOptions& options);

// The drivers' common options: the hosts "morvel-run", "kez-host" or "both" (one after the other),
// and listed items "NUMBER:SEED,NUMBER:SEED,..."; false for anything else.
bool ParseHosts(const std::string& text, std::vector<Host>* hosts);
bool ParseListed(const std::string& text, std::vector<std::pair<uint16_t, uint32_t>>* list);
// A number of a command line: decimal, or hexadecimal after "0x".
uint32_t Number(const char* text);

// The options both drivers take: --host, --seed, --seeds, --first, --bin, --app, --work,
// --keep-going and --verbose.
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
