// What the direct-call tests put in place of Kez and the UI library: timers that fire on a task of
// their own when started, Kez's empty entry 173 recording its arguments, the task-local value of
// entries 272-274, and forms with an id, an active form and an event handler per form. Registered
// with the stand-in's binder by Install().
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "common/module/ModuleInterface.h"
#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/StandinOs.h"
#include "standin/os/TaskLocal.h"

namespace morvel::directcall::test {

struct FakeForm {
    uint16_t id;
};

struct FakeOs {
    // Guards every static member below. Timer callbacks run on their own threads and do not hold
    // it while they run.
    static inline std::mutex lock;
    // Kez.
    static inline std::vector<std::pair<uint32_t, uint32_t>> null173;
    struct Timer {
        vantor::KezTimerCallback callback;
        uint32_t argument;
    };
    // Keyed by the ids handed out from nextTimer. Install clears this map but leaves nextTimer
    // alone, so ids keep growing from one test to the next and the first id is 1, never 0.
    static inline std::map<uint32_t, Timer> timers;
    static inline uint32_t nextTimer = 1;
    // Threads that TimerStart launched. JoinTimers joins them.
    static inline std::vector<std::thread> firing;
    // UI.
    static inline FakeForm* active = nullptr;
    // The latest handler per form wins here, while handlerCalls keeps every registration in order,
    // repeats included.
    static inline std::map<const void*, uint8_t (*)(vantor::SysEventType*)> handlers;
    static inline std::vector<const void*> handlerCalls;

    // Fills every table slot that Put does not set, so those entries report 0.
    static uint32_t Zero() { return 0; }
    static void Null173(uint32_t a, uint32_t b) {
        std::lock_guard<std::mutex> hold(lock);
        null173.push_back({a, b});
    }
    static uint16_t TimerCreate(uint32_t* id, uint32_t, vantor::KezTimerCallback callback, uint32_t argument) {
        std::lock_guard<std::mutex> hold(lock);
        *id = nextTimer++;
        timers[*id] = {callback, argument};
        return 0;
    }
    // Fires the timer once on a thread of its own, as the OS's timer task would.
    static uint16_t TimerStart(uint32_t id, uint32_t) {
        std::lock_guard<std::mutex> hold(lock);
        auto it = timers.find(id);
        if (it == timers.end()) return vantor::kalErrBadID;
        // Copies the timer so the thread never reads the map. A later TimerDelete does not stop a
        // firing already started, and starting a timer twice fires it twice.
        Timer t = it->second;
        firing.emplace_back([t] { t.callback(t.argument); });
        return 0;
    }
    static uint16_t TimerGetUserData(uint32_t id, uint32_t* argument) {
        std::lock_guard<std::mutex> hold(lock);
        auto it = timers.find(id);
        if (it == timers.end()) return vantor::kalErrBadID;
        *argument = it->second.argument;
        return 0;
    }
    static uint16_t TimerDelete(uint32_t id) {
        std::lock_guard<std::mutex> hold(lock);
        // erase returns how many entries it removed, so an unknown id gives kalErrBadID.
        return timers.erase(id) ? 0 : vantor::kalErrBadID;
    }
    static void* ActiveForm() { return active; }
    // A null form reports id 0 rather than being dereferenced.
    static uint16_t FormId(void* form) { return form ? static_cast<FakeForm*>(form)->id : 0; }
    static void SetEventHandler(void* form, uint8_t (*handler)(vantor::SysEventType*)) {
        std::lock_guard<std::mutex> hold(lock);
        handlers[form] = handler;
        handlerCalls.push_back(form);
    }

    static vantor::ModuleProc* KezTable() {
        // Function-local static: every call refills and returns the same array.
        static vantor::ModuleProc table[vantor::kKezSlots];
        for (auto& e : table) e = reinterpret_cast<vantor::ModuleProc>(&Zero);
        Put(table, vantor::kezslot::HALNullEntry173, &Null173);
        Put(table, vantor::kezslot::KALTimerCreate, &TimerCreate);
        Put(table, vantor::kezslot::KALTimerStart, &TimerStart);
        Put(table, vantor::kezslot::KALTimerGetUserData, &TimerGetUserData);
        Put(table, vantor::kezslot::KALTimerDelete, &TimerDelete);
        Put(table, vantor::kezslot::HALNullEntry272, &vantor::os::TaskLocalCreate);
        Put(table, vantor::kezslot::HALNullEntry273, &vantor::os::TaskLocalGet);
        Put(table, vantor::kezslot::HALNullEntry274, &vantor::os::TaskLocalSet);
        return table;
    }
    static vantor::ModuleProc* UiTable() {
        static vantor::ModuleProc table[vantor::kUiLibSlots];
        for (auto& e : table) e = reinterpret_cast<vantor::ModuleProc>(&Zero);
        Put(table, vantor::uislot::FrmGetActiveForm, &ActiveForm);
        Put(table, vantor::uislot::FrmGetFormId, &FormId);
        Put(table, vantor::uislot::FrmSetEventHandler, &SetEventHandler);
        return table;
    }
    template <typename F>
    static void Put(vantor::ModuleProc* table, uint16_t slot, F* f) {
        table[slot] = reinterpret_cast<vantor::ModuleProc>(f);
    }

    // Registers both with the binder and forgets what earlier tests left.
    static void Install() {
        // Joins outside the lock, since JoinTimers takes it itself and std::mutex is not
        // recursive. It joins first so an earlier test's timers finish before the state below is
        // cleared.
        JoinTimers();
        std::lock_guard<std::mutex> hold(lock);
        vantor::os::RegisterTable(vantor::kKezType, vantor::kKezCreator, KezTable(), vantor::kKezSlots);
        vantor::os::RegisterTable(vantor::kUiLibType, vantor::kUiLibCreator, UiTable(), vantor::kUiLibSlots);
        null173.clear();
        timers.clear();
        active = nullptr;
        handlers.clear();
        handlerCalls.clear();
    }
    static void JoinTimers() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> hold(lock);
            // Swaps under the lock and joins after releasing it, so a firing thread whose callback
            // calls a fake that locks can still finish.
            threads.swap(firing);
        }
        for (auto& t : threads) t.join();
    }
};

}  // namespace morvel::directcall::test
