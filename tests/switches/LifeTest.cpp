// What an application registers with the OS ends with its launch: kez-host runs a 68K application
// (tests/switches/LifeApp.c, one build per case) that switches to itself, against the real Kez and
// Morvel, and its next runs meet what the earlier ones left. A notification procedure, a running
// sound stream, an installed library, an attention with a callback and a procedure alarm are taken
// back at the end; an alarm for an id that names no database is refused, in kez-host and under
// morvel-run.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/exits/ExitsKit.h"

namespace {

using namespace exits;

struct Case {
    const char* name;
    const char* app;
    std::vector<std::string> options;  // kez-host's, beside the kit's
    const char* last;                  // the application's last line
    std::vector<std::string> once;     // lines the log holds once
    std::vector<std::string> never;    // lines it does not hold
};

const Case kCases[] = {
    // Run 1 registered a notification procedure and switched to itself: run 2's broadcast runs no
    // procedure of run 1 (its code and globals are gone), run 2 registers the same notification
    // afresh, and only its own procedure runs; run 3 finds none again.
    {"Notification",
     "life-notify",
     {},
     "life-app: run 3 broadcast",
     {"life-app: run 1 registered 0x0", "life-app: run 2 broadcast before registering, procedures run 0x0",
      "life-app: run 2 registered 0x0", "life-app: run 2 broadcast after registering, procedures run 0x1",
      "life-app: run 3 broadcast, procedures run 0x0"},
     {}},
    // Run 1 switched to itself while its sound stream played: the stream goes with it, and run 2
    // takes events for a second while the stream's thread would have called back.
    {"RunningSoundStream",
     "life-stream",
     {"--sound", "1", "--sound-device", "null"},
     "life-app: run 2 took events",
     {"life-app: run 1 leaves its stream running, buffers 0x", "life-app: run 2 took events for a second"},
     {"life-app: run 1 leaves its stream running, buffers 0x0\n"}},
    // Run 1 installed a library of its own code, asked for an attention with a callback and set a
    // procedure alarm due a second later: run 2 finds neither the library (0x050A) nor the
    // attention, and no alarm fires while it takes events past that time.
    {"LibraryAttentionAndAlarm",
     "life-held",
     {},
     "life-app: run 2 took events",
     {"life-app: run 1 installed its library 0x0", "life-app: run 1 asked for attention 0x0",
      "life-app: run 1 set a procedure alarm 0x0", "life-app: run 2 finds the library 0x50a",
      "life-app: run 2 counts attentions 0x0", "life-app: run 2 took events past the alarm"},
     {"life-app: the procedure alarm fired"}},
    // An alarm for an id that names no database (0x80000000, which no database's local id is) is
    // refused with the database manager's 0x0207, and the event loop goes on.
    {"AlarmForNoDatabase",
     "life-alarm",
     {},
     "life-app: events taken after the alarm",
     {"life-app: an alarm for no database answers 0x207", "life-app: events taken after the alarm"},
     {}},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

void ExpectLines(const Case& c, const std::string& log) {
    for (const std::string& line : c.once) EXPECT_EQ(Count(log, line), 1u) << line << "\n" << log;
    for (const std::string& line : c.never) EXPECT_EQ(Count(log, line), 0u) << line << "\n" << log;
}

class Life : public RunFolderTest<Case> {};

TEST_P(Life, EndsWithItsRunAndTheOsGoesOn) {
    const Case& c = GetParam();
    std::vector<std::string> argv = KezHostIn(dir_, c.app);
    ASSERT_FALSE(argv.empty()) << "no ROM made\n" << ReadFile(dir_ + "/rom.log");
    argv.push_back("--headless");
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    Process process(argv, log_, {});
    ASSERT_GT(process.Pid(), 0);
    WaitFor([&] { return Count(ReadFile(log_), c.last) > 0 || process.Ended(); }, kStartSeconds);
    ExpectLines(c, ReadFile(log_));
    ASSERT_FALSE(process.Ended()) << process.How() << "\n" << ReadFile(log_);
    EndsCleanly(process, log_);
}

INSTANTIATE_TEST_SUITE_P(InKezHost, Life, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The alarm for no database under morvel-run, which ends by itself with the application's result.
using LifeUnderMorvelRun = RunFolderTest<int>;
TEST_F(LifeUnderMorvelRun, AnAlarmForNoDatabaseIsRefused) {
    Process run({std::string(VANTOR_BIN_DIR) + "/morvel-run", std::string(VANTOR_TEST_DIR) + "/life-alarm.vrx"},
                log_, {});
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(run.Wait(kStartSeconds)) << ReadFile(log_);
    const std::string log = ReadFile(log_);
    EXPECT_EQ(run.How(), "exit 0") << log;
    ExpectLines(kCases[3], log);
    EXPECT_EQ(Count(log, "result 1 (0x1)"), 1u) << log;
}

}  // namespace
