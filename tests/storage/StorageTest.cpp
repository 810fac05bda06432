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
#include "tests/exits/ExitsKit.h"

namespace {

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
};

Op ParseOp(const std::string& kind, std::istringstream& in) {
    Op op{kind};
    in >> op.id;
    if (kind != "remove") in >> op.version >> op.size;
    return op;
}

// The last start of the application in `log` (a reset starts it again).
AppRun ParseRun(const std::string& log) {
    AppRun run;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("storage-app: ");
        if (at == std::string::npos) continue;
        std::istringstream in(line.substr(at + 13));
        std::string word;
        in >> word;
        if (word == "have") {
            if (run.listed) run = AppRun{};  // a new start
            Seen s{};
            uint32_t whole = 0;
            in >> s.id >> s.version >> s.size >> whole;
            s.whole = whole != 0;
            run.have.push_back(s);
        } else if (word == "database") {
            std::string name, rest;
            std::getline(in, rest);
            std::smatch m;
            if (std::regex_search(rest, m, std::regex("^ (.*) version ([0-9]+) records ([0-9]+)$")))
                run.databases[m[1]] = {std::stoul(m[2]), std::stoul(m[3])};
        } else if (word == "holds") {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("([0-9]+) unreadable"))) run.unreadable = std::stoul(m[1]);
            run.listed = true;
        } else if (word == "doing") {
            in >> word;
            run.inFlight = ParseOp(word, in);
        } else if (word == "did") {
            in >> word;
            run.done.push_back(ParseOp(word, in));
            run.inFlight.reset();
        }
    }
    return run;
}

void Apply(Records* records, const Op& op) {
    if (op.kind == "remove") records->erase(op.id);
    else (*records)[op.id] = {op.version, op.size};
}

// Checks what a start found against the model: every record as it was, but for the one that the
// operation under way when the OS last ended may have left before or after it, or partly written.
void ExpectFound(const Records& model, const std::optional<Op>& inFlight, const AppRun& run, const std::string& log) {
    ASSERT_TRUE(run.listed) << log;
    EXPECT_EQ(run.unreadable, 0u) << log;
    Records after = model;
    if (inFlight) Apply(&after, *inFlight);
    std::set<uint32_t> seen;
    // A new record or one written anew may be found partly written: its head may not even name it.
    bool partlyWritten = false;
    for (const Seen& s : run.have) {
        EXPECT_TRUE(seen.insert(s.id).second) << "record " << s.id << " twice\n" << log;
        const bool cutShort = inFlight && inFlight->kind != "remove" && !s.whole && !model.count(s.id) &&
                              !partlyWritten;
        partlyWritten |= cutShort;
        const bool changing = (inFlight && inFlight->id == s.id) || cutShort;
        const auto before = model.find(s.id);
        const auto now = after.find(s.id);
        const bool asBefore = before != model.end() && (before->second.first == kPartial ||
                                                        (s.whole && before->second == std::pair{s.version, s.size}));
        const bool asAfter = s.whole && now != after.end() && now->second == std::pair{s.version, s.size};
        if (changing) {
            EXPECT_TRUE(asBefore || asAfter || inFlight->kind != "remove")
                << "record " << s.id << " " << s.version << " " << s.size << "\n" << log;
        } else {
            EXPECT_TRUE(asBefore) << "record " << s.id << " " << s.version << " " << s.size << " whole " << s.whole
                                  << "\n" << log;
        }
    }
    for (const auto& [id, state] : model) {
        const bool mayGo = inFlight && inFlight->id == id && inFlight->kind == "remove";
        EXPECT_TRUE(seen.count(id) || mayGo) << "record " << id << " is lost\n" << log;
    }
}

// The records after a start: what it found (the operation under way settled as it was found).
Records Found(const AppRun& run) {
    Records found;
    for (const Seen& s : run.have) found[s.id] = {s.whole ? s.version : kPartial, s.size};
    return found;
}

// The heap in the storage file walks whole: its header, every chunk up to the terminator at its
// end, the master pointers and their chunks naming each other, and the chain of free chunks in
// address order ending at the heap's last link. An empty text when it does.
std::string WalkHeap(const std::vector<uint8_t>& file) {
    constexpr size_t kAt = 4096;
    constexpr uint32_t kBase = 0x58000000 + kAt, kMasters = 32767, kFirst = 20 + 4 * kMasters;
    if (file.size() < kAt + kFirst + 16) return "the file is too small";
    const uint8_t* h = file.data() + kAt;
    const uint32_t size = vantor::ReadBE32(h + 2);
    if (vantor::ReadBE16(h) != 0x2000 || vantor::ReadBE16(h + 12) != kMasters || size > file.size() - kAt)
        return "bad heap header";
    std::map<uint32_t, uint32_t> handles;  // master index -> data offset
    std::vector<uint32_t> freeChunks;
    uint32_t at = kFirst;
    for (;;) {
        if (at > size - 8) return "a chunk runs past the heap at " + std::to_string(at);
        const uint32_t w0 = vantor::ReadBE32(h + at), w1 = vantor::ReadBE32(h + at + 4);
        const uint32_t length = w0 & 0x00FFFFFF;
        if (length == 0) {
            if (at != size - 8) return "a terminator inside the heap at " + std::to_string(at);
            break;
        }
        if (length < 8 || length % 8 || length > size - 8 - at) return "a bad chunk size at " + std::to_string(at);
        if (w0 & 0x80000000u) {
            freeChunks.push_back(at);
        } else if ((w1 >> 28) != 15) {
            const uint32_t master = at - 2 * (w1 & 0x00FFFFFF);
            if (master < 20 || master >= kFirst || (master - 20) % 4) return "a bad master offset at " + std::to_string(at);
            if (vantor::ReadBE32(h + master) != kBase + at + 8) return "a master pointer that does not point back";
            handles[(master - 20) / 4] = at + 8;
        }
        at += length;
    }
    for (uint32_t i = 0; i < kMasters; ++i) {
        const uint32_t target = vantor::ReadBE32(h + 20 + 4 * i);
        if (target && handles[i] != target - kBase) return "master pointer " + std::to_string(i) + " names no chunk";
    }
    uint32_t link = 2 * vantor::ReadBE32(h + 6);
    for (uint32_t chunk : freeChunks) {
        if (link != chunk) return "the free chain skips the free chunk at " + std::to_string(chunk);
        link = chunk + 2 * vantor::ReadBE32(h + chunk + 4);
    }
    if (link != size - 12) return "the free chain does not end at the heap's end";
    return "";
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A record database image with one record of `bytes`.
std::vector<uint8_t> RecordDatabase(const std::string& name, uint16_t version, const std::string& bytes) {
    std::vector<uint8_t> image(78 + 8 + 2, 0);
    std::memcpy(image.data(), name.data(), name.size());
    vantor::WriteBE16(&image[34], version);
    vantor::WriteBE32(&image[60], vantor::ReadBE32("DATA"));
    vantor::WriteBE32(&image[64], vantor::ReadBE32("StTs"));
    vantor::WriteBE16(&image[76], 1);
    vantor::WriteBE32(&image[78], static_cast<uint32_t>(image.size()));
    image.insert(image.end(), bytes.begin(), bytes.end());
    return image;
}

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
        EXPECT_EQ(log.find("no room to keep"), std::string::npos) << log;
    }
    std::string StorageFile() const { return dir_ + "/storage.img"; }
    std::vector<std::string> argv_;
};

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
