// The direct-call tables, runtime records, reporter and bridges in the i386 build, where "native"
// code is host code: the tables hold the OS entries themselves, and the trampolines call host
// functions on the host stack.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FakeOs.h"
#include "common/module/A68kCalls.h"
#include "common/module/A68kSlots.h"
#include "common/module/ModuleGlue.h"
#include "morvel/directcall/DirectCall.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/glue/MorvelExports.h"
#include "standin/os/Notify.h"
#include "standin/os/StandinTest.h"

namespace morvel::directcall::test {
namespace {

using vantor::os::Library;

// The same 32-bit pointer conversions the module uses, so that table words and record fields can
// be compared directly.
uint32_t Addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
template <typename F>
uint32_t Fn(F* f) {
    return Addr(reinterpret_cast<const void*>(f));
}
template <typename T>
T* Ptr(uint32_t p) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(p));
}

// Each test runs against the standin OS, with its system table installed as the module's, plus
// FakeOs for the Kez, UI, form and timer calls.
class DirectCallTest : public vantor::os::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        vantor::glue::SetSystemTable(vantor::os::SystemTable());
        FakeOs::Install();
    }
    void TearDown() override {
        // Timer threads are joined before the standin is torn down, so no callback runs afterward.
        FakeOs::JoinTimers();
        StandinTest::TearDown();
    }
    static std::vector<std::string> Reports() {
        // Each report formatted as file:line:message, the form the expectations compare against.
        std::vector<std::string> out;
        for (const auto& r : vantor::os::ErrorReports())
            out.push_back(r.file + ":" + std::to_string(r.line) + ":" + r.message);
        return out;
    }
    // R9 is the record's address plus 64, so subtracting 64 gives the record back.
    static LumetRuntimeRecord* Record(uint32_t r9) { return Ptr<LumetRuntimeRecord>(r9 - 64); }
};

// Each case checks the target record's function and stack-word count, and that on this host the
// table word equals the target, since there are no stubs.
TEST_F(DirectCallTest, TablesHoldTheirEntriesTargetsAndStackWordCounts) {
    const auto sys = reinterpret_cast<const vantor::ModuleProc*>(vantor::os::SystemTable());
    vantor::ModuleProc* kez = FakeOs::KezTable();
    vantor::ModuleProc* ui = FakeOs::UiTable();
    struct Case {
        Table table;
        uint16_t id;
        uint32_t target;
        uint32_t stackWords;
    } cases[] = {
        {Table::System, 486, Fn(sys[486]), 0},      // StrLen
        {Table::System, 76, Fn(sys[76]), 9},        // DmDatabaseInfo
        {Table::System, 149, Fn(sys[149]), 9},      // DmSetDatabaseInfo
        {Table::System, 852, Fn(sys[852]), 5},
        {Table::System, 493, Fn(sys[493]), 0},      // the OS entry itself
        {Table::System, 1023, Fn(sys[914]), 0},     // AttnGetAttentionWithIcon
        {Table::System, 551, Fn(&SysNotifyRegisterDirectImpl), 1},
        {Table::System, 553, Fn(&SysNotifyUnregisterDirectImpl), 0},
        {Table::Ui, 137, Fn(ui[137]), 0},
        {Table::Ui, 178, Fn(&FrmSetEventHandlerDirectImpl), 0},
        {Table::Kez, 96, Fn(kez[85]), 0},
        {Table::Kez, 186, Fn(kez[173]), 0},
        {Table::Kez, 169, Fn(&LumetTimerCreate), 0},
        {Table::Kez, 171, Fn(kez[158]), 0},
    };
    // System 1023 expects sys[914] and Kez 96 expects kez[85] because the slot field redirects;
    // the bridge cases expect the module's own routine instead of the library entry.
    for (const Case& c : cases) {
        const EntryTarget* t = LumetEntryTarget(c.table, c.id);
        ASSERT_NE(t, nullptr) << c.id;
        EXPECT_EQ(t->function, c.target) << c.id;
        EXPECT_EQ(t->stackWords, c.stackWords) << c.id;
        EXPECT_EQ(LumetDirectCallTable(c.table)[c.id], c.target) << c.id;
    }
    // Every other entry is the default one; the counts are those of the three lists.
    struct Count {
        Table table;
        uint32_t size, filled;
    } counts[] = {{Table::Kez, kKezEntries, 8}, {Table::System, kSystemEntries, 190}, {Table::Ui, kUiEntries, 13}};
    // For each table, the number of ids with a target must equal its list length, and each id
    // without one must hold 0, the i386 default.
    for (const Count& c : counts) {
        uint32_t filled = 0;
        for (uint32_t id = 0; id < c.size; ++id) {
            const bool has = LumetEntryTarget(c.table, static_cast<uint16_t>(id)) != nullptr;
            filled += has;
            if (!has) {
                EXPECT_EQ(LumetDirectCallTable(c.table)[id], 0u) << id;
            }
        }
        EXPECT_EQ(filled, c.filled);
    }
    // kUiEntries itself (400) is one past the table and must answer null instead of reading past
    // uiTarget.
    EXPECT_EQ(LumetEntryTarget(Table::Ui, kUiEntries), nullptr);
}

TEST_F(DirectCallTest, SemaphoreEntriesPassOnlyTheLowByteOfTheirFirstArgument) {
    // Both OS entries are scripted to succeed so that their calls are recorded.
    vantor::os::ScriptResult(Library::System, 362, 0);
    vantor::os::ScriptResult(Library::System, 363, 0);
    for (uint16_t id : {362, 363}) {
        auto f = Ptr<uint32_t(uint32_t, uint32_t, uint32_t, uint32_t)>(LumetEntryTarget(Table::System, id)->function);
        // Called through the NarrowFirst target directly: 0x1201 must reach the OS as 0x01, and
        // the second argument 7 must arrive unchanged.
        f(0x1201, 7, 8, 9);
        auto calls = vantor::os::CallsOf(Library::System, id);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args[0], 0x01u);
        EXPECT_EQ(calls[0].args[1], 7u);
    }
}

// Four threads are released together so that several race into the first fill; each must see a
// filled System entry and a Kez target.
TEST_F(DirectCallTest, TasksFillingTheTablesAtOnceAllSeeThemWhole) {
    std::atomic<int> go{0}, complete{0};
    std::vector<std::thread> tasks;
    for (int i = 0; i < 4; ++i)
        tasks.emplace_back([&] {
            // Spin until released, so the calls start as close together as possible.
            while (!go) {
            }
            const uint32_t r9 = PrvLumetDirectCallInitARM();
            if (r9 && Ptr<uint32_t>(Record(r9)->systemTable)[486] != 0 && LumetEntryTarget(Table::Kez, 186)) complete++;
            // Each thread closes its own record; on this host the chain is per thread.
            PrvLumetDirectCallCloseARM();
        });
    go = 1;
    for (auto& t : tasks) t.join();
    EXPECT_EQ(complete.load(), 4);
}

TEST_F(DirectCallTest, ARecordHasItsStackBetweenMarkersAndChainsToTheTasksPreviousOne) {
    // Heap chunk count before the opens, compared after both closes to show that each call's
    // record and stack block are freed.
    const uint32_t chunks = vantor::os::ChunkCount(vantor::os::kDynamicHeapID);
    const uint32_t outer = PrvLumetDirectCallInitARM();
    ASSERT_NE(outer, 0u);
    LumetRuntimeRecord* r = Record(outer);
    EXPECT_EQ(r->previous, 0u);
    EXPECT_EQ(r->kezTable, Addr(LumetDirectCallTable(Table::Kez)));
    EXPECT_EQ(r->systemTable, Addr(LumetDirectCallTable(Table::System)));
    EXPECT_EQ(r->uiTable, Addr(LumetDirectCallTable(Table::Ui)));
    // The native stack pointer starts at the top marker's word, 0x4000 bytes above the block, and
    // the stack grows down toward the bottom marker.
    EXPECT_EQ(r->nativeSP, r->stackBlock + kStackBytes);
    EXPECT_EQ(r->nativeSP % 8, 0u);
    EXPECT_EQ(*Ptr<uint32_t>(r->stackBlock), kBottomMarker);
    EXPECT_EQ(std::memcmp(Ptr<void>(r->stackBlock), "_inr", 4), 0);
    EXPECT_EQ(*Ptr<uint32_t>(r->stackBlock + kStackBytes), kTopMarker);
    EXPECT_EQ(LumetCurrentR9(), outer);
    // A value the inner record must copy from its previous one.
    r->r9Word = 0xA5A5;
    const uint32_t inner = PrvLumetDirectCallInitARM();
    EXPECT_EQ(Record(inner)->previous, Addr(r));
    EXPECT_EQ(Record(inner)->r9Word, 0xA5A5u);
    EXPECT_EQ(LumetCurrentR9(), inner);
    // Another task has its own chain.
    uint32_t other = 1;
    // A fresh thread has no chain, so its LumetCurrentR9 answers 0.
    std::thread([&] { other = LumetCurrentR9(); }).join();
    EXPECT_EQ(other, 0u);
    // Each close pops back to the previous record: inner to outer, then outer to none.
    PrvLumetDirectCallCloseARM();
    EXPECT_EQ(LumetCurrentR9(), outer);
    PrvLumetDirectCallCloseARM();
    EXPECT_EQ(LumetCurrentR9(), 0u);
    EXPECT_EQ(vantor::os::ChunkCount(vantor::os::kDynamicHeapID), chunks);
    EXPECT_TRUE(Reports().empty());
}

// Host functions standing for native code that damages its stack's markers.
uint32_t DamageBottom(uint32_t) {
    *Ptr<uint32_t>(Ptr<LumetRuntimeRecord>(LumetCurrentR9() - 64)->stackBlock) = 0x12345678;
    // The distinct results show that LumetRunNative1 passes the native result back even when the
    // close reports.
    return 1;
}
// Overwrites the top marker at stackBlock + kStackBytes, which the close reports as underflow.
uint32_t DamageTop(uint32_t) {
    *Ptr<uint32_t>(Ptr<LumetRuntimeRecord>(LumetCurrentR9() - 64)->stackBlock + kStackBytes) = 0;
    return 2;
}

// LumetRunNative1 opens, calls and closes; the bottom damage is reported as overflow, then the top
// damage as underflow, then a close with nothing open as a null record, in that order.
TEST_F(DirectCallTest, DamagedMarkersAndACloseWithoutRecordAreReported) {
    const uint32_t chunks = vantor::os::ChunkCount(vantor::os::kDynamicHeapID);
    EXPECT_EQ(LumetRunNative1(Fn(&DamageBottom), 0), 1u);
    EXPECT_EQ(LumetRunNative1(Fn(&DamageTop), 0), 2u);
    PrvLumetDirectCallCloseARM();
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "LumetDirectCallARM:296:PrvLumetDirectCallCloseARM(): Lumet stack overflow",
                             "LumetDirectCallARM:298:PrvLumetDirectCallCloseARM(): Lumet stack underflow",
                             "LumetDirectCallARM:292:PrvLumetDirectCallCloseARM(): Null R9 runtime struct"}));
    EXPECT_EQ(vantor::os::ChunkCount(vantor::os::kDynamicHeapID), chunks);  // freed all the same
}

// ---- the reporter ----

constexpr uint32_t kNop = 0xE1A00000;
// An ARM BL counts its offset in words from from + 8: code[0] to code[4] is 16 − 8 = 8 bytes, or 2
// words, giving 0xEB000002.
uint32_t Bl(const uint32_t* from, const uint32_t* to) {
    const int32_t words = static_cast<int32_t>(Addr(to) - (Addr(from) + 8)) / 4;
    return 0xEB000000u | (static_cast<uint32_t>(words) & 0xFFFFFF);
}

// Each case passes the address after code[0] as the return address; the expected line names the
// table from the load's offset (4 Kez, 8 System, 12 UI, 16 an unknown module 4) and the ID from
// the jump's offset divided by 4.
TEST_F(DirectCallTest, TheReporterNamesTheTableAndFunctionOfTheCallersStub) {
    const std::string head = "#### PrvLumetUnimplementedSysCall(): Direct Access to an unsupported system call (@ 0x";
    struct Case {
        uint32_t load, jump;  // the stub's two instructions
        bool bl;              // the call is a BL (else a plain instruction)
        const char* line;     // what follows the address line
    } cases[] = {
        {0xE519C004, 0xE59CF000 | 7 * 4, true, "PrvLumetUnimplementedSysCall(): Kez, Func ID: 7\n"},
        {0xE519C008, 0xE59CF000 | 486 * 4, true, "PrvLumetUnimplementedSysCall(): System, Func ID: 486\n"},
        {0xE519C00C, 0xE59CF000 | 178 * 4, true, "PrvLumetUnimplementedSysCall(): UI, Func ID: 178\n"},
        {0xE519C010, 0xE59CF000 | 3 * 4, true,
         "PrvLumetUnimplementedSysCall(): Unknown Module ID: 4, Func ID: 3\n"},
        {0xE519C008, kNop, true, ""},           // not the device's stub
        {0xE519C008, 0xE59CF000, false, ""},    // not called by a BL
    };
    for (const Case& c : cases) {
        // The call at code[0] (BL or a plain instruction) and, further on, its target.
        alignas(4) uint32_t code[6] = {kNop, kNop, kNop, kNop, c.load, c.jump};
        // Only a BL leads to the stub at code[4]; with a plain instruction there is nothing to
        // follow, and only the address line is expected.
        code[0] = c.bl ? Bl(&code[0], &code[4]) : kNop;
        testing::internal::CaptureStdout();
        PrvLumetUnimplementedSysCall(Addr(&code[1]));
        const std::string out = testing::internal::GetCapturedStdout();
        char address[16];
        // The address expected in the report is that of code[0], four bytes below the return
        // address.
        std::snprintf(address, sizeof address, "%lX)\n", static_cast<unsigned long>(Addr(&code[0])));
        EXPECT_EQ(out, head + address + c.line) << c.line;
    }
    // A call from Thumb code: only the address and the Thumb line.
    testing::internal::CaptureStdout();
    // An odd return address marks Thumb code; the printed address is 0x10001 − 4 = 0xFFFD.
    PrvLumetUnimplementedSysCall(0x00010001);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              head + "FFFD)\nPrvLumetUnimplementedSysCall(): Call is in Thumb mode\n");
    // A BL with the "never" condition (a BLX) is not decoded.
    alignas(4) uint32_t blx[6] = {0, kNop, kNop, kNop, 0xE519C008, 0xE59CF000};
    // Replacing the condition nibble with 0xF keeps the offset but makes the word something other
    // than a BL, so no ID is printed.
    blx[0] = (Bl(&blx[0], &blx[4]) & 0x0FFFFFFF) | 0xF0000000;
    testing::internal::CaptureStdout();
    PrvLumetUnimplementedSysCall(Addr(&blx[1]));
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Func ID"), std::string::npos);
}

// ---- bridges, with host functions as native code ----

std::vector<std::pair<int, uint32_t>> gHandled;
// Returns 1, but it is never expected to run, because HandlerB replaces it.
uint32_t HandlerA(uint32_t event) {
    gHandled.push_back({1, event});
    return 1;
}
uint32_t HandlerB(uint32_t event) {
    gHandled.push_back({2, event});
    // 0x100 checks that only the low byte reaches the OS: the form handler answers 0.
    return 0x100;
}

// The second setting reuses the form's one heap entry (chunks + 1, not + 2), and the OS handler is
// the module's dispatcher for both settings.
TEST_F(DirectCallTest, AFormKeepsOneHandlerEntryWhichTheLatestSettingReplaces) {
    gHandled.clear();
    FakeForm form{1500}, other{1501};
    FakeOs::active = &form;
    const uint32_t chunks = vantor::os::ChunkCount(vantor::os::kDynamicHeapID);
    FrmSetEventHandlerDirectImpl(&form, Fn(&HandlerA));
    FrmSetEventHandlerDirectImpl(&form, Fn(&HandlerB));
    EXPECT_EQ(vantor::os::ChunkCount(vantor::os::kDynamicHeapID), chunks + 1);
    EXPECT_EQ(FakeOs::handlers[&form], &PrvLumetFormEventHandler);
    vantor::SysEventType event{};
    EXPECT_EQ(PrvLumetFormEventHandler(&event), 0u);  // the low byte of 0x100
    EXPECT_EQ(gHandled, (std::vector<std::pair<int, uint32_t>>{{2, Addr(&event)}}));
    // Clearing removes the entry; clearing a form without one still clears its handler.
    FrmSetEventHandlerDirectImpl(&form, 0);
    EXPECT_EQ(vantor::os::ChunkCount(vantor::os::kDynamicHeapID), chunks);
    FrmSetEventHandlerDirectImpl(&other, 0);
    // Four OS calls: the two settings and the clearing of form, then the clearing of other, which
    // had no entry.
    EXPECT_EQ(FakeOs::handlerCalls, (std::vector<const void*>{&form, &form, &form, &other}));
    EXPECT_EQ(FakeOs::handlers[&form], nullptr);
    EXPECT_EQ(FakeOs::handlers[&other], nullptr);
    // form is still active but has no entry now; this call makes the one Unknown form report.
    EXPECT_EQ(PrvLumetFormEventHandler(&event), 0u);
    FakeOs::active = nullptr;
    EXPECT_EQ(PrvLumetFormEventHandler(&event), 0u);  // no active form: nothing to report
    EXPECT_EQ(Reports(), std::vector<std::string>{"LumetDirectCall:138:PrvLumetFormEventHandler(): Unknown form"});
}

// The A68kFormDeleted export, taken from the module's export table, drops the form's entry, so
// dispatch with that form active finds none and reports.
TEST_F(DirectCallTest, TheFormDeletionExportForgetsTheFormsNativeHandler) {
    FakeForm form{1600};
    FakeOs::active = &form;
    FrmSetEventHandlerDirectImpl(&form, Fn(&HandlerA));
    auto deleted = reinterpret_cast<vantor::a68ksig::A68kFormDeleted*>(
        MorvelExportTable()[vantor::a68kslot::A68kFormDeleted]);
    ASSERT_NE(deleted, nullptr);
    deleted(&form);
    vantor::SysEventType event{};
    EXPECT_EQ(PrvLumetFormEventHandler(&event), 0u);
    EXPECT_EQ(Reports(), std::vector<std::string>{"LumetDirectCall:138:PrvLumetFormEventHandler(): Unknown form"});
}

uint32_t gNotified[3];
// Records the notification's type, user data and details pointer for the test to compare.
uint32_t NotifyProc(uint32_t params) {
    auto* p = Ptr<vantor::SysNotifyParamType>(params);
    gNotified[0] = p->notifyType;
    gNotified[1] = Addr(p->userDataP);
    gNotified[2] = Addr(p->notifyDetailsP);
    return 0x10007;
}

TEST_F(DirectCallTest, ANotificationReachesTheNativeProcedureWithItsOwnUserData) {
    // The OS side of unregistering is scripted to succeed.
    vantor::os::ScriptResult(Library::System, vantor::sysslot::SysNotifyUnregisterDirect, 0);
    const uint32_t type = 0x736C7021;  // 'slp!'
    // Priority 0xFFFFFF80 has low byte 0x80, which as a signed byte is −128, the same as the 0x80
    // later given to unregister.
    EXPECT_EQ(SysNotifyRegisterDirectImpl(5, type, Fn(&NotifyProc), 0xFFFFFF80u, 0xDA7A), 0u);
    int details = 0;
    // The broadcast reaches the one registration; the procedure sees the user data given at
    // registration and the details pointer given here.
    EXPECT_EQ(vantor::os::NotifyBroadcastDirect(type, &details), 1);
    EXPECT_EQ(gNotified[0], type);
    EXPECT_EQ(gNotified[1], 0xDA7Au);
    EXPECT_EQ(gNotified[2], Addr(&details));
    // Unregistering matches type, database and priority (as a signed byte).
    EXPECT_EQ(SysNotifyUnregisterDirectImpl(5, type, 0x80), 0u);
    // The second unregister finds nothing, so it answers an error code and makes a report.
    EXPECT_EQ(SysNotifyUnregisterDirectImpl(5, type, 0x80), 0x0510u);
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"LumetDirectCall:330:SysNotifyUnregisterDirectImpl(): Not registered"});
}

// Atomic, because the callback runs on a timer thread.
std::atomic<uint32_t> gTimerArgument{0};
uint32_t TimerCallback(uint32_t argument) {
    gTimerArgument = argument;
    return 0;
}

TEST_F(DirectCallTest, ATimerRunsItsCallbackAndItsBlockIsFreedWithIt) {
    const uint32_t chunks = vantor::os::ChunkCount(vantor::os::kDynamicHeapID);
    uint32_t id = 0;
    // Creating allocates one heap block for the timer, which is freed when the timer is deleted.
    EXPECT_EQ(LumetTimerCreate(&id, 0x54696D72, Fn(&TimerCallback), 77), 0u);
    EXPECT_EQ(vantor::os::ChunkCount(vantor::os::kDynamicHeapID), chunks + 1);
    ASSERT_EQ(FakeOs::TimerStart(id, 1), 0);
    // Waits for the timer thread, so the callback has run with its argument 77.
    FakeOs::JoinTimers();
    EXPECT_EQ(gTimerArgument.load(), 77u);
    EXPECT_EQ(LumetTimerDelete(id), 0u);
    EXPECT_EQ(vantor::os::ChunkCount(vantor::os::kDynamicHeapID), chunks);
    // A second delete of the same id answers kalErrBadID.
    EXPECT_EQ(LumetTimerDelete(id), vantor::kalErrBadID);
}

// What native code registers while a 68K application runs ends with the application: its
// notification is unregistered from the OS and its timer deleted through Kez (a timer firing
// anyway runs nothing); what was registered while no application ran stays.
TEST_F(DirectCallTest, TheApplicationsEndTakesBackItsNativeNotificationsAndTimers) {
    const uint32_t type = 0x6C664E74;  // 'lfNt'
    const uint32_t chunks = vantor::os::ChunkCount(vantor::os::kDynamicHeapID);
    EmulState app{};
    // Registrations made while app is the current context belong to it.
    SetCurrentContext(&app);
    ASSERT_EQ(SysNotifyRegisterDirectImpl(5, type, Fn(&NotifyProc), 0, 0xA99), 0u);
    uint32_t id = 0;
    ASSERT_EQ(LumetTimerCreate(&id, 0x54696D72, Fn(&TimerCallback), 88), 0u);
    uint32_t block = 0;
    // The timer's user data is its block, kept so that the bridge can be called by hand later.
    ASSERT_EQ(FakeOs::TimerGetUserData(id, &block), 0);
    SetCurrentContext(nullptr);
    // Made with no current context, this registration must survive the application's end.
    ASSERT_EQ(SysNotifyRegisterDirectImpl(6, type, Fn(&NotifyProc), 0, 0x05), 0u);

    DirectCallRegistrationsEnd(&app);
    gNotified[1] = 0;
    // Only the registration with user data 0x05 remains to be notified.
    EXPECT_EQ(vantor::os::NotifyBroadcastDirect(type, nullptr), 1);
    EXPECT_EQ(gNotified[1], 0x05u);
    // The application's timer id is gone from Kez.
    EXPECT_EQ(FakeOs::TimerStart(id, 1), vantor::kalErrBadID);
    gTimerArgument = 0;
    // A late firing with the old block runs no callback, so the argument stays 0.
    LumetTimerBridge(block);
    EXPECT_EQ(gTimerArgument.load(), 0u);
    // Unregisters the surviving one so that the chunk count returns to where it started.
    EXPECT_EQ(SysNotifyUnregisterDirectImpl(6, type, 0), 0u);
    EXPECT_EQ(vantor::os::ChunkCount(vantor::os::kDynamicHeapID), chunks);
    EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(Reports());
}

}  // namespace
}  // namespace morvel::directcall::test
