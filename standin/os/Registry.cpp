// The tables of the stand-in OS, the call log, scripted answers and the answer of a slot that has
// no behaviour.
//
// Every slot whose signature common/module lists (SystemCalls.h, SystemSignatures.h, UiCalls.h)
// gets an entry of that very type, so that a caller reaches it through a pointer of the right
// function type: the entry packs its arguments into argument words, logs the call and answers what
// a test scripted, or else the slot's own answer when nothing serves it. Slots of no listed type
// (called by no module) get an entry that reads ten argument words from the stack.
#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "common/module/CardSlotSlots.h"
#include "common/module/HostControlSlots.h"
#include "common/module/SystemSignatures.h"
#include "common/module/SystemSlots.h"
#include "common/module/UiCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/KeptRecords.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

struct LibraryInfo {
    const char* name;
    uint16_t slots;
    const char* (*slotName)(uint16_t);
};
constexpr LibraryInfo kLibraries[kLibraryCount] = {
    {"system", kSystemSlotCount, SystemSlotName},
    {"UI", kUiSlotCount, UiSlotName},
    {"host-control", kHostControlSlotCount, HostControlSlotName},
    {"card-slot", kCardSlotSlotCount, CardSlotSlotName},
    {"zdim", 24, nullptr},
};

struct SlotState {
    ModuleProc generic = nullptr;
    const char* genericType = nullptr;  // the generic entry's function type (typeid name), if typed
    ModuleProc builtin = nullptr;
    bool scripted = false;
    uint32_t result = 0;
    std::function<uint32_t(const SlotCall&)> callback;
    uint32_t unanswered = 0;  // calls that reached no behaviour, script or callback
    bool declined = false;    // the stand-in answers the manager's failure on purpose (DeclineSlot)
    bool declinedStatus = false;  // ... and the slot answers a status (for an untyped entry)
    uint32_t declinedCalls = 0;
};

// The error class of the manager that a slot's name belongs to, and the status its unserved
// calls answer: a failure of that manager, never 0.
struct ManagerError {
    const char* prefix;
    uint16_t status;
};
constexpr ManagerError kManagerErrors[] = {
    {"MemSemaphore", 0x0505}, {"Mem", 0x0103},      {"Dm", 0x0203},         {"Srm", 0x0305},
    {"Serial", 0x0305},       {"Ser", 0x0305},      {"Slk", 0x0402},        {"Flp", 0x0680},
    {"Fpl", 0x0680},          {"Evt", 0x0700},      {"Snd", 0x0801},        {"Alm", 0x0901},
    {"Tim", 0x0A01},          {"Pen", 0x0B01},      {"Ftr", 0x0C02},        {"Dlk", 0x0E01},
    {"Mdm", 0x1101},          {"Exg", 0x150D},      {"FileSystem", 0x2A0C}, {"File", 0x1601},
    {"Txt", 0x1801},          {"Tsm", 0x1901},      {"Cnc", 0x1F01},        {"Win", 0x2401},
    {"Om", 0x2501},           {"Menu", 0x2601},     {"Expansion", 0x2901},  {"Exp", 0x2901},
    {"VFS", 0x2A0C},          {"Lm", 0x2B01},       {"Intl", 0x2C01},       {"Attn", 0x2E01},
};
constexpr uint16_t kDefaultError = 0x0505;

uint16_t ManagerStatus(const char* name) {
    if (!name) return kDefaultError;
    for (const ManagerError& m : kManagerErrors)
        if (std::strncmp(name, m.prefix, std::strlen(m.prefix)) == 0) return m.status;
    return kDefaultError;
}

void LenientUnexpected(const SlotCall&) {}

void StrictUnexpected(const SlotCall& call) {
    std::fprintf(stderr, "standin/os: unexpected call: %s\n", Describe(call).c_str());
    std::fflush(stderr);
    std::abort();
}

// What a call found: a script, a callback or behaviour answered it, or nothing did.
struct Answer {
    bool answered;
    uint32_t value;
    uint16_t declinedStatus = 0;  // for an untyped entry of a declined slot that answers a status
};
Answer Dispatch(Library library, uint16_t slot, const uint32_t (&args)[10]);

// ---- argument words and results of typed entries ----

template <typename T>
void PackArgument(uint32_t (&words)[10], size_t& at, const T& value) {
    constexpr size_t n = (sizeof(T) + 3) / 4;
    uint32_t parts[n] = {};
    std::memcpy(parts, &value, sizeof(T));
    for (size_t i = 0; i < n && at < 10; ++i) words[at++] = parts[i];
}

template <typename R>
R FromWord(uint32_t word) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_pointer_v<R>) {
        return reinterpret_cast<R>(static_cast<uintptr_t>(word));
    } else if constexpr (std::is_integral_v<R> || std::is_enum_v<R> || std::is_floating_point_v<R>) {
        return static_cast<R>(word);
    } else {
        R result{};
        std::memcpy(&result, &word, std::min(sizeof(R), sizeof word));
        return result;
    }
}

// The answer of a slot that nothing serves: a 16-bit result is a status, and gets the manager's
// error; a pointer is null, anything else 0 (no value, false).
template <typename R>
R Unanswered(Library library, uint16_t slot) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_integral_v<R> && sizeof(R) == 2) {
        const LibraryInfo& lib = kLibraries[static_cast<int>(library)];
        return static_cast<R>(ManagerStatus(lib.slotName ? lib.slotName(slot) : nullptr));
    } else {
        return R{};
    }
}

template <typename R>
R Finish(Library library, uint16_t slot, Answer answer) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else {
        return answer.answered ? FromWord<R>(answer.value) : Unanswered<R>(library, slot);
    }
}

// The entry of a slot of a known signature.
template <int L, uint16_t N, typename Sig>
struct TypedEntry;
template <int L, uint16_t N, typename R, typename... A>
struct TypedEntry<L, N, R(A...)> {
    static R Call(A... args) {
        uint32_t words[10] = {};
        [[maybe_unused]] size_t at = 0;
        (PackArgument(words, at, args), ...);
        return Finish<R>(static_cast<Library>(L), N, Dispatch(static_cast<Library>(L), N, words));
    }
};
template <int L, uint16_t N, typename R, typename... A>
struct TypedEntry<L, N, R(A..., ...)> {
    static R Call(A... args, ...) {
        uint32_t words[10] = {};
        [[maybe_unused]] size_t at = 0;
        (PackArgument(words, at, args), ...);
        return Finish<R>(static_cast<Library>(L), N, Dispatch(static_cast<Library>(L), N, words));
    }
};

// The entry of a slot of no known signature: the caller's argument words are read as the i386
// calling convention lays them out on the stack. No module calls these slots, only tests do, and
// they answer 0 when nothing serves them.
template <int L, int N>
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
uint32_t UntypedEntry(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                      uint32_t a6, uint32_t a7, uint32_t a8, uint32_t a9) {
    const uint32_t args[10] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9};
    Answer answer = Dispatch(static_cast<Library>(L), N, args);
    return answer.answered ? answer.value : answer.declinedStatus;
}

template <int L, size_t... N>
void FillUntyped(std::vector<SlotState>& slots, std::index_sequence<N...>) {
    ((slots[N].generic = reinterpret_cast<ModuleProc>(&UntypedEntry<L, N>)), ...);
}

template <int L, uint16_t N, typename Sig>
void Type(std::vector<SlotState>& slots) {
    slots[N].generic = reinterpret_cast<ModuleProc>(&TypedEntry<L, N, Sig>::Call);
    slots[N].genericType = typeid(Sig).name();
}

// The type name of a function type, readable.
std::string Demangle(const char* typeName) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(typeName, nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && text ? text.get() : typeName;
}

struct EntryInfo {
    Library library;
    uint16_t slot;
    const char* type;  // null when unknown
};

class Registry {
public:
    Registry() {
        FillUntyped<0>(Resize(0), std::make_index_sequence<kSystemSlotCount>());
        FillUntyped<1>(Resize(1), std::make_index_sequence<kUiSlotCount>());
        FillUntyped<2>(Resize(2), std::make_index_sequence<kHostControlSlotCount>());
        FillUntyped<3>(Resize(3), std::make_index_sequence<kCardSlotSlotCount>());
        FillUntyped<4>(Resize(4), std::make_index_sequence<24>());
#define VANTOR_TYPE_SYSTEM_CALL(name, result, params, args) Type<0, sysslot::name, syssig::name>(slots_[0]);
        VANTOR_SYSTEM_CALLS(VANTOR_TYPE_SYSTEM_CALL)
#undef VANTOR_TYPE_SYSTEM_CALL
#define VANTOR_TYPE_SYSTEM_SLOT(name, signature) Type<0, sysslot::name, syssig::name>(slots_[0]);
        VANTOR_SYSTEM_SIGNATURES(VANTOR_TYPE_SYSTEM_SLOT)
#undef VANTOR_TYPE_SYSTEM_SLOT
#define VANTOR_TYPE_UI_SLOT(name, signature) Type<1, uislot::name, uisig::name>(slots_[1]);
        VANTOR_UI_SIGNATURES(VANTOR_TYPE_UI_SLOT)
#undef VANTOR_TYPE_UI_SLOT
        Type<0, sysslot::SysTrace, syssig::SysTrace>(slots_[0]);
        Type<0, sysslot::SysTracePart, syssig::SysTracePart>(slots_[0]);
        for (int l = 0; l < kLibraryCount; ++l) {
            for (size_t s = 0; s < slots_[l].size(); ++s) {
                tables_[l][s] = slots_[l][s].generic;
                entries[slots_[l][s].generic] = {static_cast<Library>(l), static_cast<uint16_t>(s),
                                                 slots_[l][s].genericType};
            }
        }
        if (const char* path = std::getenv("VANTOR_OS_REPORT")) reportPath = path;
    }

    std::mutex mutex;
    std::vector<SlotState> slots_[kLibraryCount];
    std::vector<ModuleProc> tables_[kLibraryCount];
    std::deque<SlotCall> log;  // the latest kSlotCallsKept calls
    std::function<void(const SlotCall&)> unexpected = LenientUnexpected;
    bool strict = false;

    // What the entry-type check knows: every entry the stand-in made or was given with its type.
    std::shared_mutex entriesMutex;
    std::unordered_map<ModuleProc, EntryInfo> entries;
    // The (library, slot, caller's type) of calls whose type differs from the entry's, and the
    // types callers used for each slot (kept while a report is asked for).
    std::set<std::tuple<int, uint16_t, std::string, std::string>> mismatches;
    std::set<std::tuple<int, uint16_t, std::string>> callerTypes;
    std::string reportPath;

private:
    std::vector<SlotState>& Resize(int l) {
        slots_[l].resize(kLibraries[l].slots);
        tables_[l].resize(kLibraries[l].slots);
        return slots_[l];
    }
};

Registry& R() {
    static Registry registry;
    return registry;
}

bool Valid(Library library, uint16_t slot) {
    auto l = static_cast<int>(library);
    return l >= 0 && l < kLibraryCount && slot < kLibraries[l].slots;
}

std::string SlotText(Library library, uint16_t slot) {
    const LibraryInfo& lib = kLibraries[static_cast<int>(library)];
    const char* name = lib.slotName ? lib.slotName(slot) : nullptr;
    return std::string(lib.name) + " slot " + std::to_string(slot) + " (" + (name ? name : "unnamed") + ")";
}

void TraceUnanswered(Library library, uint16_t slot, bool first);
void TraceDeclined(Library library, uint16_t slot, bool first);

Answer Dispatch(Library library, uint16_t slot, const uint32_t (&args)[10]) {
    SlotCall call{library, slot, {}};
    std::copy(std::begin(args), std::end(args), call.args);
    std::function<uint32_t(const SlotCall&)> callback;
    std::function<void(const SlotCall&)> unexpected;
    bool scripted;
    uint32_t result;
    bool first = false, declined = false, declinedStatus = false;
    {
        auto& r = R();
        std::lock_guard lock(r.mutex);
        r.log.push_back(call);
        if (r.log.size() > kSlotCallsKept) r.log.pop_front();
        SlotState& state = r.slots_[static_cast<int>(library)][slot];
        callback = state.callback;
        scripted = state.scripted;
        result = state.result;
        if (!callback && !scripted && state.declined) {
            declined = true;
            declinedStatus = state.declinedStatus;
            first = state.declinedCalls++ == 0;
        } else if (!callback && !scripted) {
            unexpected = r.strict ? StrictUnexpected : r.unexpected;
            first = state.unanswered++ == 0;
        }
    }
    if (callback) return {true, callback(call)};
    if (scripted) return {true, result};
    if (declined) {
        TraceDeclined(library, slot, first);
        const LibraryInfo& lib = kLibraries[static_cast<int>(library)];
        return {false, 0,
                declinedStatus ? ManagerStatus(lib.slotName ? lib.slotName(slot) : nullptr) : uint16_t{0}};
    }
    TraceUnanswered(library, slot, first);
    unexpected(call);
    return {false, 0};
}

// One trace line names each slot the first time a call of it finds nothing to answer it.
void TraceUnanswered(Library library, uint16_t slot, bool first) {
    if (!first) return;
    const LibraryInfo& lib = kLibraries[static_cast<int>(library)];
    char answer[64] = "0 or none";
    if (library == Library::System || library == Library::Ui)
        std::snprintf(answer, sizeof answer, "0x%04X where it answers a status",
                      ManagerStatus(lib.slotName ? lib.slotName(slot) : nullptr));
    auto trace = reinterpret_cast<syssig::SysTrace*>(R().tables_[0][sysslot::SysTrace]);
    trace(0, "standin/os: %s has no behaviour here: it answers %s", SlotText(library, slot).c_str(), answer);
}

// Whether a declined slot's failure is a status: its signature's result is 16 bits wide, or, for a
// slot of no known signature, it was declined as one that answers a status.
bool AnswersStatus(const SlotState& state) {
    if (state.genericType) return Demangle(state.genericType).rfind("unsigned short (", 0) == 0;
    return state.declinedStatus;
}

// One trace line names each declined slot the first time it is called.
void TraceDeclined(Library library, uint16_t slot, bool first) {
    if (!first) return;
    const LibraryInfo& lib = kLibraries[static_cast<int>(library)];
    auto trace = reinterpret_cast<syssig::SysTrace*>(R().tables_[0][sysslot::SysTrace]);
    const bool status = AnswersStatus(R().slots_[static_cast<int>(library)][slot]);
    if (status)
        trace(0, "standin/os: %s: this OS does not offer it; it answers 0x%04X", SlotText(library, slot).c_str(),
              ManagerStatus(lib.slotName ? lib.slotName(slot) : nullptr));
    else
        trace(0, "standin/os: %s: this OS does not offer it; it answers none", SlotText(library, slot).c_str());
}

void WriteReport() {
    auto& r = R();
    if (r.reportPath.empty()) return;
    std::string text;
    {
        std::lock_guard lock(r.mutex);
        for (int l = 0; l < kLibraryCount; ++l)
            for (size_t s = 0; s < r.slots_[l].size(); ++s)
                if (uint32_t n = r.slots_[l][s].unanswered)
                    text += "unserved " + SlotText(static_cast<Library>(l), static_cast<uint16_t>(s)) + " calls " +
                            std::to_string(n) + "\n";
        for (int l = 0; l < kLibraryCount; ++l)
            for (size_t s = 0; s < r.slots_[l].size(); ++s)
                if (uint32_t n = r.slots_[l][s].declinedCalls)
                    text += "declined " + SlotText(static_cast<Library>(l), static_cast<uint16_t>(s)) + " calls " +
                            std::to_string(n) + "\n";
    }
    {
        std::shared_lock lock(r.entriesMutex);
        for (const auto& [l, slot, caller, entry] : r.mismatches)
            text += "mismatch " + SlotText(static_cast<Library>(l), slot) + " called as " + Demangle(caller.c_str()) +
                    ", its entry is " + Demangle(entry.c_str()) + "\n";
        for (const auto& [l, slot, caller] : r.callerTypes)
            text += "signature " + SlotText(static_cast<Library>(l), slot) + " " + Demangle(caller.c_str()) + "\n";
    }
    if (FILE* f = std::fopen(r.reportPath.c_str(), "a")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

[[maybe_unused]] const bool kReportAtExit = [] {
    if (std::getenv("VANTOR_OS_REPORT")) std::atexit(WriteReport);
    return true;
}();

}  // namespace

bool RegisterBuiltin(Library library, uint16_t slot, ModuleProc entry, const char* type) {
    if (!Valid(library, slot)) return false;
    auto& r = R();
    {
        std::lock_guard lock(r.mutex);
        auto l = static_cast<int>(library);
        r.slots_[l][slot].builtin = entry;
        r.tables_[l][slot] = entry;
    }
    std::unique_lock lock(r.entriesMutex);
    r.entries.try_emplace(entry, EntryInfo{library, slot, type});
    return true;
}

bool RegisterBuiltin(Library library, uint16_t slot, ModuleProc entry) {
    return RegisterBuiltin(library, slot, entry, nullptr);
}

SystemDispatchTable SystemTable() { return R().tables_[0].data(); }
ModuleProc* LibraryTable(Library library) { return R().tables_[static_cast<int>(library)].data(); }
uint16_t LibrarySlotCount(Library library) { return kLibraries[static_cast<int>(library)].slots; }
const char* LibraryName(Library library) { return kLibraries[static_cast<int>(library)].name; }

std::string Describe(const SlotCall& call) {
    std::string text = SlotText(call.library, call.slot) + ", argument words";
    for (int i = 0; i < 4; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, " 0x%08X", call.args[i]);
        text += word;
    }
    return text;
}

void ScriptResult(Library library, uint16_t slot, uint32_t result) {
    if (!Valid(library, slot)) return;
    auto& r = R();
    std::lock_guard lock(r.mutex);
    auto l = static_cast<int>(library);
    SlotState& state = r.slots_[l][slot];
    state.scripted = true;
    state.result = result;
    r.tables_[l][slot] = state.generic;
}

void OnCall(Library library, uint16_t slot, std::function<uint32_t(const SlotCall&)> callback) {
    if (!Valid(library, slot)) return;
    auto& r = R();
    std::lock_guard lock(r.mutex);
    auto l = static_cast<int>(library);
    SlotState& state = r.slots_[l][slot];
    state.callback = std::move(callback);
    r.tables_[l][slot] = state.generic;
}

void InstallEntry(Library library, uint16_t slot, ModuleProc entry) {
    if (!Valid(library, slot)) return;
    auto& r = R();
    std::lock_guard lock(r.mutex);
    r.tables_[static_cast<int>(library)][slot] = entry;
}

void RemoveBehaviour(Library library, uint16_t slot) {
    if (!Valid(library, slot)) return;
    auto& r = R();
    std::lock_guard lock(r.mutex);
    auto l = static_cast<int>(library);
    r.tables_[l][slot] = r.slots_[l][slot].generic;
}

std::vector<SlotCall> Calls() {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    return {r.log.begin(), r.log.end()};
}

std::vector<SlotCall> CallsOf(Library library, uint16_t slot) {
    std::vector<SlotCall> calls;
    for (const SlotCall& call : Calls())
        if (call.library == library && call.slot == slot) calls.push_back(call);
    return calls;
}

void ClearCalls() {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    r.log.clear();
}

void SetUnexpectedCallHandler(std::function<void(const SlotCall&)> handler) {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    r.unexpected = handler ? std::move(handler) : LenientUnexpected;
}

void SetStrictUnexpectedCalls(bool strict) {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    r.strict = strict;
}

std::vector<UnservedSlot> UnservedSlots() {
    auto& r = R();
    std::lock_guard lock(r.mutex);
    std::vector<UnservedSlot> slots;
    for (int l = 0; l < kLibraryCount; ++l)
        for (size_t s = 0; s < r.slots_[l].size(); ++s)
            if (uint32_t n = r.slots_[l][s].unanswered)
                slots.push_back({static_cast<Library>(l), static_cast<uint16_t>(s), n});
    return slots;
}

std::string SlotName(Library library, uint16_t slot) { return Valid(library, slot) ? SlotText(library, slot) : ""; }

bool SlotHasBehaviour(Library library, uint16_t slot) {
    if (!Valid(library, slot)) return false;
    auto& r = R();
    std::lock_guard lock(r.mutex);
    return r.slots_[static_cast<int>(library)][slot].builtin != nullptr;
}

bool DeclineSlot(Library library, uint16_t slot, bool answersStatus) {
    if (!Valid(library, slot)) return false;
    auto& r = R();
    std::lock_guard lock(r.mutex);
    SlotState& state = r.slots_[static_cast<int>(library)][slot];
    state.declined = true;
    state.declinedStatus = answersStatus;
    return true;
}

bool SlotIsDeclined(Library library, uint16_t slot) {
    if (!Valid(library, slot)) return false;
    auto& r = R();
    std::lock_guard lock(r.mutex);
    return r.slots_[static_cast<int>(library)][slot].declined;
}

bool SlotAnswersStatus(Library library, uint16_t slot) {
    if (!Valid(library, slot)) return false;
    auto& r = R();
    std::lock_guard lock(r.mutex);
    return AnswersStatus(r.slots_[static_cast<int>(library)][slot]);
}

uint16_t SlotFailureStatus(Library library, uint16_t slot) {
    if (!Valid(library, slot)) return kDefaultError;
    const LibraryInfo& lib = kLibraries[static_cast<int>(library)];
    return ManagerStatus(lib.slotName ? lib.slotName(slot) : nullptr);
}

std::string SlotSignature(Library library, uint16_t slot) {
    if (!Valid(library, slot)) return "";
    auto& r = R();
    std::lock_guard lock(r.mutex);
    const char* type = r.slots_[static_cast<int>(library)][slot].genericType;
    return type ? Demangle(type) : "";
}

bool SlotIsTyped(Library library, uint16_t slot) {
    if (!Valid(library, slot)) return false;
    auto& r = R();
    std::lock_guard lock(r.mutex);
    return r.slots_[static_cast<int>(library)][slot].genericType != nullptr;
}

std::vector<std::string> EntryTypeMismatches() {
    auto& r = R();
    std::shared_lock lock(r.entriesMutex);
    std::vector<std::string> lines;
    for (const auto& [l, slot, caller, entry] : r.mismatches)
        lines.push_back(SlotText(static_cast<Library>(l), slot) + " called as " + Demangle(caller.c_str()) +
                        ", its entry is " + Demangle(entry.c_str()));
    return lines;
}

// Resets the state of the other files of the stand-in.
void ResetTrace();
void ResetClock();
void ResetBinder();
void ResetFeatures();
void ResetEvents();
void ResetDatabases();
void ResetResources();
void ResetOsGlobals();
void ResetNotify();
void ResetAlarms();
void ResetAutoOff();
void ResetLauncher();
void ResetDevice();
void ResetSoundVolumes();
void ResetCardSlots();
void ResetFileSystems();
void ResetHostVolumes();
void ResetClipboard();
void ResetAttention();
void ResetWindows();
void ResetFileStreams();
void ResetExchangeRegistry();
void ResetDefinedFonts();
void SetCurrentAppDatabase(uint32_t id);

void Reset() {
    {
        auto& r = R();
        std::lock_guard lock(r.mutex);
        for (int l = 0; l < kLibraryCount; ++l) {
            for (size_t s = 0; s < r.slots_[l].size(); ++s) {
                SlotState& state = r.slots_[l][s];
                state.scripted = false;
                state.callback = nullptr;
                state.unanswered = 0;
                state.declinedCalls = 0;
                r.tables_[l][s] = state.builtin ? state.builtin : state.generic;
            }
        }
        r.log.clear();
        r.unexpected = LenientUnexpected;
        r.strict = false;
    }
    ResetTrace();
    ResetClock();
    ResetBinder();
    ResetFeatures();
    ResetEvents();
    ResetDatabases();
    ResetResources();
    ResetOsGlobals();
    ResetNotify();
    ResetAlarms();
    ResetAutoOff();
    ResetLauncher();
    ResetDevice();
    ResetSoundVolumes();
    ResetCardSlots();
    ResetFileSystems();
    ResetHostVolumes();
    ResetClipboard();
    ResetAttention();
    ResetWindows();
    ResetFileStreams();
    ResetExchangeRegistry();
    ResetDefinedFonts();
    SetCurrentAppDatabase(0);
}

}  // namespace vantor::os

// The check that a caller's function type is the type of the entry it calls (the module glue asks
// it in debug builds, see common/module/ModuleGlue.h): a call through another type is undefined,
// so each distinct mismatch is reported once on standard error and kept for the report.
extern "C" VANTOR_EXPORT void VantorOsCheckEntryType(vantor::ModuleProc entry, const char* callerType) {
    using namespace vantor::os;
    auto& r = R();
    EntryInfo info;
    {
        std::shared_lock lock(r.entriesMutex);
        auto it = r.entries.find(entry);
        if (it == r.entries.end()) return;
        info = it->second;
    }
    const bool report = !r.reportPath.empty();
    const bool differs = info.type && std::strcmp(info.type, callerType) != 0;
    if (!differs && !report) return;
    std::unique_lock lock(r.entriesMutex);
    const int l = static_cast<int>(info.library);
    if (report) r.callerTypes.emplace(l, info.slot, callerType);
    if (differs && r.mismatches.emplace(l, info.slot, callerType, info.type).second) {
        std::fprintf(stderr, "standin/os: %s called as %s, its entry is %s\n", SlotText(info.library, info.slot).c_str(),
                     Demangle(callerType).c_str(), Demangle(info.type).c_str());
        // The tests set VANTOR_OS_ENTRY_TYPES=fatal, so that such a call fails the test that makes it
        // (and any test that runs a program making it), not only the trap sweep.
        static const bool fatal = [] {
            const char* mode = std::getenv("VANTOR_OS_ENTRY_TYPES");
            return mode && std::strcmp(mode, "fatal") == 0;
        }();
        if (fatal) {
            std::fflush(stderr);
            std::abort();
        }
    }
}
