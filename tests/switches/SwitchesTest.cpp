// Application switches asked while no application runs start the application, and a stop meant for
// an application that has ended does not reach the next: kez-host runs small 68K applications
// (tests/switches/SwitchApp.c) against the real Kez and Morvel. A 68K caller switches from its
// alarm's launch, which the OS's own loop makes once the application has ended; the random
// UI-event tester, started over a remote-access session (kez/tests/gras_client.py), switches
// between two applications that end by themselves.
//
// The remote-access port is fixed: this program runs in a network namespace of its own
// (kez/tests/OwnNetwork.cpp).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/exits/ExitsKit.h"

namespace {

namespace fs = std::filesystem;
using namespace exits;

using Switches = RunFolderTest<int>;

// The application switches to itself and ends before it waits for an event: the launcher runs it
// again, and the stop that the switch queued for its first run does not reach its second. That run
// ends by itself after setting an alarm; with no application running, the alarm's launch switches
// to the application, and the OS runs it.
TEST_F(Switches, ASwitchWhileNoApplicationRunsStartsItAndAnOldStopStaysBehind) {
    std::vector<std::string> argv = KezHostIn(dir_, "switch-self");
    ASSERT_FALSE(argv.empty()) << "no ROM made\n" << ReadFile(dir_ + "/rom.log");
    argv.push_back("--headless");
    Process process(argv, log_, {});
    ASSERT_GT(process.Pid(), 0);
    const bool third = WaitFor(
        [&] {
            const std::string log = ReadFile(log_);
            return Count(log, "switch-app: run 3 takes events") > 0 || Count(log, "switch-app: run 2 was stopped") > 0 ||
                   process.Ended();
        },
        kStartSeconds);
    const std::string log = ReadFile(log_);
    EXPECT_TRUE(third) << log;
    EXPECT_EQ(Count(log, "switch-app: run 2 was stopped"), 0u) << log;
    EXPECT_EQ(Count(log, "switch-app: run 2 saw no stop"), 1u) << log;
    // Run 3 began after run 2 had ended, switched to by the alarm's launch from the OS's own loop.
    EXPECT_EQ(Count(log, "OS launcher: switching to switch-self"), 2u) << log;
    const size_t ended = log.find("switch-self ended with 0x2"),
                 switched = log.rfind("OS launcher: switching to switch-self"),
                 run3 = log.find("switch-app: run 3 takes events");
    ASSERT_NE(run3, std::string::npos) << log;
    EXPECT_LT(ended, switched) << log;
    EXPECT_LT(switched, run3) << log;
    EXPECT_EQ(Count(log, "switch-app: another run"), 0u) << log;
    EndsCleanly(process, log_);
}

// The tester, started after the launched application has ended by itself, with two such
// applications in its list: its random switches start them, one after another, although none runs
// when most of them come.
TEST_F(Switches, TheTestersSwitchesStartApplicationsWhenNoneRuns) {
    std::vector<std::string> argv = KezHostIn(dir_, "switch-brief-a");
    ASSERT_FALSE(argv.empty()) << "no ROM made\n" << ReadFile(dir_ + "/rom.log");
    fs::copy_file(std::string(VANTOR_TEST_DIR) + "/switch-brief-b.vrx", dir_ + "/autoload/b.vrx");
    argv.insert(argv.end(), {"--headless", "--remote-access"});
    Process process(argv, log_, {});
    ASSERT_GT(process.Pid(), 0);
    ASSERT_TRUE(WaitFor([&] { return Count(ReadFile(log_), "switch-brief-a ended with") > 0 || process.Ended(); },
                        kStartSeconds))
        << ReadFile(log_);
    ASSERT_FALSE(process.Ended()) << ReadFile(log_);
    const std::string client = std::string("python3 ") + KEZ_TESTS_DIR + "/gras_client.py 34130 switching 7 SwBa SwBb";
    std::string out;
    if (FILE* pipe = popen((client + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        EXPECT_EQ(pclose(pipe), 0) << out;
    }
    // Six runs started by switches, each of both applications.
    const bool ran = WaitFor(
        [&] {
            const std::string log = ReadFile(log_);
            return (Count(log, "switch-brief: switch-brief-") >= 7 &&
                    Count(log, "switching to switch-brief-a\n") > 0 && Count(log, "switching to switch-brief-b\n") > 0) ||
                   process.Ended();
        },
        kStartSeconds);
    EXPECT_TRUE(ran) << out << ReadFile(log_);
    EndsCleanly(process, log_);
}

}  // namespace
