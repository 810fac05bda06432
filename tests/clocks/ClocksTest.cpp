// The OS's clock on a host whose clock is past 2038 or steps, in kez-host and morvel-run: a 68K
// application (tests/clocks/ClockApp.c) reads the clock and waits on it (task delays, event
// time-outs, procedure alarms) while the host clock seen by the OS's programs is set and moved by a
// shim (tests/clocks/ClockShim.c). Checked: every reading of TimGetSeconds is what the host clock
// read meanwhile (seconds since 1904, wrapping at 32 bits); a delay and a time-out last their time,
// measured on the ticks, which steps do not move; an alarm fires once the OS's clock has passed its
// time, and within kAlarmSlackSeconds of that; an idle kez-host stays idle. Also here: a file of the
// card folder dated 2039 opens, reads and answers its dates.
//
// The search steps the host clock at random moments of each wait, by an hour or a day either way, by
// a few seconds or minutes, or to dates around 2038-01-19 03:14:07, in 2039 and around 2040-02-06
// 06:28:16 (where the OS's seconds wrap). The suite runs VANTOR_CLOCKS_ROUNDS (4) rounds from seed
// VANTOR_CLOCKS_SEED (110) on each host; set them for a longer search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/clocks/ClocksKit.h"
#include "tests/exits/ExitsKit.h"

namespace {

namespace fs = std::filesystem;
using namespace clocks;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The application's ticks: 100 a second.
constexpr int64_t kTickMs = 10;
// A delay or a time-out may end this much after its time (a loaded machine, an emulated and
// sanitized OS); never before it.
constexpr int64_t kLateMs = 5000;
// An alarm fires at most this long after the OS's clock passed its time.
constexpr int kAlarmSlackSeconds = 10;
// The longest alarm lead of the application (its rounds 1 and 2).
constexpr int kLongLead = 30;

uint64_t EnvNumber(const char* name, uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : otherwise;
}

// A step of the host clock: by a number of seconds, or to a moment.
struct Step {
    bool absolute;
    int64_t seconds;
};

std::string Describe(const Step& s) {
    return (s.absolute ? "to " : "by ") + std::to_string(s.seconds);
}

class ClockRun : public exits::RunFolderTest<Host> {
protected:
    void SetUp() override {
        RunFolderTest::SetUp();
        clock_ = std::make_unique<HostClock>(dir_ + "/clock");
        reader_ = std::make_unique<LogReader>(log_);
    }
    void TearDown() override {
        if (process_ && !process_->Ended()) {
            process_->Signal(SIGTERM);
            process_->Wait(exits::kExitSeconds);
        }
        process_.reset();
        if (HasFailure()) std::printf("kept %s\n", dir_.c_str());
        RunFolderTest::TearDown();
    }

    // Starts the host with the application build `app`, under the shim.
    void Start(const std::string& app) {
        std::vector<std::string> command;
        if (GetParam() == Host::kKez) {
            fs::create_directory(dir_ + "/kez");
            command = KezHostIn(dir_ + "/kez", app);
            ASSERT_FALSE(command.empty()) << "the ROM could not be made";
        } else {
            command = MorvelRunOf(app);
        }
        started_ = Clock::now();
        process_ = std::make_unique<exits::Process>(command, log_, clock_->Environment());
        ASSERT_GT(process_->Pid(), 0);
    }

    // Waits for the next line of the application that has `what` after "clock-app: ", with
    // `seconds` to come; answers its index, or fails the test.
    std::optional<size_t> Next(const std::string& what, int seconds) {
        const std::string prefix = "clock-app: " + what + " ";
        auto found = reader_->WaitFor(prefix, next_, Clock::now() + std::chrono::seconds(seconds));
        if (!found) {
            ADD_FAILURE() << "no \"" << prefix << "\" within " << seconds << " s\n" << reader_->Text();
            return std::nullopt;
        }
        next_ = *found + 1;
        return found;
    }
    std::vector<uint64_t> Values(size_t index, const std::string& what) {
        return Numbers(reader_->Lines()[index].text, "clock-app: " + what + " ");
    }

    // Checks a reading of TimGetSeconds on line `index` against what the host clock read since the
    // application's line before it was written.
    void CheckReading(size_t index, uint64_t s) {
        Clock::time_point from = started_;
        for (size_t i = index; i-- > 0;) {
            if (reader_->Lines()[i].text.find("clock-app: ") != std::string::npos) {
                from = reader_->Lines()[i].before;
                break;
            }
        }
        const auto readings = clock_->OsSecondsBetween(from, reader_->Lines()[index].seen);
        EXPECT_TRUE(OsSecondsWithin(static_cast<uint32_t>(s), readings))
            << reader_->Lines()[index].text << ": the host clock read OS seconds " << readings.first << " to "
            << readings.second << " (mod 2^32: " << static_cast<uint32_t>(readings.first) << ")";
    }

    // Polls the log until `at`.
    void PollUntil(Clock::time_point at) {
        while (Clock::now() < at) {
            reader_->Poll();
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

    void Apply(const Step& s, const std::string& when) {
        if (s.absolute) clock_->SetTo(s.seconds);
        else clock_->Step(s.seconds);
        std::printf("step %s %s\n", Describe(s).c_str(), when.c_str());
    }

    // The start: "ready" and the samples, each reading checked; answers false when they did not come.
    bool Samples(int count) {
        auto ready = Next("ready", exits::kStartSeconds);
        if (!ready) return false;
        CheckReading(*ready, Values(*ready, "ready").at(0));
        for (int i = 0; i < count; ++i) {
            auto sample = Next("sample", 60);
            if (!sample) return false;
            CheckReading(*sample, Values(*sample, "sample").at(1));
        }
        return true;
    }

    // Round `round`'s delay, time-out and alarm, each with a step of the clock that `plan` picks
    // (none when it answers nothing). Answers false when a wait did not end.
    template <typename Plan, typename AlarmPlan>
    bool Round(uint64_t round, Plan plan, AlarmPlan alarmPlan, bool withAlarm = true) {
        for (const char* kind : {"delay", "event"}) {
            const bool delay = std::string(kind) == "delay";
            auto start = Next(kind, 120);
            if (!start) return false;
            const auto s = Values(*start, kind);
            EXPECT_EQ(s.at(0), round);
            const uint64_t wanted = s.at(1), from = s.at(2);
            if (auto step = plan()) {
                std::uniform_int_distribution<int64_t> moment(0, static_cast<int64_t>(wanted) * kTickMs * 9 / 10);
                PollUntil(reader_->Lines()[*start].seen + milliseconds(moment(rng_)));
                Apply(*step, "in round " + std::to_string(round) + "'s " + kind);
            }
            auto end = Next(delay ? "delayed" : "evented", static_cast<int>(wanted * kTickMs / 1000) + 60);
            if (!end) return false;
            const auto e = Values(*end, delay ? "delayed" : "evented");
            if (!delay) {
                EXPECT_EQ(e.at(1), 0u) << "the time-out's event is a nil event";
            }
            const uint64_t to = e.at(delay ? 1 : 2);
            const auto took = static_cast<int64_t>(static_cast<uint32_t>(to - from));
            EXPECT_GE(took + 1, static_cast<int64_t>(wanted)) << reader_->Lines()[*end].text << ": ended early";
            EXPECT_LE(took * kTickMs, static_cast<int64_t>(wanted) * kTickMs + kLateMs)
                << reader_->Lines()[*end].text << ": ended late";
            CheckReading(*end, e.at(delay ? 2 : 3));
        }
        if (!withAlarm) return true;
        auto set = Next("alarm", 120);
        if (!set) return false;
        const auto a = Values(*set, "alarm");
        const auto alarm = static_cast<uint32_t>(a.at(1));
        CheckReading(*set, a.at(2));
        alarmPlan(alarm, *set, round);
        // Due once the OS's clock reads the alarm's time or later (32 bits, as the OS compares).
        const auto due = [&] { return static_cast<uint32_t>(clock_->OsSecondsAt(Clock::now())) >= alarm; };
        const Clock::time_point limit = Clock::now() + seconds(kLongLead + 60);
        std::optional<Clock::time_point> dueSince;
        std::optional<size_t> fired;
        while (!(fired = reader_->Find("clock-app: fired ", next_)) && Clock::now() < limit) {
            if (!dueSince && due()) dueSince = Clock::now();
            if (dueSince && Clock::now() > *dueSince + seconds(kAlarmSlackSeconds)) break;
            std::this_thread::sleep_for(milliseconds(10));
            reader_->Poll();
        }
        if (!fired) {
            ADD_FAILURE() << "round " << round << ": the alarm for " << alarm << " did not fire "
                          << (dueSince ? "within " + std::to_string(kAlarmSlackSeconds) + " s of its time"
                                       : "(never due)")
                          << "; the host clock reads OS seconds " << clock_->OsSecondsAt(Clock::now()) << "\n"
                          << reader_->Text();
            return false;
        }
        next_ = *fired + 1;
        const auto f = Values(*fired, "fired");
        EXPECT_EQ(f.at(0), round);
        EXPECT_EQ(f.at(1), alarm);
        EXPECT_GE(static_cast<uint32_t>(f.at(2)), alarm) << reader_->Lines()[*fired].text << ": fired early";
        CheckReading(*fired, f.at(2));
        if (dueSince) {
            const auto late = reader_->Lines()[*fired].seen - *dueSince;
            std::printf("round %llu: the alarm fired %.2f s after its time\n", static_cast<unsigned long long>(round),
                        std::chrono::duration<double>(late).count());
            EXPECT_LE(late, seconds(kAlarmSlackSeconds)) << reader_->Lines()[*fired].text << ": fired late";
        }
        return Next("rang", 60).has_value();
    }

    // Ends the host: it must end within the bound, cleanly, without a sanitizer's report.
    void End() {
        ASSERT_TRUE(process_);
        process_->Signal(SIGTERM);
        ASSERT_TRUE(process_->Wait(exits::kExitSeconds)) << "still running after SIGTERM\n" << reader_->Text();
        // morvel-run says that a signal cut its run short.
        EXPECT_EQ(process_->How(), GetParam() == Host::kKez ? "exit 0" : "exit 3");
        reader_->Poll();
        const std::string text = reader_->Text();
        EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
        EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    }

    std::unique_ptr<HostClock> clock_;
    std::unique_ptr<LogReader> reader_;
    std::unique_ptr<exits::Process> process_;
    Clock::time_point started_;
    size_t next_ = 0;
    std::mt19937_64 rng_{0};
};

std::string HostParamName(const ::testing::TestParamInfo<Host>& info) { return HostName(info.param); }

auto NoStep = []() -> std::optional<Step> { return std::nullopt; };
auto NoAlarmStep = [](uint32_t, size_t, uint64_t) {};

// In 2039 the OS's clock reads the host's, a delay and a time-out last their time, an alarm fires,
// and kez-host, idle, uses little of the processor.
TEST_P(ClockRun, In2039TheClockIsRightWaitsLastAlarmsFireAndTheHostIdles) {
    clock_->SetTo(k2039March);
    ASSERT_NO_FATAL_FAILURE(Start("clocks-app"));
    ASSERT_TRUE(Samples(6));
    // The samples, half a second apart, advance.
    const auto first = Values(*reader_->Find("clock-app: sample 0 "), "sample").at(1);
    const auto last = Values(*reader_->Find("clock-app: sample 5 "), "sample").at(1);
    EXPECT_GE(last - first, 2u);
    if (Round(0, NoStep, NoAlarmStep)) {
        auto done = Next("done", 60);
        ASSERT_TRUE(done);
        CheckReading(*done, Values(*done, "done").at(0));
    }
    // Waiting for events (for ever, or for an alarm that failed to fire), the host uses little of
    // the processor: a busy loop would use all of one.
    const double before = CpuSeconds(process_->Pid());
    const auto from = Clock::now();
    std::this_thread::sleep_for(seconds(6));
    const double used = CpuSeconds(process_->Pid()) - before;
    const double elapsed = std::chrono::duration<double>(Clock::now() - from).count();
    std::printf("idle: %.2f s of CPU in %.2f s\n", used, elapsed);
    EXPECT_LT(used, elapsed / 4) << used << " s of CPU in " << elapsed << " s";
    End();
}

// Crossing 2038-01-19 03:14:07 while the application runs: the clock runs on past it, and after it
// a delay and a time-out last their time and an alarm fires.
TEST_P(ClockRun, Across2038TheClockRunsOnAndWaitsHold) {
    clock_->SetTo(k2038Limit - 3600);
    ASSERT_NO_FATAL_FAILURE(Start("clocks-search"));
    auto ready = Next("ready", exits::kStartSeconds);
    ASSERT_TRUE(ready);
    // The last second of 32 bits ends 2 s from now.
    clock_->SetTo(k2038Limit - 1);
    const Clock::time_point crossing = Clock::now() + seconds(2);
    next_ = *ready;
    ASSERT_TRUE(Samples(2));
    // Rounds until a delay and an alarm have started after the crossing.
    bool delayAfter = false, alarmAfter = false;
    for (uint64_t round = 0; !(delayAfter && alarmAfter); ++round) {
        ASSERT_LT(round, 6u) << "no delay and alarm after the crossing\n" << reader_->Text();
        const size_t first = next_;
        ASSERT_TRUE(Round(round, NoStep, NoAlarmStep, !alarmAfter));
        for (size_t i = first; i < reader_->Lines().size(); ++i) {
            const Line& l = reader_->Lines()[i];
            if (l.before <= crossing) continue;
            delayAfter |= l.text.find("clock-app: delay ") != std::string::npos;
            alarmAfter |= l.text.find("clock-app: alarm ") != std::string::npos;
        }
    }
    // The readings after the crossing are past it.
    for (size_t i = 0; i < reader_->Lines().size(); ++i) {
        const Line& l = reader_->Lines()[i];
        if (l.before > crossing && l.text.find("clock-app: delayed ") != std::string::npos) {
            EXPECT_GT(Values(i, "delayed").at(2), uint64_t(k2038Limit) + kSeconds1904To1970) << l.text;
        }
    }
    End();
}

// Steps of an hour and a day either way while the application waits: a delay and a time-out last
// their time; an alarm 30 s ahead, held by a step back of an hour, fires once the clock comes back
// to it 10 s later; another is made due by a step forward of an hour and fires at once.
TEST_P(ClockRun, AfterAStepEitherWayWaitsLastTheirTimeAndDueAlarmsFire) {
    ASSERT_NO_FATAL_FAILURE(Start("clocks-search"));
    ASSERT_TRUE(Samples(2));
    const std::vector<int64_t> steps{-3600, 3600, -86400, 86400};
    size_t taken = 0;
    auto plan = [&]() -> std::optional<Step> {
        if (taken == steps.size()) return std::nullopt;
        return Step{false, steps[taken++]};
    };
    // Round 0's alarm (3 s ahead) takes no step; rounds 1 and 2 set theirs 30 s ahead.
    auto alarmPlan = [&](uint32_t alarm, size_t set, uint64_t round) {
        if (round == 0) return;
        PollUntil(reader_->Lines()[set].seen + milliseconds(500));
        const std::string in = "in round " + std::to_string(round) + "'s alarm";
        if (round == 1) {
            Apply({false, -3600}, in);
            PollUntil(Clock::now() + seconds(10));
            Apply({true, int64_t{alarm} - 2 - kSeconds1904To1970}, "back to 2 s before round 1's alarm");
        } else {
            Apply({false, 3600}, in);
        }
    };
    for (uint64_t round = 0; round < 3; ++round) ASSERT_TRUE(Round(round, plan, alarmPlan));
    End();
}

// The search: steps of the host clock at random moments of every wait.
class ClockSteps : public ClockRun {
protected:
    // A step for a delay or a time-out: any kind.
    Step AnyStep() {
        std::uniform_int_distribution<int> kind(0, 9);
        std::uniform_int_distribution<int64_t> few(1, 600), near(0, 20);
        switch (kind(rng_)) {
            case 0: return {false, 3600};
            case 1: return {false, -3600};
            case 2: return {false, 86400};
            case 3: return {false, -86400};
            case 4: return {false, few(rng_)};
            case 5: return {false, -few(rng_)};
            case 6: return {true, k2038Limit - near(rng_)};
            case 7: return {true, k2039March + near(rng_) * 1000};
            case 8: return {true, kOsWrap - near(rng_)};
            default: return {true, kOsWrap + near(rng_)};
        }
    }
};

TEST_P(ClockSteps, StepsAtRandomMomentsOfEveryWait) {
    const uint64_t seed = EnvNumber("VANTOR_CLOCKS_SEED", 110) + static_cast<uint64_t>(GetParam());
    const uint64_t rounds = EnvNumber("VANTOR_CLOCKS_ROUNDS", 4);
    rng_.seed(seed);
    std::printf("seed %llu, %llu rounds\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(rounds));
    // The run starts now, or at one of the dates the steps go to.
    const Step start = AnyStep();
    if (start.absolute) clock_->SetTo(start.seconds);
    std::printf("start %s\n", start.absolute ? Describe(start).c_str() : "now");
    ASSERT_NO_FATAL_FAILURE(Start("clocks-search"));
    ASSERT_TRUE(Samples(2));
    std::bernoulli_distribution often(0.8);
    auto plan = [&]() -> std::optional<Step> {
        if (!often(rng_)) return std::nullopt;
        return AnyStep();
    };
    // An alarm's steps: one at a random moment before its time; when that left it more than a few
    // seconds ahead, the clock comes back to just before it a few seconds later. An alarm a long
    // way ahead is made due by a step forward past it.
    auto alarmPlan = [&](uint32_t alarm, size_t set, uint64_t round) {
        // How far ahead the alarm is, as the OS compares: 0 once it is due.
        const auto ahead = [&]() -> int64_t {
            const auto now = static_cast<uint32_t>(clock_->OsSecondsAt(Clock::now()));
            return now >= alarm ? 0 : int64_t{alarm} - now;
        };
        std::uniform_int_distribution<int> moment(0, 2000), later(1000, 6000), kind(0, 3);
        PollUntil(reader_->Lines()[set].seen + milliseconds(moment(rng_)));
        const int64_t left = ahead();
        if (left == 0 || reader_->Find("clock-app: fired ", next_)) return;
        Step step{false, 0};
        switch (left > kAlarmSlackSeconds ? 0 : kind(rng_)) {
            case 0: step = {false, left + (kind(rng_) == 0 ? 3600 : 2)}; break;
            case 1: step = {false, -3600}; break;
            case 2: step = {false, -86400}; break;
            default: step = {false, -std::uniform_int_distribution<int64_t>(1, 4)(rng_)}; break;
        }
        Apply(step, "in round " + std::to_string(round) + "'s alarm");
        if (ahead() > 8) {
            PollUntil(Clock::now() + milliseconds(later(rng_)));
            const int64_t back = int64_t{alarm} - std::uniform_int_distribution<int64_t>(0, 3)(rng_) - kSeconds1904To1970;
            Apply({true, back}, "back to before round " + std::to_string(round) + "'s alarm");
        }
    };
    for (uint64_t round = 0; round < rounds; ++round) ASSERT_TRUE(Round(round, plan, alarmPlan)) << "seed " << seed;
    End();
}

INSTANTIATE_TEST_SUITE_P(Hosts, ClockRun, ::testing::Values(Host::kKez, Host::kMorvelRun), HostParamName);
INSTANTIATE_TEST_SUITE_P(Hosts, ClockSteps, ::testing::Values(Host::kKez, Host::kMorvelRun), HostParamName);

// A file of the card folder dated 2039 opens and reads from a 68K application in kez-host, and
// answers its dates in OS seconds (host seconds + 2082844800, wrapping at 32 bits); a date of 2039
// set on it reaches the host file.
TEST(CardFolder, AFileDated2039OpensReadsAndAnswersItsDates) {
    char pattern[] = "/tmp/vantor-clocks-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    fs::create_directories(dir + "/kez");
    fs::create_directories(dir + "/Card");
    std::ofstream(dir + "/Card/dated") << "dated 2039";
    const timespec times[2] = {{k2039January, 0}, {k2039January, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/Card/dated").c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/Card/dated").c_str(), &st), 0);
    const int64_t changed = st.st_ctime;
    const auto command = KezHostIn(dir + "/kez", "clocks-file", dir + "/Card");
    ASSERT_FALSE(command.empty());
    exits::Process host(command, dir + "/log", {});
    LogReader log(dir + "/log");
    auto line = log.WaitFor("clock-app: file ", 0, Clock::now() + seconds(exits::kStartSeconds));
    ASSERT_TRUE(line) << log.Text();
    const std::string text = log.Lines()[*line].text;
    std::istringstream in(text.substr(text.find("clock-app: file ") + 16));
    unsigned open = 99, read = 99, set = 99;
    std::string word1, word2;
    uint64_t created = 0, modified = 0;
    in >> open >> read >> word1 >> word2 >> created >> modified >> set;
    EXPECT_EQ(open, 0u) << text;
    EXPECT_TRUE(read == 0 || read == 0x2A07) << text;  // read to its end
    EXPECT_EQ(word1 + " " + word2, "dated 2039") << text;
    EXPECT_EQ(modified, uint64_t(k2039January) + kSeconds1904To1970) << text;
    EXPECT_EQ(set, 0u) << text;
    // Its creation date is the host's change time; the date set is the host file's.
    EXPECT_EQ(created, static_cast<uint64_t>(changed + kSeconds1904To1970)) << text;
    ASSERT_EQ(stat((dir + "/Card/dated").c_str(), &st), 0);
    EXPECT_EQ(static_cast<int64_t>(st.st_mtime), int64_t{CLOCKS_FILE_SET_DATE} - kSeconds1904To1970);
    host.Signal(SIGTERM);
    ASSERT_TRUE(host.Wait(exits::kExitSeconds));
    EXPECT_EQ(host.How(), "exit 0");
    std::error_code ignored;
    if (!::testing::Test::HasFailure()) fs::remove_all(dir, ignored);
}

}  // namespace
