// What one task of the OS owns stays that task's, in kez-host against the real Kez, Morvel and
// stand-in: a 68K probe application (tests/tasks/ProbeApp.c, two builds) checks in a loop its own
// current database, the resources it finds and its last error, while the remote-access server's
// sessions, on tasks of their own, walk the store, open databases and launch applications.
//   - A remote app_delete of the running application is refused (0x021B), and its notification
//     launches both builds on the session's task; neither they nor the running one see another's
//     current database or error.
//   - app_icon of an application without icon 1000 answers the OS's own icon (the fallback on the
//     server's own 0x0210), and app_display_name its own 0x0210, while the application's last error
//     is 0x020F again and again.
//   - The search: random remote requests (list, information, import with and without overwrite,
//     export, delete, app_delete, icon, display name, launches, the random UI-event tester) at
//     random moments while the probes launch, sub-launch, switch and play sound. No probe may see
//     another task's state, the OS must not end and no sanitizer may report. One seed of 40
//     requests in the suite; the long form:
//       VANTOR_TASKS_SEED=1 VANTOR_TASKS_SEEDS=50 VANTOR_TASKS_REQUESTS=200
//           build/test/tests/system_tasks_tests --gtest_filter='*Search*'
// The server's port is fixed: each test runs in a network namespace of its own (OwnNetwork.cpp).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/BigEndian.h"
#include "common/FourCC.h"
#include "common/ResourceDb.h"
#include "tests/exits/ExitsKit.h"

namespace {

namespace fs = std::filesystem;
using namespace exits;
using vantor::FourCC;

constexpr int64_t kOpen = 0x021B, kNotFound = 0x0207, kExists = 0x0219, kMissingResource = 0x0210;
const uint32_t kProbe = FourCC("TkPr"), kOther = FourCC("TkOt");

using Remote = RemoteClient;

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The OS's own resource database ('rsrc'/'psys', which each remote session keeps open) with the
// default icons 10000 and 10001: 32 x 32, 8 bits deep, version 2.
std::vector<uint8_t> SystemIcons() {
    vantor::ResourceDb db;
    db.name = "Tasks System Icons";
    db.type = FourCC("rsrc");
    db.creator = FourCC("psys");
    for (uint16_t id : {uint16_t{10000}, uint16_t{10001}}) {
        std::vector<uint8_t> bitmap(16, 0);
        vantor::WriteBE16(&bitmap[0], 32);  // width
        vantor::WriteBE16(&bitmap[2], 32);  // height
        vantor::WriteBE16(&bitmap[4], 32);  // row bytes
        bitmap[8] = 8;                      // pixel size
        bitmap[9] = 2;                      // version
        bitmap.insert(bitmap.end(), 32 * 32, static_cast<uint8_t>(id == 10000 ? 0x23 : 0x7D));
        db.resources.push_back({FourCC("tAIB"), id, bitmap});
    }
    return vantor::ResourceDbWrite(db);
}

// A record database "Imported" of `records` records of 16 bytes.
std::vector<uint8_t> RecordImage(uint16_t version, size_t records) {
    const size_t list = 78 + 8 * records + 2;
    std::vector<uint8_t> image(list, 0);
    std::memcpy(image.data(), "Imported", 8);
    vantor::WriteBE16(&image[34], version);
    vantor::WriteBE32(&image[60], FourCC("DATA"));
    vantor::WriteBE32(&image[64], FourCC("TkIm"));
    vantor::WriteBE16(&image[76], static_cast<uint16_t>(records));
    for (size_t i = 0; i < records; ++i) {
        vantor::WriteBE32(&image[78 + 8 * i], static_cast<uint32_t>(list + 16 * i));
        vantor::WriteBE32(&image[78 + 8 * i + 4], static_cast<uint32_t>(i + 1));
        for (int b = 0; b < 16; ++b) image.push_back(static_cast<uint8_t>(version + i + b));
    }
    return image;
}

// What the probes traced: the sums of their counts over every line (zero wrongs sum to zero), the
// most loops one instance reached, and the notification launches.
struct Seen {
    uint64_t loops = 0, wrong = 0, notified = 0, notifiedWrong = 0, subWrong = 0;
};

Seen ParseProbes(const std::string& log) {
    Seen seen;
    std::istringstream lines(log);
    const std::regex counts(R"(tasks-probe: \S+ loops (\d+) wrong database (\d+) wrong error (\d+) wrong resource (\d+))");
    const std::regex notified(R"(tasks-probe: notified 0x[0-9a-f]+ loops (\d+) wrong database (\d+) wrong error (\d+))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, counts)) {
            seen.loops = std::max<uint64_t>(seen.loops, std::stoull(m[1]));
            seen.wrong += std::stoull(m[2]) + std::stoull(m[3]) + std::stoull(m[4]);
        } else if (std::regex_search(line, m, notified)) {
            ++seen.notified;
            seen.notifiedWrong += std::stoull(m[2]) + std::stoull(m[3]);
        } else if (line.find("tasks-probe: ") != std::string::npos && line.find(" sub-launched saw ") != std::string::npos) {
            ++seen.subWrong;
        }
    }
    return seen;
}

class Tasks : public RunFolderTest<int> {
  protected:
    void SetUp() override {
        RunFolderTest<int>::SetUp();
        argv_ = KezHostIn(dir_, "tasks-probe");
        ASSERT_FALSE(argv_.empty()) << ReadFile(dir_ + "/rom.log");
        fs::copy_file(std::string(VANTOR_TEST_DIR) + "/tasks-other.vrx", dir_ + "/autoload/other.vrx");
        WriteBytes(dir_ + "/autoload/icons.vrx", SystemIcons());
        for (const char* app : {"tasks-probe", "tasks-other"})
            fs::copy_file(std::string(VANTOR_TEST_DIR) + "/" + app + ".vrx", dir_ + "/" + app + ".vrx");
        // A session that waits its turn for long on a loaded machine is not closed as idle.
        argv_.insert(argv_.end(), {"--headless", "--remote-access", "--remote-idle-timeout", "0", "--sound", "1",
                                   "--sound-device", "null"});
    }
    // Starts kez-host on a new storage and waits for the probe to run.
    void Start() {
        fs::remove(dir_ + "/storage.img");
        fs::remove(log_);
        process_ = std::make_unique<Process>(argv_, log_, std::vector<std::string>{"VANTOR_OS_REPORT=" + report_});
        ASSERT_TRUE(WaitFor([&] { return Has("tasks-probe: tasks-probe running") || process_->Ended(); }, kStartSeconds))
            << ReadFile(log_);
        ASSERT_FALSE(process_->Ended()) << ReadFile(log_);
    }
    bool Has(const std::string& text) { return ReadFile(log_).find(text) != std::string::npos; }
    // Waits for `more` further count lines of the probes, so that what they saw meanwhile is told.
    void WaitForReports(size_t more) {
        const size_t now = Count(ReadFile(log_), " wrong resource ");
        EXPECT_TRUE(WaitFor([&] { return Count(ReadFile(log_), " wrong resource ") >= now + more || process_->Ended(); },
                            kStartSeconds))
            << ReadFile(log_);
    }
    // Ends kez-host with SIGTERM (a clean end, no sanitizer report) and answers what the probes saw,
    // each of whose checks must have held.
    Seen Finish() {
        process_->Signal(SIGTERM);
        EXPECT_TRUE(process_->Wait(kExitSeconds)) << ReadFile(log_);
        const std::string log = ReadFile(log_);
        EXPECT_EQ(process_->How(), "exit 0") << log;
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
        EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
        const Seen seen = ParseProbes(log);
        EXPECT_GT(seen.loops, 0u) << log;
        EXPECT_EQ(seen.wrong, 0u) << log;
        EXPECT_EQ(seen.notifiedWrong, 0u) << log;
        EXPECT_EQ(seen.subWrong, 0u) << log;
        EXPECT_EQ(log.find(" saw "), std::string::npos) << log;
        return seen;
    }
    std::vector<std::string> argv_;
    std::unique_ptr<Process> process_;
};

// The running probe's app_delete is refused, and the notification launches both builds on the
// session's task while the probe runs on the OS's main task: each sees its own database and error.
TEST_F(Tasks, ARemoteDeleteLaunchLeavesTheRunningApplicationItsOwnState) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Remote storage;
    ASSERT_TRUE(storage.Open(3, kStartSeconds));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(storage.Request(27, U32(FourCC("appl")) + U32(kProbe) + U32(0)), kOpen);
    EXPECT_TRUE(WaitFor([&] { return Count(ReadFile(log_), "tasks-probe: notified") >= 6; }, kStartSeconds))
        << ReadFile(log_);
    WaitForReports(2);
    const Seen seen = Finish();
    EXPECT_GE(seen.notified, 6u);
}

// While the probe's last error is 0x020F again and again, app_icon of an application without icon
// 1000 answers the OS's own icon, and app_display_name of one without a name answers 0x0210.
TEST_F(Tasks, TheServerAnswersWithItsOwnErrorsWhileAnApplicationRuns) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Remote storage;
    ASSERT_TRUE(storage.Open(3, kStartSeconds));
    for (int i = 0; i < 30; ++i) {
        std::vector<uint8_t> xpm;
        EXPECT_EQ(storage.Request(16, U32(1000) + U32(0) + U32(kOther), &xpm), 0) << "request " << i;
        EXPECT_GT(xpm.size(), 4u * (1 + 256 + 32));
        EXPECT_EQ(storage.Request(26, U32(0) + U32(kOther)), kMissingResource) << "request " << i;
    }
    WaitForReports(1);
    Finish();
}

uint32_t EnvNumber(const char* name, uint32_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

// One seed of the search: `requests` random requests at random moments, each answered as its
// operation allows; the probes' own checks are what Finish looks at.
void Search(Tasks* test, uint32_t seed, uint32_t requests, const std::string& dir, std::map<std::string, int>* done) {
    std::mt19937 random(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    Remote storage, launcher, tester;
    ASSERT_TRUE(storage.Open(3, kStartSeconds));
    ASSERT_TRUE(launcher.Open(4, kStartSeconds));
    ASSERT_TRUE(tester.Open(0, kStartSeconds));
    EXPECT_EQ(tester.Request(24, U32(2) + U32(kProbe) + U32(kProbe) + U32(kOther)), 0);
    const std::string imports[] = {dir + "/import-1.wyx", dir + "/import-2.wyx"};
    WriteBytes(imports[0], RecordImage(1, 3));
    WriteBytes(imports[1], RecordImage(2, 40));
    fs::create_directories(dir + "/export");
    const std::vector<std::string> names = {"tasks-probe", "tasks-other", "Imported", "Tasks System Icons", ""};
    bool testerRunning = false;
    for (uint32_t i = 0; i < requests; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(60)));
        const uint32_t creator = pick(2) ? kProbe : kOther;
        const std::string app = creator == kProbe ? "tasks-probe" : "tasks-other";
        std::string what;
        int64_t status = 0;
        std::set<int64_t> allowed;
        switch (pick(12)) {
            case 0:
                what = "db_list";
                status = storage.Request(6, U32(0) + U32(0));
                allowed = {0};
                break;
            case 1:
                what = "db_info";
                status = storage.Request(10, U32(0) + U32(0) + U32(0) + names[pick(4)] + '\0');
                allowed = {0, kNotFound};
                break;
            case 2:
                what = "db_import";
                status = storage.Request(8, U32(pick(2)) + imports[pick(2)] + '\0');
                allowed = {0, kExists, kOpen};
                break;
            case 3:
                what = "db_export";
                status = storage.Request(7, U32(0) + U32(0) + names[pick(names.size())] + '\0' + dir + "/export" + '\0');
                allowed = {0, kNotFound};
                break;
            case 4:
                what = "db_delete";
                status = storage.Request(9, U32(0) + U32(0) + U32(0) + std::string("Imported") + '\0');
                allowed = {0, kNotFound, kOpen};
                break;
            case 5:
                what = "app_delete";
                status = storage.Request(27, U32(FourCC("appl")) + U32(creator) + U32(0));
                allowed = {0, kOpen, kNotFound};
                // An application deleted while it did not run comes back for the rest of the run. It
                // may be gone after 0x021B too: its notification's launch ended, the second try of
                // the application went through, and one of its companions stayed open.
                if (storage.Request(10, U32(0) + U32(0) + U32(0) + app + '\0') == kNotFound) {
                    EXPECT_EQ(storage.Request(8, U32(0) + dir + "/" + app + ".vrx" + '\0'), 0) << "seed " << seed;
                }
                break;
            case 6:
            case 7: {
                what = "app_icon";
                std::vector<uint8_t> xpm;
                status = storage.Request(16, U32(1000 + pick(2)) + U32(0) + U32(creator), &xpm);
                allowed = {0};
                break;
            }
            case 8:
                what = "app_display_name";
                status = storage.Request(26, U32(0) + U32(creator));
                allowed = {kMissingResource};
                break;
            case 9:
                what = "app_launch";
                status = launcher.Request(15, U32(0) + U32(creator));
                allowed = {0};
                break;
            case 10:
                what = "hobgobs_control";
                status = tester.Request(22, testerRunning ? U32(0) + U32(0) + U32(0) : U32(1) + U32(seed + i) + U32(40));
                testerRunning = !testerRunning;
                allowed = {0};
                break;
            default:
                what = "db_list of one type";
                status = storage.Request(6, U32(FourCC("appl")) + U32(0));
                allowed = {0};
                break;
        }
        ++(*done)[what];
        EXPECT_TRUE(allowed.count(status)) << "seed " << seed << " request " << i << " " << what << " answered 0x"
                                           << std::hex << status;
        if (status < 0) break;
        if (test->HasFatalFailure()) return;
    }
    if (testerRunning) {
        EXPECT_EQ(tester.Request(22, U32(0) + U32(0) + U32(0)), 0);
    }
    // The requests can leave no application running (a switch to an application that was deleted
    // meanwhile runs nothing): the probe is brought back and launched, so that its last reports come.
    if (storage.Request(10, U32(0) + U32(0) + U32(0) + std::string("tasks-probe") + '\0') == kNotFound) {
        EXPECT_EQ(storage.Request(8, U32(0) + dir + "/tasks-probe.vrx" + '\0'), 0) << "seed " << seed;
    }
    EXPECT_EQ(launcher.Request(15, U32(0) + U32(kProbe)), 0) << "seed " << seed;
}

TEST_F(Tasks, TheSearchFindsNoTaskSeeingAnothersState) {
    const uint32_t first = EnvNumber("VANTOR_TASKS_SEED", 1), seeds = EnvNumber("VANTOR_TASKS_SEEDS", 1),
                   requests = EnvNumber("VANTOR_TASKS_REQUESTS", 40);
    // The probes take their random turns (sub-launches, switches) only where this database is.
    vantor::ResourceDb actions;
    actions.name = "tasks-actions";
    actions.type = FourCC("DATA");
    actions.creator = FourCC("TkAc");
    WriteBytes(dir_ + "/autoload/actions.vrx", vantor::ResourceDbWrite(actions));
    Seen total;
    std::map<std::string, int> done;
    for (uint32_t seed = first; seed < first + seeds && !HasFailure(); ++seed) {
        ASSERT_NO_FATAL_FAILURE(Start());
        Search(this, seed, requests, dir_, &done);
        WaitForReports(1);
        const Seen seen = Finish();
        std::printf("tasks search: seed %u, %u requests, %llu notification launches, probe loops up to %llu\n", seed,
                    requests, static_cast<unsigned long long>(seen.notified),
                    static_cast<unsigned long long>(seen.loops));
        total.notified += seen.notified;
    }
    std::printf("tasks search: %llu notification launches in all; requests:", static_cast<unsigned long long>(total.notified));
    for (const auto& [what, count] : done) std::printf(" %s %d", what.c_str(), count);
    std::printf("\n");
}

}  // namespace
