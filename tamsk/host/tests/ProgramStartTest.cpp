// The program from its command line: help, refusals and fatal conditions end with exit code 0xDEAD
// (173 as Linux reports it) and their message; a time limit ends it with 0; the console prints.
// Its files as they may be found: a session or options file that is no regular file, a file-size
// limit, a full file system.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "tamsk/host/tests/ProgramRunner.h"

namespace tamsk::test {
namespace {

constexpr int kFatal = 0xDEAD & 0xFF;

TEST(Program, FatalPathsExitWithTheirMessage) {
    Program p;
    const std::string missingItem = p.dir / "missing-item.aei";
    WriteFile(missingItem, "SRAM:5C020000:" + (p.dir / "nothing.bin") + "\n");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-?"}, "Unexpected condition: Known command line options:\n\nROM (default: system.aei)\n"},
        {{"-Bogus:1"}, "Unexpected condition: Unrecognized options: -Bogus:1 \n"},
        {{"-TimeRatio:0"}, "Option TimeRatio is 0, but it must be 1 or more."},
        {{"-RefreshRate:3250001"}, "Option RefreshRate is 3250001, but it must be from 1 to 3250000."},
        {{"-DisplayWidth:100000", "-DisplayHeight:100000"}, "Option DisplayWidth is 100000, but it must be from 1 to 1024."},
        {{"-ROM:" + (p.dir / "none.aei")},
         "Unexpected condition: ROM file not found\n" + (p.dir / "none.aei") + "\n"},
        {{"-ROM:" + missingItem}, "nothing.bin could not be opened\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = p.Run(c.args);
        EXPECT_EQ(o.exitCode, kFatal) << c.args[0];
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args[0] << ": " << o.err;
    }
    // A refused start writes no options file, so the next start is not refused for it.
    EXPECT_EQ(ReadFile(p.dir / "tamsk.ini").find("100000"), std::string::npos);
}

// What the semihosting ROM prints in its first two emulated seconds (four lines a second; the
// last one may race the end).
const std::string kTwoSecondsOfTicks =
    "tick 00000000\ntick 00000001\ntick 00000002\ntick 00000003\ntick 00000004\n"
    "tick 00000005\ntick 00000006\n";

TEST(Program, TimeLimitEndsTheRunAndTheConsolePrints) {
    Program p;
    const std::string rom = p.RomList("semihost.aei", {"NOR:0:vectors.bin", "SRAM:5C020000:semihost.bin"});
    Outcome o = p.Run({"-ROM:" + rom, "-EnableConsole:true", "-TimeLimit:2", "-SerialPort:none"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out.substr(0, kTwoSecondsOfTicks.size()), kTwoSecondsOfTicks);
    // The options file: written with the command line's values, but TimeLimit and SerialPort keep
    // the file's values.
    const std::string ini = ReadFile(p.dir / "tamsk.ini");
    EXPECT_NE(ini.find("ROM=" + rom + "\r\n"), std::string::npos);
    EXPECT_NE(ini.find("EnableConsole=true\r\n"), std::string::npos);
    EXPECT_NE(ini.find("TimeLimit=0\r\n"), std::string::npos);
    EXPECT_NE(ini.find("SerialPort=localhost:2000\r\n"), std::string::npos);

    // Without the console the board prints nothing; the options file's EnableConsole is false now.
    WriteFile(p.dir / "tamsk.ini", "");
    o = p.Run({"-ROM:" + rom, "-TimeLimit:1", "-SerialPort:none"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "");
}

TEST(Program, AnIdleGuestSeesTheSameWithAndWithoutEnableIdle) {
    // The test ROM ends in an idle loop: with EnableIdle the core sleeps in host time until the
    // next timer match; without it the idle returns at once and the loop runs on. Either way the
    // ROM prints the same in two emulated seconds.
    Program p;
    const std::vector<std::string> args = {"-ROM:" VANTOR_BIN_DIR "/roms/testrom.aei", "-EnableConsole:true",
                                           "-SerialPort:none", "-TimeLimit:2"};
    std::vector<std::string> sleeping = args;
    sleeping.push_back("-EnableIdle:true");
    const Outcome o = p.Run(sleeping), expected = p.Run(args);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(expected.exitCode, 0) << expected.err;
    EXPECT_EQ(o.out, expected.out);
}

TEST(Program, StopSignalsEndTheRunCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Program p;
        const std::string rom =
            p.RomList("semihost.aei", {"NOR:0:vectors.bin", "SRAM:5C020000:semihost.bin"});
        p.Start({"-ROM:" + rom, "-EnableConsole:true", "-SerialPort:none", "-TimeRatio:20"});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (p.OutputSoFar().find("tick 00000001\n") == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        p.Signal(signal);
        const Outcome o = p.Wait();
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_NE(o.out.find("\n---- <shutdown> ---\n"), std::string::npos) << o.out;
        EXPECT_NE(ReadFile(p.dir / "tamsk.ini").find("TimeRatio=20\r\n"), std::string::npos);
    }
}

TEST(Program, PeriodOptionsAtTheirExtremesRunAndStopOnSignal) {
    // The panel ROM switches the LCD on (its frame refresh is a timed event) and reports its
    // depth: at the fastest refresh a frame falls due every tick, and with TimeRatio at its
    // largest a tick is two billion instructions.
    const std::vector<std::string> extremes[] = {
        {"-RefreshRate:3250000"},
        {"-RefreshRate:1"},
        {"-TimeRatio:2147483647"},
        {"-TimeRatio:1", "-RefreshRate:3250000"},
    };
    for (const auto& extreme : extremes) {
        SCOPED_TRACE(extreme[0]);
        Program p;
        std::vector<std::string> args = {"-ROM:" VANTOR_BIN_DIR "/roms/panel.aei", "-EnableConsole:true",
                                         "-SerialPort:none"};
        args.insert(args.end(), extreme.begin(), extreme.end());
        p.Start(args);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (p.OutputSoFar().find("depth 16\n") == std::string::npos && !p.Ended() &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(p.OutputSoFar().find("depth 16\n"), std::string::npos) << p.Describe();
        p.Signal(SIGTERM);
        const Outcome o = p.Wait();
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_NE(o.out.find("\n---- <shutdown> ---\n"), std::string::npos) << o.out;
    }
}

TEST(Program, ValuesItCannotReadAreReportedAndARelativeRomIsStoredWhole) {
    Program p;
    p.RomList("semihost.aei", {"NOR:0:vectors.bin", "SRAM:5C020000:semihost.bin"});
    // The program runs in its own folder: the ROM is named relative to it.
    const Outcome o = p.Run({"-ROM:semihost.aei", "-TimeLimit:1s", "-EnableConsole:yes",
                             "-TimeRatio:fast", "-SerialPort:none", "-RefreshRate:99999999999"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find("option TimeLimit: \"1s\" is not a whole number; taken as 1\n"),
              std::string::npos) << o.err;
    EXPECT_NE(o.err.find("option EnableConsole: \"yes\" is not true or false; taken as false\n"),
              std::string::npos) << o.err;
    EXPECT_NE(o.err.find("option TimeRatio: \"fast\" is not a whole number; the option keeps 10\n"),
              std::string::npos) << o.err;
    EXPECT_NE(o.err.find("option RefreshRate: \"99999999999\" is out of range (-2147483648 to 2147483647); "
                         "the option keeps 50\n"),
              std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");  // the console stayed off
    const std::string ini = ReadFile(p.dir / "tamsk.ini");
    EXPECT_NE(ini.find("ROM=" + (p.dir / "semihost.aei") + "\r\n"), std::string::npos) << ini;
}

TEST(Program, UnderAFileSizeLimitTheRomRunsInterpreted) {
    // The translator's code buffer is a memory object of 32 MB, which a smaller file-size limit
    // refuses: the ROM runs interpreted, and standard error says why.
    Program p;
    p.fileSizeLimit = rlim_t(16384) * 1024;  // ulimit -f 16384
    const std::string rom = p.RomList("semihost.aei", {"NOR:0:vectors.bin", "SRAM:5C020000:semihost.bin"});
    const Outcome o = p.Run({"-ROM:" + rom, "-EnableConsole:true", "-TimeLimit:2", "-SerialPort:none"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out.substr(0, kTwoSecondsOfTicks.size()), kTwoSecondsOfTicks);
    EXPECT_NE(o.err.find("tamsk: no code buffer for the translator (ftruncate: File too large); instructions "
                         "run interpreted\n"),
              std::string::npos)
        << o.err;
}

// Waits until the program's output holds `text`, or it ends, or a generous while has passed.
bool WaitForOutput(Program& p, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (p.OutputSoFar().find(text) == std::string::npos && !p.Ended() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return p.OutputSoFar().find(text) != std::string::npos;
}

TEST(Program, FilesThatAreNoRegularFilesAreRefusedAtOnce) {
    Program p;
    const std::string rom = p.RomList("semihost.aei", {"NOR:0:vectors.bin", "SRAM:5C020000:semihost.bin"});
    const std::string fifo = p.dir / "fifo.aes", zero = p.dir / "zero.aes";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    // A session to restore that is a FIFO (whose open would wait for a writer) or a device (whose
    // chunk headers never end): the start ends with a message.
    for (const std::string& state : {fifo, std::string("/dev/zero"), zero}) {
        const Outcome o = p.Run({"-ROM:" + rom, "-State:" + state, "-SerialPort:none"});
        EXPECT_EQ(o.exitCode, kFatal) << state << ": " << o.err;
        EXPECT_NE(o.err.find("The session file " + state + " is not a regular file"), std::string::npos)
            << state << ": " << o.err;
    }
    // The options file as a FIFO or as a link to a device: not read (standard error says so) nor
    // replaced; the board runs on the command line's options and ends on a stop signal.
    const std::string ini = p.dir / "tamsk.ini";
    const struct {
        const char* what;
        std::function<int()> make;
    } files[] = {{"a FIFO", [&] { return mkfifo(ini.c_str(), 0600); }},
                 {"a link to /dev/zero", [&] { return symlink("/dev/zero", ini.c_str()); }}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        std::filesystem::remove(ini);
        ASSERT_EQ(file.make(), 0);
        // A stop signal from the program's first instruction on ends the start as well as one in
        // the run.
        for (bool atOnce : {true, false}) {
            p.stopAtEntry = atOnce;
            p.Start({"-ROM:" + rom, "-EnableConsole:true", "-SerialPort:none"});
            if (atOnce) {
                ASSERT_TRUE(p.AtEntry()) << "did not stop at the entry point (is ptrace refused here?)";
                p.Signal(SIGTERM);
                p.Go();
            } else {
                EXPECT_TRUE(WaitForOutput(p, "tick 00000001\n")) << p.Describe();
                p.Signal(SIGTERM);
            }
            const Outcome o = p.Wait();
            EXPECT_EQ(o.exitCode, 0) << o.err;
            if (!atOnce) {
                EXPECT_NE(o.err.find("tamsk: " + ini + " is not a regular file: the options are not read from it, "
                                     "nor written to it\n"),
                          std::string::npos)
                    << o.err;
            }
        }
        const auto status = std::filesystem::symlink_status(ini);
        EXPECT_TRUE(std::filesystem::is_fifo(status) || std::filesystem::is_symlink(status));
    }
}

// A file system of its own for the program's folder: a small tmpfs, filled up, in a mount
// namespace of the test's own (root only). The program is bound into it, so that the options file
// beside it is on the full file system.
TEST(Program, TheOptionsFileOnAFullFileSystemIsTheOldOrTheNewWhole) {
    if (geteuid() != 0) GTEST_SKIP() << "mount namespaces need root";
    Program p;
    const std::string rom = p.RomList("semihost.aei", {"NOR:0:vectors.bin", "SRAM:5C020000:semihost.bin"});
    const std::string old = "ROM=" + rom + "\r\nState=\r\nCornerX=7\r\n";
    WriteFile(p.dir / "old.ini", old);
    std::filesystem::create_directory(p.dir / "fs");
    // The new file the run writes, whole: every option on its line, the command line's among them.
    auto whole = [](const std::string& text) {
        return text.rfind("ROM=", 0) == 0 && text.find("TimeRatio=20\r\n") != std::string::npos &&
               text.size() > 2 && text.substr(text.size() - 2) == "\r\n" &&
               std::count(text.begin(), text.end(), '\n') == 25;
    };
    for (const bool hadOne : {true, false}) {
        for (const bool full : {true, false}) {
            SCOPED_TRACE(std::string(hadOne ? "an options file there" : "no options file") +
                         (full ? ", full" : ", with room"));
            std::filesystem::remove(p.dir / "after.ini");
            const std::string fs = p.dir / "fs";
            const std::string script =
                "set -e; mount --make-rprivate /; mount -t tmpfs -o size=64k tmpfs '" + fs + "'; touch '" + fs +
                "/tamsk'; mount --bind '" + (p.dir / "tamsk") + "' '" + fs + "/tamsk'; " +
                (hadOne ? "cp '" + (p.dir / "old.ini") + "' '" + fs + "/tamsk.ini'; " : "") +
                (full ? "dd if=/dev/zero of='" + fs + "/fill' bs=1k 2>/dev/null || true; " : "") +
                "cd '" + fs + "'; WIN32_HEADLESS=1 ./tamsk -ROM:'" + rom +
                "' -TimeRatio:20 -TimeLimit:1 -SerialPort:none -EnableEthernet:false >/dev/null 2>&1 || true; "
                "if [ -e tamsk.ini ]; then cp tamsk.ini '" + (p.dir / "after.ini") + "'; fi";
            const int status = std::system(("unshare -m sh -c \"" + script + "\"").c_str());
            if (status != 0) GTEST_SKIP() << "no mount namespace with a tmpfs could be made here";
            const bool written = std::filesystem::exists(p.dir / "after.ini");
            const std::string after = written ? ReadFile(p.dir / "after.ini") : "";
            if (full) {
                EXPECT_TRUE(hadOne ? after == old || whole(after) : !written || whole(after)) << after;
            } else {
                EXPECT_TRUE(whole(after)) << after;
            }
        }
    }
}

}  // namespace
}  // namespace tamsk::test
