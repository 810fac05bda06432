// Notification registrations: callbacks registered directly (system slot 551, taken back with 553)
// and the registrations of applications (552, taken back with 554), kept until Reset in the order
// of their priority, and their broadcast (546 and NotifyBroadcastDirect). An application that
// registered without a callback is launched with the notify launch code and the record. A deferred
// broadcast (547) keeps a copy of the record and its details, which the event loop delivers on its
// next turn (EvtGetEvent).
#include "standin/os/Notify.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

struct Registration {
    uint32_t type;
    SysNotifyProc callback;
    void* userData;
    uint32_t dbID;
    int8_t priority;
};

struct Deferred {
    SysNotifyParamType notify;
    std::vector<uint8_t> details;
};

struct Registrations {
    std::mutex mutex;
    std::vector<Registration> list;
    std::vector<Deferred> deferred;
};

constexpr uint16_t kErrNotRegistered = 0x0510, kErrDuplicateEntry = 0x0511;
constexpr uint16_t kLaunchCodeNotify = 51;

Registrations& N() {
    static Registrations registrations;
    return registrations;
}

// Keeps the list in the order of priority (lowest first), registrations of one priority in the
// order they came.
void Insert(const Registration& r) {
    auto& list = N().list;
    list.insert(std::upper_bound(list.begin(), list.end(), r,
                                 [](const Registration& a, const Registration& b) { return a.priority < b.priority; }),
                r);
}

// One registration's turn of a broadcast: its callback, or a launch of its database.
void Notify(const Registration& r, SysNotifyParamType* notify) {
    notify->userDataP = r.userData;
    if (r.callback) {
        r.callback(notify);
        return;
    }
    uint32_t result = 0;
    LaunchDatabase(r.dbID, kLaunchCodeNotify, notify, 0, &result);
}

// Traced with the number of registrations of the type, so that one that outlives its module (one
// more at each boot) shows.
uint16_t StandinSysNotifyRegisterDirect(uint32_t dbID, uint32_t type, SysNotifyProc callback, int8_t priority,
                                        void* userData) {
    if (!callback) return sysErrParamErr;
    size_t count;
    {
        std::lock_guard lock(N().mutex);
        Insert({type, callback, userData, dbID, priority});
        count = static_cast<size_t>(std::count_if(N().list.begin(), N().list.end(),
                                                  [&](const Registration& r) { return r.type == type; }));
    }
    char code[5];
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>(type >> (24 - 8 * i));
        code[i] = c >= 32 && c < 127 ? c : '?';
    }
    code[4] = '\0';
    OsCall<syssig::SysTrace>(sysslot::SysTrace, 0x0100, "notify: '%s' registered, %u of the type", code,
                             static_cast<unsigned>(count));
    return 0;
}
VANTOR_OS_SLOT(SysNotifyRegisterDirect, StandinSysNotifyRegisterDirect)

// An application's registration: once per database and type. Without a callback the database is
// launched for each notification.
uint16_t StandinSysNotifyRegister(uint16_t, uint32_t dbID, uint32_t type, void* callbackP, int8_t priority,
                                  void* userData) {
    auto callback = reinterpret_cast<SysNotifyProc>(callbackP);
    if (!dbID) return sysErrParamErr;
    dbID = StoreIDFromLocalID(dbID);  // either form of a database's id names it
    std::lock_guard lock(N().mutex);
    for (const Registration& r : N().list)
        if (r.dbID == dbID && r.type == type) return kErrDuplicateEntry;
    Insert({type, callback, userData, dbID, priority});
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysNotifyRegister, StandinSysNotifyRegister)

// Takes back the registration of that database, type and priority.
uint16_t StandinSysNotifyUnregisterDirect(uint32_t dbID, uint32_t type, int8_t priority) {
    std::lock_guard lock(N().mutex);
    auto& list = N().list;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->dbID != dbID || it->type != type || it->priority != priority) continue;
        list.erase(it);
        return 0;
    }
    return kErrNotRegistered;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysNotifyUnregisterDirect, StandinSysNotifyUnregisterDirect)

uint16_t StandinSysNotifyUnregister(uint16_t, uint32_t dbID, uint32_t type, int8_t priority) {
    return StandinSysNotifyUnregisterDirect(dbID ? StoreIDFromLocalID(dbID) : 0, type, priority);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysNotifyUnregister, StandinSysNotifyUnregister)

// A broadcast reaches the direct registrations of its type at once; each sees the caller's
// record, so that one of them can mark it handled.
uint16_t StandinSysNotifyBroadcast(SysNotifyParamType* notify) {
    if (!notify) return sysErrParamErr;
    std::vector<Registration> list;
    {
        std::lock_guard lock(N().mutex);
        list = N().list;
    }
    void* userData = notify->userDataP;
    for (const Registration& r : list)
        if (r.type == notify->notifyType) Notify(r, notify);
    notify->userDataP = userData;
    return 0;
}
VANTOR_OS_SLOT(SysNotifyBroadcast, StandinSysNotifyBroadcast)

// `paramSize` bytes of the details are copied with the record (none: the details pointer is
// handed on as it is).
uint16_t StandinSysNotifyBroadcastDeferred(SysNotifyParamType* notify, int16_t paramSize) {
    if (!notify || paramSize < 0 || (paramSize > 0 && !notify->notifyDetailsP)) return sysErrParamErr;
    Deferred d{*notify, {}};
    const auto* details = static_cast<const uint8_t*>(notify->notifyDetailsP);
    if (paramSize > 0) d.details.assign(details, details + paramSize);
    {
        std::lock_guard lock(N().mutex);
        N().deferred.push_back(std::move(d));
    }
    WakeEventLoop();
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysNotifyBroadcastDeferred, StandinSysNotifyBroadcastDeferred)

}  // namespace

void DeliverDeferredNotifications() {
    std::vector<Deferred> deferred;
    {
        std::lock_guard lock(N().mutex);
        deferred.swap(N().deferred);
    }
    for (Deferred& d : deferred) {
        if (!d.details.empty()) d.notify.notifyDetailsP = d.details.data();
        StandinSysNotifyBroadcast(&d.notify);
    }
}

void ResetNotify() {
    std::lock_guard lock(N().mutex);
    N().list.clear();
    N().deferred.clear();
}

int NotifyBroadcastDirect(uint32_t type, void* details) {
    std::vector<Registration> list;
    {
        std::lock_guard lock(N().mutex);
        list = N().list;
    }
    int called = 0;
    for (const Registration& r : list) {
        if (r.type != type) continue;
        SysNotifyParamType notify{type, 0, details, r.userData, 0, 0};
        Notify(r, &notify);
        ++called;
    }
    return called;
}

}  // namespace vantor::os
