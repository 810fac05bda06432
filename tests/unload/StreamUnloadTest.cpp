// No thread runs a module's code after its unload: the sound streams of the stand-in on Kez's
// sound device (ALSA's null device), in-process, with Kez's objects linked in. A deleted stream's
// callback has returned and is never called again; and the 68K environment, loaded by Kez's loader,
// unloaded while the stream of a 68K application (tests/unload/UnloadApp.c) runs and after the
// application's task was deleted in the middle of its run (as a reset deletes it), is gone from the
// process with its stream, at whatever moment of the stream's callbacks the unload comes (a search:
// VANTOR_UNLOAD_ROUNDS rounds, 4 by default, from VANTOR_UNLOAD_SEED). No reset runs between the
// rounds, so what each deleted task left stays in the stand-in's heaps: about a dozen rounds fit.
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/module/KezSlots.h"
#include "common/module/ModuleInterface.h"
#include "common/module/SystemSlots.h"
#include "kez/src/RAL.h"
#include "kez/tests/KezTestSupport.h"
#include "standin/os/DatabaseStore.h"

extern "C" uint32_t PrvRALSetExePath(const char* path);
extern "C" void PrvRALPatchHandles(void* kezHandle, void* systemHandle);

namespace kez {
void PrvHALInfoInitialize();
}

namespace {

using namespace vantor;
using kez::testing::Eventually;

template <typename Sig>
Sig* KezSlot(uint16_t slot) {
    return reinterpret_cast<Sig*>(kez::ExportTable()[slot]);
}

// The memory areas and area sizes as kez-host answers them: the stand-in's heaps.
KezMemoryArea gAreas[3] = {{0, 0x60000000, 0x100000}, {1, 0x57000000, 0x80000}, {2, 0x58000000, 0x200000}};
KezMemoryAreas gAreaList{3, gAreas};
KezMemoryAreas* Areas() { return &gAreaList; }
uint32_t AreaSize(uint32_t address, uint32_t flag) {
    return os::HandedOutSize(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), !(flag & 1));
}

bool Mapped(const char* file) {
    struct Look {
        const char* file;
        bool found;
    } look{file, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* l = static_cast<Look*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, l->file)) l->found = true;
            return 0;
        },
        &look);
    return look.found;
}

class StreamUnload : public kez::testing::KezKernelTest {
protected:
    void SetUp() override {
        config_.soundEnabled = 1;
        config_.deviceType = FourCC("Tst1");
        std::strcpy(config_.soundDevice, "null");
        KezKernelTest::SetUp();
        // The modules bind to a copy of Kez's table whose memory slots answer as kez-host's do.
        table_.assign(kez::ExportTable(), kez::ExportTable() + kKezSlots);
        table_[kezslot::HALMemoryGetAreas] = reinterpret_cast<ModuleProc>(&Areas);
        table_[kezslot::HALMemoryGetAreaSize] = reinterpret_cast<ModuleProc>(&AreaSize);
        os::RegisterTable(kKezType, kKezCreator, table_.data(), kKezSlots);
        kez::PrvHALInfoInitialize();
        ASSERT_EQ(KezSlot<uint16_t()>(kezslot::HALSoundInitialize)(), 0);
        PrvRALSetExePath(VANTOR_BIN_DIR "/");
        PrvRALPatchHandles(nullptr, dlopen(nullptr, RTLD_NOW));
        kez::PrvRALInitialize();
    }
    void TearDown() override {
        kez::PrvRALDispose();
        KezSlot<uint16_t()>(kezslot::HALSoundDispose)();
        os::UnregisterModule(kKezType, kKezCreator);
        KezKernelTest::TearDown();
    }
    template <typename Sig, typename... A>
    static auto Sys(uint16_t slot, A... args) {
        return os::Sys<Sig>(slot, args...);
    }
    std::vector<ModuleProc> table_;
};

// A native callback that holds the stream's thread inside it until the test lets it go.
struct Held {
    std::mutex m;
    std::condition_variable changed;
    uint32_t calls = 0;
    bool inside = false, letGo = false;
    std::atomic<bool> deleteReturned{false};
    bool returnedBeforeItsCallback = false;
};
uint16_t HoldingCallback(void* data, uint32_t, void* buffer, uint32_t frames) {
    auto* h = static_cast<Held*>(data);
    std::memset(buffer, 0, frames * 2);
    std::unique_lock<std::mutex> lock(h->m);
    ++h->calls;
    h->inside = true;
    h->changed.notify_all();
    h->changed.wait(lock, [&] { return h->letGo; });
    // The delete, asked while this call was under way, has not returned yet.
    if (h->deleteReturned) h->returnedBeforeItsCallback = true;
    h->inside = false;
    h->changed.notify_all();
    return 0;
}

using Create = uint16_t(uint32_t*, uint8_t, uint32_t, uint16_t, uint8_t, void*, void*, uint32_t, uint8_t);

TEST_F(StreamUnload, ADeletedStreamsCallbackHasReturnedAndIsNotCalledAgain) {
    Held held;
    uint32_t stream = 0;
    ASSERT_EQ(Sys<Create>(sysslot::SndStreamCreate, &stream, uint8_t{1}, 22050u, uint16_t{0x12}, uint8_t{0},
                          reinterpret_cast<void*>(&HoldingCallback), static_cast<void*>(&held), 256u, uint8_t{1}),
              0);
    ASSERT_EQ(Sys<uint16_t(uint32_t)>(sysslot::SndStreamStart, stream), 0);
    {
        std::unique_lock<std::mutex> lock(held.m);
        ASSERT_TRUE(held.changed.wait_for(lock, std::chrono::seconds(30), [&] { return held.inside; }));
    }
    std::thread deleter([&] {
        EXPECT_EQ(Sys<uint16_t(uint32_t)>(sysslot::SndStreamDelete, stream), 0);
        held.deleteReturned = true;
    });
    // The delete has begun once the stream is no longer known; its callback is let go then.
    ASSERT_TRUE(Eventually([&] {
        uint32_t volume = 0;
        return Sys<uint16_t(uint32_t, uint32_t*)>(sysslot::SndStreamGetVolume, stream, &volume) == 0x080B;
    }));
    // A delete that does not wait for the callback returns at once; one that waits does not return
    // while the callback holds on.
    Eventually([&] { return held.deleteReturned.load(); }, 1);
    {
        std::lock_guard<std::mutex> lock(held.m);
        held.letGo = true;
        held.changed.notify_all();
    }
    deleter.join();
    uint32_t calls;
    {
        std::unique_lock<std::mutex> lock(held.m);
        ASSERT_TRUE(held.changed.wait_for(lock, std::chrono::seconds(30), [&] { return !held.inside; }));
        EXPECT_FALSE(held.returnedBeforeItsCallback);
        calls = held.calls;
    }
    // The stream's thread ends without calling again.
    ASSERT_TRUE(Eventually([] { return os::SoundStreamThreads() == 0; }));
    std::lock_guard<std::mutex> lock(held.m);
    EXPECT_EQ(held.calls, calls);
}

// A callback that deletes its own stream: the delete returns, and the stream ends.
uint16_t SelfDeletingCallback(void* data, uint32_t stream, void* buffer, uint32_t frames) {
    std::memset(buffer, 0, frames * 2);
    auto* answer = static_cast<std::atomic<uint32_t>*>(data);
    answer->store(0x10000u | os::Sys<uint16_t(uint32_t)>(sysslot::SndStreamDelete, stream));
    return 0;
}

TEST_F(StreamUnload, ACallbackDeletesItsOwnStream) {
    std::atomic<uint32_t> answer{0};
    uint32_t stream = 0;
    ASSERT_EQ(Sys<Create>(sysslot::SndStreamCreate, &stream, uint8_t{1}, 22050u, uint16_t{0x12}, uint8_t{0},
                          reinterpret_cast<void*>(&SelfDeletingCallback), static_cast<void*>(&answer), 256u,
                          uint8_t{1}),
              0);
    ASSERT_EQ(Sys<uint16_t(uint32_t)>(sysslot::SndStreamStart, stream), 0);
    ASSERT_TRUE(Eventually([&] { return answer.load() != 0; }));
    EXPECT_EQ(answer.load(), 0x10000u);
    EXPECT_TRUE(Eventually([] { return os::SoundStreamThreads() == 0; }));
}

// The application's task: runs the application through Morvel as the OS's launcher does.
void RunApplication(uint32_t) { os::LaunchApplication("unload-app"); }

// The stand-in's latest trace lines and error reports, for a failure's message.
std::string Traces() {
    std::string out;
    const std::vector<std::string> lines = os::TraceLines();
    for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
    for (const auto& r : os::ErrorReports()) out += r.file + ":" + std::to_string(r.line) + ": " + r.message + "\n";
    return out;
}

size_t TraceCount(const std::string& text) {
    size_t n = 0;
    for (const std::string& line : os::TraceLines()) n += line.find(text) != std::string::npos;
    return n;
}

TEST_F(StreamUnload, TheEnvironmentUnloadedWhileItsStreamRunsTakesTheStreamAlong) {
    // The packed application in the store, as the OS installs it.
    std::ifstream in(VANTOR_TEST_DIR "/unload-app.vrx", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    uint32_t appID = 0;
    ASSERT_EQ(os::CreateDatabaseFromImage(bytes.data(), static_cast<uint32_t>(bytes.size()), &appID), 0);
    // Its last boot: it asks for no reset (which would keep its task in the call here, where no
    // host restarts the OS) and takes events until its task is deleted.
    os::AddDatabase("Unload Boot 1", FourCC("Unld"), FourCC("DATA"), 1);
    os::AddDatabase("Unload Boot 2", FourCC("Unld"), FourCC("DATA"), 1);
    const char* seedText = std::getenv("VANTOR_UNLOAD_SEED");
    const char* roundsText = std::getenv("VANTOR_UNLOAD_ROUNDS");
    const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 0)) : 1;
    const int rounds = roundsText ? std::atoi(roundsText) : 4;
    std::mt19937 random(seed);
    static const char kName[] = "libMorvel.dll";
    for (int round = 1; round <= rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        RALLoadDescriptor d{};
        d.words[3] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kName));
        uint32_t entry = 0, refNum = 0;
        ASSERT_EQ(KEZ_CALL(RALLoadModule, &d, 0, &entry, &refNum), 0);
        os::RegisterLoadedModule(kA68kType, kA68kCreator, refNum);
        uint32_t open = 0;
        ASSERT_EQ(KEZ_CALL(RALGetEntryAddresses, refNum, 0, 0, &open), 0);
        ASSERT_EQ(reinterpret_cast<uint16_t (*)()>(static_cast<uintptr_t>(open))(), 0);  // EmulatorOpen
        // The application's stream runs, and the application waits for events.
        const size_t before = TraceCount("unload-app: takes events until the end");
        const uint32_t task = StartTask(RunApplication);
        ASSERT_TRUE(Eventually([&] { return TraceCount("unload-app: takes events until the end") > before; }, 120))
            << Traces();
        EXPECT_EQ(TraceCount("unload-app: stream runs, buffers at least 3 0x1"), static_cast<size_t>(round));
        // A reset deletes the application's task; at a moment of the stream's callbacks the
        // module goes.
        EXPECT_EQ(KEZ_CALL(KALTaskDelete, task), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
        EXPECT_EQ(KEZ_CALL(RALUnloadModule, refNum, nullptr, nullptr), 0);
        os::UnregisterModule(kA68kType, kA68kCreator);
        EXPECT_FALSE(Mapped("libMorvel.so"));
        EXPECT_TRUE(Eventually([] { return os::SoundStreamThreads() == 0; }));
    }
}

}  // namespace
