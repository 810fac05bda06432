#include "tests/sweep/SweepRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "common/FourCC.h"
#include "common/ResourceDb.h"

namespace vantor::sweep {
namespace {

using Clock = std::chrono::steady_clock;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The lines that say the OS process itself failed, whatever its exit status.
bool SanitizerReport(const std::string& line) {
    return line.find("ERROR: AddressSanitizer") != std::string::npos ||
           line.find("runtime error:") != std::string::npos ||
           line.find("AddressSanitizer: CHECK failed") != std::string::npos ||
           line.find("ERROR: UndefinedBehaviorSanitizer") != std::string::npos ||
           line.find("AddressSanitizer:DEADLYSIGNAL") != std::string::npos;
}

// One frame of a sanitizer report ("    #N 0x... in FUNCTION FILE:LINE"), or false for any other line.
bool Frame(const std::string& line) { return line.find("    #") == 0; }

// Whether a frame is the emulated CPU's: its interpreter (morvel/cpu/) or code it translated.
bool CpuFrame(const std::string& line) {
    return line.find("morvel/cpu/") != std::string::npos || line.find("morvel-jit") != std::string::npos;
}

// Frames that say nothing of who ran the code: the sanitizer's own (clang's builds show its memcpy
// interceptor), byte order and libc.
bool NeutralFrame(const std::string& line) {
    return line.find("sanitizer") != std::string::npos || line.find(" in __asan") != std::string::npos ||
           line.find(" in __interceptor_") != std::string::npos || line.find("BigEndian.h") != std::string::npos ||
           line.find("libc.so") != std::string::npos;
}

// The bridges through which the OS runs a 68K procedure that it holds on its own account (a
// notification, a sound stream or completion, an alarm, an attention callback, a timer), each with
// the part of the names of the traps that hand it such a procedure: what the procedure reaches is
// state the OS kept, the application's only when the running instance gave it one of that kind.
struct HeldBridge {
    const char* bridge;
    const char* registeredBy;
};
constexpr HeldBridge kHeldBridges[] = {
    {"SysNotifyBridge", "SysNotifyRegister"}, {"SndStreamBridge", "SndStreamCreate"},
    {"SndStreamExtBridge", "SndStreamCreate"}, {"SndCompletionBridge", "Snd"},
    {"SndBlockingBridge", "Snd"},             {"AlmProcBridge", "AlmSet"},
    {"AttnBridge", "AttnGetAttention"},       {"AttnBridge", "AttnUpdate"},
    {"LumetTimerBridge", "Timer"}};

// The held bridge a frame is in, or null.
const HeldBridge* HeldProcedureBridge(const std::string& line) {
    for (const HeldBridge& held : kHeldBridges) {
        const std::string name = held.bridge;
        if (line.find(" in " + name + "(") != std::string::npos || line.find("::" + name + "(") != std::string::npos ||
            line.find(" in " + name + " ") != std::string::npos)
            return &held;
    }
    return nullptr;
}

// The address a sanitizer's report names ("... on unknown address 0x..." or "... on address 0x..."),
// or -1 when it names none.
int64_t FaultAddress(const std::string& output, const std::string& reason) {
    // The undefined-behaviour sanitizer's: "load of null pointer", "... misaligned address 0x...".
    if (reason.find("runtime error:") != std::string::npos) {
        if (reason.find("null pointer") != std::string::npos) return 0;
        const size_t at = reason.find("address 0x");
        return at == std::string::npos ? -1 : static_cast<int64_t>(std::strtoull(reason.c_str() + at + 8, nullptr, 16));
    }
    const size_t report = output.find(reason);
    if (report == std::string::npos) return -1;
    const size_t error = output.find("ERROR: AddressSanitizer", report);
    if (error == std::string::npos) return -1;
    const size_t at = output.find("address 0x", error);
    if (at == std::string::npos || at > output.find('\n', error)) return -1;
    return static_cast<int64_t>(std::strtoull(output.c_str() + at + 8, nullptr, 16));
}

// Whether `address` is one that the application passed: a 32-bit word of a call's argument bytes
// (hex, words at every 2-byte step), or at most 255 bytes above one from 0x100 up. Zero names
// nothing.
bool PassedAddress(uint32_t address, const std::vector<std::string>& arguments) {
    for (const std::string& hex : arguments)
        for (size_t at = 0; at + 8 <= hex.size(); at += 4) {
            const uint32_t word = static_cast<uint32_t>(std::strtoul(hex.substr(at, 8).c_str(), nullptr, 16));
            if (word && address == word) return true;
            if (word >= 0x100 && address >= word && address - word < 0x100) return true;
        }
    return false;
}

// A child process with its standard output and error on one pipe.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child Spawn(const std::vector<std::string>& argv, const std::string& dir) {
    int fds[2];
    Child child;
    if (pipe2(fds, O_CLOEXEC) != 0) return child;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        // A new process group, so that the driver ends the host with whatever it started.
        setpgid(0, 0);
        // A call of an OS entry through another function type than the entry's ends the process.
        setenv("VANTOR_OS_ENTRY_TYPES", "fatal", 0);
        // A runtime error's stack tells who ran the code that made it.
        const char* ubsan = std::getenv("UBSAN_OPTIONS");
        if (!ubsan || !std::strstr(ubsan, "print_stacktrace"))
            setenv("UBSAN_OPTIONS", (std::string(ubsan ? ubsan : "") + (ubsan && *ubsan ? ":" : "") + "print_stacktrace=1").c_str(), 1);
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return child;
    }
    child.pid = pid;
    child.out = fds[0];
    return child;
}

// Asks the child to end (SIGTERM to its process group) and waits up to `seconds` for it, keeping
// what it writes meanwhile in `output`; then ends what is left with SIGKILL. Answers whether it
// ended by itself in time, with its status in `status`.
bool Stop(Child& child, int seconds, std::string* output, int* status) {
    *status = 0;
    if (child.pid <= 0) return false;
    kill(-child.pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    bool ended = false;
    for (;;) {
        pid_t r = waitpid(child.pid, status, WNOHANG);
        if (r == child.pid) {
            ended = true;
            break;
        }
        if (Clock::now() > deadline) {
            kill(-child.pid, SIGKILL);
            waitpid(child.pid, status, 0);
            break;
        }
        // Drain the pipe so that the child never blocks writing to it.
        char buffer[4096];
        pollfd p{child.out, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            const ssize_t n = read(child.out, buffer, sizeof buffer);
            if (n > 0)
                output->append(buffer, static_cast<size_t>(n));
            else
                usleep(20000);
        }
    }
    kill(-child.pid, SIGKILL);
    close(child.out);
    child.pid = -1;
    return ended;
}

bool ParseCall(const std::string& line, const std::string& tag, CallLine* call) {
    const std::string mark = "] " + tag + " ";
    const size_t at = line.find(mark);
    if (at == std::string::npos) return false;
    std::istringstream in(line.substr(at + mark.size()));
    unsigned long c = 0, t = 0, a = 0;
    if (!(in >> c >> t >> a)) return false;
    call->call = static_cast<uint32_t>(c);
    call->trap = static_cast<uint16_t>(t);
    call->argSeed = static_cast<uint32_t>(a);
    in >> call->args;
    return true;
}

std::string Describe(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

bool SetUpKezHost(const SweepPaths& paths, const std::string& dir, std::string* error) {
    // The programs are copied once per driver, so that a build made since is the one run.
    static std::set<std::string> prepared;
    if (prepared.count(dir)) return true;
    const std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "/autoload' && cp '" +
                                paths.binDir + "/kez-host' '" + paths.binDir + "/libKez.so' '" +
                                paths.binDir + "/libVantorOS.so' '" + paths.binDir + "/libMorvel.so' '" +
                                dir + "/' && '" + dir + "/kez-host' --make-rom '" + dir +
                                "/test.rom' > /dev/null";
    if (std::system(command.c_str()) != 0) {
        *error = "cannot prepare " + dir;
        return false;
    }
    // Morvel comes as a database naming its library, as the OS installs modules.
    ResourceDb module;
    module.name = "libMorvel.dll";
    module.type = FourCC("libr");
    module.creator = FourCC("a68k");
    module.attributes = 0x0001;
    module.version = 1;
    module.resources.push_back({FourCC("code"), 0, std::vector<uint8_t>(4, 0)});
    if (!WriteAll(dir + "/autoload/Morvel.vrx", ResourceDbWrite(module))) {
        *error = "cannot write " + dir + "/autoload/Morvel.vrx";
        return false;
    }
    prepared.insert(dir);
    return true;
}

}  // namespace

// The sanitizer report in `output` shows a wild access that is the 68K application's own when
// the failing access is the emulated CPU's own (an instruction fetch, or a load or store of an
// instruction, interpreted or translated), not one by the OS on the program's behalf, and the wild
// address is the application's. Code that the application's own launch ran (a child instance's
// among them), or a procedure the OS called within one of its calls, runs as the application: its
// wild addresses come from what it holds or passed. A run that the OS entered through a bridge of a
// procedure it holds on its own account (a notification, a sound stream, an alarm, an attention
// callback, a timer), or from outside any call of the application (after its end, on a task of the
// OS's), is the application's only where the address is one that the running instance passed in
// `arguments` (the argument bytes of its calls): else the OS called into state it kept, which may be
// freed with the instance that gave it.
bool ApplicationsOwnFault(const std::string& output, const std::string& reason, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& traps) {
    static const char* const kAccessors[] = {"FetchRaw", "Fetch16", "Fetch32", "Rd8", "Rd16", "Rd32",
                                             "Wr8",      "Wr16",    "Wr32",    "RdM", "WrM"};
    if (reason.find("runtime error:") != std::string::npos) {
        // morvel/cpu/MorvelCpu.cpp:LINE: the accessors are defined before line 160.
        const size_t at = reason.find("morvel/cpu/MorvelCpu.cpp:");
        if (at == std::string::npos || std::atoi(reason.c_str() + at + 25) >= 160) return false;
    }
    const size_t report = output.find(reason);
    if (report == std::string::npos) return false;
    std::istringstream in(output.substr(report));
    std::vector<std::string> frames;
    for (std::string line; std::getline(in, line);) {
        if (Frame(line) && !NeutralFrame(line) &&
            (line.find(" in ") != std::string::npos || line.find("morvel-jit") != std::string::npos))
            frames.push_back(line);
        else if (!frames.empty() && !Frame(line))
            break;  // the first stack only
    }
    // A runtime error without its stack (the driver asks for one) says no more than where.
    if (frames.empty()) return reason.find("runtime error:") != std::string::npos;
    bool access = frames[0].find("morvel-jit") != std::string::npos;
    if (!access && frames[0].find("morvel/cpu/MorvelCpu.cpp") != std::string::npos) {
        // GCC names an inlined accessor bare, clang with its namespace and parameters.
        for (const char* name : kAccessors)
            if (frames[0].find(std::string(" in ") + name + " ") != std::string::npos ||
                frames[0].find(std::string(" in ") + name + "<") != std::string::npos ||
                frames[0].find(std::string("::") + name + "(") != std::string::npos ||
                frames[0].find(std::string("::") + name + "<") != std::string::npos)
                access = true;
    }
    if (!access) return false;
    // Who entered the run that faulted: the frames between it and the next run further out.
    size_t at = 0;
    while (at < frames.size() && CpuFrame(frames[at])) ++at;
    // A stack that ends in the CPU (translated code, which the sanitizer cannot unwind) says nothing
    // of who ran it.
    if (at == frames.size()) return true;
    bool launch = false;
    const char* held = nullptr;  // the held bridge's name
    for (; at < frames.size() && !CpuFrame(frames[at]); ++at) {
        if (!held && HeldProcedureBridge(frames[at])) held = HeldProcedureBridge(frames[at])->bridge;
        if (frames[at].find("morvel/launch/AppLaunch.cpp") != std::string::npos) launch = true;
    }
    // Nested in a run further out (a procedure called within a call of the application), or the
    // application's own launch.
    if (!held && (at < frames.size() || launch)) return true;
    const int64_t address = FaultAddress(output, reason);
    if (address >= 0 && PassedAddress(static_cast<uint32_t>(address), arguments)) return true;
    // A procedure of that kind that the running instance handed over.
    for (const HeldBridge& kind : kHeldBridges)
        if (held && std::strcmp(kind.bridge, held) == 0)
            for (const std::string& trap : traps)
                if (trap.find(kind.registeredBy) != std::string::npos) return true;
    return false;
}

const char* HostName(Host host) {
    return host == Host::MorvelRun ? "morvel-run" : "kez-host";
}

std::vector<std::string> ReadTrapNames(const std::string& trapsDef, std::string* error) {
    std::ifstream in(trapsDef);
    if (!in) {
        *error = "cannot read " + trapsDef;
        return {};
    }
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        size_t open = std::string::npos;
        if (line.rfind("TRAP(", 0) == 0) open = 5;
        if (line.rfind("SELTRAP(", 0) == 0) open = 8;
        if (line.rfind("FORMATTRAP(", 0) == 0) open = 11;
        if (line.rfind("RAWTRAP(", 0) == 0) open = 8;
        if (open == std::string::npos) continue;
        const size_t comma = line.find(',', open);
        if (comma == std::string::npos) continue;
        names.push_back(line.substr(open, comma - open));
    }
    if (names.empty()) *error = trapsDef + " lists no trap";
    return names;
}

bool WaitsByDesign(const std::string& trap) {
    // Dialogs and pickers wait for the pen, sounds for their end, the exchange, serial, network
    // and desktop-link calls for a peer, delays and event waits for their time.
    static const std::set<std::string> kWaiting = {
        "EvtGetEvent", "SysTaskDelay", "FrmAlert", "FrmCustomResponseAlert", "FrmHelp", "LstPopupList",
        "__VtSelectDay", "SelectOneTime", "__VtCategoryEdit", "__VtCategorySelect", "UIPickColor",
        "ExgDoDialog", "__VtSndDoCmd", "__VtSndPlaySmf", "__VtSndPlaySmfResource", "SndPlayResource",
        "ExgPut", "ExgSend", "ExgGet", "ExgReceive", "ExgAccept", "ExgConnect", "ExgRequest", "SrmSendWait",
        "SrmReceiveWait", "SrmReceive", "SrmSend", "SockraOpen", "SockraSocketConnect", "SockraReceive",
        "__VtSockraSocketOpen", "SockraSocketClose", "SlkOpen", "PwdVerify", "PrgHandleEvent",
        "__VtPrgStopDialog", "PrgStartDialog", "CncMgrStart", "SysReset", "SysUIAppSwitch", "SysAppLaunch",
        "AttnGetAttention", "__VtAttnGetAttentionWithIcon", "FrmDispatchEvent", "FrmHandleEvent",
        "SysHandleEvent", "MenuHandleEvent", "PenCalibrate",
        // Raw traps, which the kit does not declare.
        "EvtGetEvent_A120", "HwrDelay", "SysSleep", "SndPlaySystemSound", "FrmDoDialog", "FrmCustomAlert",
        "FrmPopupForm", "ErrAlertCustom", "SysFatalAlert", "SelectDayV10", "SelectTime", "SelectTimeV33",
        "SelectTimeZone", "CategoryEditV10", "CategoryEditV20", "CategorySelectV10", "SysKeyboardDialog",
        "SysKeyboardDialogV10", "SysAppLauncherDialog", "SysScrivelReferenceDialog", "AbtShowAbout",
        "FontSelect", "Find", "PhoneNumberLookup", "PhoneNumberLookupCustom", "SecSelectViewStatus",
        "SlkReceivePacket", "SlkSendPacket", "DlkControl", "MdmDial", "SerialDispatch",
        "WaitForNativeThread"};
    return kWaiting.count(trap) != 0;
}

bool WriteJobApp(const std::string& app, const SweepJob& job, const std::string& out, std::string* error) {
    const std::vector<uint8_t> image = ReadAll(app);
    ResourceDb db;
    if (!ResourceDbParse(image.data(), image.size(), &db, error)) {
        *error = app + ": " + *error;
        return false;
    }
    std::vector<uint8_t> params;
    Put32(params, FourCC("SWP1"));
    Put32(params, job.seed);
    Put32(params, job.first);
    Put32(params, job.count);
    Put32(params, job.classes);
    Put16(params, static_cast<uint16_t>(job.listed.size()));
    for (const auto& [trap, argSeed] : job.listed) {
        Put16(params, trap);
        Put32(params, argSeed);
    }
    Put32(params, job.generationCalls);
    Put32(params, static_cast<uint32_t>(job.literals.size()));
    params.insert(params.end(), job.literals.begin(), job.literals.end());
    const uint32_t type = FourCC("swep");
    std::erase_if(db.resources, [&](const Resource& r) { return r.type == type; });
    // First, where its bytes start at an even offset of the file (the other resources may leave an
    // odd one after them).
    db.resources.insert(db.resources.begin(), {type, 1, params});
    if (!WriteAll(out, ResourceDbWrite(db))) {
        *error = "cannot write " + out;
        return false;
    }
    return true;
}

RunResult RunSweepApp(const SweepPaths& paths, const SweepJob& job, const RunOptions& options) {
    RunResult result;
    const bool noCalls = job.listed.empty() && job.count == 0;
    const uint32_t lastCall =
        job.listed.empty() ? job.first + job.count - 1 : static_cast<uint32_t>(job.listed.size() - 1);
    std::string error;
    std::vector<std::string> argv;
    if (options.host == Host::MorvelRun) {
        const std::string app = options.workDir + "/sweep.vrx";
        if (!WriteJobApp(paths.app, job, app, &error)) {
            result.reason = error;
            return result;
        }
        argv = {paths.binDir + "/morvel-run", app};
    } else {
        const std::string dir = options.workDir + "/kez";
        if (!SetUpKezHost(paths, dir, &error) ||
            !WriteJobApp(paths.app, job, dir + "/autoload/sweep.vrx", &error)) {
            result.reason = error;
            return result;
        }
        unlink((dir + "/storage.img").c_str());
        argv = {dir + "/kez-host", "--rom",        dir + "/test.rom", "--storage", dir + "/storage.img",
                "--heap-kb",       "4096",         "--run-ms",        "0",         "--headless",
                "--launch",        options.appName};
        if (options.sound) argv.insert(argv.end() - 2, {"--sound", "1", "--sound-device", "null"});
    }
    Child child = Spawn(argv, options.workDir);
    if (child.pid <= 0) {
        result.reason = "cannot start " + argv[0];
        return result;
    }
    std::string partial;
    auto deadline = Clock::now() + std::chrono::seconds(options.startSeconds);
    bool eof = false, sanitizer = false;
    RunEnd end = RunEnd::TimedOut;
    bool decided = false;
    int boots = 1;
    // A switch of the application to itself is under way: its end is not the run's.
    bool switching = false;
    // The argument bytes and the traps of the calls of the running instance (since its start or
    // generation line), the names where the options give them.
    std::vector<std::string> arguments, traps;
    auto called = [&](uint16_t trap, const std::string& args) {
        arguments.push_back(args);
        if (options.trapNames && trap < options.trapNames->size()) traps.push_back((*options.trapNames)[trap]);
    };
    std::optional<Clock::time_point> graceEnd;
    while (!eof) {
        const auto now = Clock::now();
        if (now > deadline) break;
        const int wait =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        pollfd p{child.out, POLLIN, 0};
        if (poll(&p, 1, std::min(wait, 1000)) <= 0) continue;
        char buffer[8192];
        const ssize_t n = read(child.out, buffer, sizeof buffer);
        if (n <= 0) {
            eof = true;
            break;
        }
        result.output.append(buffer, static_cast<size_t>(n));
        partial.append(buffer, static_cast<size_t>(n));
        for (size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
            const std::string line = partial.substr(0, nl);
            partial.erase(0, nl + 1);
            if (options.verbose) std::fprintf(stderr, "  | %s\n", line.c_str());
            if (SanitizerReport(line) && !sanitizer) {
                sanitizer = true;
                result.reason = line;
                // The report is read to its end (its stack takes a while to print under emulation),
                // however little time the run had left.
                deadline = std::max(deadline, Clock::now() + std::chrono::seconds(120));
            }
            if (decided) {
                // After the end, only a report counts. After a reset the relaunched application
                // makes its calls again: a report is judged by what that instance passed, as the
                // procedures it hands over run on (an attention it asks for is shown by its own
                // event loop).
                if (line.find("] " + options.tag + " start") != std::string::npos ||
                    line.find("OS launcher: " + options.appName + " ended") != std::string::npos) {
                    arguments.clear();
                    traps.clear();
                } else if (CallLine call; ParseCall(line, options.tag, &call)) {
                    called(call.trap, call.args);
                }
            } else if (line.find("] " + options.tag + " start") != std::string::npos) {
                if (result.started && ++boots >= options.boots) {
                    // The application started again: the OS reset and launched it anew.
                    end = RunEnd::Restarted;
                    decided = true;
                }
                result.started = true;
                arguments.clear();
                traps.clear();
                deadline = Clock::now() + std::chrono::seconds(options.callSeconds);
            } else if (line.find("] " + options.tag + " end") != std::string::npos) {
                // Only the end after the job's last call finishes it: a run nested in a call (a
                // launch of the application from within a trap) ends sooner, and so does a loop
                // whose counter a call wrote over; the calls after the last one seen go on.
                if (noCalls || (!result.calls.empty() && result.calls.back().call == lastCall)) {
                    end = RunEnd::Finished;
                    decided = options.host == Host::KezHost;
                }
            } else if (line.find("] " + options.tag + " generation ") != std::string::npos) {
                // The next generation, which the switch started.
                switching = false;
                arguments.clear();
                traps.clear();
                ++result.generations;
                deadline = Clock::now() + std::chrono::seconds(options.callSeconds);
            } else if (line.find("] " + options.tag + " switch refused") != std::string::npos) {
                switching = false;
            } else if (line.find("] " + options.tag + " child ") != std::string::npos) {
                // "TAG child CALL K TRAP ARGSEED BYTES".
                std::istringstream in(line.substr(line.find("] " + options.tag + " child ")));
                std::string skip;
                unsigned long c = 0, k = 0, t = 0, a = 0;
                if (in >> skip >> skip >> skip >> c >> k >> t >> a) {
                    result.hasChild = boots == 1;
                    result.child.call = static_cast<uint32_t>(k);
                    result.child.trap = static_cast<uint16_t>(t);
                    result.child.argSeed = static_cast<uint32_t>(a);
                    in >> result.child.args;
                    called(result.child.trap, result.child.args);
                }
                deadline = Clock::now() + std::chrono::seconds(options.callSeconds);
            } else if (CallLine call; ParseCall(line, options.tag, &call)) {
                if (boots == 1) result.calls.push_back(call), result.hasChild = false;
                called(call.trap, call.args);
                switching = call.trap == kItemSwitch;
                deadline = Clock::now() + std::chrono::seconds(options.callSeconds);
            } else if (options.host == Host::KezHost &&
                       line.find("OS launcher: " + options.appName + " ended") != std::string::npos) {
                // What the OS runs after the application's end is not the application's; a switch to
                // itself goes on in the next generation.
                arguments.clear();
                traps.clear();
                if (!switching) {
                    if (end != RunEnd::Finished) end = RunEnd::AppEnded;
                    decided = true;
                }
            } else if (options.host == Host::KezHost && line.find("OS launcher: ") != std::string::npos &&
                       line.find(options.appName) != std::string::npos &&
                       line.find("cannot") != std::string::npos) {
                decided = true;
            }
        }
        // What the calls left running (alarms, notifications, tasks, the relaunched application
        // after a reset) gets a moment after the end; a sanitizer report is read to its end
        // before the process is judged.
        if (decided && !sanitizer && !graceEnd)
            graceEnd = Clock::now() + std::chrono::milliseconds(options.graceMs);
        if (graceEnd && !sanitizer && Clock::now() >= *graceEnd) break;
        if (graceEnd && !sanitizer) deadline = std::min(deadline, *graceEnd);
    }
    if (eof) {
        // The host ended by itself: morvel-run when the application ended, kez-host never.
        int status = 0;
        waitpid(child.pid, &status, 0);
        close(child.out);
        child.pid = -1;
        const bool normal = options.host == Host::MorvelRun && WIFEXITED(status) &&
                            (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
        if (sanitizer) {
            result.end = ApplicationsOwnFault(result.output, result.reason, arguments, traps) ? RunEnd::OwnFault : RunEnd::OsDied;
        } else if (!normal) {
            result.end = RunEnd::OsDied;
            result.reason = std::string(HostName(options.host)) + " ended: " + Describe(status);
        } else if (end == RunEnd::Finished) {
            result.end = RunEnd::Finished;
        } else {
            result.end = result.started ? RunEnd::AppEnded : RunEnd::NotStarted;
            if (!result.started) result.reason = "the application did not start";
        }
        return result;
    }
    // The host after the application (or a hang): it must still be running, and end when asked.
    int status = 0;
    pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) {
        close(child.out);
        child.pid = -1;
        result.end = RunEnd::OsDied;
        if (!sanitizer) result.reason = std::string(HostName(options.host)) + " ended: " + Describe(status);
        return result;
    }
    // Asked to stop, the host stops the application wherever it is and ends; one that does not
    // within the time (stuck in the OS's own code) or ends otherwise failed.
    const bool stopped = Stop(child, 30, &result.output, &status);
    if (!sanitizer) {
        std::istringstream rest(result.output);
        for (std::string line; std::getline(rest, line);)
            if (SanitizerReport(line)) {
                sanitizer = true;
                result.reason = line;
                break;
            }
    }
    const int expected = options.host == Host::MorvelRun ? 3 : 0;
    const bool clean = stopped && WIFEXITED(status) && WEXITSTATUS(status) == expected;
    if (sanitizer) {
        result.end = ApplicationsOwnFault(result.output, result.reason, arguments, traps) ? RunEnd::OwnFault : RunEnd::OsDied;
    } else if (!clean) {
        result.end = RunEnd::OsDied;
        result.reason =
            std::string(HostName(options.host)) + (stopped ? " ended, when asked to stop: " + Describe(status)
                                                           : " did not end within 30 s of SIGTERM");
    } else if (decided) {
        result.end = end;
    } else {
        result.end = result.started ? RunEnd::TimedOut : RunEnd::NotStarted;
        if (!result.started) result.reason = "no start within " + std::to_string(options.startSeconds) + " s";
    }
    return result;
}

uint32_t JobEnd(const SweepJob& job) {
    return job.listed.empty() ? job.first + job.count : static_cast<uint32_t>(job.listed.size());
}

SweepJob JobFrom(const SweepJob& job, uint32_t next) {
    SweepJob part = job;
    if (job.listed.empty()) {
        part.first = next;
        part.count = JobEnd(job) - next;
    } else {
        part.listed.assign(job.listed.begin() + next, job.listed.end());
    }
    return part;
}

void RunJob(const SweepPaths& paths, const SweepJob& whole, const RunOptions& options, JobCounts* counts,
            const std::function<bool(const CallVerdict&)>& report) {
    const std::vector<std::pair<uint16_t, uint32_t>>& list = whole.listed;
    const uint32_t end = JobEnd(whole);
    uint32_t next = list.empty() ? whole.first : 0;
    RunOptions runOptions = options;
    runOptions.boots = whole.boots;
    runOptions.sound = runOptions.sound || whole.sound;
    while (next < end) {
        const RunResult r = RunSweepApp(paths, JobFrom(whole, next), runOptions);
        ++counts->runs;
        counts->generations += static_cast<uint32_t>(r.generations);
        for (const CallLine& c : r.calls) {
            ++counts->calls;
            ++counts->perTrap[c.trap];
        }
        if (r.end == RunEnd::Finished) break;
        CallVerdict v;
        v.end = r.calls.empty() ? RunEnd::NotStarted : r.end;
        v.runFirst = v.at = next;
        v.run = &r;
        if (v.end == RunEnd::NotStarted) {
            report(v);
            return;
        }
        // The last call of the job's own: a call may write over the application's loop counter, so
        // that the lines after it carry numbers the job does not have.
        const uint32_t runCalls = end - next;
        auto own = [&](const CallLine& c) { return list.empty() ? c.call >= next && c.call < end : c.call < runCalls; };
        auto found = std::find_if(r.calls.rbegin(), r.calls.rend(), own);
        v.last = found != r.calls.rend() ? *found : r.calls.back();
        // Listed calls number from 0 in each run.
        if (found != r.calls.rend()) v.at = list.empty() ? v.last.call : next + v.last.call;
        if (!report(v)) return;
        next = v.at + 1;
    }
}

std::string ReportTail(const RunResult& r) {
    const size_t at = r.reason.empty() ? std::string::npos : r.output.find(r.reason.substr(0, 40));
    if (at != std::string::npos) return r.output.substr(at, 6000);
    return r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
}

std::string ReportFrames(const RunResult& r, int count) {
    const size_t report = r.output.find(r.reason);
    std::istringstream frames(report == std::string::npos ? "" : r.output.substr(report));
    std::string text;
    int shown = 0;
    for (std::string line; shown < count && std::getline(frames, line);)
        if (line.find("ERROR: AddressSanitizer") != std::string::npos) {
            text += "  " + line.substr(line.find("ERROR: ")) + "\n";
        } else if (Frame(line) && line.find("sanitizer") == std::string::npos) {
            text += "  " + line + "\n";
            ++shown;
        }
    return text;
}

const char* OptionValue(int argc, char** argv, int* i, const char* program, const char* usage) {
    if (*i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a value\n%s", program, argv[*i], usage);
        std::exit(2);
    }
    return argv[++*i];
}

uint32_t Number(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 0)); }

int TakeDriverOption(int argc, char** argv, int* i, const char* program, const char* usage, DriverOptions* driver,
                     SweepPaths* paths, RunOptions* run) {
    const std::string a = argv[*i];
    auto value = [&]() -> const char* {
        if (*i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n%s", program, a.c_str(), usage);
            return nullptr;
        }
        return argv[++*i];
    };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
        std::fputs(usage, stdout);
        std::exit(0);
    } else if (a == "--keep-going") {
        driver->keepGoing = true;
    } else if (a == "--verbose") {
        run->verbose = true;
    } else if (a != "--host" && a != "--seed" && a != "--seeds" && a != "--first" && a != "--bin" && a != "--app" &&
               a != "--work" && a != "--traps" && a != "--call-seconds" && a != "--start-seconds") {
        return 0;
    } else if (!(v = value())) {
        return -1;
    } else if (a == "--host") {
        if (!ParseHosts(v, &driver->hosts)) {
            std::fprintf(stderr, "%s: unknown host %s\n%s", program, v, usage);
            return -1;
        }
    } else if (a == "--seed") {
        driver->seed = Number(v);
    } else if (a == "--seeds") {
        driver->seeds = std::max<uint32_t>(1, Number(v));
    } else if (a == "--first") {
        driver->first = Number(v);
    } else if (a == "--bin") {
        paths->binDir = v;
    } else if (a == "--app") {
        paths->app = v;
    } else if (a == "--traps") {
        paths->trapsDef = v;
    } else if (a == "--call-seconds") {
        run->callSeconds = std::max(1, std::atoi(v));
    } else if (a == "--start-seconds") {
        run->startSeconds = std::max(1, std::atoi(v));
    } else {
        driver->work = v;
    }
    return 1;
}

bool ParseHosts(const std::string& text, std::vector<Host>* hosts) {
    if (text == "morvel-run")
        *hosts = {Host::MorvelRun};
    else if (text == "kez-host")
        *hosts = {Host::KezHost};
    else if (text == "both")
        *hosts = {Host::MorvelRun, Host::KezHost};
    else
        return false;
    return true;
}

bool ParseListed(const std::string& text, std::vector<std::pair<uint16_t, uint32_t>>* list) {
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const size_t colon = item.find(':');
        if (colon == std::string::npos) return false;
        list->emplace_back(static_cast<uint16_t>(std::strtoul(item.substr(0, colon).c_str(), nullptr, 0)),
                           static_cast<uint32_t>(std::strtoul(item.substr(colon + 1).c_str(), nullptr, 0)));
    }
    return !list->empty();
}

namespace {

// A literal item's arguments (see ParseTrapList) in the application's form: a 16-bit count of
// bytes, the bytes, a 16-bit count of words to fill in, each an offset, a kind and an addend.
bool ParseLiteral(const std::string& text, uint16_t mark, std::vector<uint8_t>* out) {
    std::vector<uint8_t> bytes, words;
    for (size_t at = 0; at < text.size();) {
        if (text[at] == ' ') {
            ++at;
        } else if (text[at] == '[') {
            const size_t close = text.find(']', at);
            if (close == std::string::npos) return false;
            std::string word = text.substr(at + 1, close - at - 1);
            uint32_t addend = 0;
            const size_t plus = word.find_first_of("+0123456789");
            if (plus != std::string::npos) {
                addend = static_cast<uint32_t>(std::strtoul(word.c_str() + plus + (word[plus] == '+'), nullptr, 0));
                word.resize(plus);
            }
            static const char* const kKinds[] = {"db", "proc", "buf", "r", "out", "quiet", "val", "m"};
            const auto kind = std::find(std::begin(kKinds), std::end(kKinds), word) - std::begin(kKinds);
            if (kind == std::ssize(kKinds)) return false;
            Put16(words, static_cast<uint16_t>(bytes.size()));
            Put16(words, static_cast<uint16_t>(kind + 1));
            Put32(words, addend);
            bytes.insert(bytes.end(), 4, 0);
            at = close + 1;
        } else if (at + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])) &&
                   std::isxdigit(static_cast<unsigned char>(text[at + 1]))) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
            at += 2;
        } else {
            return false;
        }
    }
    if (bytes.size() > 52) return false;
    Put16(*out, mark);
    Put16(*out, static_cast<uint16_t>(bytes.size()));
    out->insert(out->end(), bytes.begin(), bytes.end());
    Put16(*out, static_cast<uint16_t>(words.size() / 8));
    out->insert(out->end(), words.begin(), words.end());
    return true;
}

}  // namespace

bool ParseTrapList(const std::string& text, const std::vector<std::string>& names,
                   std::vector<std::pair<uint16_t, uint32_t>>* list, std::vector<uint8_t>* literals) {
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        if (const size_t equals = item.find('='); equals != std::string::npos && literals) {
            std::string trap = item.substr(0, equals);
            uint16_t flags = kItemLiteral;
            if (trap.rfind("child.", 0) == 0) flags |= kItemInChild, trap.erase(0, 6);
            // "TRAP#K=...": what the call answers is kept as mark K, which "[mK]" names.
            uint16_t mark = 0xFFFF;
            if (const size_t hash = trap.find('#'); hash != std::string::npos) {
                mark = static_cast<uint16_t>(std::strtoul(trap.c_str() + hash + 1, nullptr, 10) % 8);
                trap.resize(hash);
            }
            uint32_t index = kItemPoke;
            if (trap != "Poke")
                index = static_cast<uint32_t>(std::find(names.begin(), names.end(), trap) - names.begin());
            if (index >= names.size() && index != kItemPoke) {
                std::fprintf(stderr, "no trap %s in the list\n", trap.c_str());
                return false;
            }
            const uint32_t offset = static_cast<uint32_t>(literals->size());
            if (!ParseLiteral(item.substr(equals + 1), mark, literals)) return false;
            list->emplace_back(static_cast<uint16_t>(index | flags), offset);
            at = end + 1;
            continue;
        }
        const size_t colon = item.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        const std::string trap = item.substr(0, colon);
        uint32_t index = 0;
        if (std::isdigit(static_cast<unsigned char>(trap[0]))) {
            index = Number(trap.c_str());
            if (index >= names.size()) return false;
        } else if (trap == "Child" || trap == "Switch") {
            index = trap == "Child" ? kItemChild : kItemSwitch;
        } else {
            index = static_cast<uint32_t>(std::find(names.begin(), names.end(), trap) - names.begin());
            if (index >= names.size()) {
                std::fprintf(stderr, "no trap %s in the list\n", trap.c_str());
                return false;
            }
        }
        list->emplace_back(static_cast<uint16_t>(index), Number(item.substr(colon + 1).c_str()));
        at = end + 1;
    }
    return !list->empty();
}

std::string ItemName(const std::vector<std::string>& names, uint16_t trap) {
    if (trap == kItemChild) return "Child";
    if (trap == kItemSwitch) return "Switch";
    if (trap == (kItemPoke | kItemLiteral)) return "Poke";
    if ((trap & kItemLiteral) && trap != kItemChild && trap != kItemSwitch)
        return ((trap & kItemInChild) ? "child." : "") + ItemName(names, trap & (kItemInChild - 1)) + "=";
    return trap < names.size() ? names[trap] : "?";
}

WorkFolder::WorkFolder(const std::string& given, const std::string& prefix) : path_(given) {
    if (!path_.empty()) return;
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    path_ = pattern;
    made_ = true;
}

WorkFolder::~WorkFolder() {
    std::error_code ignored;
    if (made_) std::filesystem::remove_all(path_, ignored);
}

}  // namespace vantor::sweep
