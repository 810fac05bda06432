// What one task of the OS owns stays that task's: the databases it opened come first in its resource
// searches, whatever another task opened since; its last error is its own; its current application
// is the one it runs, while another task launches another. Each task here is a thread of its own,
// as the OS's tasks are.
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "common/FourCC.h"
#include "common/module/OsGlobals.h"
#include "common/module/SystemCalls.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/StandinTest.h"

namespace vantor::os {
namespace {

using TaskState = StandinTest;

// A thread that runs what it is handed, one call after another, until it is destroyed.
class Task {
  public:
    Task() : thread_([this] { Serve(); }) {}
    ~Task() {
        Post(nullptr);
        thread_.join();
    }
    // Runs `f` on the task and waits for it.
    void Run(std::function<void()> f) { Post(std::move(f)).wait(); }
    // Runs `f` on the task without waiting; the future is ready when it has run.
    std::future<void> Post(std::function<void()> f) {
        std::lock_guard lock(mutex_);
        work_ = std::packaged_task<void()>(f ? std::move(f) : [this] { stop_ = true; });
        auto done = work_.get_future();
        ready_.notify_all();
        return done;
    }

  private:
    void Serve() {
        while (!stop_) {
            std::packaged_task<void()> work;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return work_.valid(); });
                work = std::move(work_);
            }
            work();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::packaged_task<void()> work_;
    bool stop_ = false;
    std::thread thread_;
};

// A resource database with 'code' 1 (so that it can be launched) and 'data' 0 holding its name.
uint32_t AppDatabase(const char* name) {
    EXPECT_EQ((Sys<syssig::DmCreateDatabaseNamed>(sysslot::DmCreateDatabaseNamed, uint16_t{0}, name, FourCC("test"),
                                                   FourCC("appl"), uint8_t{1})),
              0);
    const uint32_t id = Sys<syssig::DmFindDatabaseByNameCreatorType>(sysslot::DmFindDatabaseByNameCreatorType, name,
                                                                      FourCC("test"), FourCC("appl"));
    const uint32_t ref = Sys<syssig::DmOpenDatabaseByID>(sysslot::DmOpenDatabaseByID, id, uint16_t{3});
    for (const auto& [type, resID] : {std::pair{FourCC("code"), uint16_t{1}}, std::pair{FourCC("data"), uint16_t{0}}}) {
        void* h = Sys<void*(uint32_t, uint32_t, uint16_t, uint32_t)>(sysslot::DmNewResource, ref, type, resID,
                                                                     static_cast<uint32_t>(std::strlen(name) + 1));
        Sys<syssig::DmWrite>(sysslot::DmWrite, Sys<syssig::MemHandleLock>(sysslot::MemHandleLock, h), 0u,
                             static_cast<const void*>(name), static_cast<uint32_t>(std::strlen(name) + 1));
        Sys<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    }
    Sys<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, ref);
    return id;
}

uint32_t Open(uint32_t id) { return Sys<syssig::DmOpenDatabaseByID>(sysslot::DmOpenDatabaseByID, id, uint16_t{1}); }

// The name that a handle's resource 'data' 0 holds; "" for none.
std::string Holder(void* h) {
    if (!h) return "";
    std::string name = static_cast<const char*>(Sys<syssig::MemHandleLock>(sysslot::MemHandleLock, h));
    Sys<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    return name;
}

uint16_t LastErr() { return Sys<uint16_t()>(sysslot::DmGetLastErr); }

uint32_t CurrentApp() {
    uint16_t card = 0;
    uint32_t id = 0;
    Sys<syssig::SysCurAppDatabase>(sysslot::SysCurAppDatabase, &card, &id);
    return id;
}

// A task that opened its application's database searches it first, although another task opened
// another database since: its launch reads its own 'data' 0 (the globals), not the other's. A task
// that opened none searches what the others opened, the latest first.
TEST_F(TaskState, EachTaskSearchesTheDatabasesItOpenedFirst) {
    const uint32_t app = AppDatabase("App"), other = AppDatabase("Other");
    Task launching, server;
    uint32_t appRef = 0, otherRef = 0;
    launching.Run([&] { appRef = Open(app); });
    server.Run([&] { otherRef = Open(other); });
    ASSERT_TRUE(appRef && otherRef);
    const uint32_t data = FourCC("data");
    launching.Run([&] {
        EXPECT_EQ(Holder(Sys<syssig::DmGet1Resource>(sysslot::DmGet1Resource, data, uint16_t{0})), "App");
        EXPECT_EQ(Holder(Sys<syssig::DmGetResource>(sysslot::DmGetResource, data, uint16_t{0})), "App");
        uint32_t found = 0;
        Sys<uint16_t(uint32_t, uint16_t, void*, uint32_t*)>(sysslot::DmSearchResource, data, uint16_t{0},
                                                           static_cast<void*>(nullptr), &found);
        EXPECT_EQ(found, appRef);
        EXPECT_EQ(Sys<uint32_t(uint32_t)>(sysslot::DmNextOpenResDatabase, 0u), appRef);
        EXPECT_EQ(Sys<uint32_t(uint32_t)>(sysslot::DmNextOpenResDatabase, appRef), otherRef);
        EXPECT_EQ(Sys<uint32_t(uint32_t)>(sysslot::DmNextOpenDatabase, 0u), appRef);
    });
    server.Run([&] {
        EXPECT_EQ(Holder(Sys<syssig::DmGet1Resource>(sysslot::DmGet1Resource, data, uint16_t{0})), "Other");
        EXPECT_EQ(Sys<uint32_t(uint32_t)>(sysslot::DmNextOpenResDatabase, 0u), otherRef);
    });
    EXPECT_EQ(Holder(Sys<syssig::DmGet1Resource>(sysslot::DmGet1Resource, data, uint16_t{0})), "Other");
    // The server opens and closes the application's database, as a walk of the store does: the
    // launching task's own reference stays first for it.
    server.Run([&] { Sys<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, Open(app)); });
    launching.Run([&] {
        EXPECT_EQ(Holder(Sys<syssig::DmGet1Resource>(sysslot::DmGet1Resource, data, uint16_t{0})), "App");
        Sys<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, appRef);
        EXPECT_EQ(Holder(Sys<syssig::DmGet1Resource>(sysslot::DmGet1Resource, data, uint16_t{0})), "Other");
    });
    server.Run([&] { Sys<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, otherRef); });
}

// DmGetResource and DmGet1Resource answer through the calling task's last error (0x0210 for a
// missing resource, 0 for one found), and no task's last error is another's, whether the stand-in
// or the 68K environment (through the task record) set it.
TEST_F(TaskState, TheLastErrorIsTheCallingTasksOwn) {
    const uint32_t app = AppDatabase("App");
    Task one, two;
    uint32_t ref = 0;
    one.Run([&] {
        ref = Open(app);
        EXPECT_EQ(Sys<syssig::DmGetResource>(sysslot::DmGetResource, FourCC("none"), uint16_t{1}), nullptr);
        EXPECT_EQ(LastErr(), 0x0210);
    });
    two.Run([&] {
        EXPECT_EQ(LastErr(), 0);
        EXPECT_NE(Sys<syssig::DmGetResource>(sysslot::DmGetResource, FourCC("code"), uint16_t{1}), nullptr);
        EXPECT_EQ(LastErr(), 0);
        const uint16_t busy = 0x020F;
        std::memcpy(static_cast<uint8_t*>(Sys<syssig::SysGetTaskRecord>(sysslot::SysGetTaskRecord)) +
                        kTaskRecordLastError,
                    &busy, 2);
        EXPECT_EQ(LastErr(), 0x020F);
    });
    one.Run([&] {
        EXPECT_EQ(LastErr(), 0x0210);
        EXPECT_NE(Sys<syssig::DmGet1Resource>(sysslot::DmGet1Resource, FourCC("data"), uint16_t{0}), nullptr);
        EXPECT_EQ(LastErr(), 0);
        EXPECT_EQ(Sys<syssig::DmGet1Resource>(sysslot::DmGet1Resource, FourCC("data"), uint16_t{1}), nullptr);
        EXPECT_EQ(LastErr(), 0x0210);
        Sys<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, ref);
    });
    two.Run([&] { EXPECT_EQ(LastErr(), 0x020F); });
}

std::function<void(uint32_t)> gEntry;  // what the launched "application" does, given its launch code

uint32_t Entry(uint16_t code, void*, uint16_t) {
    if (gEntry) gEntry(code);
    return 0;
}

// A launch on another task (a notification's, on a remote session's task) neither changes the
// current application that a running one sees nor, when it overlaps the running one's own
// sub-launch, leaves it wrong after.
TEST_F(TaskState, ALaunchOnAnotherTaskLeavesTheRunningApplicationItsOwn) {
    const uint32_t app = AppDatabase("App"), sub = AppDatabase("Sub"), notified = AppDatabase("Notified");
    SetEmulatorEntry(Entry);
    Task running, session;
    running.Run([&] { SetCurrentAppDatabase(app); });
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::future<void> notify;
    gEntry = [&](uint16_t code) {
        if (code == 51) {  // the notified application, on the session's task
            EXPECT_EQ(CurrentApp(), notified);
            started.set_value();
            released.wait();
            EXPECT_EQ(CurrentApp(), notified);
            return;
        }
        // The running application's sub-launch, during which the notification's launch starts.
        EXPECT_EQ(CurrentApp(), sub);
        notify = session.Post([&] {
            uint32_t result = 0;
            EXPECT_EQ((Sys<syssig::SysAppLaunch>(sysslot::SysAppLaunch, uint16_t{0}, notified, uint16_t{0},
                                                  uint16_t{51}, static_cast<void*>(nullptr), &result)),
                      0);
        });
        started.get_future().wait();
        EXPECT_EQ(CurrentApp(), sub);
    };
    running.Run([&] {
        uint32_t result = 0;
        EXPECT_EQ((Sys<syssig::SysAppLaunch>(sysslot::SysAppLaunch, uint16_t{0}, sub, uint16_t{0}, uint16_t{0x8000},
                                              static_cast<void*>(nullptr), &result)),
                  0);
        EXPECT_EQ(CurrentApp(), app);
    });
    release.set_value();
    notify.wait();
    running.Run([&] { EXPECT_EQ(CurrentApp(), app); });
    EXPECT_EQ(CurrentApp(), 0u);
    gEntry = nullptr;
    SetEmulatorEntry(nullptr);
}

}  // namespace
}  // namespace vantor::os
