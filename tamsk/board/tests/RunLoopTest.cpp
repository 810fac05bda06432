// The loop of runs against the stand-in core: every run code's effect on memory, devices and the
// session file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tamsk/board/Memory.h"
#include "tamsk/board/Options.h"
#include "tamsk/board/PatchTable.h"
#include "tamsk/board/RunLoop.h"
#include "tamsk/board/Session.h"
#include "tamsk/board/Timing.h"
#include "tamsk/board/tests/FakeCore.h"
#include "tamsk/board/tests/TestFiles.h"
#include "tamsk/devices/Intc.h"

namespace tamsk {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Runs the loop on a ROM image with these bytes, each run answered by the next of `runs`, with the
// options file and the session in dir. Returns the loop's exit code; `done` is how many runs ran.
int RunLoopOnRom(const TempDir& dir, const std::string& romBytes, std::vector<std::function<int32_t()>>& runs,
                 size_t& done) {
    WriteFile(dir / "rom.widebin", romBytes);
    std::string program = dir / "tamsk", rom = "-ROM:" + (dir / "rom.widebin");
    std::string serial = "-SerialPort:none";
    char* argv[] = {program.data(), rom.data(), serial.data()};
    OptSetFilePath(dir / "tamsk.ini");
    SessSetPath((dir / "s.aes").c_str());
    done = 0;
    FakeCoreRun = [&] { return done < runs.size() ? runs[done++]() : int32_t(kRunExit); };
    return HostRunLoop(3, argv);
}

TEST(RunLoop, EveryRunCodeOnMemoryAndSession) {
    TempDir dir;

    std::vector<std::function<int32_t()>> runs = {
        [&] {  // power-on: the ROM is in NOR, its first word replaced by the breakpoint
            EXPECT_EQ(Word(MemNor), kPatchBreakpoint);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(MemNor) + 4, 4), "ROM!");
            MemDram[0] = 1;
            MemDram[kDramSize - 2] = 0xD1;  // the last saved bytes (the area less one byte)
            MemSram[kSramSize - 2] = 0x5A;
            FakeMmuImage[0] = 0x77;
            IntcRaise(kIrqOsTimer0);
            Intc.mask[0] = ~0u;
            IntcUpdate();
            return int32_t(kRunSave);
        },
        [&] {  // after the save, nothing was reset
            EXPECT_EQ(MemDram[0], 1);
            EXPECT_TRUE(Intc.present);
            MemDram[0] = 2;
            MemDram[kDramSize - 2] = 0;
            MemSram[kSramSize - 2] = 0;
            FakeMmuImage[0] = 0;
            MemNor[4] = 'N';  // NOR is not in the session
            return int32_t(kRunLoad);
        },
        [&] {  // the load brings the saved moment back, and NOR keeps what it holds
            EXPECT_EQ(std::string(reinterpret_cast<char*>(MemNor) + 4, 4), "NOM!");
            EXPECT_EQ(MemDram[0], 1);
            EXPECT_EQ(MemDram[kDramSize - 2], 0xD1);
            EXPECT_EQ(MemSram[kSramSize - 2], 0x5A);
            EXPECT_EQ(FakeMmuImage[0], 0x77);
            EXPECT_TRUE(Intc.present);
            EXPECT_EQ(Intc.irqPending[0], 1u << kIrqOsTimer0);
            return int32_t(kRunSoftReset);
        },
        [&] {  // a soft reset keeps RAM and clears the devices
            EXPECT_EQ(MemDram[0], 1);
            EXPECT_FALSE(Intc.present);
            return int32_t(kRunHardReset);
        },
        [&] {  // a hard reset clears DRAM and reloads the ROM
            EXPECT_EQ(MemDram[0], 0);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(MemNor) + 4, 4), "ROM!");
            EXPECT_EQ(MemDram[kDramSize - 1], 0);
            EXPECT_EQ(Word(MemNor), kPatchBreakpoint);
            // An exit request is not undone by a later save request.
            CpuRequestRunEnd(kRunExit);
            CpuRequestRunEnd(kRunSave);
            EXPECT_EQ(RunCode.load(), kRunExit);
            EXPECT_TRUE(CpuServicePending());
            return RunCode.load();
        },
    };
    size_t run = 0;
    FakeCoreResets.clear();
    EXPECT_EQ(RunLoopOnRom(dir, std::string("\x11\x22\x33\x44ROM!", 8), runs, run), 0);
    EXPECT_EQ(run, runs.size());
    EXPECT_EQ(FakeCoreResets, (std::vector<int32_t>{0, 4, 5, 3, 2}));
    // The session holds every chunk once, in the save order (the stand-in core writes no >cor).
    const std::string session = ReadFile(dir / "s.aes");
    std::string tags;
    for (size_t at = 0; at + kChunkHeaderSize <= session.size();) {
        const auto* header = reinterpret_cast<const uint8_t*>(session.data() + at);
        const uint32_t tag = ChunkGet32(header);
        for (int shift = 24; shift >= 0; shift -= 8) tags += char(tag >> shift);
        tags += ' ';
        at += kChunkHeaderSize + ((size_t(ChunkGet32(header + 8)) + 15) & ~size_t(15));
    }
    EXPECT_EQ(tags,
              ">tsi >w97 >key >mmc >pow >smc >gpi >ffu >btu >stu >dma >lcd >pld >mem >pat >nad >nas "
              ">nac >sra >dra >rfn >clk >int ");
    // The reset vector went back at the end, and the options file was written.
    EXPECT_EQ(Word(MemNor), 0x44332211u);
    EXPECT_NE(ReadFile(dir / "tamsk.ini").find("ROM=" + dir / "rom.widebin" + "\r\n"), std::string::npos);
}

TEST(RunLoop, NandBlocksSavedAndRestoredWithoutFillingTheArray) {
    // Two blocks hold data (one in its data area, one in its spare area); the save and the load keep
    // every other block erased, that is without host memory behind it.
    TempDir dir;
    constexpr uint32_t kData = 5, kSpare = 900;
    auto erasedElsewhere = [&] {
        uint32_t erased = 0;
        for (uint32_t b = 0; b < kNandBlockCount; ++b) erased += MemNandBlockErased(b);
        EXPECT_FALSE(MemNandBlockErased(kData));
        EXPECT_FALSE(MemNandBlockErased(kSpare));
        EXPECT_EQ(erased, kNandBlockCount - 2);
    };
    std::vector<std::function<int32_t()>> runs = {
        [&] {
            uint8_t* data = MemNandTouch(uint64_t(kData) * kNandBlockDataBytes + 100, 2);
            data[0] = 0xAB;
            data[1] = 0x00;
            MemNandTouch(kNandDataSize + uint64_t(kSpare) * kNandBlockSpareBytes + 7, 1)[0] = 0x5C;
            return int32_t(kRunSave);
        },
        [&] {
            erasedElsewhere();
            MemEraseNand();
            return int32_t(kRunLoad);
        },
        [&] {
            erasedElsewhere();
            const uint8_t* data = MemNandData + size_t(kData) * kNandBlockDataBytes;
            EXPECT_EQ(data[99], 0xFF);
            EXPECT_EQ(data[100], 0xAB);
            EXPECT_EQ(data[101], 0x00);
            EXPECT_EQ(MemNandSpare[size_t(kData) * kNandBlockSpareBytes], 0xFF);
            EXPECT_EQ(MemNandSpare[size_t(kSpare) * kNandBlockSpareBytes + 7], 0x5C);
            EXPECT_EQ(MemNandData[size_t(kSpare) * kNandBlockDataBytes], 0xFF);
            EXPECT_EQ(MemNandTouch(0, 1)[0], 0xFF);
            return int32_t(kRunExit);
        },
    };
    size_t run = 0;
    EXPECT_EQ(RunLoopOnRom(dir, "ROM!", runs, run), 0);
    EXPECT_EQ(run, runs.size());
}

// Host requests that arrive while a run ends or starts: the window hooks stand in for the host
// thread that makes them at that moment.
struct LateRequest {
    int32_t when;       // the run code whose end (or start) brings the request
    bool atStart;       // made while the next run starts (after the processor's reset)
    int32_t code;
    std::string path;
    bool made;
};
LateRequest g_late;
std::vector<int32_t> g_endedWith;
void MakeLateRequest(int32_t code, bool atStart) {
    if (g_late.made || code != g_late.when || atStart != g_late.atStart) return;
    g_late.made = true;
    HostRequestRunEnd(g_late.code, g_late.path.empty() ? nullptr : g_late.path.c_str());
}
const HostWindowHooks kLateHooks = {
    [](int32_t code) { MakeLateRequest(code, true); },
    [](int32_t code) {
        g_endedWith.push_back(code);
        MakeLateRequest(code, false);
    },
    nullptr,
    nullptr,
};

TEST(RunLoop, AnExitDuringASaveOrAResetEndsTheProgram) {
    // SIGTERM during an autosave, or during a soft reset's start: the machine does not run again.
    const struct {
        int32_t first;        // how the first run ends
        bool atStart;
        std::vector<int32_t> resets;
    } cases[] = {{kRunSave, false, {0, 4}}, {kRunSoftReset, true, {0, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        TempDir dir;
        g_late = {c.first, c.atStart, kRunExit, "", false};
        g_endedWith.clear();
        HostSetWindowHooks(&kLateHooks);
        std::vector<std::function<int32_t()>> runs = {[&] {
            HostRequestRunEnd(c.first, c.first == kRunSave ? (dir / "auto.aes").c_str() : nullptr);
            EXPECT_TRUE(CpuServicePending());
            return RunCode.load();
        }};
        size_t run = 0;
        FakeCoreResets.clear();
        EXPECT_EQ(RunLoopOnRom(dir, "ROM!", runs, run), 0);
        HostSetWindowHooks(nullptr);
        EXPECT_EQ(run, 1u) << "the machine ran again";
        EXPECT_EQ(FakeCoreResets, c.resets);
        EXPECT_EQ(g_endedWith, (std::vector<int32_t>{c.first, kRunExit}));
        EXPECT_EQ(c.first == kRunSave, std::filesystem::exists(dir / "auto.aes"));
    }
}

TEST(RunLoop, LoadStateDuringAnAutosaveLoadsTheChosenSessionAndLeavesItWhole) {
    TempDir dir;
    const std::string chosen = dir / "chosen.aes", automatic = dir / "autosave_000.aes";
    g_late = {kRunSave, false, kRunLoad, chosen, false};
    g_endedWith.clear();
    std::vector<std::function<int32_t()>> runs = {
        [&] {  // the user saves the session
            MemDram[0] = 1;
            HostRequestRunEnd(kRunSave, chosen.c_str());
            EXPECT_TRUE(CpuServicePending());
            return RunCode.load();
        },
        [&] {  // an autosave later; while it writes, the user loads the saved session
            EXPECT_EQ(std::string(SessPath), chosen);
            MemDram[0] = 2;
            g_late.made = false;
            HostSetWindowHooks(&kLateHooks);
            HostRequestRunEnd(kRunSave, automatic.c_str());
            EXPECT_TRUE(CpuServicePending());
            return RunCode.load();
        },
        [&] {  // the chosen session is back, and nothing was renamed onto it
            HostSetWindowHooks(nullptr);
            EXPECT_TRUE(g_late.made);
            EXPECT_EQ(std::string(SessPath), chosen);
            EXPECT_EQ(MemDram[0], 1);
            EXPECT_TRUE(std::filesystem::exists(automatic));
            EXPECT_FALSE(std::filesystem::exists(chosen + ".saving"));
            return int32_t(kRunExit);
        },
    };
    g_late.made = true;  // armed by the second run
    size_t run = 0;
    FakeCoreResets.clear();
    EXPECT_EQ(RunLoopOnRom(dir, "ROM!", runs, run), 0);
    HostSetWindowHooks(nullptr);
    EXPECT_EQ(run, runs.size());
    EXPECT_EQ(FakeCoreResets, (std::vector<int32_t>{0, 4, 4, 5}));
    // Each file holds its own moment.
    for (const auto& [path, value] : {std::pair{chosen, 1}, std::pair{automatic, 2}}) {
        SessSetPath(path.c_str());
        int first = -1;
        EXPECT_TRUE(SessReadChunkPieces(FourCC(">dra"), kDramSize - 1, 1u << 20,
                                        [&](uint32_t offset, const uint8_t* data, uint32_t) {
                                            if (offset == 0) first = data[0];
                                        }));
        EXPECT_EQ(first, value) << path;
    }
}

TEST(RunLoop, ResetVectorOfZeroIsRestored) {
    TempDir dir;
    WriteFile(dir / "zero.widebin", std::string(8, '\0'));
    std::string program = dir / "tamsk", rom = "-ROM:" + (dir / "zero.widebin");
    std::string serial = "-SerialPort:none";
    char* argv[] = {program.data(), rom.data(), serial.data()};
    OptSetFilePath(dir / "tamsk.ini");
    int runs = 0;
    FakeCoreRun = [&] {
        EXPECT_EQ(Word(MemNor), kPatchBreakpoint);
        // The planted breakpoint runs the saved word once, then soft-resets the board.
        uint32_t instruction = 1;
        EXPECT_TRUE(PatchResetVectorTrap(&instruction));
        EXPECT_EQ(instruction, 0u);
        EXPECT_FALSE(PatchResetVectorTrap(&instruction));
        EXPECT_TRUE(CpuServicePending());
        return ++runs == 1 ? RunCode.load() : int32_t(kRunExit);
    };
    HostRunLoop(3, argv);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(Word(MemNor), 0u);
}

TEST(RunLoop, AutomaticSavesEveryInterval) {
    TempDir dir;
    WriteFile(dir / "rom.widebin", std::string(16, '\x5A'));
    std::string program = dir / "tamsk", rom = "-ROM:" + (dir / "rom.widebin");
    std::string serial = "-SerialPort:none", interval = "-AutoSaveInterval:2";
    std::string folder = "-AutoSavePath:" + dir.path();
    char* argv[] = {program.data(), rom.data(), serial.data(), interval.data(), folder.data()};
    OptSetFilePath(dir / "tamsk.ini");
    int runs = 0;
    FakeCoreRun = [&] {
        // Emulated seconds pass until the core is asked to end the run.
        while (!(PendingEventWord.load() >> kPendingEndRun & 1)) CpuAdvanceTicks(kTicksPerSecond);
        CpuServicePending();
        return ++runs < 3 ? RunCode.load() : int32_t(kRunExit);
    };
    HostRunLoop(5, argv);
    EXPECT_EQ(runs, 3);
    // Two saves, numbered, each a session that names the ROM.
    for (const char* name : {"autosave_000.aes", "autosave_001.aes"}) {
        SessSetPath((dir / name).c_str());
        char path[260];
        ASSERT_TRUE(SessReadChunk(FourCC(">rfn"), path, sizeof path)) << name;
        EXPECT_EQ(std::string(path), dir / "rom.widebin");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "autosave_002.aes"));
}

}  // namespace
}  // namespace tamsk
