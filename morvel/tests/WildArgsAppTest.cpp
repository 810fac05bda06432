// 68K applications in C built with the kit, against the glue's argument reading: every serial
// stub's arguments reach the OS exactly as the application passed them (in-process, where the test
// OS checks them, and under morvel-run on the real stand-in), and texts and records that traps take
// as plain 32-bit words or hold inside a record are checked before the OS touches them: a wild one
// is reported and answered with the parameter error, and the OS goes on (morvel-run, kez-host).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "M68kTestKit.h"

namespace morvel::test {
namespace {

using vantor::os::Library;
using vantor::os::SlotCall;

// Counts matches of what in text, overlapping ones included, because each search resumes one past
// the last match's start; for example "aa" in "aaa" counts 2.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ---- the serial stubs ----

constexpr uint32_t kSerialCalls = 21;
// The application sets one result bit for each out-value it found as expected, so all 13 set means
// every checked out-value came back.
constexpr uint32_t kSerialOutBits = 13;  // the out-values the application checks

// The port number the application passes for a given selector, 0x3300 plus the selector; selector
// 11 gives 0x330B, which the SrmSend handler expects.
uint16_t Port(uint16_t selector) {
    return static_cast<uint16_t>(0x3300 + selector);
}
// Out16 and Out32 give each selector an out-value of its own, such as 0xA00F or 0xA000000F for 15,
// so the application can tell which call wrote it.
uint16_t Out16(uint16_t selector) {
    return static_cast<uint16_t>(0xA000 + selector);
}
uint32_t Out32(uint16_t selector) {
    return 0xA0000000u + selector;
}
template <typename T>
T* At(uint32_t word) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}
// 16-bit arguments arrive widened into 32-bit words, so only the low half is compared.
uint16_t W16(uint32_t word) {
    return static_cast<uint16_t>(word);
}

using SerialStubsAppTest = UiAppTest;

// Each handler checks the arguments the application gave its stub and writes back its own marked
// out-values; the application itself then reports in its result how many calls it made and which
// out-values it got.
TEST_F(SerialStubsAppTest, EveryStubPassesItsArgumentsAsTheApplicationGaveThem) {
    InstallApp(MORVEL_SERIAL_STUBS_APP ".vrx");
    namespace slot = vantor::sysslot;
    // Every stub here goes through the System library, so the helper fixes the library and takes
    // only the slot number.
    auto on = [](uint16_t number, std::function<uint32_t(const SlotCall&)> f) {
        vantor::os::OnCall(Library::System, number, std::move(f));
    };
    on(slot::SrmOpen, [](const SlotCall& c) {
        EXPECT_EQ(c.args[0], 0x00011001u);
        EXPECT_EQ(c.args[1], 9600u);
        *At<uint16_t>(c.args[2]) = Out16(1);
        return 0u;
    });
    on(slot::SerialSel2, [](const SlotCall& c) {
        EXPECT_EQ(c.args[0], 0x00021002u);
        EXPECT_EQ(c.args[1], 19200u);
        *At<uint16_t>(c.args[2]) = Out16(2);
        return 0u;
    });
    on(slot::SrmClose, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(3));
        return 0u;
    });
    on(slot::SerialSel6, [](const SlotCall& c) {
        *At<uint16_t>(c.args[0]) = Out16(6);
        return 0u;
    });
    on(slot::SerialSel7, [](const SlotCall& c) {
        EXPECT_EQ(c.args[0], 0x00071007u);
        At<uint32_t>(c.args[1])[0] = Out32(7);
        return 0u;
    });
    on(slot::SerialSel8, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(8));
        *At<uint32_t>(c.args[1]) = Out32(8);
        *At<uint16_t>(c.args[2]) = Out16(8);
        return 0u;
    });
    on(slot::SrmSend, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(11));
        EXPECT_EQ(std::memcmp(At<uint8_t>(c.args[1]), "\1\2\3\4\5", 5), 0);
        EXPECT_EQ(c.args[2], 5u);
        *At<uint16_t>(c.args[3]) = Out16(11);
        return Out32(11);
    });
    on(slot::SerialSel12, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(12));
        return 0u;
    });
    on(slot::SerialSel13, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(13));
        *At<uint32_t>(c.args[1]) = Out32(13);
        return 0u;
    });
    on(slot::SerialSel14, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(14));
        return 0u;
    });
    on(slot::SrmReceive, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(15));
        EXPECT_EQ(c.args[2], 6u);
        EXPECT_EQ(c.args[3], 2500u);  // 68K ticks are tenths of the OS's
        *At<uint16_t>(c.args[4]) = Out16(15);
        return Out32(15);
    });
    on(slot::SerialSel16, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(16));
        EXPECT_EQ(c.args[1], 0x00101010u);
        EXPECT_EQ(c.args[2], 1600u);
        return 0u;
    });
    on(slot::SerialSel17, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(17));
        *At<uint32_t>(c.args[1]) = Out32(17);
        return 0u;
    });
    on(slot::SerialSel19, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(19));
        EXPECT_NE(c.args[1], 0u);
        EXPECT_EQ(W16(c.args[2]), 7u);
        return 0u;
    });
    on(slot::SerialSel20, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(20));
        *At<uint32_t>(c.args[1]) = Out32(20);
        *At<uint32_t>(c.args[2]) = Out32(20) + 1;
        return 0u;
    });
    on(slot::SerialSel21, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(21));
        EXPECT_EQ(c.args[1], 0x00212121u);
        return 0u;
    });
    on(slot::SerialSel22, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(22));
        EXPECT_EQ(c.args[1], 0u);  // no procedure: the handler is taken away
        return 0u;
    });
    on(slot::SerialSel23, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(23));
        EXPECT_EQ(W16(c.args[1]), 0x2323u);
        return 0u;
    });
    // Selectors 24 and 25 share one body; sel is captured by value, so each handler checks its own
    // first word and writes its own out-value.
    for (uint16_t sel : {uint16_t{24}, uint16_t{25}}) {
        on(sel == 24 ? slot::SerialSel24 : slot::SerialSel25, [sel](const SlotCall& c) {
            EXPECT_EQ(c.args[0], sel == 24 ? 0x00241024u : 0x00251025u);
            const auto* config = At<uint32_t>(c.args[1]);  // native: three 32-bit fields, a 16-bit one
            EXPECT_EQ(config[0], 57600u);
            EXPECT_EQ(config[1], 0x12345678u);
            // The fourth field is 16 bits wide and sits 12 bytes in, after the three 32-bit
            // fields.
            EXPECT_EQ(*reinterpret_cast<const uint16_t*>(config + 3), 0x0102u);
            EXPECT_EQ(W16(c.args[2]), 14u);
            *At<uint16_t>(c.args[3]) = Out16(sel);
            return 0u;
        });
    }
    on(slot::SerialSel26, [](const SlotCall& c) {
        EXPECT_EQ(W16(c.args[0]), Port(26));
        EXPECT_EQ(W16(c.args[1]), 0x2626u);
        EXPECT_EQ(c.args[2], 0x4D764873u);
        // The length and the buffer's old contents are checked before the handler overwrites the
        // buffer with its out-value.
        EXPECT_EQ(*At<uint16_t>(c.args[4]), 4u);
        EXPECT_EQ(*At<uint32_t>(c.args[3]), 0x01020304u);
        *At<uint32_t>(c.args[3]) = Out32(26);
        return 0u;
    });
    const uint32_t result = RunApp();
    // The low byte holds the call count and the 13 out-value bits sit above it: ((1 << 13) - 1) <<
    // 8 | 21 is 0x1FFF00 | 0x15, which is 0x1FFF15.
    EXPECT_EQ(result, ((1u << kSerialOutBits) - 1) << 8 | kSerialCalls) << std::hex << result;
    EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(Reports());
}

// On the real stand-in no such port exists: every call answers its error without a report, and no
// out-value changes.
TEST(SerialStubsApp, UnderMorvelRunEveryCallAnswersWithoutAReport) {
    int status = -1;
    const std::string run = RunCommand("'" MORVEL_RUN "' '" MORVEL_SERIAL_STUBS_APP ".vrx' 2>&1", &status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << run;
    char expected[32];
    // The trailing space keeps "result 21" from also matching a longer number such as "result
    // 210".
    std::snprintf(expected, sizeof expected, "result %u ", kSerialCalls);
    EXPECT_NE(run.find(expected), std::string::npos) << run;
    // Every report carries "Line:", so its absence means no call made one.
    EXPECT_EQ(run.find("Line:"), std::string::npos) << run;
}

// ---- wild texts and records ----

std::string WildApp(int n) {
    return MORVEL_WILD_ARGS_APP + std::to_string(n) + ".vrx";
}

// One application per case, numbered n, whose traps get wild or edge-case texts and records.
struct WildCase {
    int n;
    const char* trap;
    const char* address;  // as the report prints it ("": any address); null: no such report
    int calls;            // each reported once and answered 0x0502 (or, without a report, answered right)
    const char* other = nullptr;  // a report of another kind that each call makes instead
};
const WildCase kWildCases[] = {
    {1, "TxtNameToEncoding", "fffffff0", 1},
    {2, "TxtGetWordWrapOffset", "7ffffff0", 1},
    {3, "ScvAddMacro, ScvGetMacro, ScvDeleteMacro, ScvGetAndExpandMacro", "ffffff00", 4},
    {4, "SysUIAppSwitch", "deadbeef", 1},
    {5, "SysNotifyBroadcastDeferred", "4e754e75", 1},
    {6, "ExgGet", "4e754e75", 1},
    {7, "SysAppLaunch, SysBroadcastActionCode", "deadbeef", 2},
    {8, "SysUIAppSwitch with a socket", "ffffff80", 1},
    {9, "good texts and records", nullptr, 4},
    {10, "the OS's own record in the shared heap, a range past the application's chunk", "", 7},
    {11, "texts the OS handed out, handed back", nullptr, 2},
    {12, "a broadcast that broadcasts itself again", nullptr, 1},
    {13, "a chunk marked as the OS's own version-3 bitmap, shorter than its record", nullptr, 1,
     "Bitmap68K, Line:2480, BmpSetTransparentValue: invalid transparent color"},
};

// Each case runs as its own application under morvel-run, and each must exit with status 0
// whatever its traps were given.
TEST(WildArgsApp, EachWildTextOrRecordIsReportedAndAnsweredUnderMorvelRun) {
    for (const WildCase& c : kWildCases) {
        SCOPED_TRACE(c.trap);
        int status = -1;
        const std::string run = RunCommand("'" MORVEL_RUN "' '" + WildApp(c.n) + "' 2>&1", &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run;
        char expected[32];
        // The application answers 0x100 times its number plus its call count; case 3 with 4 calls
        // expects "result 772 ".
        std::snprintf(expected, sizeof expected, "result %d ", 0x100 * c.n + c.calls);
        EXPECT_NE(run.find(expected), std::string::npos) << run;
        // Reports are expected only when a case names an address or another report; in either case
        // there is one per call, and for case 10 the empty address matches any "Invalid ptr: "
        // line.
        const size_t reports = c.address || c.other ? static_cast<size_t>(c.calls) : 0;
        if (c.address) {
            EXPECT_EQ(Count(run, std::string("Invalid ptr: ") + c.address), reports) << run;
        }
        if (c.other) {
            EXPECT_EQ(Count(run, c.other), reports) << run;
        }
        // Counting every "Line:" as well ensures that nothing else is reported beside the expected
        // reports.
        EXPECT_EQ(Count(run, "Line:"), reports) << run;
    }
}

TEST(WildArgsAppInKezHost, EveryCaseInOneApplicationWhileTheOsGoesOn) {
    // The kez host needs an X display, so without one the test is skipped instead of failing.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    // The totals over all cases: 27 calls, of which 19 fall in cases that name an address and 1 in
    // the case with a report of another kind.
    int calls = 0, reports = 0, others = 0;
    for (const WildCase& c : kWildCases) {
        calls += c.calls;
        if (c.address) reports += c.calls;
        if (c.other) others += c.calls;
    }
    // Application 0 runs every case in a single launch, so all of them share one OS session.
    KezHostApp app(WildApp(0), "Morvel Wild Args 0", "", 900, 60);
    ASSERT_FALSE(app.window.empty()) << app.Log();
    EXPECT_TRUE(Eventually(
        [&] { return app.Log().find("OS launcher: Morvel Wild Args 0 ended") != std::string::npos; }, 180))
        << app.Log();
    const std::string log = app.Log();
    char ended[64];
    // The launcher's end line carries the total call count in hex, here "ended with 0x1B".
    std::snprintf(ended, sizeof ended, "ended with 0x%X", calls);
    EXPECT_NE(log.find(ended), std::string::npos) << log;
    EXPECT_EQ(Count(log, "Invalid ptr: "), static_cast<size_t>(reports)) << log;
    EXPECT_EQ(Count(log, "invalid transparent color"), static_cast<size_t>(others)) << log;
    // Signal 0 delivers nothing and only checks that the host process still exists, so the OS went
    // on after the application ended.
    EXPECT_EQ(kill(app.host, 0), 0) << log;
}

}  // namespace
}  // namespace morvel::test
