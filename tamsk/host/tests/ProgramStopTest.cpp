// The program ends when asked, whatever the guest does: SIGTERM and -TimeLimit end a guest that
// aborts for ever (its exception vectors' own fetches abort), also one restored from a damaged
// session; SIGTERM ends a guest that waits for a console character on an open, empty pipe; and
// SIGTERM at a spread of moments, from the first millisecond to the end of a run, ends every kind
// of guest with exit code 0, the shutdown mark, whole sessions and no sanitizer report; so does
// SIGTERM from the program's first instruction on.
//
// TAMSK_STOP_SPREAD=full widens the spread from a few moments to 24 per guest (tools/stress-suite.sh).
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tamsk/host/tests/ProgramRunner.h"

namespace tamsk::test {
namespace {

using Clock = std::chrono::steady_clock;

// Generous: a sanitized build on a loaded two-core machine. A hang is far beyond it.
constexpr int kEndMs = 60000;
const std::string kShutdown = "\n---- <shutdown> ---\n";

bool WaitFor(Program& p, const std::function<bool()>& condition, int ms = 60000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() > end || p.Ended()) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool Printed(Program& p, const std::string& text) {
    return p.OutputSoFar().find(text) != std::string::npos;
}

// What a sanitizer prints when it finds something.
bool SanitizerSpoke(const std::string& err) {
    return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}

// The abort guest with its mode word set: 1 table base unmapped, 2 table base past SRAM, 3 high
// vectors with nothing there.
std::string AbortRom(const Program& p, uint32_t mode) {
    std::string image = ReadFile(kRoms + "/aborts.bin");
    for (int i = 0; i < 4; ++i) image[4 + i] = static_cast<char>(mode >> (8 * i));
    const std::string name = "aborts" + std::to_string(mode);
    WriteFile(p.dir / (name + ".bin"), image);
    WriteFile(p.dir / (name + ".aei"), "NOR:0:" + kRoms + "/vectors.bin\nSRAM:5C020000:" + name + ".bin\n");
    return p.dir / (name + ".aei");
}

const std::vector<std::string> kQuiet = {"-EnableConsole:true", "-SerialPort:none"};

std::vector<std::string> Args(std::vector<std::string> args) {
    args.insert(args.end(), kQuiet.begin(), kQuiet.end());
    return args;
}

// Sends SIGTERM (unless it was sent already) and waits for the end: exit code 0 within the bound,
// the shutdown mark, no sanitizer report.
void EndsOnSignal(Program& p, const std::string& what, bool sent = false) {
    const auto asked = Clock::now();
    if (!sent) p.Signal(SIGTERM);
    const Outcome o = p.Wait(kEndMs);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    EXPECT_EQ(o.exitCode, 0) << what << " (" << ms << " ms)\n" << o.err;
    EXPECT_NE(o.out.find(kShutdown), std::string::npos) << what << "\n" << o.out;
    EXPECT_FALSE(SanitizerSpoke(o.err)) << what << "\n" << o.err;
}

TEST(ProgramStop, AGuestThatAbortsForEverEndsOnSignalAndTimeLimit) {
    for (uint32_t mode : {1u, 2u, 3u}) {
        const std::string what = "abort mode " + std::to_string(mode);
        {
            Program p;
            p.Start(Args({"-ROM:" + AbortRom(p, mode)}));
            ASSERT_TRUE(WaitFor(p, [&] { return Printed(p, "aborting " + std::to_string(mode) + "\n"); }))
                << what << "\n"
                << p.Describe();
            EndsOnSignal(p, what);
        }
        {
            // One emulated second is 3,250,000 aborts at one instruction a tick.
            Program p;
            const Outcome o =
                p.Run(Args({"-ROM:" + AbortRom(p, mode), "-TimeLimit:1", "-TimeRatio:1"}), 5 * kEndMs);
            EXPECT_EQ(o.exitCode, 0) << what << "\n" << o.err;
        }
    }
}

// --- Sessions ---

struct Chunk {
    uint32_t tag = 0;
    size_t at = 0;  // of its header in the file
    std::string data;
};

uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The chunks of a session file; false when any is cut short or does not inflate to its length.
bool ReadChunks(const std::string& file, std::vector<Chunk>* chunks) {
    const std::string s = ReadFile(file);
    if (s.empty()) return false;
    for (size_t at = 0; at < s.size();) {
        if (s.size() - at < 16) return false;
        Chunk c{Get32(s, at), at, std::string(Get32(s, at + 4), '\0')};
        const uint32_t packed = Get32(s, at + 8);
        if (s.size() - at - 16 < packed) return false;
        uLongf length = c.data.size();
        if (uncompress(reinterpret_cast<Bytef*>(c.data.data()), &length,
                       reinterpret_cast<const Bytef*>(s.data() + at + 16), packed) != Z_OK ||
            length != c.data.size())
            return false;
        if (chunks) chunks->push_back(std::move(c));
        at = (at + 16 + packed + 15) / 16 * 16;
    }
    return true;
}

// The file with one chunk's contents replaced (same length), compressed anew.
void WriteWithChunk(const std::string& from, const std::string& to, uint32_t tag, const std::string& data) {
    std::vector<Chunk> chunks;
    ASSERT_TRUE(ReadChunks(from, &chunks));
    std::string out;
    for (const Chunk& c : chunks) {
        const std::string& body = c.tag == tag ? data : c.data;
        std::string packed(compressBound(body.size()), '\0');
        uLongf n = packed.size();
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &n,
                            reinterpret_cast<const Bytef*>(body.data()), body.size(), 1),
                  Z_OK);
        packed.resize(n);
        std::string head(16, '\0');
        Put32(head, 0, c.tag);
        Put32(head, 4, static_cast<uint32_t>(body.size()));
        Put32(head, 8, static_cast<uint32_t>(n));
        out += head + packed;
        out.resize((out.size() + 15) / 16 * 16, '\0');
    }
    WriteFile(to, out);
}

constexpr uint32_t Tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint8_t(t[3]);
}

// A session saved while the counter ROM runs (from SRAM alone, so a restore runs it on), then
// damaged in the ways that leave every exception vector's fetch aborting: each restored session
// aborts for ever from its first instruction, prints no tick, and still ends on SIGTERM and on
// -TimeLimit.
TEST(ProgramStop, DamagedSessionsThatAbortForEverEnd) {
    Program first;
    WriteFile(first.dir / "rom.aei", "SRAM:5C020000:" + kRoms + "/counter.bin\n");
    first.Start(Args(
        {"-ROM:" + (first.dir / "rom.aei"), "-AutoSaveInterval:1", "-AutoSavePath:" + first.dir.path()}));
    const std::string saved = first.dir / "autosave_000.aes";
    // The save is whole once the run after it prints again.
    ASSERT_TRUE(WaitFor(first, [&] {
        const std::string out = first.OutputSoFar();
        const size_t mark = out.find("---- <snapshot> ---\n");
        return mark != std::string::npos && out.find("tick", mark) != std::string::npos;
    })) << first.Describe();
    first.Stop();
    std::vector<Chunk> chunks;
    ASSERT_TRUE(ReadChunks(saved, &chunks));
    std::string mmu, core;
    for (const Chunk& c : chunks) {
        if (c.tag == Tag(">mem")) mmu = c.data;
        if (c.tag == Tag(">cor")) core = c.data;
    }
    ASSERT_EQ(mmu.size(), 248u);
    ASSERT_EQ(core.size(), 1336u);

    struct Damage {
        const char* name;
        uint32_t tag;
        std::string data;
    };
    std::vector<Damage> damages;
    for (uint32_t base : {0x80000000u, 0x5C0C0000u, 0xFFFFC000u}) {
        std::string m = mmu;
        Put32(m, 0, 1);     // MMU on
        Put32(m, 4, base);  // translation table base
        damages.push_back({"table base", Tag(">mem"), m});
    }
    {
        std::string c = core;
        Put32(c, 1264, 0xFFFF0000u);  // the next instruction: where nothing is
        Put32(c, 1268, 0xFFFF0000u);
        Put32(c, 1276, 1);  // high vectors
        damages.push_back({"high vectors", Tag(">cor"), c});
    }
    for (size_t i = 0; i < damages.size(); ++i) {
        const std::string what = std::string(damages[i].name) + " " + std::to_string(i);
        for (bool signal : {true, false}) {
            Program p;
            const std::string damaged = p.dir / "damaged.aes";
            WriteWithChunk(saved, damaged, damages[i].tag, damages[i].data);
            if (signal) {
                p.Start(Args({"-State:" + damaged}));
                // The options file is written when the run has started.
                ASSERT_TRUE(WaitFor(p, [&] { return std::filesystem::exists(p.dir / "tamsk.ini"); }))
                    << what << "\n"
                    << p.Describe();
                EndsOnSignal(p, what);
            } else {
                const Outcome o =
                    p.Run(Args({"-State:" + damaged, "-TimeLimit:1", "-TimeRatio:1"}), 5 * kEndMs);
                EXPECT_EQ(o.exitCode, 0) << what << "\n" << o.err;
                EXPECT_EQ(o.out.find("tick"), std::string::npos) << what << "\n" << o.out;
            }
        }
    }
}

// An open pipe with no data as the console: the guest's read waits, and SIGTERM still ends the
// program. A character written first is read as before.
TEST(ProgramStop, AConsoleReadOnAnOpenEmptyPipeEndsOnSignal) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    Program p;
    p.input = fds[0];
    WriteFile(p.dir / "reader.aei",
              "NOR:0:" + kRoms + "/vectors.bin\nSRAM:5C020000:" + kRoms + "/reader.bin\n");
    p.Start(Args({"-ROM:" + (p.dir / "reader.aei")}));
    close(fds[0]);
    ASSERT_TRUE(WaitFor(p, [&] { return Printed(p, "reading\n"); })) << p.Describe();
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    ASSERT_TRUE(WaitFor(p, [&] { return Printed(p, "got x\n"); })) << p.Describe();
    EndsOnSignal(p, "console read");
    close(fds[1]);
}

// --- A spread of moments ---

// Whether the process's main thread blocks the signal (/proc: SigBlk, a hexadecimal mask).
bool Blocks(pid_t pid, int signal) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigBlk:");
    if (at == std::string::npos) return false;
    return (std::strtoull(status.c_str() + at + 7, nullptr, 16) >> (signal - 1)) & 1;
}

enum class Guest { Runs, Aborts, Reads, Idles };
const char* Name(Guest g) {
    switch (g) {
        case Guest::Runs:
            return "running guest saving itself";
        case Guest::Aborts:
            return "aborting guest";
        case Guest::Reads:
            return "guest reading the console";
        case Guest::Idles:
            return "idle guest";
    }
    return "";
}

// SIGTERM `delayMs` after the start (the end of a 3-second run lies inside the spread).
void SignalAt(Guest guest, int delayMs) {
    const std::string what = std::string(Name(guest)) + " at " + std::to_string(delayMs) + " ms";
    Program p;
    std::vector<std::string> args{"-TimeLimit:3"};
    int fds[2] = {-1, -1};
    switch (guest) {
        case Guest::Runs:
            WriteFile(p.dir / "rom.aei", "SRAM:5C020000:" + kRoms + "/counter.bin\n");
            args.insert(args.end(), {"-ROM:" + (p.dir / "rom.aei"), "-AutoSaveInterval:1", "-TimeRatio:2",
                                     "-AutoSavePath:" + p.dir.path()});
            break;
        case Guest::Aborts:
            args.insert(args.end(), {"-ROM:" + AbortRom(p, 1 + uint32_t(delayMs) % 3), "-TimeRatio:1"});
            break;
        case Guest::Reads:
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
            p.input = fds[0];
            WriteFile(p.dir / "reader.aei",
                      "NOR:0:" + kRoms + "/vectors.bin\nSRAM:5C020000:" + kRoms + "/reader.bin\n");
            args.push_back("-ROM:" + (p.dir / "reader.aei"));
            break;
        case Guest::Idles:
            // The test ROM idles (CP14 power mode) once its checks are done; with idle on and
            // nothing armed, the core sleeps until a host request wakes it.
            args.insert(args.end(), {"-ROM:" VANTOR_BIN_DIR "/roms/testrom.aei", "-EnableIdle:true"});
            break;
    }
    p.Start(Args(args));
    if (fds[0] >= 0) close(fds[0]);
    // Moments count from when the program takes the signal itself (it blocks SIGTERM for a thread
    // of its own): before that, the process is still being loaded and the signal's default ends it.
    ASSERT_TRUE(WaitFor(p, [&] { return Blocks(p.Pid(), SIGTERM); })) << what << "\n" << p.Describe();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));  // the moment is the point
    const auto asked = Clock::now();
    p.Signal(SIGTERM);
    const Outcome o = p.Wait(kEndMs);
    if (fds[1] >= 0) close(fds[1]);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    EXPECT_EQ(o.exitCode, 0) << what << " (ended " << ms << " ms after the signal)\n" << o.err;
    EXPECT_FALSE(SanitizerSpoke(o.err)) << what << "\n" << o.err;
    // Every session written is whole (a save asked for before the signal is finished first).
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(p.dir.path(), ec))
        if (f.path().extension() == ".aes") {
            EXPECT_TRUE(ReadChunks(f.path(), nullptr)) << what << ": " << f.path();
        }
}

std::vector<int> Moments() {
    const char* spread = std::getenv("TAMSK_STOP_SPREAD");
    if (spread && std::string(spread) == "full")
        return {0,   1,   2,   3,   5,    8,    12,   20,   30,   50,   80,   120,
                200, 300, 450, 700, 1000, 1300, 1700, 2100, 2500, 2900, 3200, 3600};
    return {0, 40, 700};
}

TEST(ProgramStop, SignalAtASpreadOfMomentsEndsEveryGuest) {
    for (Guest g : {Guest::Runs, Guest::Aborts, Guest::Reads, Guest::Idles})
        for (int ms : Moments()) SignalAt(g, ms);
}

// SIGTERM from the program's first instruction on, in a tight spread: at its entry point (its
// libraries loaded, before its own constructors and main; the signal waits while it stops there)
// and from a few microseconds to tens of milliseconds after it. Each run ends with exit code 0.
TEST(ProgramStop, SignalFromTheFirstInstructionOnEndsWithZero) {
    for (int us : {0, 0, 20, 100, 300, 1000, 2000, 4000, 8000, 15000, 30000, 60000}) {
        const std::string what = "SIGTERM " + std::to_string(us) + " us after the entry point";
        Program p;
        p.stopAtEntry = true;
        p.Start(Args({"-ROM:" VANTOR_BIN_DIR "/roms/testrom.aei", "-TimeLimit:30"}));
        ASSERT_TRUE(p.AtEntry()) << what << ": did not stop at the entry point (is ptrace refused here?)\n"
                                 << p.Describe();
        if (us == 0) p.Signal(SIGTERM);
        p.Go();
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        EndsOnSignal(p, what, us == 0);
    }
}

}  // namespace
}  // namespace tamsk::test
