// The desktop-link manager of the stand-in OS: it keeps the desktop-link settings (system slot
// 63), the desktop-link log (66, also the sync log that slot 65 answers), and runs a sync session
// over the TCP transport module ('trel'/'brtl', loaded by Kez's loader) when one is configured
// (SetDesktopLink, kez-host --desktop-host/--desktop-address/--desktop-port): once the OS is up,
// an OS task opens the transport, connects it in its two phases (the transport finds the desktop
// by UDP discovery and connects to its TCP port), sends one request (read the user information),
// traces the desktop's reply, disconnects and closes the transport.
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "common/FourCC.h"
#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kErrDlkParam = 0x0E01;
constexpr uint16_t kDlkGetSetting = 1, kDlkSetSetting = 2;
constexpr uint16_t kSettingHostName = 1, kSettingTcpPort = 7, kSettingHostAddr = 10, kSettingHostMask = 12;
constexpr uint16_t kMostSettingBytes = 256;

// The transport's records, as its entries take them.
struct Phase1Args {
    uint32_t serviceCreator, serviceType, serviceValue;
};
struct Segment {
    const void* data;
    uint32_t length;
    uint8_t pad;
};
struct RequestBlock {
    uint16_t requestId;
    const Segment* segments;
    uint16_t count;
};
struct ReceivedRequest {
    uint16_t requestId;
    uint32_t length;
    void* data;
    uint8_t kind;
};
enum : uint16_t {
    kOpen = 0,
    kClose = 1,
    kConnectPhase1 = 7,
    kConnectPhase2 = 8,
    kDisconnect = 9,
    kReceiveRequest = 10,
    kSendRequest = 11
};
using RefProc = uint16_t(uint16_t refNum);
using Phase1Proc = uint16_t(uint16_t refNum, const Phase1Args* args);
using DisconnectProc = uint16_t(uint16_t refNum, uint8_t unused);
using ReceiveProc = uint16_t(uint16_t refNum, ReceivedRequest* out);
using SendProc = uint16_t(uint16_t refNum, const RequestBlock* block);

// The request the session sends: command 0x10 (read the user information) without arguments.
constexpr uint8_t kReadUserInfo[8] = {0x10, 0, 0, 0, 0, 0, 0, 0};

struct Manager {
    std::mutex mutex;
    std::map<uint16_t, std::string> settings;  // by number, each value's bytes
    std::string log;
    bool sessionWanted = false;
};
Manager& M() {
    static Manager m;
    return m;
}

template <typename... A>
void Trace(const char* format, A... args) {
    reinterpret_cast<syssig::SysTrace*>(SystemTable()[sysslot::SysTrace])(0x0100, format, args...);
}

// Get and set a numbered setting with an in/out length: a get copies at most the given length (a
// null value asks only for the length); a missing setting is an error, as is a value that does
// not fit.
uint16_t StandinDlkControl(uint16_t op, uint16_t setting, void* value, uint16_t* length) {
    if (!length || (op != kDlkGetSetting && op != kDlkSetSetting)) return kErrDlkParam;
    std::lock_guard lock(M().mutex);
    if (op == kDlkSetSetting) {
        if (*length > kMostSettingBytes || (*length && !value)) return kErrDlkParam;
        M().settings[setting].assign(static_cast<const char*>(value), *length);
        return 0;
    }
    auto it = M().settings.find(setting);
    if (it == M().settings.end()) return kErrDlkParam;
    const auto size = static_cast<uint16_t>(it->second.size());
    if (value) {
        if (*length < size) return kErrDlkParam;
        std::memcpy(value, it->second.data(), size);
    }
    *length = size;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DlkControl, StandinDlkControl)

// The desktop-link log: appended to (or replaced when `append` is 0), and answered by slot 65.
void StandinDlkSetLogEntry(const void* text, uint16_t length, uint8_t append) {
    std::string log;
    {
        std::lock_guard lock(M().mutex);
        if (!append) M().log.clear();
        if (text) M().log.append(static_cast<const char*>(text), strnlen(static_cast<const char*>(text), length));
        log = M().log;
    }
    SetSyncLog(log);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DlkSetLogEntry, StandinDlkSetLogEntry)

std::string Printable(const void* data, uint32_t length) {
    std::string text;
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length && i < 200; ++i) text += p[i] >= 32 && p[i] < 127 ? static_cast<char>(p[i]) : '.';
    return text;
}

// One sync session on the transport of reference `refNum`.
void Session(ModuleProc* t, uint16_t refNum) {
    auto call = [&](uint16_t slot) { return t[slot]; };
    reinterpret_cast<RefProc*>(call(kOpen))(refNum);
    const Phase1Args args{0, 0, 0};
    uint16_t err = reinterpret_cast<Phase1Proc*>(call(kConnectPhase1))(refNum, &args);
    if (!err) err = reinterpret_cast<RefProc*>(call(kConnectPhase2))(refNum);
    if (err) {
        Trace("desktop link: cannot connect (0x%04x)", err);
    } else {
        Trace("desktop link: connected");
        const Segment segment{kReadUserInfo, sizeof kReadUserInfo, 0};
        const RequestBlock block{1, &segment, 1};
        err = reinterpret_cast<SendProc*>(call(kSendRequest))(refNum, &block);
        ReceivedRequest reply{};
        if (!err) err = reinterpret_cast<ReceiveProc*>(call(kReceiveRequest))(refNum, &reply);
        if (err)
            Trace("desktop link: request failed (0x%04x)", err);
        else if (reply.kind != 1 || !reply.data)
            Trace("desktop link: reply of %lu bytes not kept", static_cast<unsigned long>(reply.length));
        else
            Trace("desktop link: reply %u of %lu bytes: %s", reply.requestId, static_cast<unsigned long>(reply.length),
                  Printable(reply.data, reply.length).c_str());
        reinterpret_cast<DisconnectProc*>(call(kDisconnect))(refNum, 0);
    }
    reinterpret_cast<RefProc*>(call(kClose))(refNum);
    Trace("desktop link: session ended");
}

void SessionTask(uint32_t) {
    uint32_t refNum = 0;
    ModuleProc* table = LoadedModuleTable(FourCC("trel"), FourCC("brtl"), &refNum);
    if (!table) {
        Trace("desktop link: no transport module is loaded");
        return;
    }
    Session(table, static_cast<uint16_t>(refNum));
}

}  // namespace

void SetDesktopLink(const DesktopLinkSettings& settings) {
    std::lock_guard lock(M().mutex);
    auto text = [](const std::string& s) { return std::string(s.c_str(), s.size() + 1); };
    if (!settings.hostName.empty()) M().settings[kSettingHostName] = text(settings.hostName);
    if (!settings.hostAddress.empty()) M().settings[kSettingHostAddr] = text(settings.hostAddress);
    if (!settings.hostMask.empty()) M().settings[kSettingHostMask] = text(settings.hostMask);
    if (settings.tcpPort)
        M().settings[kSettingTcpPort] = std::string(reinterpret_cast<const char*>(&settings.tcpPort), 2);
    M().sessionWanted = !settings.hostName.empty() || !settings.hostAddress.empty();
}

// Starts the configured session on an OS task of its own (the transport's entries run on their
// owner's task and may wait for the network for minutes).
void StartDesktopLink() {
    {
        std::lock_guard lock(M().mutex);
        if (!M().sessionWanted) return;
    }
    ModuleProc* kez = KezTable();
    auto create = reinterpret_cast<syssig::SysTaskCreate*>(SystemTable()[sysslot::SysTaskCreate]);
    uint32_t task = 0;
    if (!kez || create(FourCC("DLNK"), SessionTask, 8192, 40, &task) != 0 ||
        reinterpret_cast<kezsig::KALTaskStart*>(kez[kezslot::KALTaskStart])(task, 0) != 0)
        Trace("desktop link: cannot start the session task");
}

}  // namespace vantor::os
