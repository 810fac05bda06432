// ROM and storage memory at their fixed addresses, the storage file's size and resets, write
// tracking of a private mapping, and the crash-detection file. These tests map 0x57000000,
// 0x58000000 and 0x60000000, so they run alone (SERIAL).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "common/tests/ProgramTempFolder.h"
#include "kez/src/HALMemory.h"
#include "kez/src/KezBoot.h"
#include "kez/tests/KezTestSupport.h"

namespace kez::testing {
namespace {

// One mebibyte, 0x100000 bytes.
constexpr uint32_t kMB = 0x100000;

// In the test program's folder: the death tests' children end without their TearDown. The process
// number keeps a child from writing over the files of the test that started it.
std::string TempPath(const char* name) {
    return vantor::testing::ProgramTempFolder() + "/kez-memory-test-" + std::to_string(getpid()) + "-" + name;
}

// A zero-filled ROM image; the signature goes at offset 8 and the version at 12 only when 14 bytes
// fit. The defaults are the pair initialisation accepts, as the death test's 0xDEADBEEF and
// version 5 cases show.
void WriteRom(const std::string& path, size_t size, uint32_t signature = 0xFEEDBEEF, uint16_t version = 6) {
    std::string image(size, '\0');
    if (size >= 14) {
        std::memcpy(&image[8], &signature, 4);
        std::memcpy(&image[12], &version, 2);
    }
    // The temporary stream is flushed and closed at the end of this statement, before any test
    // maps the ROM.
    std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(size));
}

// A storage file of `size` bytes; formatted: it starts 0xFEEDFACE and was built for 'enUS'.
void WriteStorage(const std::string& path, off_t size, bool formatted) {
    // O_TRUNC makes each call start from an empty file; ftruncate then extends it with zeros.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    if (formatted) {
        uint32_t word = 0xFEEDFACE;
        uint16_t locale[2] = {0, 23};
        ASSERT_EQ(pwrite(fd, &word, 4, 0), 4);
        // The two 16-bit values at offset 96 record the locale the storage was built for.
        ASSERT_EQ(pwrite(fd, locale, 4, 96), 4);
        // A marker the tests read back to tell kept content from a reset.
        ASSERT_EQ(pwrite(fd, "OS data", 7, 2000), 7);
    }
    close(fd);
}

off_t FileSize(const std::string& path) {
    struct stat status{};
    // A failing stat leaves the zeroed struct, so a missing file reads as size 0.
    stat(path.c_str(), &status);
    return status.st_size;
}

std::string CrashFileContent(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    // Only the first line, where the crash file keeps its count.
    std::getline(in, text);
    return text;
}

// Sets up only the dispatch tables and the memory files, not the kernel layer; each test calls
// Initialize itself.
class Memory : public os::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        PrvPatchSystemDispatchTable(os::SystemTable());
        __SetMyDispatchTable();
        rom_ = TempPath("rom");
        storage_ = TempPath("storage");
        // The crash-detection file sits beside the storage with a .crashed suffix.
        crash_ = storage_ + ".crashed";
        // A leftover crash file would change the hard-reset result of the first Initialize.
        unlink(crash_.c_str());
        WriteRom(rom_, 8192);
        // 1024 KB gives the 1 MB heap area checked below.
        config_.dynamicHeapKB = 1024;
        config_.locale = FourCC("enUS");
        // strcpy into the configuration's fixed arrays, so the temporary paths must fit them.
        std::strcpy(config_.romPath, rom_.c_str());
        std::strcpy(config_.storagePath, storage_.c_str());
    }
    void TearDown() override {
        // Clears the forced private mapping so it cannot carry into the next test.
        PrvHALMemoryForcePrivateMapping(false);
        unlink(crash_.c_str());
        unlink(rom_.c_str());
        unlink(storage_.c_str());
        StandinTest::TearDown();
    }

    // Initialises memory as Boot does; answers the hard-reset flag. The crash file is removed
    // afterwards, as init stage 5 does, unless asked to keep it.
    uint8_t Initialize(uint8_t hardReset = 0, bool keepCrashFile = false) {
        // No host status is passed.
        KezGlobalsInit(&config_, nullptr);
        // hardReset goes in as 0 and comes back as 1 when initialisation resets the storage.
        EXPECT_EQ(PrvHALMemoryInitialize(&hardReset), 0);
        if (!keepCrashFile) unlink(crash_.c_str());
        return hardReset;
    }
    // The first area of the given kind, or a zeroed area when there is none; the tests use kind 0
    // for ROM, 1 for the heap and 2 for storage.
    static KezMemoryArea Area(uint8_t kind) {
        KezMemoryAreas* areas = KEZ_CALL(HALMemoryGetAreas);
        for (uint32_t i = 0; i < areas->count; ++i)
            if (areas->areas[i].kind == kind) return areas->areas[i];
        return {};
    }
    // The storage's fixed mapping address, read directly through a pointer.
    static const uint8_t* Storage() { return reinterpret_cast<const uint8_t*>(uintptr_t{0x58000000}); }

public:
    KezBootConfig config_{};
    std::string rom_, storage_, crash_;
};

TEST_F(Memory, StorageSizeComesFromTheConfigurationOrTheFileWithinBounds) {
    struct Case {
        off_t fileSize;
        bool formatted;
        uint32_t configuredMB;
        uint32_t size;
        bool reset;
    };
    const Case cases[] = {
        {3 * kMB, true, 0, 3 * kMB, false},   // the file's own size, formatted: kept as it is
        {3 * kMB, true, 4, 4 * kMB, true},    // grown to the configuration: hard reset
        {3 * kMB, true, 2, 2 * kMB, true},    // shrunk
        {0, false, 200, 128 * kMB, true},     // clamped to 128 MB
        {0, false, 0, 8 * kMB, true},         // an empty file: 8 MB
        {kMB / 2, true, 0, kMB, true},        // at least 1 MB
    };
    // Each case rewrites the file and initialises again, then disposes so the next case maps
    // afresh.
    for (const Case& c : cases) {
        WriteStorage(storage_, c.fileSize, c.formatted);
        config_.storageSizeMB = c.configuredMB;
        EXPECT_EQ(Initialize(), c.reset ? 1 : 0) << c.fileSize << " " << c.configuredMB;
        KezMemoryArea storage = Area(2);
        EXPECT_EQ(storage.base, 0x58000000u);
        EXPECT_EQ(storage.size, c.size);
        // The file itself is resized to the chosen size as well.
        EXPECT_EQ(FileSize(storage_), static_cast<off_t>(c.size));
        if (!c.reset) {
            // Without a reset, the marker written at offset 2000 reads back through the mapping.
            EXPECT_EQ(std::memcmp(Storage() + 2000, "OS data", 7), 0);
        }
        PrvHALMemoryDispose();
    }
}

TEST_F(Memory, AnUnformattedStorageIsResetAndItsFirstKilobyteZeroed) {
    WriteStorage(storage_, kMB, false);
    int fd = open(storage_.c_str(), O_WRONLY);
    std::string junk(2048, 'x');
    // 2048 'x' bytes over an unformatted file.
    ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
    close(fd);
    EXPECT_EQ(Initialize(), 1);
    // Only the first 1024 bytes are zeroed; byte 1024 still holds 'x'.
    EXPECT_EQ(std::count(Storage(), Storage() + 1024, 0), 1024);
    EXPECT_EQ(Storage()[1024], 'x');
    PrvHALMemoryDispose();
}

TEST_F(Memory, LocaleDecidesTooAndAnUnknownOneCountsAsNone) {
    WriteStorage(storage_, kMB, true);
    config_.locale = FourCC("frFR");  // the storage was built for enUS
    EXPECT_EQ(Initialize(), 1);
    PrvHALMemoryDispose();

    WriteStorage(storage_, kMB, true);
    config_.locale = FourCC("xxXX");
    // An unknown configured locale causes no reset but files one error report.
    EXPECT_EQ(Initialize(), 0);
    ASSERT_EQ(os::ErrorReports().size(), 1u);
    EXPECT_EQ(os::ErrorReports()[0].message, "HALSettingsGetLocale(): Unknown locale");
    KezLocale locale{7, 7};
    EXPECT_EQ(KEZ_CALL(HALSettingsGetLocale, &locale), 0u);
    EXPECT_EQ(locale.language, 7);
    PrvHALMemoryDispose();
}

TEST_F(Memory, CrashFileCountsUnfinishedStarts) {
    WriteStorage(storage_, kMB, true);
    ::testing::internal::CaptureStderr();
    // keepCrashFile leaves the file as if stage 5 was never reached.
    EXPECT_EQ(Initialize(0, true), 0);  // first start: the file is made
    PrvHALMemoryDispose();
    EXPECT_EQ(CrashFileContent(crash_), "1");
    EXPECT_EQ(Initialize(0, true), 0);  // it did not reach stage 5: a second try
    PrvHALMemoryDispose();
    // After the second unfinished start the file reads 0; the third start then erases the storage
    // and reports a hard reset.
    EXPECT_EQ(CrashFileContent(crash_), "0");
    EXPECT_EQ(Initialize(0, true), 1);  // twice: the storage is erased
    PrvHALMemoryDispose();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("QEL crashed during its previous initialization.\nLet's give it a second try...\n"),
              std::string::npos);
    EXPECT_NE(err.find("QEL crashed during its 2 last initializations.\n"), std::string::npos);
    EXPECT_NE(err.find("the storage has been erased.\n"), std::string::npos);
    // The erased storage gets the 8 MB of an empty file with no configured size, as in the size
    // cases.
    EXPECT_EQ(FileSize(storage_), static_cast<off_t>(8 * kMB));  // erased, then sized as an empty file
}

// A start that did not count (stopped before the OS ran) puts the file back as it found it.
TEST_F(Memory, AnUncountedStartLeavesTheCrashFileAsItWas) {
    WriteStorage(storage_, kMB, true);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Initialize(0, true), 0);  // none before: made
    // This start is taken back, and since there was no file before it, the file is removed.
    PrvHALMemoryUncountStart();
    PrvHALMemoryDispose();
    EXPECT_EQ(access(crash_.c_str(), F_OK), -1);
    EXPECT_EQ(Initialize(0, true), 0);
    PrvHALMemoryDispose();
    EXPECT_EQ(CrashFileContent(crash_), "1");  // one unfinished start
    EXPECT_EQ(Initialize(0, true), 0);         // the second try, not counted
    PrvHALMemoryUncountStart();
    PrvHALMemoryDispose();
    // Still one unfinished start.
    EXPECT_EQ(CrashFileContent(crash_), "1");
    EXPECT_EQ(Initialize(0, true), 0);  // so this is still only the second: no erasing
    PrvHALMemoryDispose();
    ::testing::internal::GetCapturedStderr();
    // The file reads 0 as after the second start in the crash-count test.
    EXPECT_EQ(CrashFileContent(crash_), "0");
}

TEST_F(Memory, EachStorageHasItsOwnCrashFile) {
    WriteStorage(storage_, kMB, true);
    EXPECT_EQ(Initialize(0, true), 0);  // an unfinished start on the first storage
    PrvHALMemoryDispose();
    EXPECT_EQ(CrashFileContent(crash_), "1");

    // A second storage, with no crash file of its own.
    std::string other = TempPath("other-storage");
    WriteStorage(other, kMB, true);
    std::strcpy(config_.storagePath, other.c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Initialize(0, true), 0);
    PrvHALMemoryDispose();
    std::string err = ::testing::internal::GetCapturedStderr();
    // Its first start prints no crash message, although the first storage has an unfinished start
    // recorded.
    EXPECT_EQ(err.find("QEL crashed"), std::string::npos) << err;
    EXPECT_EQ(std::string(PrvHALMemoryCrashFile()), other + ".crashed");
    EXPECT_EQ(CrashFileContent(other + ".crashed"), "1");
    EXPECT_EQ(CrashFileContent(crash_), "1");  // the first storage's count is untouched
    unlink((other + ".crashed").c_str());
    unlink(other.c_str());
}

TEST_F(Memory, CrashFileIsNotFollowedThroughASymbolicLink) {
    WriteStorage(storage_, kMB, true);
    std::string target = TempPath("target");
    std::ofstream(target) << "keep";
    // A symbolic link at the crash file's path, pointing to a file that holds "keep".
    ASSERT_EQ(symlink(target.c_str(), crash_.c_str()), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Initialize(0, true), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    PrvHALMemoryDispose();
    // Initialisation reports that it could not create the file and leaves the target's content
    // unchanged.
    EXPECT_NE(err.find("Could not create crash-detect file: [" + crash_ + "]"), std::string::npos);
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep");
    unlink(target.c_str());
}

TEST_F(Memory, PrivateMappingWritesBackOnlyDirtyPages) {
    WriteStorage(storage_, kMB, true);
    // Forces the private mapping path, whose writes reach the file only when dirty pages are
    // written back.
    PrvHALMemoryForcePrivateMapping(true);
    config_.traceMask[0x1F] = 0x01;  // zone 0xFF
    ::testing::internal::CaptureStdout();
    // Traces go to stdout, captured to count faults and write-backs.
    EXPECT_EQ(Initialize(), 0);
    auto* storage = reinterpret_cast<volatile uint8_t*>(uintptr_t{0x58000000});
    // Offsets are in whole pages, so each write lands on a known page.
    long page = sysconf(_SC_PAGESIZE);
    storage[3 * page] = 1;
    storage[3 * page + 1] = 2;  // the same page: one fault
    // A second page, page 7, gives the second fault.
    storage[7 * page + 5] = 3;
    // Dispose is what writes the dirty pages back to the file.
    PrvHALMemoryDispose();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PrvHALMemoryInitialize(): mmap(MAP_SHARED) failed. Trying MAP_PRIVATE."), std::string::npos);
    size_t faults = 0;
    // Counts each occurrence, moving one past each match so none is counted twice.
    for (size_t at = 0; (at = out.find("+++++ PrvSegVHandler(): SIGSEGV at addr", at)) != std::string::npos; ++at)
        ++faults;
    // One fault per page first written: pages 3 and 7.
    EXPECT_EQ(faults, 2u);
    EXPECT_NE(out.find("PrvHALMemoryProtClose(): Writing back page 3"), std::string::npos);
    EXPECT_NE(out.find("PrvHALMemoryProtClose(): Writing back page 7"), std::string::npos);
    EXPECT_NE(out.find("PrvHALMemoryProtClose(): 2 dirty pages written."), std::string::npos);
    int fd = open(storage_.c_str(), O_RDONLY);
    uint8_t bytes[2] = {};
    // Read from the file itself, so the values prove the write-back.
    pread(fd, bytes, 2, 3 * page);
    uint8_t other = 0;
    pread(fd, &other, 1, 7 * page + 5);
    close(fd);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(other, 3);
}

// The mappings of this process that start at `base`, as /proc/self/maps lists them.
std::string MappingAt(uint32_t base) {
    char prefix[16];
    // /proc/self/maps lines start with the start address in lowercase hex, zero-padded to at least
    // eight digits, then '-'.
    std::snprintf(prefix, sizeof prefix, "%08x-", base);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return {};
}

TEST_F(Memory, TheThreeAreasAreMappedAtTheirFixedAddresses) {
    WriteStorage(storage_, 2 * kMB, true);
    Initialize();
    // Read while mapped, since Dispose unmaps all three.
    std::string heap = MappingAt(0x57000000), storage = MappingAt(0x58000000), rom = MappingAt(0x60000000);
    PrvHALMemoryDispose();
    // The heap is anonymous, so only its presence is checked; the other two name their files.
    EXPECT_NE(heap, "");
    EXPECT_NE(storage.find(storage_), std::string::npos) << storage;
    EXPECT_NE(rom.find(rom_), std::string::npos) << rom;
    // Dispose removed the storage mapping.
    EXPECT_EQ(MappingAt(0x58000000), "");  // unmapped again
}

TEST_F(Memory, AreasProtectionAndStackRange) {
    WriteStorage(storage_, 2 * kMB, true);
    Initialize();
    KezMemoryAreas* areas = KEZ_CALL(HALMemoryGetAreas);
    // ROM, heap and storage.
    ASSERT_EQ(areas->count, 3u);
    EXPECT_EQ(Area(1).base, 0x57000000u);
    EXPECT_EQ(Area(1).size, 1024u * 1024u);
    EXPECT_EQ(Area(0).base, 0x60000000u);
    // The ROM area is the file's 8192 bytes.
    EXPECT_EQ(Area(0).size, 8192u);
    // The dynamic heap is plain writable memory.
    reinterpret_cast<volatile uint32_t*>(uintptr_t{0x57000000})[10] = 42;

    // Protection starts on; a second SetProtection(0) keeps it at 0 and one SetProtection(1)
    // restores it, so the calls do not nest.
    EXPECT_EQ(KEZ_CALL(HALMemoryIsProtected), 1);
    KEZ_CALL(HALMemorySetProtection, 0);
    EXPECT_EQ(KEZ_CALL(HALMemoryIsProtected), 0);
    KEZ_CALL(HALMemorySetProtection, 0);  // stays at 0
    KEZ_CALL(HALMemorySetProtection, 1);
    EXPECT_EQ(KEZ_CALL(HALMemoryIsProtected), 1);

    int local[4];
    // A local array on the calling thread's stack is within the stack range, while the areas table
    // is not.
    EXPECT_EQ(KEZ_CALL(HALMemoryCheckStackRange, local, sizeof local, 0), 1);
    EXPECT_EQ(KEZ_CALL(HALMemoryCheckStackRange, areas, 4, 0), 0);
    EXPECT_EQ(KEZ_CALL(HALMemoryGetAreaSize, 0, 0), 0u);
    PrvHALMemoryDispose();
}

TEST_F(Memory, BadRomHeapOrStorageEndsWithTheErrorDialog) {
    // The threadsafe style re-runs the program for each child, since threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteStorage(storage_, kMB, true);
    struct Case {
        const char* what;
        std::function<void(Memory*)> prepare;
        const char* message;
    };
    // The heap starts at 0x57000000 and the storage at 0x58000000, 16 MB apart, so a heap of 16 MB
    // plus 4 KB would reach into the storage.
    const Case cases[] = {
        {"4096-byte ROM", [](Memory* t) { WriteRom(t->rom_, 4096); },
         "Loaded ROM file .* has not the expected signature and version"},
        {"bad signature", [](Memory* t) { WriteRom(t->rom_, 8192, 0xDEADBEEF); },
         "Loaded ROM file .* has not the expected signature and version"},
        {"bad version", [](Memory* t) { WriteRom(t->rom_, 8192, 0xFEEDBEEF, 5); },
         "Loaded ROM file .* has not the expected signature and version"},
        {"missing ROM", [](Memory* t) { unlink(t->rom_.c_str()); }, "Could not open ROM file"},
        {"heap over the storage", [](Memory* t) { t->config_.dynamicHeapKB = 16 * 1024 + 4; },
         "Couldn't allocate virtual memory for dynamic heap"},
        {"no storage name", [](Memory* t) { t->config_.storagePath[0] = '\0'; }, "No storage name provided"},
    };
    // Each case prepares and initialises inside its own child, so its changes never reach the
    // parent or the next case.
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                c.prepare(this);
                Initialize();
            },
            c.message)
            << c.what;
    }
    // Something already at the heap's address is never replaced.
    EXPECT_DEATH(
        {
            mmap(reinterpret_cast<void*>(uintptr_t{0x57000000}), 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                 -1, 0);
            Initialize();
        },
        "Couldn't allocate virtual memory for dynamic heap");
}

}  // namespace
}  // namespace kez::testing
