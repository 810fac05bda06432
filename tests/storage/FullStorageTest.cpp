// The storage where it is hardest to keep: a full heap, a second process on the storage file,
// entries of a damaged file that name one chunk twice, and imports over a database of the same
// name. Every change the OS acknowledged is there after a clean end and after a kill; a change it
// could not keep was refused before it was made; an import over a database leaves the old one or
// the new one, whole, after a kill at any moment.
//
// Two searches end the OS at random moments and check the next start against a model:
//   - the import search kills kez-host while the remote-access server imports a database over
//     another of its name (VANTOR_IMPORT_MOMENTS moments, 3 by default);
//   - the full-heap search runs an application whose records go up to 48 KB on a storage of 1 MB,
//     so that the heap goes full and back, while the server imports over a database again and
//     again; each run ends by a kill or SIGTERM, and the next start finds every acknowledged record
//     and import (VANTOR_FULL_RUNS runs, 3 by default).
// Both start from VANTOR_STORAGE_SEED (1):
//   VANTOR_STORAGE_SEED=5 VANTOR_IMPORT_MOMENTS=100 build/test/tests/system_storage_tests
//       --gtest_filter='*ImportSearch*'
//
// Kez's remote-access server listens on a fixed port: this program runs in a network of its own
// (kez/tests/OwnNetwork.cpp).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "common/BigEndian.h"
#include "tests/storage/StorageKit.h"

namespace {

using namespace storage;

constexpr uint32_t kStorageBase = 0x58000000;
constexpr size_t kHeapAt = 4096;                        // the heap's place in the storage file
constexpr size_t kFirstChunk = kHeapAt + 20 + 4 * 32767;  // its first chunk: the store's header

// A storage session of Kez's remote-access server.
class Remote : public RemoteClient {
  public:
    // Connects and opens a storage session, trying until `seconds` pass.
    bool Open(int seconds) { return RemoteClient::Open(3, seconds); }
    int64_t Import(const std::string& path) { return Request(8, U32(1) + path + '\0'); }
    int64_t Export(const std::string& name, const std::string& folder) {
        return Request(7, U32(0) + U32(0) + name + '\0' + folder + '\0');
    }
};

// A record database image as an export writes it back: every header field set, `count` records of
// `size` bytes whose bytes follow from the version and their index.
std::vector<uint8_t> RecordImage(const std::string& name, uint16_t version, size_t count, size_t size) {
    const size_t list = 78 + 8 * count + 2;
    std::vector<uint8_t> image(list, 0);
    std::memcpy(image.data(), name.data(), name.size());
    vantor::WriteBE16(&image[34], version);
    vantor::WriteBE32(&image[36], 1000);
    vantor::WriteBE32(&image[40], 2000 + version);
    vantor::WriteBE32(&image[48], version);
    vantor::WriteBE32(&image[60], vantor::ReadBE32("DATA"));
    vantor::WriteBE32(&image[64], vantor::ReadBE32("StIm"));
    vantor::WriteBE32(&image[68], static_cast<uint32_t>(count));
    vantor::WriteBE16(&image[76], static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        vantor::WriteBE32(&image[78 + 8 * i], static_cast<uint32_t>(list + i * size));
        vantor::WriteBE32(&image[78 + 8 * i + 4], static_cast<uint32_t>(i + 1));  // attributes 0, unique id
        for (size_t at = 0; at < size; ++at) image.push_back(static_cast<uint8_t>(version * 37 + i * 11 + at * 3));
    }
    return image;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file offset of the entries of the store's database `name` in a storage file, and their
// count; 0 when the store does not list it.
size_t EntriesOf(const std::vector<uint8_t>& file, const std::string& name, uint16_t* count) {
    auto offset = [&](uint32_t localID) -> size_t {
        return localID >= kStorageBase && localID - kStorageBase < file.size() ? localID - kStorageBase : 0;
    };
    const size_t store = kFirstChunk + 8;
    if (store + 12 > file.size()) return 0;
    const size_t directory = offset(vantor::ReadBE32(&file[store + 8]));
    if (!directory || directory + 6 > file.size()) return 0;
    const uint16_t databases = vantor::ReadBE16(&file[directory + 4]);
    for (uint16_t i = 0; i < databases && directory + 10 + 4 * i <= file.size(); ++i) {
        const size_t header = offset(vantor::ReadBE32(&file[directory + 6 + 4 * i]));
        if (!header || header + 78 > file.size()) continue;
        if (std::string(reinterpret_cast<const char*>(&file[header]), strnlen(reinterpret_cast<const char*>(&file[header]), 32)) != name)
            continue;
        *count = vantor::ReadBE16(&file[header + 76]);
        return header + 78;
    }
    return 0;
}

class FullStorage : public Storage {
  protected:
    void SetUp() override {
        Storage::SetUp();
        for (const char* app : {"storage-fill", "storage-big"})
            fs::copy_file(std::string(VANTOR_TEST_DIR) + "/" + app + ".vrx", dir_ + "/autoload/" + app + ".vrx");
    }
    // The database that the server imports, as the next start exports it: its file's bytes, or
    // empty when there is none.
    std::vector<uint8_t> Exported(Remote& remote) {
        const std::string folder = dir_ + "/exported";
        fs::remove_all(folder);
        fs::create_directory(folder);
        const int64_t status = remote.Export("Imported", folder);
        EXPECT_TRUE(status == 0 || status == 0x0207) << status;
        return status == 0 ? FileBytes(folder + "/Imported.wyx") : std::vector<uint8_t>{};
    }
};

// A 68K application fills the storage (tests/storage/StorageApp.c, STORAGE_FILL): every change
// the OS acknowledged is there after a clean end and after a kill, a change it refused left its
// record as it was, a removal on the full heap is kept, and at the next boot the application,
// whose image can no longer be imported over it, is there and launches.
TEST_F(FullStorage, AFullStorageKeepsEveryAcknowledgedChangeAndTheApplication) {
    const std::vector<std::string> small = {"--storage-mb", "1"};
    Records model;
    // Ended while the heap is full: new records and growths are refused.
    std::string log = Run(Command("storage-fill", small), "storage-app: refused rewrite", SIGTERM);
    AppRun run = ParseRun(log);
    ASSERT_TRUE(run.listed) << log;
    EXPECT_FALSE(run.failed) << log;
    EXPECT_GE(run.refused, 2) << log;
    EXPECT_NE(log.find("storage-app: refused append"), std::string::npos) << log;
    for (const Op& op : run.done) Apply(&model, op);
    // The next boot cannot import the application again over itself and keeps it; it finds every
    // record, and removes the first record of the full heap.
    log = Run(Command("storage-fill", small), "storage-app: waiting", SIGTERM);
    EXPECT_NE(log.find("storage-fill.vrx) failed, err=0x201"), std::string::npos) << log;
    run = ParseRun(log);
    ExpectFound(model, std::nullopt, run, log);
    EXPECT_GE(Count(log, "storage-app: did remove"), 2u) << log;
    for (const Op& op : run.done) Apply(&model, op);
    // kill -9 right after a removal on the full heap returned: the next start finds it kept.
    log = Run(Command("storage-fill", small), "storage-app: did remove", SIGKILL);
    run = ParseRun(log);
    ExpectFound(model, std::nullopt, run, log);
    for (const Op& op : run.done) Apply(&model, op);
    const std::optional<Op> cutShort = run.inFlight;
    log = Run(Command("storage-fill", small), "storage-app: holds", SIGTERM);
    ExpectFound(model, cutShort, ParseRun(log), log);
    EXPECT_EQ(WalkHeap(FileBytes(StorageFile())), "");
}

// A second kez-host on the storage file that another one uses is refused at once, names the file,
// and changes nothing: the first one's records are all there afterwards.
TEST_F(FullStorage, ASecondProcessOnTheStorageFileIsRefusedAndChangesNothing) {
    fs::remove(log_);
    Process first(Command("storage-few"), log_, {"VANTOR_OS_REPORT=" + report_});
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log_).find("storage-app: waiting") != std::string::npos || first.Ended(); },
                        kStartSeconds))
        << ReadFile(log_);
    ASSERT_FALSE(first.Ended()) << ReadFile(log_);
    const std::vector<uint8_t> before = FileBytes(StorageFile());
    const std::string secondLog = dir_ + "/second.log";
    Process second(Command("storage-few"), secondLog, {"VANTOR_OS_REPORT=" + report_});
    ASSERT_TRUE(second.Wait(kExitSeconds));
    EXPECT_EQ(second.How(), "exit 1") << ReadFile(secondLog);
    EXPECT_NE(ReadFile(secondLog).find("kez-host: storage file " + StorageFile() + " is in use by another process"),
              std::string::npos)
        << ReadFile(secondLog);
    EXPECT_EQ(ReadFile(secondLog).find("boot 1"), std::string::npos) << ReadFile(secondLog);
    EXPECT_TRUE(FileBytes(StorageFile()) == before);
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.Wait(kExitSeconds));
    std::string log = ReadFile(log_);
    EXPECT_EQ(first.How(), "exit 0") << log;
    ExpectClean(log);
    Records model;
    for (const Op& op : ParseRun(log).done) Apply(&model, op);
    ASSERT_FALSE(model.empty());
    log = Run(Command("storage-few"), "storage-app: holds", SIGTERM);
    ExpectFound(model, std::nullopt, ParseRun(log), log);
}

// A damaged storage file whose database names one record's handle in two entries: the start
// reports the damage, the first entry keeps the record, the second has none; the records never
// share bytes, also after the application's next changes.
TEST_F(FullStorage, TwoEntriesNamingOneHandleAreReportedAndTheFirstKeepsIt) {
    std::string log = Run(Command("storage-few"), "storage-app: waiting", SIGTERM);
    Records model;
    for (const Op& op : ParseRun(log).done) Apply(&model, op);
    ASSERT_GE(model.size(), 2u);
    std::vector<uint8_t> file = FileBytes(StorageFile());
    uint16_t count = 0;
    const size_t entries = EntriesOf(file, "Storage Test", &count);
    ASSERT_NE(entries, 0u);
    ASSERT_GE(count, 2);
    std::memcpy(&file[entries + 8], &file[entries], 4);  // the second entry names the first's handle
    WriteBytes(StorageFile(), file);

    fs::remove(log_);
    Process process(Command("storage-few"), log_, {"VANTOR_OS_REPORT=" + report_});
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log_).find("storage-app: waiting") != std::string::npos || process.Ended(); },
                        kStartSeconds));
    process.Signal(SIGTERM);
    ASSERT_TRUE(process.Wait(kExitSeconds));
    log = ReadFile(log_);
    EXPECT_EQ(process.How(), "exit 0") << log;
    EXPECT_NE(log.find("storage: the storage heap is damaged (1 entries named what another entry names)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    AppRun run = ParseRun(log);
    ASSERT_GE(run.have.size(), 2u) << log;
    EXPECT_TRUE(run.have[0].whole) << log;
    EXPECT_FALSE(run.have[1].whole) << log;
    EXPECT_EQ(run.have[1].id, 0u) << log;
    // What the damaged start left, and what it did then, is what the next start finds.
    model = Found(run);
    model.erase(0);
    for (const Op& op : run.done) Apply(&model, op);
    log = Run(Command("storage-few"), "storage-app: holds", SIGTERM);
    ExpectFound(model, std::nullopt, ParseRun(log), log);
    EXPECT_EQ(WalkHeap(FileBytes(StorageFile())), "");
}

// What an import over "Imported" may have left: the image of the last one acknowledged, or of the
// one under way (none: no database, before the first).
struct ImportModel {
    const std::vector<uint8_t>* acknowledged = nullptr;
    const std::vector<uint8_t>* inFlight = nullptr;
    void Check(const std::vector<uint8_t>& found, const std::string& log) const {
        const bool asBefore = acknowledged ? found == *acknowledged : found.empty();
        const bool asAfter = inFlight && found == *inFlight;
        EXPECT_TRUE(asBefore || asAfter) << "the imported database has " << found.size() << " bytes, the last "
                                         << "acknowledged image " << (acknowledged ? acknowledged->size() : 0)
                                         << ", the one under way " << (inFlight ? inFlight->size() : 0) << "\n"
                                         << log;
    }
    // After a request answered `status` (-1: none before the end) or settled by the next start.
    void Answered(int64_t status) {
        if (status == 0) acknowledged = inFlight;
        if (status >= 0) inFlight = nullptr;
    }
};

// An import over a database whose new image the storage cannot take leaves the old database as
// it was: the new one is made whole first, and takes the old one's place only then.
TEST_F(FullStorage, AnImportTheStorageCannotTakeKeepsTheDatabaseItWouldReplace) {
    const std::vector<uint8_t> small = RecordImage("Imported", 1, 4, 100), large = RecordImage("Imported", 2, 64, 20000);
    WriteBytes(dir_ + "/small.wyx", small);
    WriteBytes(dir_ + "/large.wyx", large);
    fs::remove(log_);
    Process process(Command("storage-few", {"--storage-mb", "1", "--remote-access"}), log_,
                    {"VANTOR_OS_REPORT=" + report_});
    // The application is up before the imports, as in the import search: an import that fills
    // the storage while the application starts is another case.
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log_).find("storage-app: holds") != std::string::npos || process.Ended(); },
                        kStartSeconds))
        << ReadFile(log_);
    Remote remote;
    ASSERT_TRUE(remote.Open(kStartSeconds)) << ReadFile(log_);
    ASSERT_EQ(remote.Import(dir_ + "/small.wyx"), 0);
    EXPECT_EQ(remote.Import(dir_ + "/large.wyx"), 0x0201);
    EXPECT_TRUE(Exported(remote) == small);
    process.Signal(SIGTERM);
    ASSERT_TRUE(process.Wait(kExitSeconds));
    EXPECT_EQ(process.How(), "exit 0") << ReadFile(log_);
    ExpectClean(ReadFile(log_));
}

unsigned Seed() {
    const char* text = std::getenv("VANTOR_STORAGE_SEED");
    return text ? static_cast<unsigned>(std::atoi(text)) : 1;
}
int Setting(const char* name, int otherwise) {
    const char* text = std::getenv(name);
    return text ? std::atoi(text) : otherwise;
}

// kez-host is killed while its remote-access server imports a database over another of the same
// name, at a moment drawn from how long the last import took: the next start has the old database
// or the new one, byte for byte, and the new one when the import had answered.
TEST_F(FullStorage, TheImportSearchLeavesTheOldDatabaseOrTheNewOne) {
    const unsigned seed = Seed();
    const int moments = Setting("VANTOR_IMPORT_MOMENTS", 3);
    std::printf("import search: seed %u, %d moments\n", seed, moments);
    std::mt19937 random(seed);
    std::vector<std::vector<uint8_t>> images = {RecordImage("Imported", 1, 40, 600), RecordImage("Imported", 2, 300, 900)};
    for (size_t i = 0; i < images.size(); ++i) WriteBytes(dir_ + "/import-" + std::to_string(i) + ".wyx", images[i]);
    const std::vector<std::string> argv = Command("storage-few", {"--remote-access"});
    ImportModel model;
    auto lastTook = std::chrono::milliseconds(2000);
    int answered = 0, cut = 0;
    std::optional<Process> process;
    Remote remote;
    auto start = [&] {
        fs::remove(log_);
        process.emplace(argv, log_, std::vector<std::string>{"VANTOR_OS_REPORT=" + report_});
        EXPECT_TRUE(WaitFor([&] { return ReadFile(log_).find("storage-app: holds") != std::string::npos || process->Ended(); },
                            kStartSeconds));
        EXPECT_TRUE(remote.Open(kStartSeconds)) << ReadFile(log_);
    };
    start();
    for (int moment = 0; moment < moments && !HasFailure(); ++moment) {
        const size_t which = random() % images.size();
        const auto delay = std::chrono::milliseconds(random() % (lastTook.count() * 5 / 4 + 1));
        SCOPED_TRACE("seed " + std::to_string(seed) + " moment " + std::to_string(moment) + ": image " +
                     std::to_string(which) + ", kill after " + std::to_string(delay.count()) + " ms");
        model.inFlight = &images[which];
        const auto begun = std::chrono::steady_clock::now();
        auto request = std::async(std::launch::async, [&] {
            return remote.Import(dir_ + "/import-" + std::to_string(which) + ".wyx");
        });
        const bool done = request.wait_for(delay) == std::future_status::ready;
        process->Signal(SIGKILL);
        EXPECT_TRUE(process->Wait(kExitSeconds));
        const int64_t status = request.get();
        if (status >= 0) lastTook = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
        EXPECT_TRUE(status == -1 || status == 0) << status << "\n" << ReadFile(log_);
        answered += status == 0;
        cut += !done && status < 0;
        ExpectClean(ReadFile(log_));
        model.Answered(status);
        start();
        const std::vector<uint8_t> found = Exported(remote);
        model.Check(found, ReadFile(log_));
        if (model.inFlight && found == *model.inFlight) model.Answered(0);
        model.inFlight = nullptr;
    }
    process->Signal(SIGTERM);
    EXPECT_TRUE(process->Wait(kExitSeconds));
    EXPECT_EQ(process->How(), "exit 0") << ReadFile(log_);
    EXPECT_EQ(WalkHeap(FileBytes(StorageFile())), "");
    std::printf("import search: %d imports answered before the kill, %d cut short\n", answered, cut);
}

// The application's records go up to 48 KB on a storage of 1 MB (STORAGE_BIG): the heap goes full
// and back while the server imports over "Imported" again and again (a large image does not fit
// a full heap and is refused). Each run ends by a kill at a random moment or by SIGTERM; the next
// start finds every record and import that was acknowledged.
TEST_F(FullStorage, TheFullHeapSearchLosesNothingAcknowledged) {
    const unsigned seed = Seed();
    const int runs = Setting("VANTOR_FULL_RUNS", 3);
    std::printf("full-heap search: seed %u, %d runs\n", seed, runs);
    std::mt19937 random(seed);
    std::vector<std::vector<uint8_t>> images = {RecordImage("Imported", 1, 10, 3000), RecordImage("Imported", 2, 80, 4000),
                                                RecordImage("Imported", 3, 2, 100)};
    for (size_t i = 0; i < images.size(); ++i) WriteBytes(dir_ + "/import-" + std::to_string(i) + ".wyx", images[i]);
    const std::vector<std::string> argv = Command("storage-big", {"--storage-mb", "1", "--remote-access"});
    Records model;
    std::optional<Op> inFlight;
    ImportModel imports;
    struct {
        int changes = 0, refused = 0, imported = 0, importsRefused = 0, kills = 0;
    } seen;
    for (int round = 0; round <= runs && !HasFailure(); ++round) {
        const bool last = round == runs;
        const int requests = last ? 0 : static_cast<int>(random() % 6);
        const bool kill = random() % 10 < 7;
        SCOPED_TRACE("seed " + std::to_string(seed) + " run " + std::to_string(round) + ": " + std::to_string(requests) +
                     " imports, then " + (kill ? "kill" : "SIGTERM"));
        fs::remove(log_);
        Process process(argv, log_, {"VANTOR_OS_REPORT=" + report_});
        ASSERT_TRUE(WaitFor([&] { return ReadFile(log_).find("storage-app: holds") != std::string::npos || process.Ended(); },
                            kStartSeconds))
            << ReadFile(log_);
        Remote remote;
        ASSERT_TRUE(remote.Open(kStartSeconds)) << ReadFile(log_);
        // The start's findings: the records, and the imported database as the last run left it.
        const std::vector<uint8_t> found = Exported(remote);
        imports.Check(found, ReadFile(log_));
        if (imports.inFlight && found == *imports.inFlight) imports.Answered(0);
        imports.inFlight = nullptr;
        for (int i = 0; i < requests; ++i) {
            const size_t which = random() % images.size();
            imports.inFlight = &images[which];
            const int64_t status = remote.Import(dir_ + "/import-" + std::to_string(which) + ".wyx");
            EXPECT_TRUE(status == 0 || status == 0x0201) << status;
            seen.imported += status == 0;
            seen.importsRefused += status == 0x0201;
            imports.Answered(status);
        }
        if (!last) {
            // A moment among the application's changes: after a number of them, a little later.
            const size_t after = Count(ReadFile(log_), "storage-app: doing ") + 10 + random() % 60;
            WaitFor(
                [&] {
                    const std::string now = ReadFile(log_);
                    return Count(now, "storage-app: doing ") >= after ||
                           now.find("storage-app: waiting") != std::string::npos || process.Ended();
                },
                kStartSeconds, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
        }
        process.Signal(kill && !last ? SIGKILL : SIGTERM);
        seen.kills += kill && !last;
        ASSERT_TRUE(process.Wait(kExitSeconds));
        const std::string log = ReadFile(log_);
        if (!kill || last) {
            EXPECT_EQ(process.How(), "exit 0") << log;
        }
        ExpectClean(log);
        AppRun run = ParseRun(log);
        ExpectFound(model, inFlight, run, log);
        model = Found(run);
        inFlight.reset();
        for (const Op& op : run.done) Apply(&model, op);
        if (run.inFlight) inFlight = run.inFlight;
        seen.changes += static_cast<int>(run.done.size());
        seen.refused += run.refused;
    }
    EXPECT_EQ(WalkHeap(FileBytes(StorageFile())), "");
    std::printf("full-heap search: %d changes acknowledged, %d refused; %d imports acknowledged, %d refused; "
                "%d kills\n",
                seen.changes, seen.refused, seen.imported, seen.importsRefused, seen.kills);
}

}  // namespace
