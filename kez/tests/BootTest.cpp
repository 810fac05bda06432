// Boot and shutdown: in this process with test OS mains, and as kez-host runs the OS. Both map the
// fixed areas, so these tests run alone (SERIAL).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "common/module/SystemCalls.h"
#include "kez/src/KezBoot.h"
#include "kez/tests/KezTestSupport.h"

extern "C" {
// Declared with C linkage so the tests call the boot layer's entry points directly; Boot answers 0
// on success and Shutdown answers 0 after a clean shutdown, as the tests below expect.
uint16_t Boot(uint8_t hardReset, uint8_t startRemoteAccess);
uint16_t Shutdown();
void PrvKezInstallVantorOSMain(void (*osMain)(uint8_t));
void PrvRALPatchHandles(void* kezHandle, void* systemHandle);
uint32_t PrvRALSetExePath(const char* path);
}

namespace kez::testing {
namespace {

// Adds the process id so parallel runs of the test binary never share a file: pid 1234 and "rom"
// give "/tmp/kez-boot-test-1234-rom".
std::string TempPath(const char* name) { return "/tmp/kez-boot-test-" + std::to_string(getpid()) + "-" + name; }

// Writes an 8192-byte zero image with a 32-bit word at byte 8 and a 16-bit version at byte 12, in
// host byte order through memcpy; a 4096-byte all-zero file is rejected by kez-host as "not a ROM
// image".
void WriteRom(const std::string& path) {
    std::string image(8192, '\0');
    uint32_t signature = 0xFEEDBEEF;
    uint16_t version = 6;
    std::memcpy(&image[8], &signature, 4);
    std::memcpy(&image[12], &version, 2);
    std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
}

// Reads the 32-bit word at byte offset index * 4 of the storage file, and answers 0 when the file
// cannot be opened. The kez-host tests read word 1 as the number of boots on that storage.
uint32_t StorageWord(const std::string& path, int index) {
    uint32_t word = 0;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        pread(fd, &word, 4, index * 4);
        close(fd);
    }
    return word;
}

// --- In this process ---

std::function<void(bool)> gOsMain;
// Atomic because KeyHandler runs on an OS task while the test thread reads and resets the count.
std::atomic<int> gShutdownKeys;

// A plain function that forwards to gOsMain, because PrvKezInstallVantorOSMain takes a function
// pointer and cannot hold a capturing std::function; the byte becomes a bool.
void TestOsMain(uint8_t hardReset) {
    if (gOsMain) gOsMain(hardReset != 0);
}

// Counts shutdown keys; marks the applications as shut down when `answer` is set.
std::atomic<bool> gAnswerShutdown;
// Every event answers 0. Setting stage 7 from here is what lets a waiting quit or shutdown end on
// the stage instead of its time-out.
uint16_t KeyHandler(void* record) {
    if (static_cast<KezKeyEventRecord*>(record)->character == 0x0140) {
        ++gShutdownKeys;
        if (gAnswerShutdown) KEZ_CALL(HALSetInitStage, 7);
    }
    return 0;
}

// Each test gets fresh ROM, storage and crash-file paths and a 160x160, depth 8, 1024 KB heap, 1
// MB storage configuration. SetUp patches the system table, executable path and handles and
// registers Kez's exports before any test calls BootWith.
class BootInProcess : public os::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        rom_ = TempPath("rom");
        storage_ = TempPath("storage");
        crash_ = storage_ + ".crashed";
        // Removes a leftover crash file first, since its content counts unfinished starts and
        // would change how the boot treats the storage.
        unlink(crash_.c_str());
        WriteRom(rom_);
        config_.screenWidth = config_.screenHeight = config_.windowWidth = config_.windowHeight = 160;
        config_.screenDepth = 8;
        config_.dynamicHeapKB = 1024;
        config_.storageSizeMB = 1;
        std::strcpy(config_.romPath, rom_.c_str());
        std::strcpy(config_.storagePath, storage_.c_str());
        gOsMain = nullptr;
        gShutdownKeys = 0;
        gAnswerShutdown = false;
        PrvPatchSystemDispatchTable(os::SystemTable());
        PrvRALSetExePath(VANTOR_BIN_DIR "/");
        // No Kez handle, and this process's own handle from dlopen(nullptr), so symbol lookups
        // resolve in the test executable.
        PrvRALPatchHandles(nullptr, dlopen(nullptr, RTLD_NOW));
        os::RegisterTable(kKezType, kKezCreator, ExportTable(), kKezSlots);
    }
    void TearDown() override {
        // Only when a boot succeeded and the test did not already shut down through ShutdownNow,
        // so Shutdown never runs twice.
        if (booted_) Shutdown();
        os::UnregisterModule(kKezType, kKezCreator);
        unlink(crash_.c_str());
        unlink(rom_.c_str());
        unlink(storage_.c_str());
        StandinTest::TearDown();
    }
    // gOsMain must be set before Boot, because the OS main may run as soon as Boot starts it. A
    // failing ASSERT only returns from this helper, leaving booted_ false.
    void BootWith(std::function<void(bool)> osMain) {
        gOsMain = std::move(osMain);
        KezGlobalsInit(&config_, &status_);
        PrvKezInstallVantorOSMain(TestOsMain);
        ASSERT_EQ(Boot(0, 0), 0);
        booted_ = true;
    }
    // booted_ is cleared first so TearDown does not shut down a second time.
    uint16_t ShutdownNow() {
        booted_ = false;
        return Shutdown();
    }

    KezBootConfig config_{};
    KezHostStatus status_{};
    std::string rom_, storage_, crash_;
    bool booted_ = false;
};

// The OS main returns without a quit, so the exit type is 0 and no shutdown key is sent.
TEST_F(BootInProcess, TheOsMainReturningEndsWithExitTypeZeroWithoutAShutdownKey) {
    BootWith([](bool) {
        KEZ_CALL(HALEventSetHandler, 1, KeyHandler, nullptr);
        KEZ_CALL(HALSetInitStage, 2);
        KEZ_CALL(HALSetInitStage, 5);
    });
    EXPECT_EQ(PrvKezWaitForExitRequest(), 0);
    EXPECT_EQ(gShutdownKeys, 0);
    EXPECT_EQ(status_.state, 2u);  // up, at stage 5
    uint32_t feature = 0;
    // Calls FtrGet through its slot in the system table, cast to its signature, to see the feature
    // published at stage 2.
    EXPECT_EQ(reinterpret_cast<syssig::FtrGet*>(os::SystemTable()[sysslot::FtrGet])(FourCC("qel_"), 0, &feature), 0);  // published at stage 2
    EXPECT_EQ(feature, 0x01003000u);
    EXPECT_EQ(access(crash_.c_str(), F_OK), -1);  // removed at stage 5
    EXPECT_EQ(ShutdownNow(), 0);
    // Shutdown moves the stage to 6 and the host status to 3.
    EXPECT_EQ(gKez.initStage, 6u);
    EXPECT_EQ(status_.state, 3u);
}

TEST_F(BootInProcess, ASoftResetFromAnOrdinaryTaskWaitsForStageSevenThenEndsTheTask) {
    // Static because the capture-less lambdas below must convert to plain function pointers and
    // can reach only statics.
    static std::atomic<bool> returned;
    static std::atomic<int64_t> waitedMs;
    returned = false;
    waitedMs = -1;
    BootWith([](bool) {
        KEZ_CALL(HALEventSetHandler, 1, KeyHandler, nullptr);
        KEZ_CALL(HALSetInitStage, 2);
        KEZ_CALL(KALTaskDelay, 60000);  // the OS runs on and never reaches stage 7
    });
    // Waits for stage 2 so the key handler is already set when the reset is asked.
    ASSERT_EQ(KEZ_CALL(HALWaitForInitStage, 2), 2u);
    KALTaskCreationRecord record{0,
                                 [](uint32_t) {
                                     auto start = std::chrono::steady_clock::now();
                                     struct Timer {
                                         std::chrono::steady_clock::time_point start;
                                         ~Timer() {
                                             waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::chrono::steady_clock::now() - start)
                                                            .count();
                                         }
                                     } timer{start};
                                     // HALReset never returns here: the task is ended once the
                                     // reset's wait ends. The Timer's destructor still runs then,
                                     // which is how waitedMs gets its value.
                                     KEZ_CALL(HALReset, 0);
                                     returned = true;
                                 },
                                 4096, 50, FourCC("user")};
    uint32_t task;
    ASSERT_EQ(KEZ_CALL(KALTaskCreate, &task, &record), 0);
    ASSERT_EQ(KEZ_CALL(KALTaskStart, task, 0), 0);
    // Exit type 1 is the soft reset, the type kez-host restarts on with another SOFT boot.
    EXPECT_EQ(PrvKezWaitForExitRequest(), 1);
    // Waits for the Timer destructor to record the time, which shows the task was ended.
    ASSERT_TRUE(Eventually([] { return waitedMs >= 0; }, 55));
    EXPECT_GE(waitedMs, 900);  // nobody reached stage 7
    EXPECT_LT(waitedMs, 50000);  // the wait ended on its time-out, not on the OS's minute-long delay
    EXPECT_FALSE(returned);
    EXPECT_EQ(gShutdownKeys, 1);

    // A second request is ignored: the host still sees the first.
    PrvKezExitRequest(3, 0);
    // PrvKezWaitForExitRequest still answers the first request's type, not the 3 just asked.
    EXPECT_EQ(PrvKezWaitForExitRequest(), 1);
    EXPECT_EQ(gShutdownKeys, 1);
}

// With its flag, the quit waits for the OS to reach stage 7 and says so; the OS here answers the
// shutdown key at once, so the wait ends on the stage, never on its one-second time-out.
TEST_F(BootInProcess, QuitFromTheMainTaskWaitsOnlyWithItsFlag) {
    static std::atomic<int> afterQuit;
    // Turns on trace 0xF1: byte 0xF1 / 8 = 30, bit 0x80 >> (0xF1 % 8) = 0x80 >> 1 = 0x40. The
    // traces checked below come from it.
    config_.traceMask[0xF1 / 8] |= 0x80 >> (0xF1 % 8);
    // One full boot and shutdown per flag; sFlag is static for the same reason as afterQuit.
    for (uint8_t flag : {0, 1}) {
        afterQuit = 0;
        static uint8_t sFlag;
        sFlag = flag;
        gAnswerShutdown = true;
        ::testing::internal::CaptureStdout();
        BootWith([](bool) {
            KEZ_CALL(HALEventSetHandler, 1, KeyHandler, nullptr);
            KEZ_CALL(HALQuit, sFlag);
            afterQuit = 1;
        });
        // Exit type 3 is the quit.
        EXPECT_EQ(PrvKezWaitForExitRequest(), 3);
        // Leaves the main task time to set afterQuit, if HALQuit returned, before it is checked.
        KEZ_CALL(KALTaskDelay, 100);
        std::fflush(stdout);
        std::string traces = ::testing::internal::GetCapturedStdout();
        // With flag 0 HALQuit returns and afterQuit becomes 1; with flag 1 the main task never
        // gets past HALQuit.
        EXPECT_EQ(afterQuit, flag == 0 ? 1 : 0) << "flag " << int(flag);
        EXPECT_EQ(traces.find("App shutdown succeeded.") != std::string::npos, flag == 1) << traces;
        EXPECT_EQ(traces.find("App shutdown failed."), std::string::npos) << traces;
        EXPECT_EQ(gShutdownKeys, 1);
        gShutdownKeys = 0;
        EXPECT_EQ(ShutdownNow(), 0);
        // The next iteration must not find this boot's crash file.
        unlink(crash_.c_str());
    }
}

// A quit asked while the OS boots, before it has a key handler: the OS gets the shutdown key when it
// sets one, and the shutdown waits for it to reach stage 7 instead of ending it on its way there.
TEST_F(BootInProcess, AQuitAskedBeforeTheKeyHandlerReachesTheOsWhenItSetsOne) {
    static std::atomic<bool> asked, finished;
    asked = finished = false;
    gAnswerShutdown = true;
    config_.traceMask[0xF1 / 8] |= 0x80 >> (0xF1 % 8);
    ::testing::internal::CaptureStdout();
    BootWith([](bool) {
        while (!asked) KEZ_CALL(KALTaskDelay, 5);
        KEZ_CALL(KALTaskDelay, 200);  // still booting when the host has begun its shutdown
        KEZ_CALL(HALEventSetHandler, 1, KeyHandler, nullptr);
        finished = true;
    });
    PrvKezExitRequest(3, 1);  // no handler yet: nothing to wait for
    // Set only after the exit request, so the OS main sets its handler while the shutdown is
    // already under way.
    asked = true;
    EXPECT_EQ(PrvKezWaitForExitRequest(), 3);
    // The shutdown posts the pending key once the handler exists and waits for stage 7, which
    // KeyHandler sets; that is why finished is true afterwards.
    EXPECT_EQ(ShutdownNow(), 0);
    std::fflush(stdout);
    const std::string traces = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(gShutdownKeys, 1);
    EXPECT_TRUE(finished);
    EXPECT_NE(traces.find("the shutdown key asked before is posted now."), std::string::npos) << traces;
    EXPECT_NE(traces.find("Shutdown(): the OS shut its applications down."), std::string::npos) << traces;
    unlink(crash_.c_str());
}

// A start that ends before stage 5 after the OS got control stays counted: the OS was at work on
// its storage when it was stopped.
TEST_F(BootInProcess, AStartStoppedWhileTheOsRunsStaysCounted) {
    static std::atomic<bool> entered;
    entered = false;
    BootWith([](bool) {
        entered = true;
        KEZ_CALL(KALTaskDelay, 60000);
    });
    // Stops the OS only after its main has started, so the start ends with the OS already running.
    ASSERT_TRUE(Eventually([] { return entered.load(); }));
    PrvKezExitRequest(3, 0);
    EXPECT_EQ(ShutdownNow(), 0);
    std::ifstream in(crash_);
    std::string content;
    std::getline(in, content);
    // "1" is one unfinished start, the same content a start killed before stage 5 leaves.
    EXPECT_EQ(content, "1");
}

// The crash file is removed behind the boot's back, so stage 5 cannot remove it and reports a
// fatal error.
TEST_F(BootInProcess, StageFiveWithoutTheCrashFileIsAFatalError) {
    BootWith([](bool) {});
    EXPECT_EQ(PrvKezWaitForExitRequest(), 0);
    unlink(crash_.c_str());
    KEZ_CALL(HALSetInitStage, 5);
    ASSERT_EQ(os::ErrorReports().size(), 1u);
    // The file, line and message are compared exactly as the HAL reports them.
    EXPECT_EQ(os::ErrorReports()[0].file, "Kez/Linux/HAL/Src/HALReset");
    EXPECT_EQ(os::ErrorReports()[0].line, 344);
    EXPECT_EQ(os::ErrorReports()[0].message, "HALSetInitStage(): Can't remove crash-detection file");
}

TEST_F(BootInProcess, ShutdownEndsTasksBeforeTheirObjectsAndWritesTheStorageLast) {
    static std::atomic<int> woken;
    woken = 0;
    static uint32_t sMutex;
    BootWith([](bool) {
        KEZ_CALL(KALMutexCreate, &sMutex, 0);
        KEZ_CALL(KALMutexReserve, sMutex, -1);  // held by 'main' for good
        // The OS writes into its storage.
        auto* storage = reinterpret_cast<uint32_t*>(uintptr_t{0x58000000});
        // 0x58000000 is where the storage area is mapped in this process; words 0 and 1 are the
        // ones StorageWord reads back.
        storage[0] = 0xFEEDFACE;
        storage[1] = 0x12345678;
        // Stage 5 lets the test know the words are written and the start is complete.
        KEZ_CALL(HALSetInitStage, 5);
        KEZ_CALL(KALTaskDelay, 60000);
    });
    // This task blocks on the mutex the main task holds; woken stays 0 only when shutdown ends the
    // task before it deletes the mutex.
    KALTaskCreationRecord record{0,
                                 [](uint32_t) {
                                     KEZ_CALL(KALMutexReserve, sMutex, -1);
                                     woken = 1;  // only if the mutex went before this task
                                 },
                                 4096, 50, FourCC("wait")};
    // Waits until the OS main has written its storage and reached stage 5.
    ASSERT_TRUE(Eventually([] { return gKez.initStage == 5; }));
    uint32_t task;
    ASSERT_EQ(KEZ_CALL(KALTaskCreate, &task, &record), 0);
    ASSERT_EQ(KEZ_CALL(KALTaskStart, task, 0), 0);
    static const char kName[] = "GlueTestModuleA.dll";
    RALLoadDescriptor descriptor{};
    // Word 3 of the descriptor carries the address of the module's name.
    descriptor.words[3] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kName));
    uint32_t refNum;
    ASSERT_EQ(KEZ_CALL(RALLoadModule, &descriptor, 0, nullptr, &refNum), 0);
    // Gives the waiting task time to block on the mutex before shutdown.
    KEZ_CALL(KALTaskDelay, 50);

    EXPECT_EQ(ShutdownNow(), 0);
    EXPECT_EQ(woken, 0);
    // With RTLD_NOLOAD dlopen answers null when the library is not loaded, so null shows that
    // shutdown unloaded the module.
    void* module = dlopen(VANTOR_BIN_DIR "/GlueTestModuleA.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(module, nullptr);
    // The word the OS wrote reaches the file, so shutdown writes the storage out.
    EXPECT_EQ(StorageWord(storage_, 1), 0x12345678u);
    EXPECT_EQ(status_.state, 3u);
}

// --- kez-host ---

struct HostRun {
    // The raw wait status from pclose, or -1 when popen failed.
    int status;
    std::string output;
};

// Runs kez-host with `arguments`, standard output and error together; `environment` comes before
// the program (an `env` command line).
HostRun KezHost(const std::string& arguments, const std::string& environment = "") {
    // Runs through the shell so an environment prefix such as "env -u DISPLAY" applies; with none
    // the command starts with a harmless space.
    std::string command = environment + " " + VANTOR_BIN_DIR "/kez-host " + arguments + " 2>&1";
    HostRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    // pclose waits for the shell and answers its wait status; 0 means it exited with 0.
    run.status = pclose(pipe);
    return run;
}

// Each test gets its own ROM, storage and crash-file paths and the headless, 2048 KB heap
// arguments in base_.
class KezHostRun : public ::testing::Test {
protected:
    void SetUp() override {
        rom_ = TempPath("host-rom");
        storage_ = TempPath("host-storage");
        crash_ = storage_ + ".crashed";
        unlink(crash_.c_str());
        WriteRom(rom_);
        base_ = "--rom " + rom_ + " --storage " + storage_ + " --headless --heap-kb 2048";
    }
    void TearDown() override {
        unlink(crash_.c_str());
        unlink(rom_.c_str());
        unlink(storage_.c_str());
    }
    std::string rom_, storage_, crash_, base_;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(KezHostRun, BootsRunsTheOsMainAndShutsDownCleanly) {
    // A new storage: the first boot is a hard reset that sets word 0 and a boot count of 1 in word
    // 1.
    HostRun first = KezHost(base_ + " --run-ms 100 --trace ff");
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(Contains(first.output, "kez-host: boot 1 (SOFT)")) << first.output;
    EXPECT_TRUE(Contains(first.output, "OS main: started (hard reset)"));  // a new storage
    EXPECT_TRUE(Contains(first.output, "OS main: up"));
    EXPECT_TRUE(Contains(first.output, "kez-host: exit type 3"));
    // The OS main asked to quit without waiting, so shutdown may end it before it reacts to the
    // shutdown key: only its request is certain.
    EXPECT_TRUE(Contains(first.output, "OS main: quitting"));
    EXPECT_TRUE(Contains(first.output, "PrvHALMemoryDispose returned 0"));
    EXPECT_TRUE(Contains(first.output, "kez-host: shutdown 0, host status 3"));
    EXPECT_EQ(StorageWord(storage_, 0), 0xFEEDFACEu);
    EXPECT_EQ(StorageWord(storage_, 1), 1u);
    EXPECT_EQ(access(crash_.c_str(), F_OK), -1);

    // The next start finds the storage the OS left.
    HostRun second = KezHost(base_ + " --run-ms 50");
    EXPECT_EQ(second.status, 0) << second.output;
    // The newline makes sure no "(hard reset)" follows: the second boot keeps the storage and
    // counts 2.
    EXPECT_TRUE(Contains(second.output, "OS main: started\n")) << second.output;
    EXPECT_EQ(StorageWord(storage_, 1), 2u);
}

// Without a display the OS still runs, and the output says which display could not be opened.
TEST_F(KezHostRun, WithoutADisplayItRunsWithoutAWindowAndSaysWhy) {
    // No --headless, so kez-host tries to open a window.
    const std::string windowed = "--rom " + rom_ + " --storage " + storage_ + " --heap-kb 2048 --run-ms 50";
    const struct {
        const char* environment;
        const char* said;
    } cases[] = {
        {"env DISPLAY=:65000", "kez-host: cannot open the display \":65000\", running without a window\n"},
        {"env -u DISPLAY", "kez-host: no display (DISPLAY is not set), running without a window\n"},
    };
    for (const auto& c : cases) {
        const HostRun run = KezHost(windowed, c.environment);
        EXPECT_EQ(run.status, 0) << c.environment << "\n" << run.output;
        EXPECT_TRUE(Contains(run.output, c.said)) << c.environment << "\n" << run.output;
        EXPECT_TRUE(Contains(run.output, "kez-host: shutdown 0")) << run.output;
    }
}

TEST_F(KezHostRun, RestartsOnTheExitTypesThatAskForIt) {
    // The soft reset keeps the storage, so its two boots count 2; the hard reset below erases it,
    // leaving a count of 1.
    HostRun soft = KezHost(base_ + " --reset-once soft --run-ms 50");
    EXPECT_EQ(soft.status, 0) << soft.output;
    EXPECT_TRUE(Contains(soft.output, "kez-host: exit type 1\n"));
    EXPECT_TRUE(Contains(soft.output, "kez-host: boot 2 (SOFT)"));
    EXPECT_TRUE(Contains(soft.output, "kez-host: exit type 3\n"));
    EXPECT_EQ(StorageWord(storage_, 1), 2u);  // booted twice on one storage

    HostRun hard = KezHost(base_ + " --reset-once hard --run-ms 50");
    EXPECT_EQ(hard.status, 0) << hard.output;
    EXPECT_TRUE(Contains(hard.output, "kez-host: exit type 2\n"));
    EXPECT_TRUE(Contains(hard.output, "kez-host: boot 2 (HARD)"));
    EXPECT_EQ(StorageWord(storage_, 1), 1u);  // erased by the hard reset, then one boot
}

TEST_F(KezHostRun, BadRomOrArgumentEndsWithAMessageAndKeepsTheStorage) {
    // A first good run creates the storage the failed starts must leave alone.
    HostRun formatted = KezHost(base_ + " --run-ms 20");
    ASSERT_EQ(formatted.status, 0) << formatted.output;
    ASSERT_EQ(StorageWord(storage_, 1), 1u);

    std::string missing = TempPath("no-such-rom");
    std::string small = TempPath("small-rom");
    std::ofstream(small, std::ios::binary) << std::string(4096, '\0');
    std::string storageArgs = " --storage " + storage_ + " --headless --heap-kb 2048 --run-ms 20";
    struct Case {
        std::string arguments, expected;
    } cases[] = {
        {"--rom " + missing + storageArgs, "cannot open ROM file " + missing + ": No such file or directory"},
        {"--rom " + small + storageArgs, small + " is not a ROM image"},
        {"--rom /tmp" + storageArgs, "/tmp is not a ROM image"},
        {"--rom " + missing + storageArgs, "cannot open ROM file " + missing},
        {base_ + " --screen-depth 7", "screen-depth takes 1, 2, 4, 8 or 16, not 7"},
    };
    for (const Case& c : cases) {
        HostRun run = KezHost(c.arguments);
        // Each bad start must exit with a nonzero status, say why, and leave no crash file behind.
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0) << run.status << run.output;
        EXPECT_TRUE(Contains(run.output, c.expected)) << run.output;
        EXPECT_EQ(access(crash_.c_str(), F_OK), -1) << c.arguments;
    }
    unlink(small.c_str());

    // After the failed starts the storage is found as the OS left it.
    HostRun good = KezHost(base_ + " --run-ms 20");
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_FALSE(Contains(good.output, "QEL crashed")) << good.output;
    EXPECT_EQ(StorageWord(storage_, 1), 2u);
}

TEST_F(KezHostRun, SigtermAndSigintShutDownCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        std::string log = TempPath("signal-log");
        // exec makes the shell's process kez-host itself, so the signal reaches it and not the
        // shell.
        std::string command = "exec " + std::string(VANTOR_BIN_DIR) + "/kez-host " + base_ + " > " + log + " 2>&1";
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        auto text = [&] {
            std::ifstream in(log);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        // Signals only after "OS main: up"; the result is checked after the process has been
        // reaped and its log removed.
        bool up = Eventually([&] { return Contains(text(), "OS main: up"); }, 60);
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        std::string output = text();
        unlink(log.c_str());
        ASSERT_TRUE(up) << output;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << output;
        EXPECT_TRUE(Contains(output, signal == SIGTERM ? "kez-host: terminated, shutting down"
                                                       : "kez-host: interrupted, shutting down"))
            << output;
        EXPECT_TRUE(Contains(output, "kez-host: exit type 3")) << output;
        EXPECT_TRUE(Contains(output, "kez-host: shutdown 0, host status 3")) << output;
        // A clean shutdown after the signal leaves no crash file.
        EXPECT_EQ(access(crash_.c_str(), F_OK), -1);
    }
    EXPECT_EQ(StorageWord(storage_, 0), 0xFEEDFACEu);
    // Both runs used one storage, so its count is 2.
    EXPECT_EQ(StorageWord(storage_, 1), 2u);
}

// Starts kez-host held before stage 5, waits for the crash file to hold `expected`, and kills it.
std::string StartAndKill(const std::string& arguments, const std::string& crashFile, const char* expected) {
    std::string log = TempPath("host-log");
    std::string command = std::string(VANTOR_BIN_DIR) + "/kez-host " + arguments + " > " + log + " 2>&1";
    pid_t pid;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    // exec, so that the shell's process is kez-host itself.
    std::string exec = "exec " + command;
    argv[2] = exec.c_str();
    // Answers an empty log when the shell cannot be spawned.
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return "";
    bool held = Eventually([&] {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return Contains(text, "holding before stage 5");
    }, 60);
    // Reads the crash file while kez-host is held before stage 5, before killing it.
    std::ifstream crash(crashFile);
    std::string content;
    std::getline(crash, content);
    // SIGKILL gives kez-host no chance to shut down, so the crash file stays as the start left it.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(log.c_str());
    EXPECT_TRUE(held) << text;
    EXPECT_EQ(content, expected) << text;
    return text;
}

TEST_F(KezHostRun, CrashDetectionAcrossRunsKilledWithSigkill) {
    HostRun formatted = KezHost(base_ + " --run-ms 20");
    ASSERT_EQ(formatted.status, 0) << formatted.output;
    ASSERT_EQ(StorageWord(storage_, 1), 1u);

    // After the first killed start the file holds "1"; the second start reports the earlier crash
    // and leaves "0"; the third erases the storage and boots with a hard reset.
    std::string first = StartAndKill(base_ + " --hold-before-stage5", crash_, "1");
    EXPECT_FALSE(Contains(first, "QEL crashed"));
    std::string second = StartAndKill(base_ + " --hold-before-stage5", crash_, "0");
    EXPECT_TRUE(Contains(second, "QEL crashed during its previous initialization.")) << second;
    std::string third = StartAndKill(base_ + " --hold-before-stage5", crash_, "0");
    EXPECT_TRUE(Contains(third, "the storage has been erased.")) << third;
    EXPECT_TRUE(Contains(third, "OS main: started (hard reset)")) << third;

    // The file stays as it is until a start completes: the next start erases again, then removes it.
    HostRun again = KezHost(base_ + " --run-ms 20");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(Contains(again.output, "the storage has been erased."));
    EXPECT_EQ(access(crash_.c_str(), F_OK), -1);
    EXPECT_EQ(StorageWord(storage_, 1), 1u);
    HostRun normal = KezHost(base_ + " --run-ms 20");
    EXPECT_FALSE(Contains(normal.output, "QEL crashed"));
    EXPECT_EQ(StorageWord(storage_, 1), 2u);
}

// A start ended between making the crash file and writing its byte left an empty file: that is one
// unfinished start, which gets its second try; the storage stays.
TEST_F(KezHostRun, AnEmptyCrashFileIsTheFirstUnfinishedStart) {
    ASSERT_EQ(KezHost(base_ + " --run-ms 20").status, 0);
    ASSERT_EQ(StorageWord(storage_, 1), 1u);
    // An empty crash file, as a start ended before writing its byte would leave.
    std::ofstream(crash_).close();
    HostRun run = KezHost(base_ + " --run-ms 20");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "Let's give it a second try...")) << run.output;
    EXPECT_FALSE(Contains(run.output, "the storage has been erased")) << run.output;
    EXPECT_EQ(StorageWord(storage_, 1), 2u);
    EXPECT_EQ(access(crash_.c_str(), F_OK), -1);
    // Nor is a file with the ".new" suffix left beside it.
    EXPECT_EQ(access((crash_ + ".new").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace kez::testing
