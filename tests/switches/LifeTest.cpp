// What an application registers with the OS ends with its launch: kez-host runs a 68K application
// (tests/switches/LifeApp.c, one build per case) that switches to itself, against the real Kez and
// Morvel, and its next runs meet what the earlier ones left. A notification procedure, a running
// sound stream, an installed library, an attention with a callback and a procedure alarm are taken
// back at the end; an alarm for an id that names no database is refused, in kez-host and under
// morvel-run.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/exits/ExitsKit.h"

namespace {

using namespace exits;

using Life = RunFolderTest<int>;

// kez-host with `app` launched, headless, with `more` options.
class KezHost {
  public:
    KezHost(const std::string& dir, const std::string& log, const std::string& app,
            const std::vector<std::string>& more = {}) {
        argv_ = KezHostIn(dir, app);
        if (argv_.empty()) return;
        argv_.push_back("--headless");
        argv_.insert(argv_.end(), more.begin(), more.end());
        process_ = std::make_unique<Process>(argv_, log, std::vector<std::string>{});
    }
    bool Started() const { return process_ && process_->Pid() > 0; }
    Process& process() { return *process_; }

  private:
    std::vector<std::string> argv_;
    std::unique_ptr<Process> process_;
};

// Waits for `line` in the log (or the program's end); answers the log.
std::string WaitForLine(Process& process, const std::string& log, const std::string& line) {
    WaitFor([&] { return Count(ReadFile(log), line) > 0 || process.Ended(); }, kStartSeconds);
    return ReadFile(log);
}

// Ends kez-host with SIGTERM: it must still run, and end cleanly without a sanitizer report.
void EndsCleanly(Process& process, const std::string& log) {
    ASSERT_FALSE(process.Ended()) << process.How() << "\n" << ReadFile(log);
    process.Signal(SIGTERM);
    ASSERT_TRUE(process.Wait(kExitSeconds)) << "still running " << kExitSeconds << " s after SIGTERM\n"
                                            << ReadFile(log);
    const std::string text = ReadFile(log);
    EXPECT_EQ(process.How(), "exit 0") << text;
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
    EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
}

// Run 1 registered a notification procedure and switched to itself: run 2's broadcast runs no
// procedure of run 1 (its code and globals are gone), run 2 registers the same notification
// afresh, and only its own procedure runs; run 3 finds none again.
TEST_F(Life, ANotificationProcedureEndsWithItsRun) {
    KezHost host(dir_, log_, "life-notify");
    ASSERT_TRUE(host.Started()) << ReadFile(dir_ + "/rom.log");
    const std::string log = WaitForLine(host.process(), log_, "life-app: run 3 broadcast");
    EXPECT_EQ(Count(log, "life-app: run 1 registered 0x0"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: run 2 broadcast before registering, procedures run 0x0"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: run 2 registered 0x0"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: run 2 broadcast after registering, procedures run 0x1"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: run 3 broadcast, procedures run 0x0"), 1u) << log;
    EndsCleanly(host.process(), log_);
}

// Run 1 switched to itself while its sound stream played: the stream goes with it, and run 2 takes
// events for a second while the stream's thread would have called back.
TEST_F(Life, ASoundStreamLeftRunningEndsWithItsRun) {
    KezHost host(dir_, log_, "life-stream", {"--sound", "1", "--sound-device", "null"});
    ASSERT_TRUE(host.Started()) << ReadFile(dir_ + "/rom.log");
    const std::string log = WaitForLine(host.process(), log_, "life-app: run 2 took events");
    EXPECT_EQ(Count(log, "life-app: run 1 leaves its stream running, buffers 0x"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: run 1 leaves its stream running, buffers 0x0\n"), 0u) << log;
    EXPECT_EQ(Count(log, "life-app: run 2 took events for a second"), 1u) << log;
    EndsCleanly(host.process(), log_);
}

// Run 1 installed a library of its own code, asked for an attention with a callback and set a
// procedure alarm due a second later: run 2 finds neither the library (0x050A) nor the attention,
// and no alarm fires while it takes events past that time.
TEST_F(Life, LibrariesAttentionsAndAlarmsEndWithTheirRun) {
    KezHost host(dir_, log_, "life-held");
    ASSERT_TRUE(host.Started()) << ReadFile(dir_ + "/rom.log");
    const std::string log = WaitForLine(host.process(), log_, "life-app: run 2 took events");
    EXPECT_EQ(Count(log, "life-app: run 1 installed its library 0x0"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: run 1 asked for attention 0x0"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: run 1 set a procedure alarm 0x0"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: run 2 finds the library 0x50a"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: run 2 counts attentions 0x0"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: run 2 took events past the alarm"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: the procedure alarm fired"), 0u) << log;
    EndsCleanly(host.process(), log_);
}

// An alarm for an id that names no database (0x80000000, which no database's local id is) is
// refused with the database manager's 0x0207, and the event loop goes on, in kez-host.
TEST_F(Life, AnAlarmForNoDatabaseIsRefusedInKezHost) {
    KezHost host(dir_, log_, "life-alarm");
    ASSERT_TRUE(host.Started()) << ReadFile(dir_ + "/rom.log");
    const std::string log = WaitForLine(host.process(), log_, "life-app: events taken after the alarm");
    EXPECT_EQ(Count(log, "life-app: an alarm for no database answers 0x207"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: events taken after the alarm"), 1u) << log;
    EndsCleanly(host.process(), log_);
}

// The same under morvel-run, which ends by itself with the application's result.
TEST_F(Life, AnAlarmForNoDatabaseIsRefusedUnderMorvelRun) {
    Process run({std::string(VANTOR_BIN_DIR) + "/morvel-run", std::string(VANTOR_TEST_DIR) + "/life-alarm.vrx"},
                log_, {});
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(run.Wait(kStartSeconds)) << ReadFile(log_);
    const std::string log = ReadFile(log_);
    EXPECT_EQ(run.How(), "exit 0") << log;
    EXPECT_EQ(Count(log, "life-app: an alarm for no database answers 0x207"), 1u) << log;
    EXPECT_EQ(Count(log, "life-app: events taken after the alarm"), 1u) << log;
    EXPECT_EQ(Count(log, "result 1 (0x1)"), 1u) << log;
}

}  // namespace
