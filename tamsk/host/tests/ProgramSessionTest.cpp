// A session saved by one process and restored by another goes on exactly where the first was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tamsk/host/tests/ProgramRunner.h"

namespace tamsk::test {
namespace {

const std::string kMark = "\n---- <snapshot> ---\n";

// The counter ROM lives in SRAM alone, which the session carries: a restore at start loads no
// ROM, so it runs on even when the ROM list's item file is gone by then.
void ContinuesAfterRestore(bool itemGone) {
    Program first;
    const std::string item = first.dir / "counter.bin";
    std::filesystem::copy_file(kRoms + "/counter.bin", item);
    const std::string rom = first.dir / "rom.aei";
    WriteFile(rom, "SRAM:5C020000:counter.bin\n");
    // Saves itself every two emulated seconds.
    first.Start({"-ROM:" + rom, "-EnableConsole:true", "-SerialPort:none", "-AutoSaveInterval:2",
                 "-AutoSavePath:" + first.dir.path()});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (first.OutputSoFar().find("tick 0000000e\n") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    first.Stop();
    const std::string out = first.OutputSoFar();
    const size_t mark = out.find(kMark);
    ASSERT_NE(mark, std::string::npos) << out;
    // The save paused the run without a reset: the count goes on.
    EXPECT_EQ(out.substr(0, 28), "tick 00000000\ntick 00000001\n");
    const std::string after = out.substr(mark + kMark.size());
    ASSERT_GE(after.size(), 4 * 14u) << out;

    if (itemGone) std::filesystem::remove(item);

    // A new process restores it at start (State) and prints what the first one printed after the
    // snapshot, byte for byte.
    Program second;
    const Outcome o = second.Run({"-State:" + (first.dir / "autosave_000.aes"), "-EnableConsole:true",
                                  "-SerialPort:none", "-TimeLimit:2"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const size_t common = std::min(after.size(), o.out.size()) / 14 * 14 - 14;
    ASSERT_GE(common, 3 * 14u) << o.out;
    EXPECT_EQ(o.out.substr(0, common), after.substr(0, common));
    EXPECT_NE(o.out.find("tick 0000000d\n"), std::string::npos) << o.out;
}

TEST(ProgramSession, ARestoredSessionContinuesWhereTheSavedOneWas) { ContinuesAfterRestore(false); }

TEST(ProgramSession, ARestoreRunsOnWhenTheRomListLostAnItemFile) { ContinuesAfterRestore(true); }

// A save keeps the board's time to the instruction. The guest adds up every reading of the OS
// timer and prints its loop count and the sum on a timer interrupt every eighth of an emulated
// second (every eighth interrupt falls on the tick where the automatic save is asked for). A board
// that saves itself every second, and a new process that restores any of those saves, print what
// a board that never saved prints, line for line. With three instructions a tick, a board one
// instruction off after a save reads the timer one tick lower at every third instruction.
TEST(ProgramSession, SavesAndRestoresKeepTheBoardsTimeToTheInstruction) {
    constexpr int kSeconds = 3;
    constexpr int kRestored = 2;  // the saves restored: after 1 and 2 seconds
    auto with = [](std::vector<std::string> args) {
        args.insert(args.end(), {"-EnableConsole:true", "-SerialPort:none", "-TimeRatio:3"});
        return args;
    };
    Program straight;
    const std::string rom = straight.RomList("timesum.aei", {"SRAM:5C020000:timesum.bin"});
    const Outcome plain =
        straight.Run(with({"-ROM:" + rom, "-TimeLimit:" + std::to_string(kSeconds)}), 300000);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // Eight lines a second; the interrupt at the last tick comes after the time limit.
    ASSERT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 8 * kSeconds - 1) << plain.out;

    Program saving;
    saving.Start(with({"-ROM:" + rom, "-AutoSaveInterval:1", "-AutoSavePath:" + saving.dir.path()}));
    // Where each save was made, in the output without the save marks. A save is whole once the
    // next one has begun.
    std::vector<size_t> saved;
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (saved.size() <= kRestored && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        out = saving.OutputSoFar();
        saved.clear();
        for (size_t at = out.find(kMark); at != std::string::npos; at = out.find(kMark, at + 1))
            saved.push_back(at - saved.size() * kMark.size());
    }
    saving.Stop();
    ASSERT_GT(saved.size(), size_t(kRestored)) << out << saving.Describe();
    for (size_t at = out.find(kMark); at != std::string::npos; at = out.find(kMark, at))
        out.erase(at, kMark.size());
    out.erase(out.rfind('\n') + 1);
    EXPECT_EQ(out, plain.out.substr(0, out.size()));

    for (int k = 0; k < kRestored; ++k) {
        SCOPED_TRACE("restored after " + std::to_string(k + 1) + " s");
        Program restored;
        char name[32];
        std::snprintf(name, sizeof name, "autosave_%03d.aes", k);
        const std::string limit = "-TimeLimit:" + std::to_string(kSeconds - 1 - k);
        const Outcome o = restored.Run(with({"-State:" + (saving.dir / name), limit}), 300000);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.out, plain.out.substr(saved[k]));
    }
}

}  // namespace
}  // namespace tamsk::test
