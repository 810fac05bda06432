// Native form event handlers, notification procedures and timers: the OS calls a routine of this
// module, which opens a direct call of its own (a fresh native stack) and runs the native code.
// Notifications and timers that native code registers while a 68K application runs belong to the
// context that owns the application's registrations and end with it (the code is the
// application's).
#include <mutex>
#include <vector>

#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "common/module/ModuleGlue.h"
#include "common/module/SystemSlots.h"
#include "common/module/UiSlots.h"
#include "morvel/directcall/DirectCall.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/glue/MorvelOs.h"

namespace morvel::directcall {
namespace {

constexpr const char* kSource = "LumetDirectCall";

// Narrows a pointer to the 32-bit form the native calls and OS user data take; the value is the
// pointer's low 32 bits.
inline uint32_t Addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// One entry per form ID: FrmSetEventHandlerDirectImpl reuses an entry it finds for the ID, so a
// second handler for the same form replaces the first.
struct FormHandler {
    FormHandler* next;
    uint32_t handler;
    uint16_t formId;
};
// The entry's own address is the user data the OS keeps for the registration and hands back to
// PrvLumetNotifyProc; proc and userData are what the native code gave.
struct NotifyEntry {
    NotifyEntry* next;
    uint32_t proc;
    uint32_t userData;
    uint32_t notifyType;
    uint32_t dbID;
    int8_t priority;
    const void* owner;  // the context that owns the registration, or null
};
// The block's address is the timer's user data, which comes back as LumetTimerBridge's argument.
struct TimerBlock {
    uint32_t callback;
    uint32_t argument;
    uint32_t timerId;
    const void* owner;
    TimerBlock* next;
};

// The lists change on registering tasks and on the form-deletion export: one lock guards them.
std::mutex gListsLock;
// Heads of singly linked lists; every new entry goes in at the front.
FormHandler* gForms = nullptr;
NotifyEntry* gNotifies = nullptr;
TimerBlock* gTimers = nullptr;

// A null owner means the entry never ends with an application, because DirectCallRegistrationsEnd
// ignores null.
const void* Owner() { return RegistrationOwner(GetTaskContext()); }

// Unlinks `e` from the list at `head` (the lock held); false when it is not there.
template <typename T>
bool UnlinkLocked(T** head, const T* e) {
    // Walking by pointer-to-pointer lets removal of the head and of an inner node be the same
    // step; only the first match is removed.
    for (T** p = head; *p; p = &(*p)->next)
        if (*p == e) {
            *p = e->next;
            return true;
        }
    return false;
}
// Compares addresses only, so it can check a pointer that came back from the OS before anything is
// read through it.
template <typename T>
bool ListedLocked(const T* head, const void* e) {
    for (; head; head = head->next)
        if (head == e) return true;
    return false;
}

// Calls the UI import table's routine at `slot`, with the signature given as Sig.
template <typename Sig, typename... A>
auto Ui(uint16_t slot, A... args) {
    return UiImport().Call<Sig>(slot, args...);
}
template <typename Sig, typename... A>
auto Kez(uint16_t slot, A... args) {
    return KezImport().Call<Sig>(slot, args...);
}

}  // namespace

// ---- form event handlers ----

void FrmSetEventHandlerDirectImpl(void* form, uint32_t handler) {
    const uint16_t formId = Ui<uint16_t(vantor::uislot::Form*)>(vantor::uislot::FrmGetFormId, form);
    // A nonzero handler sets or replaces the form's handler; zero removes it.
    if (handler) {
        {
            std::lock_guard<std::mutex> hold(gListsLock);
            FormHandler* e = gForms;
            while (e && e->formId != formId) e = e->next;
            if (!e) {
                e = static_cast<FormHandler*>(vantor::sys::MemPtrNew(sizeof(FormHandler)));
                if (!e) {
                    LumetFatal(kSource, 177, "FrmSetEventHandlerDirectImpl(): Not enough memory");
                    return;
                }
                *e = {gForms, 0, formId};
                gForms = e;
            }
            e->handler = handler;
        }
        // Runs after the lock is released. Every form gets the same dispatcher, which looks up the
        // native handler by form ID.
        Ui<void(vantor::uislot::Form*, vantor::uislot::FormEventHandler)>(vantor::uislot::FrmSetEventHandler,
                                                                          form, &PrvLumetFormEventHandler);
        return;
    }
    // The entry goes before the OS forgets the dispatcher. An event that still reaches the
    // dispatcher for this form then finds no handler.
    LumetRemoveFormHandler(formId);
    Ui<void(vantor::uislot::Form*, vantor::uislot::FormEventHandler)>(vantor::uislot::FrmSetEventHandler,
                                                                      form, nullptr);
}

// Removes the first entry with this ID; when none is listed, nothing happens.
void LumetRemoveFormHandler(uint16_t formId) {
    std::lock_guard<std::mutex> hold(gListsLock);
    for (FormHandler** p = &gForms; *p; p = &(*p)->next)
        if ((*p)->formId == formId) {
            FormHandler* e = *p;
            *p = e->next;
            vantor::sys::MemChunkFree(e);
            return;
        }
}

uint8_t PrvLumetFormEventHandler(vantor::SysEventType* event) {
    // The handler is chosen by the active form, not by anything in the event.
    void* form = Ui<vantor::uislot::Form*()>(vantor::uislot::FrmGetActiveForm);
    if (!form) return 0;
    const uint16_t formId = Ui<uint16_t(vantor::uislot::Form*)>(vantor::uislot::FrmGetFormId, form);
    // The handler is copied under the lock and run without it. Native code can therefore set or
    // remove handlers from inside a handler; std::mutex is not recursive.
    uint32_t handler = 0;
    {
        std::lock_guard<std::mutex> hold(gListsLock);
        for (FormHandler* e = gForms; e; e = e->next)
            if (e->formId == formId) handler = e->handler;
    }
    if (!handler) {
        LumetFatal(kSource, 138, "PrvLumetFormEventHandler(): Unknown form");
        return 0;
    }
    // The native result is cut to its low 8 bits.
    return static_cast<uint8_t>(LumetRunNative1(handler, Addr(event)));
}

// ---- notification procedures ----

uint32_t SysNotifyRegisterDirectImpl(uint32_t dbID, uint32_t notifyType, uint32_t proc, uint32_t priority,
                                     uint32_t userData) {
    auto* e = static_cast<NotifyEntry*>(vantor::sys::MemPtrNew(sizeof(NotifyEntry)));
    if (!e) {
        LumetFatal(kSource, 296, "SysNotifyRegisterDirectImpl(): Not enough memory");
        return 0x0102;
    }
    // The priority keeps its low 8 bits as a signed value (0xFF becomes -1). Unregistering narrows
    // the same way, so the two compare alike.
    const int8_t level = static_cast<int8_t>(priority);
    // Filled and listed before the OS knows it: a notification may arrive before the registration
    // returns.
    *e = {nullptr, proc, userData, notifyType, dbID, level, Owner()};
    {
        std::lock_guard<std::mutex> hold(gListsLock);
        e->next = gNotifies;
        gNotifies = e;
    }
    // The entry itself is the OS's user data; PrvLumetNotifyProc gets it back.
    const uint16_t err = vantor::sys::SysNotifyRegisterDirect(dbID, notifyType, &PrvLumetNotifyProc, level, e);
    // On failure the entry is taken out again and freed, and the OS's error is returned unchanged.
    if (err) {
        {
            std::lock_guard<std::mutex> hold(gListsLock);
            UnlinkLocked(&gNotifies, e);
        }
        vantor::sys::MemChunkFree(e);
        return err;
    }
    return 0;
}

uint32_t SysNotifyUnregisterDirectImpl(uint32_t dbID, uint32_t notifyType, uint32_t priority) {
    const int8_t level = static_cast<int8_t>(priority);
    // The OS registration goes first. The list entry is removed only when that succeeds, and then
    // only the first entry that matches type, database and priority.
    const uint16_t err = vantor::glue::SysCall<uint16_t(uint32_t, uint32_t, int8_t)>(
        vantor::sysslot::SysNotifyUnregisterDirect, dbID, notifyType, level);
    if (err) return err;
    NotifyEntry* found = nullptr;
    {
        std::lock_guard<std::mutex> hold(gListsLock);
        for (NotifyEntry** p = &gNotifies; *p; p = &(*p)->next)
            if ((*p)->notifyType == notifyType && (*p)->dbID == dbID && (*p)->priority == level) {
                found = *p;
                *p = found->next;
                break;
            }
    }
    if (!found) {
        LumetFatal(kSource, 330, "SysNotifyUnregisterDirectImpl(): Not registered");
        return 0x0510;
    }
    vantor::sys::MemChunkFree(found);
    return 0;
}

uint16_t PrvLumetNotifyProc(vantor::SysNotifyParamType* params) {
    // The pointer is trusted only after ListedLocked finds it in the list below.
    auto* e = params ? static_cast<NotifyEntry*>(params->userDataP) : nullptr;
    if (!e) {
        LumetFatal(kSource, 261, "PrvLumetNotifyProc(): Unknown user data");
        return 0;
    }
    uint32_t proc, userData;
    {
        // A broadcast that took its list before the registration was taken back calls nothing.
        std::lock_guard<std::mutex> hold(gListsLock);
        if (!ListedLocked(gNotifies, e)) return 0;
        proc = e->proc;
        userData = e->userData;
    }
    // During the native call the native code sees its own user data. The entry pointer is put back
    // afterwards, because the OS's parameter block held it.
    params->userDataP = reinterpret_cast<void*>(static_cast<uintptr_t>(userData));
    const uint32_t result = LumetRunNative1(proc, Addr(params));
    params->userDataP = e;
    return static_cast<uint16_t>(result);
}

// ---- timers ----

uint32_t LumetTimerCreate(uint32_t* timerId, uint32_t tag, uint32_t callback, uint32_t argument) {
    // The block is freed by LumetTimerDelete or DirectCallRegistrationsEnd, or at once if no timer
    // is made.
    auto* block = static_cast<TimerBlock*>(vantor::sys::MemPtrNew(sizeof(TimerBlock)));
    if (!block) return 0xF003;
    *block = {callback, argument, 0, Owner(), nullptr};
    uint32_t id = 0;
    const uint16_t err = Kez<vantor::kezsig::KALTimerCreate>(vantor::kezslot::KALTimerCreate, &id, tag,
                                                             &LumetTimerBridge, Addr(block));
    // The ID is written even when creation fails.
    if (timerId) *timerId = id;
    // A timer that was not made does not keep its block.
    if (err) {
        vantor::sys::MemChunkFree(block);
        return err;
    }
    // The block is listed only once the timer exists. If the timer fires before that,
    // LumetTimerBridge finds the block unlisted and calls nothing.
    std::lock_guard<std::mutex> hold(gListsLock);
    block->timerId = id;
    block->next = gTimers;
    gTimers = block;
    return err;
}

uint32_t LumetTimerDelete(uint32_t timerId) {
    uint32_t block = 0;
    // The user data is read before the timer is deleted; it is what leads to the block.
    const bool known =
        Kez<vantor::kezsig::KALTimerGetUserData>(vantor::kezslot::KALTimerGetUserData, timerId, &block) == 0;
    // The timer goes first, so that it cannot fire with its block already freed.
    const uint32_t result = Kez<vantor::kezsig::KALTimerDelete>(vantor::kezslot::KALTimerDelete, timerId) & 0xFFFF;
    auto* b = reinterpret_cast<TimerBlock*>(static_cast<uintptr_t>(block));
    bool listed = false;
    if (known && b) {
        std::lock_guard<std::mutex> hold(gListsLock);
        listed = UnlinkLocked(&gTimers, b);
    }
    // The block is freed only if this call unlinked it. A block DirectCallRegistrationsEnd already
    // took is not freed here a second time.
    if (listed) vantor::sys::MemChunkFree(b);
    return result;
}

void LumetTimerBridge(uint32_t block) {
    uint32_t callback, argument;
    {
        std::lock_guard<std::mutex> hold(gListsLock);
        // The address is checked against the list before the block is read, so a deleted timer's
        // late firing does nothing.
        if (!ListedLocked(gTimers, reinterpret_cast<const void*>(static_cast<uintptr_t>(block)))) return;
        const auto* b = reinterpret_cast<const TimerBlock*>(static_cast<uintptr_t>(block));
        callback = b->callback;
        argument = b->argument;
    }
    // The callback's result is not used.
    LumetRunNative1(callback, argument);
}

// ---- the end of an application ----

void DirectCallRegistrationsEnd(const void* owner) {
    // Registrations made with no owner stay until they are deleted one by one.
    if (!owner) return;
    // Entries are collected and unlinked under the lock, then unregistered and freed after it is
    // released. A notification or timer that arrives meanwhile finds its entry unlisted and calls
    // nothing.
    std::vector<NotifyEntry*> notifies;
    std::vector<TimerBlock*> timers;
    {
        std::lock_guard<std::mutex> hold(gListsLock);
        for (NotifyEntry* e = gNotifies; e; e = e->next)
            if (e->owner == owner) notifies.push_back(e);
        // Unlinking waits until the walk is done, so the walk never follows a link of a removed
        // entry.
        for (NotifyEntry* e : notifies) UnlinkLocked(&gNotifies, e);
        for (TimerBlock* b = gTimers; b; b = b->next)
            if (b->owner == owner) timers.push_back(b);
        for (TimerBlock* b : timers) UnlinkLocked(&gTimers, b);
    }
    for (NotifyEntry* e : notifies) {
        // Errors from the OS are not checked; the entry is freed either way.
        vantor::glue::SysCall<uint16_t(uint32_t, uint32_t, int8_t)>(vantor::sysslot::SysNotifyUnregisterDirect,
                                                                    e->dbID, e->notifyType, e->priority);
        vantor::sys::MemChunkFree(e);
    }
    for (TimerBlock* b : timers) {
        Kez<vantor::kezsig::KALTimerDelete>(vantor::kezslot::KALTimerDelete, b->timerId);
        vantor::sys::MemChunkFree(b);
    }
}

}  // namespace morvel::directcall
