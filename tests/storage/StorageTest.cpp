// The OS's storage is the storage file: a 68K application's records (tests/storage/StorageApp.c)
// are there at the next start of kez-host after a clean end, a soft reset and kill -9, and gone
// after a hard reset; the autoload folder's databases replace those of their names and leave the
// others; a damaged storage heap is reported and answered by a new one. The kill search ends the
// OS at moments spread over its boot, start-up and the application's writes, and checks after
// each start against a model that every change that had returned is there, whole, that the crash
// file's rules hold, and at the end that the heap in the file walks whole.
//
// The search runs VANTOR_STORAGE_MOMENTS moments (12 by default) from VANTOR_STORAGE_SEED (1):
//   VANTOR_STORAGE_SEED=7 VANTOR_STORAGE_MOMENTS=200 build/test/tests/system_storage_tests
//       --gtest_filter='*KillSearch*'
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/BigEndian.h"
#include "tests/storage/StorageKit.h"

namespace {

using namespace storage;

TEST_F(Storage, RecordsSurviveACleanEndASoftResetAndAKillAndAHardResetErasesThem) {
    Records model;
    // A first run on a new storage, ended by SIGTERM.
    AppRun run = ParseRun(Run(Command("storage-few"), "storage-app: waiting", SIGTERM));
    ASSERT_TRUE(run.listed);
    EXPECT_TRUE(run.have.empty());
    for (const Op& op : run.done) Apply(&model, op);
    ASSERT_FALSE(model.empty());
    // The next run finds them and ends by itself (the OS quits after its time).
    fs::remove(log_);
    Process timed(Command("storage-few", {"--run-ms", "1000"}), log_, {"VANTOR_OS_REPORT=" + report_});
    ASSERT_TRUE(timed.Wait(kStartSeconds)) << ReadFile(log_);
    std::string log = ReadFile(log_);
    EXPECT_EQ(timed.How(), "exit 0") << log;
    ExpectClean(log);
    run = ParseRun(log);
    ExpectFound(model, std::nullopt, run, log);
    for (const Op& op : run.done) Apply(&model, op);
    // And the next one finds what that one left.
    log = Run(Command("storage-few"), "storage-app: waiting", SIGTERM);
    run = ParseRun(log);
    ExpectFound(model, std::nullopt, run, log);
    for (const Op& op : run.done) Apply(&model, op);
    // A soft reset: the application's next start, on the second boot, finds them.
    log = Run(Command("storage-few", {"--reset-once", "soft"}), "storage-app: waiting", SIGTERM);
    EXPECT_NE(log.find("kez-host: boot 2 (SOFT)"), std::string::npos) << log;
    run = ParseRun(log);
    ExpectFound(model, std::nullopt, run, log);
    for (const Op& op : run.done) Apply(&model, op);
    // kill -9 once ten changes have returned: each is there at the next start.
    log = Run(Command("storage-few"), "storage-app: did ", SIGKILL, 10);
    run = ParseRun(log);
    ExpectFound(model, std::nullopt, run, log);
    for (const Op& op : run.done) Apply(&model, op);
    const std::optional<Op> cutShort = run.inFlight;  // the change under way at the kill
    log = Run(Command("storage-few"), "storage-app: holds", SIGTERM);
    run = ParseRun(log);
    ExpectFound(model, cutShort, run, log);
    EXPECT_EQ(WalkHeap(FileBytes(StorageFile())), "");
    // A hard reset erases the storage: the second boot's start finds no record.
    log = Run(Command("storage-few", {"--reset-once", "hard"}), "storage-app: waiting", SIGTERM);
    EXPECT_NE(log.find("kez-host: boot 2 (HARD)"), std::string::npos) << log;
    run = ParseRun(log);
    ASSERT_TRUE(run.listed) << log;
    EXPECT_TRUE(run.have.empty()) << log;
}

// The autoload folder's databases are imported at each boot over those of their names; every
// other database stays.
TEST_F(Storage, AutoloadReplacesTheDatabasesOfItsNamesAndLeavesTheOthers) {
    auto write = [&](uint16_t version) {
        const std::vector<uint8_t> image = RecordDatabase("Autoloaded", version, "first");
        std::ofstream(dir_ + "/autoload/Autoloaded.vrx", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    };
    write(1);
    AppRun first = ParseRun(Run(Command("storage-few"), "storage-app: waiting", SIGTERM));
    ASSERT_EQ(first.databases.count("Autoloaded"), 1u);
    EXPECT_EQ(first.databases["Autoloaded"], std::pair(1u, 1u));
    write(2);
    const std::string log = Run(Command("storage-few"), "storage-app: waiting", SIGTERM);
    AppRun second = ParseRun(log);
    EXPECT_EQ(second.databases["Autoloaded"], std::pair(2u, 1u)) << log;
    EXPECT_EQ(second.databases.size(), first.databases.size()) << log;
    Records model;
    for (const Op& op : first.done) Apply(&model, op);
    ExpectFound(model, std::nullopt, second, log);
}

// A storage heap that is damaged is reported, and the OS starts on a new one.
TEST_F(Storage, ADamagedHeapIsReportedAndErased) {
    struct Case {
        const char* what;
        size_t offset;  // in the storage file
        const char* reason;
    } cases[] = {
        {"heap header", 4096 + 2, "its heap header"},
        {"the directory's local id", 4096 + 20 + 4 * 32767 + 8 + 8, "its database directory is damaged"},
        {"a database header", 0, "the header of its database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(StorageFile());
        AppRun run = ParseRun(Run(Command("storage-few"), "storage-app: waiting", SIGTERM));
        ASSERT_FALSE(run.done.empty());
        std::vector<uint8_t> file = FileBytes(StorageFile());
        size_t offset = c.offset;
        if (!offset) {
            // The first database's header: named by the directory the store's header names.
            const size_t store = 4096 + 20 + 4 * 32767 + 8;
            ASSERT_LT(store + 12, file.size());
            const uint32_t directory = vantor::ReadBE32(&file[store + 8]) - 0x58000000;
            ASSERT_LT(size_t{directory} + 10, file.size());
            offset = vantor::ReadBE32(&file[directory + 6]) - 0x58000000 + 76;  // its entry count
        }
        ASSERT_LT(offset + 4, file.size());
        vantor::WriteBE32(&file[offset], 0xFFFFFFF7);
        std::ofstream(StorageFile(), std::ios::binary | std::ios::in)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        fs::remove(log_);
        Process process(Command("storage-few"), log_, {"VANTOR_OS_REPORT=" + report_});
        EXPECT_TRUE(WaitFor([&] { return ReadFile(log_).find("storage-app: waiting") != std::string::npos; },
                            kStartSeconds))
            << ReadFile(log_);
        process.Signal(SIGTERM);
        EXPECT_TRUE(process.Wait(kExitSeconds));
        const std::string log = ReadFile(log_);
        EXPECT_EQ(process.How(), "exit 0") << log;
        EXPECT_NE(log.find(std::string("the storage heap is damaged (") + c.reason), std::string::npos) << log;
        run = ParseRun(log);
        ASSERT_TRUE(run.listed) << log;
        EXPECT_TRUE(run.have.empty()) << log;
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    }
}

// The moments a kill comes at: a log line (none: the start) and its occurrence.
struct Mark {
    const char* line;
    int nth;
};
constexpr Mark kMarks[] = {
    {nullptr, 1},
    {"kez-host: boot 1", 1},
    {"Opened storage file", 1},
    {"OS main: started", 1},
    {"OS main: storage:", 1},
    {"installed libMorvel.dll", 1},
    {"OS main: up", 1},
    {"OS launcher: launching", 1},
    {"storage-app: holds", 1},
    {"storage-app: doing ", 1},
    {"storage-app: did ", 3},
    {"storage-app: doing ", 8},
    {"storage-app: did ", 20},
    {"storage-app: doing ", 45},
};

TEST_F(Storage, TheKillSearchLosesNothingThatWasWritten) {
    const char* seedText = std::getenv("VANTOR_STORAGE_SEED");
    const char* momentsText = std::getenv("VANTOR_STORAGE_MOMENTS");
    const unsigned seed = seedText ? static_cast<unsigned>(std::atoi(seedText)) : 1;
    const int moments = momentsText ? std::atoi(momentsText) : 12;
    std::printf("kill search: seed %u, %d moments\n", seed, moments);
    std::mt19937 random(seed);
    Records model;
    std::optional<Op> inFlight;
    // What the crash file says the next start must do: nothing, give a second try or erase.
    enum class Next { kNormal, kSecondTry, kErase } next = Next::kNormal;
    struct {
        int listings = 0, records = 0, changes = 0, secondTries = 0, erases = 0;
    } seen;
    auto expectStart = [&](const std::string& log) {
        // The crash file is read before the storage file's opening is traced.
        if (log.find("Opened storage file") == std::string::npos) return;
        const bool second = log.find("Let's give it a second try") != std::string::npos;
        const bool erased = log.find("the storage has been erased") != std::string::npos;
        seen.secondTries += second;
        seen.erases += erased;
        EXPECT_EQ(second, next == Next::kSecondTry) << log;
        EXPECT_EQ(erased, next == Next::kErase) << log;
    };
    for (int moment = 0; moment < moments; ++moment) {
        const Mark& mark = kMarks[random() % std::size(kMarks)];
        const int offsetMs = static_cast<int>(random() % 40);
        SCOPED_TRACE("seed " + std::to_string(seed) + " moment " + std::to_string(moment) + ": " +
                     (mark.line ? mark.line : "the start") + " #" + std::to_string(mark.nth) + " +" +
                     std::to_string(offsetMs) + " ms");
        fs::remove(log_);
        Process process(Command("storage-loop"), log_, {"VANTOR_OS_REPORT=" + report_});
        if (mark.line) {
            WaitFor([&] { return Count(ReadFile(log_), mark.line) >= static_cast<size_t>(mark.nth) || process.Ended(); },
                    kStartSeconds, 2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(offsetMs));
        process.Signal(SIGKILL);
        ASSERT_TRUE(process.Wait(kExitSeconds));
        const std::string log = ReadFile(log_);
        ExpectClean(log);
        if (log.find("kez-host: boot 1") != std::string::npos) expectStart(log);
        if (log.find("the storage has been erased") != std::string::npos) {
            model.clear();
            inFlight.reset();
        }
        AppRun run = ParseRun(log);
        if (run.listed) {
            ExpectFound(model, inFlight, run, log);
            model = Found(run);
            inFlight.reset();
            ++seen.listings;
            seen.records += static_cast<int>(run.have.size());
        }
        for (const Op& op : run.done) Apply(&model, op);
        seen.changes += static_cast<int>(run.done.size());
        if (run.inFlight) inFlight = run.inFlight;
        // The crash file as the kill left it decides the next start.
        const std::string crash = ReadFile(StorageFile() + ".crashed");
        const bool exists = fs::exists(StorageFile() + ".crashed");
        EXPECT_TRUE(!exists || crash == "1" || crash == "0") << "crash file \"" << crash << "\"";
        if (log.find("kez-host: boot 1") != std::string::npos || next != Next::kNormal)
            next = !exists ? Next::kNormal : crash == "1" ? Next::kSecondTry : Next::kErase;
        if (HasFailure()) break;
    }
    // A last start finds everything, ends cleanly, and leaves a heap that walks whole.
    const std::string log = Run(Command("storage-loop"), "storage-app: holds", SIGTERM);
    expectStart(log);
    if (next == Next::kErase) {
        model.clear();
        inFlight.reset();
    }
    ExpectFound(model, inFlight, ParseRun(log), log);
    EXPECT_EQ(WalkHeap(FileBytes(StorageFile())), "");
    std::printf("kill search: %d starts listed %d records as the model had them; %d changes returned before "
                "a kill; %d second tries, %d erases\n",
                seen.listings, seen.records, seen.changes, seen.secondTries, seen.erases);
}

}  // namespace

