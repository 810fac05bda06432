// The trap table against the stand-in OS, the unimplemented-trap report, memory-manager traps
// from 68K code, and error-manager try frames across nested runs.
#include <gtest/gtest.h>

#include <memory>

#include "M68kTestKit.h"
#include "common/BigEndian.h"
#include "common/module/SystemCalls.h"
#include <cstring>
#include <vector>
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/traps/ErrorGlue.h"
#include "morvel/traps/TrapTable.h"

namespace morvel::test {
namespace {

using vantor::os::Library;

class TrapsTest : public MorvelTest {
protected:
    void SetUp() override {
        MorvelTest::SetUp();
        ASSERT_EQ(TrapTableCreate(&ctx_.state), 0);
        ASSERT_NE(ctx_.state.trapTable, nullptr);
    }
    void TearDown() override {
        TryFramesFree(&ctx_.state);
        MorvelTest::TearDown();
    }
    uint16_t RunAsm(const std::string& src) {
        code_ = Assemble(src);
        code_.resize(code_.size() + 64, 0);
        return Call68KCode(&ctx_.state, Addr(code_.data()), 0);
    }
    TestContext ctx_;
    std::vector<uint8_t> code_;
};

// A full storage heap keeps the table in the dynamic heap, so that applications still run.
TEST_F(TrapsTest, AFullStorageKeepsTheTableInTheDynamicHeap) {
    std::vector<void*> filler;
    for (uint32_t size = 1u << 20; size >= 8; size /= 2)
        while (void* p = vantor::sys::MemChunkNew(vantor::os::kStorageHeapID, size, 0)) filler.push_back(p);
    EmulState other{};
    ASSERT_EQ(TrapTableCreate(&other), 0);
    vantor::os::ChunkInfo info{};
    ASSERT_TRUE(vantor::os::GetChunkInfo(other.trapTable, &info));
    EXPECT_EQ(vantor::sys::MemHeapDynamic(info.heapID), 1);
    TrapHandler h = nullptr;
    EXPECT_EQ(A68kGetTrapAddress(&other, 1177, &h), 0);
    EXPECT_TRUE(IsDefaultTrapHandler(h));
    vantor::sys::MemChunkFree(other.trapTable);
    for (void* p : filler) vantor::sys::MemChunkFree(p);
}

TEST_F(TrapsTest, TableLivesInAProtectedHeapAndChangesOnlyThroughItsSlots) {
    vantor::os::ChunkInfo info{};
    ASSERT_TRUE(vantor::os::GetChunkInfo(ctx_.state.trapTable, &info));
    EXPECT_EQ(vantor::sys::MemHeapDynamic(info.heapID), 0);
    TrapHandler h = nullptr;
    EXPECT_EQ(A68kGetTrapAddress(&ctx_.state, 1178, &h), kErrBadTrapIndex);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(A68kGetTrapAddress(&ctx_.state, 1177, &h), 0);
    EXPECT_TRUE(IsDefaultTrapHandler(h));
    auto quiet = [](EmulState* s, uint16_t) { s->D[0] = 77; };
    EXPECT_EQ(A68kSetTrapAddress(&ctx_.state, 1177, quiet), 0);
    EXPECT_EQ(RunAsm("trap #15\n .short 0xA499\n rts"), 0);
    EXPECT_EQ(ctx_.state.D[0], 77u);
    EXPECT_EQ(A68kSetTrapAddress(&ctx_.state, 1178, quiet), kErrBadTrapIndex);
}

TEST_F(TrapsTest, MemoryManagerTrapsAnswerInD0AndA0) {
    EXPECT_EQ(RunAsm("pea 16\n trap #15\n .short 0xA013\n addq.l #4,%sp\n move.l %a0,%a2\n"  // MemPtrNew
                     " move.b #0x5A,-(%sp)\n pea 16\n move.l %a2,-(%sp)\n trap #15\n .short 0xA027\n"  // MemSet
                     " lea 10(%sp),%sp\n move.l (%a2),%d3\n"
                     " move.l %a2,-(%sp)\n trap #15\n .short 0xA016\n move.l %d0,%d4\n"  // MemPtrSize
                     " trap #15\n .short 0xA012\n addq.l #4,%sp\n rts"),  // MemChunkFree
              0);
    EXPECT_NE(ctx_.state.A[2], 0u);
    EXPECT_EQ(ctx_.state.D[3], 0x5A5A5A5Au);
    EXPECT_EQ(ctx_.state.D[4], 16u);
    EXPECT_EQ(ctx_.state.D[0] & 0xFFFF, 0u);
}

TEST_F(TrapsTest, UnimplementedTrapReportsOnceAndAsksTheAppToStop) {
    std::vector<std::string> alerts;
    vantor::os::OnCall(Library::System, vantor::sysslot::SysStringByIndex, [](const vantor::os::SlotCall& c) {
        std::strcpy(reinterpret_cast<char*>(c.args[2]), "Not supported");
        return c.args[2];
    });
    vantor::os::OnCall(Library::System, vantor::sysslot::ErrAlertCustom, [&](const vantor::os::SlotCall& c) {
        alerts.push_back(std::to_string(c.args[0]) + reinterpret_cast<const char*>(c.args[1]) +
                         reinterpret_cast<const char*>(c.args[3]));
        return 0u;
    });
    size_t events = vantor::os::PendingEvents();
    EXPECT_EQ(RunAsm("moveq #-1,%d0\n trap #15\n .short 0xA496\n move.l %d0,%d1\n"
                     " moveq #-1,%d0\n trap #15\n .short 0xA497\n rts"),
              0);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "1285Not supported (0, 1174)");
    EXPECT_EQ(vantor::os::PendingEvents(), events + 1);
    EXPECT_EQ(ctx_.state.unimplementedReported, 1);
}

// A trap whose handler calls back into 68K code (the callback throws).
uint32_t gCallback = 0;
bool gAfterCallback = false;
uint16_t gCallbackResult = 0;
void CallbackTrap(EmulState* s, uint16_t) {
    gCallbackResult = Call68KCode(s, gCallback, 0);
    gAfterCallback = true;
}

TEST_F(TrapsTest, ThrowFromACallbackResumesAtTheJumpPointWithNestedRunsUnwound) {
    ASSERT_EQ(A68kSetTrapAddress(&ctx_.state, 1, CallbackTrap), 0);
    auto callback = Assemble("move.l #0x00051234,-(%sp)\n trap #15\n .short 0xA087\n .short 0x4AFC");
    gCallback = Addr(callback.data());
    gAfterCallback = false;
    uint32_t sp = ctx_.state.A[7];
    EXPECT_EQ(RunAsm(R"(
        trap #15
        .short 0xA088           | ErrExceptionList: A0 = the list head
        move.l %a0,%a4
        lea node(%pc),%a3
        move.l (%a4),(%a3)      | push the node
        move.l %a3,(%a4)
        pea 4(%a3)
        moveq #7,%d3
        trap #15
        .short 0xA085           | ErrSetJump
        addq.l #4,%sp
        tst.w %d0
        bne.s caught
        moveq #0,%d3
        trap #15
        .short 0xA001           | calls the callback, which throws
        moveq #-1,%d5
        rts
caught:
        move.l (%a3),(%a4)      | pop the node
        move.l %d0,%d6
        move.l 52(%a3),%d7      | the error thrown
        rts
        .even
node:   .space 56
)"),
              0);
    EXPECT_EQ(ctx_.state.D[6] & 0xFFFF, 1u);
    EXPECT_EQ(ctx_.state.D[7], 0x00051234u);  // the error is kept whole, all 32 bits
    EXPECT_EQ(ctx_.state.D[3], 7u);
    EXPECT_NE(ctx_.state.D[5], 0xFFFFFFFFu);
    EXPECT_FALSE(gAfterCallback);
    EXPECT_EQ(ctx_.state.A[7], sp);
    EXPECT_EQ(ctx_.state.runDepth, 0u);
    EXPECT_EQ(ctx_.state.jumpChain, nullptr);
    EXPECT_EQ(ctx_.state.running, 1);
    EXPECT_EQ(ctx_.state.exceptionList, 0u);
    EXPECT_TRUE(Reports().empty());
}

// A trap whose handler calls the 68K routine again: D7 counts the levels left, D6 those returned.
constexpr const char* kNestRoutine =
    "subq.l #1,%d7\n beq.s done\n trap #15\n .short 0xA001\n addq.l #1,%d6\ndone: rts";
uint32_t gNested = 0;
void NestTrap(EmulState* s, uint16_t) { Call68KCode(s, gNested, 0); }

// Native nesting is bounded: far deeper than any ordinary application goes, it ends every run of
// the context with one report instead of exhausting the host stack; below the bound it runs.
TEST_F(TrapsTest, NativeNestingIsBoundedWithOneReport) {
    ASSERT_EQ(A68kSetTrapAddress(&ctx_.state, 1, NestTrap), 0);
    auto code = Assemble(kNestRoutine);
    gNested = Addr(code.data());
    const uint32_t sp = ctx_.state.A[7];
    ctx_.state.D[6] = 0;
    ctx_.state.D[7] = 100;
    EXPECT_EQ(Call68KCode(&ctx_.state, gNested, 0), 0);
    EXPECT_EQ(ctx_.state.D[6], 99u);
    EXPECT_EQ(ctx_.state.A[7], sp);
    EXPECT_TRUE(Reports().empty());

    ctx_.state.D[6] = 0;
    ctx_.state.D[7] = 100000;
    EXPECT_EQ(Call68KCode(&ctx_.state, gNested, 0), kRunTooDeep);
    EXPECT_EQ(ctx_.state.D[6], 0u);  // no level returned
    EXPECT_GT(100000 - ctx_.state.D[7], 100u);
    EXPECT_EQ(ctx_.state.runDepth, 0u);
    EXPECT_EQ(ctx_.state.jumpChain, nullptr);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].rfind("MorvelMain:1760:native calls nested too deep at address ", 0), 0u) << Reports()[0];
}

// A trap whose handler runs the 68K routine again on a context of its own, as a launch from within
// a trap does (the new context has no run of its own yet): D6 and D7 travel along.
void NestInNewContextTrap(EmulState* s, uint16_t) {
    auto fresh = std::make_unique<EmulState>(*s);
    std::vector<uint8_t> stack(256);  // a 68K stack of its own
    fresh->jumpChain = nullptr;
    fresh->runDepth = 0;
    fresh->A[7] = Addr(stack.data() + stack.size() - 16);
    s->D[0] = Call68KCode(fresh.get(), gNested, 0);
    s->D[6] = fresh->D[6];
    s->D[7] = fresh->D[7];
}

// Nesting through new contexts is bounded by the host stack too: the level that would run short
// of it does not begin, with one report, and every level above it returns.
TEST_F(TrapsTest, NestingThroughNewContextsStopsBeforeTheHostStackRunsOut) {
    ASSERT_EQ(A68kSetTrapAddress(&ctx_.state, 1, NestInNewContextTrap), 0);
    auto code = Assemble(kNestRoutine);
    gNested = Addr(code.data());
    const uint32_t sp = ctx_.state.A[7];
    ctx_.state.D[6] = 0;
    ctx_.state.D[7] = 100000;
    EXPECT_EQ(Call68KCode(&ctx_.state, gNested, 0), 0);
    EXPECT_GT(ctx_.state.D[6], 10u);           // levels ran and returned
    EXPECT_GT(ctx_.state.D[7], 100000u - 5000u);  // far from every level the count asked for
    EXPECT_EQ(ctx_.state.A[7], sp);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].rfind("MorvelMain:1760:native calls nested too deep at address ", 0), 0u) << Reports()[0];
}

// ErrSetJump gives a buffer a native frame of its own only when its depth in the exception list
// equals the frames' count; any other drops the frames above its depth. Nodes linked without an
// ErrSetJump of their own so leave fewer frames than nodes.
std::vector<uint32_t> gTryCounts;
void RecordTryCount(EmulState* s, uint16_t) { gTryCounts.push_back(s->tryCount); }

TEST_F(TrapsTest, ErrSetJumpKeepsAFramePerBufferAboveTheFrames) {
    ASSERT_EQ(A68kSetTrapAddress(&ctx_.state, 2, RecordTryCount), 0);
    gTryCounts.clear();
    EXPECT_EQ(RunAsm(R"(
        trap #15
        .short 0xA088           | ErrExceptionList
        move.l %a0,%a4
        move.l (%a4),%d5        | the list as it was
        lea nodes(%pc),%a3      | node A, linked first
        move.l %d5,(%a3)
        lea 56(%a3),%a2         | node B, linked over it
        move.l %a3,(%a2)
        move.l %a2,(%a4)
        pea 4(%a2)
        trap #15
        .short 0xA085           | ErrSetJump(B): depth 1, no frames: none made
        trap #15
        .short 0xA002
        pea 4(%a3)
        trap #15
        .short 0xA085           | ErrSetJump(A): depth 0, no frames: one made
        trap #15
        .short 0xA002
        trap #15
        .short 0xA085           | ErrSetJump(A) again: depth 0, one frame: kept
        trap #15
        .short 0xA002
        move.l %a2,-(%sp)
        addq.l #4,(%sp)
        trap #15
        .short 0xA085           | ErrSetJump(B): depth 1, one frame: a second
        trap #15
        .short 0xA002
        addq.l #4,%sp
        trap #15
        .short 0xA085           | ErrSetJump(A): depth 0, two frames: back to one
        trap #15
        .short 0xA002
        addq.l #8,%sp
        move.l %d5,(%a4)        | unlink both
        rts
        .even
nodes:  .space 112
)"),
              0);
    EXPECT_EQ(gTryCounts, (std::vector<uint32_t>{0, 1, 1, 2, 1}));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(TrapsTest, LongJumpOutsideTheListAndZeroResults) {
    EXPECT_EQ(RunAsm(R"(
        lea buf(%pc),%a3
        moveq #3,%d3
        move.l %a3,-(%sp)
        trap #15
        .short 0xA085           | ErrSetJump with a buffer not in the list
        addq.l #4,%sp
        addq.l #1,%d4
        tst.w %d0
        bne.s done
        moveq #9,%d3
        clr.w -(%sp)
        move.l %a3,-(%sp)
        trap #15
        .short 0xA086           | ErrLongJump(buf, 0): resumes with 1
done:   rts
        .even
buf:    .space 48
)"),
              0);
    EXPECT_EQ(ctx_.state.D[0] & 0xFFFF, 1u);
    EXPECT_EQ(ctx_.state.D[3], 3u);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("Zero result passed to PrvErrLongJump"), std::string::npos);
    // ErrThrow with nothing to catch it is reported and returns.
    EXPECT_EQ(RunAsm("move.l #5,-(%sp)\n trap #15\n .short 0xA087\n addq.l #4,%sp\n moveq #2,%d2\n rts"), 0);
    EXPECT_EQ(ctx_.state.D[2], 2u);
    EXPECT_NE(Reports().back().find("ErrThrow called without a pending ErrTry"), std::string::npos);
}

// ErrSetJump keeps the PC in A1 as well, and the long jump loads A1 with the saved PC; a null
// buffer is reported ("Invalid ptr: 0") and neither trap reads or writes through it.
TEST_F(TrapsTest, JumpBuffersSetA1AndNullBuffersAreRefused) {
    EXPECT_EQ(RunAsm(R"(
        lea buf(%pc),%a3
        move.l %a3,-(%sp)
        trap #15
        .short 0xA085           | ErrSetJump
after:  addq.l #4,%sp
        move.l %a1,%d5
        lea after(%pc),%a2
        move.l %a2,%d6
        tst.w %d0
        bne.s done
        sub.l %a1,%a1
        move.w #4,-(%sp)
        move.l %a3,-(%sp)
        trap #15
        .short 0xA086           | ErrLongJump(buf, 4)
done:   move.l %a1,%d7
        rts
        .even
buf:    .space 48
)"),
              0);
    EXPECT_EQ(ctx_.state.D[0] & 0xFFFF, 4u);
    EXPECT_EQ(ctx_.state.D[5], ctx_.state.D[6]);
    EXPECT_EQ(ctx_.state.D[7], ctx_.state.D[6]);
    EXPECT_TRUE(Reports().empty());

    EXPECT_EQ(RunAsm("clr.l -(%sp)\n trap #15\n .short 0xA085\n addq.l #4,%sp\n move.l %d0,%d3\n"
                     "move.w #2,-(%sp)\n clr.l -(%sp)\n trap #15\n .short 0xA086\n addq.l #6,%sp\n moveq #5,%d4\n rts"),
              0);
    EXPECT_EQ(ctx_.state.D[3] & 0xFFFF, 1u);
    EXPECT_EQ(ctx_.state.D[4], 5u);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u) << ::testing::PrintToString(reports);
    for (const std::string& r : reports) EXPECT_NE(r.find("Invalid ptr: 0"), std::string::npos) << r;
}

}  // namespace
}  // namespace morvel::test
