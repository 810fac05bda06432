// What the storage tests share: the storage application's log read back (tests/storage/StorageApp.c),
// a model of its records and the check of what a start found against it, the heap in a storage
// file walked, database images, and kez-host in a test's own folder.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/exits/ExitsKit.h"

namespace storage {

namespace fs = std::filesystem;
using namespace exits;

// What the application's records are: id -> (version, size); a record that a start found not whole
// (the write a kill cut short) has the version kPartial, which any state of it matches.
using Records = std::map<uint32_t, std::pair<uint32_t, uint32_t>>;
constexpr uint32_t kPartial = 0xFFFFFFFF;

struct Op {
    std::string kind;  // "append", "rewrite" or "remove"
    uint32_t id = 0, version = 0, size = 0;
};

struct Seen {
    uint32_t id, version, size;
    bool whole;
};

// What one start of the application found and did, from its log.
struct AppRun {
    bool listed = false;  // it read its records
    std::vector<Seen> have;
    uint32_t unreadable = 0;
    std::map<std::string, std::pair<uint32_t, uint32_t>> databases;  // name -> (version, records)
    std::vector<Op> done;
    std::optional<Op> inFlight;  // begun and not returned when the log ends
    int refused = 0;              // changes the OS refused (each must have left its record as it was)
    bool failed = false;          // the application saw a change lost or a refusal that changed a record
};

// The last start of the application in `log` (a reset starts it again).
AppRun ParseRun(const std::string& log);
void Apply(Records* records, const Op& op);
// Checks what a start found against the model: every record as it was, but for the one that the
// operation under way when the OS last ended may have left before or after it, or partly written.
void ExpectFound(const Records& model, const std::optional<Op>& inFlight, const AppRun& run, const std::string& log);
// The records after a start: what it found (the operation under way settled as it was found).
Records Found(const AppRun& run);
// The heap in the storage file walks whole: its header, every chunk up to the terminator at its
// end, the master pointers and their chunks naming each other, and the chain of free chunks in
// address order ending at the heap's last link. An empty text when it does.
std::string WalkHeap(const std::vector<uint8_t>& file);
std::vector<uint8_t> FileBytes(const std::string& path);
// A record database image with one record of `bytes`.
std::vector<uint8_t> RecordDatabase(const std::string& name, uint16_t version, const std::string& bytes);

class Storage : public RunFolderTest<int> {
  protected:
    void SetUp() override {
        RunFolderTest<int>::SetUp();
        argv_ = KezHostIn(dir_, "storage-few");
        ASSERT_FALSE(argv_.empty()) << ReadFile(dir_ + "/rom.log");
        fs::copy_file(std::string(VANTOR_TEST_DIR) + "/storage-loop.vrx", dir_ + "/autoload/loop.vrx");
        argv_.push_back("--headless");
    }
    std::vector<std::string> Command(const char* app, std::vector<std::string> extra = {}) const {
        std::vector<std::string> argv = argv_;
        for (size_t i = 0; i + 1 < argv.size(); ++i)
            if (argv[i] == "--launch") argv[i + 1] = app;
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    // Runs kez-host until `until` is logged (its `nth` time), then ends it with `signal` and
    // answers the log. SIGTERM must end it cleanly.
    std::string Run(const std::vector<std::string>& argv, const std::string& until, int signal, size_t nth = 1) {
        fs::remove(log_);  // the last run's log is no sign of this one
        Process process(argv, log_, {"VANTOR_OS_REPORT=" + report_});
        EXPECT_TRUE(WaitFor([&] { return Count(ReadFile(log_), until) >= nth || process.Ended(); }, kStartSeconds, 5))
            << ReadFile(log_);
        EXPECT_FALSE(process.Ended()) << "ended before \"" << until << "\"\n" << ReadFile(log_);
        process.Signal(signal);
        EXPECT_TRUE(process.Wait(kExitSeconds)) << ReadFile(log_);
        const std::string log = ReadFile(log_);
        if (signal == SIGTERM) {
            EXPECT_EQ(process.How(), "exit 0") << log;
        }
        ExpectClean(log);
        return log;
    }
    static void ExpectClean(const std::string& log) {
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
        EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
        EXPECT_EQ(log.find("storage heap is damaged"), std::string::npos) << log;
    }
    std::string StorageFile() const { return dir_ + "/storage.img"; }
    std::vector<std::string> argv_;
};

}  // namespace storage
