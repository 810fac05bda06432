// The stand-in OS against a real module built with the glue, and its memory manager, trace and
// call-log API as the modules rely on them.
#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/BigEndian.h"
#include "common/module/GlueTestModule.h"
#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/StandinTest.h"
#include "standin/os/KeptRecords.h"

namespace vantor::os {
namespace {

template <typename Sig>
Sig* Entry(Library library, uint16_t slot) {
    return reinterpret_cast<Sig*>(LibraryTable(library)[slot]);
}
template <typename Sig>
Sig* Sys(uint16_t slot) {
    return Entry<Sig>(Library::System, slot);
}

// A glue test module opened with dlopen and handed the system table as a loader would.
class LoadedModule {
public:
    explicit LoadedModule(const char* file) {
        std::string path = std::string(VANTOR_BIN_DIR) + "/" + file;
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return;
        reinterpret_cast<ModuleSetRefNumProc>(dlsym(handle_, "__SetRefNum"))(7);
        reinterpret_cast<ModuleSetDispatchTableSystemProc>(dlsym(handle_, "__SetDispatchTableSystem"))(
            SystemTable());
        uint32_t unused;
        table_ = static_cast<ModuleProc*>(
            reinterpret_cast<ModuleExportDispatchTableProc>(dlsym(handle_, "__ExportDispatchTable"))(
                &unused));
    }
    ~LoadedModule() {
        if (handle_) dlclose(handle_);
    }
    bool ok() const { return table_ != nullptr; }
    template <typename Sig>
    Sig* Slot(uint16_t slot) const {
        return reinterpret_cast<Sig*>(table_[slot]);
    }
    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
    ModuleProc* table_ = nullptr;
};

using StandinOs = StandinTest;

TEST_F(StandinOs, ModuleBindsTheUiLibraryOnItsFirstCallOnly) {
    LoadedModule module("GlueTestModuleA.so");
    ASSERT_TRUE(module.ok()) << dlerror();
    ScriptResult(Library::Ui, kGlueTestUiSlot, 0xCAFE);
    EXPECT_EQ(module.Slot<uint32_t()>(kGlueTestUiBound)(), 0u);

    EXPECT_EQ(module.Slot<uint32_t(uint32_t, uint32_t, uint32_t)>(kGlueTestCallUi)(1, 2, 3), 0xCAFEu);
    EXPECT_EQ(module.Slot<uint32_t(uint32_t, uint32_t, uint32_t)>(kGlueTestCallUi)(4, 5, 6), 0xCAFEu);

    std::vector<BindRecord> binds = BindRecords();
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(binds[0].creator, kUiLibCreator);
    EXPECT_EQ(binds[0].refNum, 7u);
    EXPECT_TRUE(binds[0].bound);
    // Both calls reached the slot with the caller's arguments.
    std::vector<SlotCall> calls = CallsOf(Library::Ui, kGlueTestUiSlot);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[0], 1u);
    EXPECT_EQ(calls[0].args[2], 3u);
    EXPECT_EQ(calls[1].args[1], 5u);
}

TEST_F(StandinOs, BindsRegisteredModulesAndRefusesUnknownOrSmallerOnes) {
    LoadedModule a("GlueTestModuleA.so");
    LoadedModule b("GlueTestModuleB.so");
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_TRUE(RegisterModule(a.handle()));
    // Module B reaches module A's Echo through its import of 'tstA'.
    EXPECT_EQ(b.Slot<uint32_t(uint32_t)>(kGlueTestCallModuleA)(20), 41u);

    auto* bind = Sys<syssig::SysBindImport>(sysslot::SysBindImport);
    ModuleImportDescriptor unknown = MakeImportDescriptor(FourCC("test"), FourCC("none"), 1, 1);
    ModuleImportDescriptor tooBig = MakeImportDescriptor(kGlueTestType, FourCC("tstA"), 1, 99);
    void* table = nullptr;
    EXPECT_EQ(bind(&unknown, 3, &table), sysErrLibNotFound);
    EXPECT_EQ(bind(&tooBig, 3, &table), sysErrLibNotFound);
    EXPECT_EQ(table, nullptr);
    UnregisterModule(kGlueTestType, FourCC("tstA"));
}

TEST_F(StandinOs, TraceLinesAndErrorReportsAreCaptured) {
    LoadedModule module("GlueTestModuleA.so");
    ASSERT_TRUE(module.ok());
    module.Slot<void(const char*)>(kGlueTestTrace)("hello");
    Sys<syssig::SysTracePart>(sysslot::SysTracePart)(1, "%d+", 2);
    Sys<syssig::SysTrace>(sysslot::SysTrace)(1, "%s", "3");
    Sys<syssig::ErrDisplayFileLineMsg>(sysslot::ErrDisplayFileLineMsg)("Kez/Src/X", 42, "bad");

    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"tstA hello", "2+3"}));
    ASSERT_EQ(ErrorReports().size(), 1u);
    EXPECT_EQ(ErrorReports()[0].file, "Kez/Src/X");
    EXPECT_EQ(ErrorReports()[0].line, 42);
    EXPECT_EQ(ErrorReports()[0].message, "bad");
}

// A capture that runs long (a fuzzer, a long test) keeps the latest lines and reports, and a line
// that a caller continues for ever keeps its first bytes; the call log keeps the latest calls.
TEST_F(StandinOs, ALongRunKeepsTheLatestLinesReportsAndCalls) {
    const size_t extra = 100;
    for (size_t i = 0; i < kTraceLinesKept + extra; ++i)
        Sys<syssig::SysTrace>(sysslot::SysTrace)(1, "line %u", static_cast<unsigned>(i));
    for (size_t i = 0; i < kErrorReportsKept + extra; ++i)
        Sys<syssig::ErrDisplayFileLineMsg>(sysslot::ErrDisplayFileLineMsg)("X", static_cast<uint16_t>(i), "bad");
    std::vector<std::string> lines = TraceLines();
    ASSERT_EQ(lines.size(), kTraceLinesKept);
    EXPECT_EQ(lines.front(), "line " + std::to_string(extra));
    EXPECT_EQ(lines.back(), "line " + std::to_string(kTraceLinesKept + extra - 1));
    std::vector<ErrorReport> reports = ErrorReports();
    ASSERT_EQ(reports.size(), kErrorReportsKept);
    EXPECT_EQ(reports.front().line, extra);
    EXPECT_EQ(reports.back().line, kErrorReportsKept + extra - 1);

    const std::string block(1000, 'x');
    for (size_t i = 0; i < 2 * kTraceLineMax / block.size(); ++i)
        Sys<syssig::SysTracePart>(sysslot::SysTracePart)(1, "%s", block.c_str());
    Sys<syssig::SysTrace>(sysslot::SysTrace)(1, "end");
    lines = TraceLines();
    EXPECT_EQ(lines.back(), std::string(kTraceLineMax, 'x'));

    ScriptResult(Library::System, sysslot::MemHeapSize, 3);
    for (uint32_t i = 0; i < kSlotCallsKept + extra; ++i)
        Sys<syssig::MemHeapSize>(sysslot::MemHeapSize)(static_cast<uint16_t>(i));
    std::vector<SlotCall> calls = Calls();
    ASSERT_EQ(calls.size(), kSlotCallsKept);
    EXPECT_EQ(calls.front().args[0], extra);
    EXPECT_EQ(calls.back().args[0], (kSlotCallsKept + extra - 1) & 0xFFFF);
}

TEST_F(StandinOs, AnUnservedSlotAnswersItsManagersFailureWithOneTraceLine) {
    // As in the shipped programs: no handler that fails the test.
    SetUnexpectedCallHandler(nullptr);
    RemoveBehaviour(Library::System, sysslot::MemPtrResize);
    RemoveBehaviour(Library::System, sysslot::MemPtrNew);
    RemoveBehaviour(Library::System, sysslot::SysTicksPerSecond);
    int chunk = 0;
    // A status is the manager's failure, a pointer null.
    EXPECT_EQ(Sys<syssig::MemPtrResize>(sysslot::MemPtrResize)(&chunk, 8), 0x0103);
    EXPECT_EQ(Sys<syssig::MemPtrResize>(sysslot::MemPtrResize)(&chunk, 9), 0x0103);
    EXPECT_EQ(Sys<syssig::MemPtrNew>(sysslot::MemPtrNew)(8), nullptr);
    EXPECT_EQ(Sys<syssig::SysTicksPerSecond>(sysslot::SysTicksPerSecond)(), 0x0505);
    // One trace line per slot, and the calls counted.
    std::vector<std::string> lines = TraceLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "standin/os: system slot 357 (MemPtrResize) has no behaviour here: it answers 0x0103 where it answers a status");
    std::vector<UnservedSlot> unserved = UnservedSlots();
    ASSERT_EQ(unserved.size(), 3u);
    EXPECT_EQ(unserved[1].slot, sysslot::MemPtrResize);
    EXPECT_EQ(unserved[1].calls, 2u);

    // In strict mode the process ends.
    SetStrictUnexpectedCalls(true);
    EXPECT_DEATH(Sys<syssig::MemPtrResize>(sysslot::MemPtrResize)(&chunk, 5),
                 "unexpected call: system slot 357 \\(MemPtrResize\\), argument words 0x[0-9A-F]+ 0x00000005");
}

TEST_F(StandinOs, ScriptedAndCallbackSlotsLogTheirCalls) {
    ScriptResult(Library::System, sysslot::MemHeapSize, 3);
    OnCall(Library::HostControl, 10, [](const SlotCall& call) { return call.args[0] + call.args[1]; });
    EXPECT_EQ(Sys<syssig::MemHeapSize>(sysslot::MemHeapSize)(9), 3u);
    EXPECT_EQ(Entry<uint32_t(uint32_t, uint32_t)>(Library::HostControl, 10)(20, 22), 42u);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].args[0], 9u);
    EXPECT_EQ(Calls()[1].library, Library::HostControl);

    // Scripting a slot with behaviour of its own replaces it until Reset.
    ScriptResult(Library::System, sysslot::MemPtrNew, 0);
    EXPECT_EQ(Sys<syssig::MemPtrNew>(sysslot::MemPtrNew)(16), nullptr);
    Reset();
    void* p = Sys<syssig::MemPtrNew>(sysslot::MemPtrNew)(16);
    EXPECT_NE(p, nullptr);
    Sys<syssig::MemChunkFree>(sysslot::MemChunkFree)(p);
}

// The memory manager, called through the table as the modules call it.
class StandinMemory : public StandinTest {
protected:
    syssig::MemPtrNew* ptrNew = Sys<syssig::MemPtrNew>(sysslot::MemPtrNew);
    syssig::MemChunkNew* chunkNew = Sys<syssig::MemChunkNew>(sysslot::MemChunkNew);
    syssig::MemChunkFree* chunkFree = Sys<syssig::MemChunkFree>(sysslot::MemChunkFree);
    syssig::MemHandleNew* handleNew = Sys<syssig::MemHandleNew>(sysslot::MemHandleNew);
    syssig::MemHandleLock* handleLock = Sys<syssig::MemHandleLock>(sysslot::MemHandleLock);
    syssig::MemHandleUnlock* handleUnlock = Sys<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock);
    syssig::MemHandleResize* handleResize = Sys<syssig::MemHandleResize>(sysslot::MemHandleResize);
    syssig::MemHandleFree* handleFree = Sys<syssig::MemHandleFree>(sysslot::MemHandleFree);
    syssig::DmWrite* dmWrite = Sys<syssig::DmWrite>(sysslot::DmWrite);
};

TEST_F(StandinMemory, HeapsCountSizeAndFreeSpace) {
    EXPECT_EQ(Sys<syssig::MemHeapCount>(sysslot::MemHeapCount)(), 2);
    EXPECT_TRUE(Sys<syssig::MemHeapDynamic>(sysslot::MemHeapDynamic)(kDynamicHeapID));
    EXPECT_FALSE(Sys<syssig::MemHeapDynamic>(sysslot::MemHeapDynamic)(kStorageHeapID));
    uint32_t freeBefore, largest, freeAfter;
    auto* freeBytes = Sys<syssig::MemHeapFreeBytes>(sysslot::MemHeapFreeBytes);
    ASSERT_EQ(freeBytes(kDynamicHeapID, &freeBefore, &largest), 0);
    EXPECT_LE(largest, freeBefore);
    EXPECT_LE(freeBefore, Sys<syssig::MemHeapSize>(sysslot::MemHeapSize)(kDynamicHeapID));
    void* p = ptrNew(1000);
    ASSERT_NE(p, nullptr);
    freeBytes(kDynamicHeapID, &freeAfter, nullptr);
    EXPECT_EQ(freeBefore - freeAfter, 1000u + 8);  // the data and its chunk header
    EXPECT_EQ(chunkFree(p), 0);
    freeBytes(kDynamicHeapID, &freeAfter, nullptr);
    EXPECT_EQ(freeAfter, freeBefore);
    EXPECT_EQ(ptrNew(64u << 20), nullptr);
    EXPECT_EQ(freeBytes(9, nullptr, nullptr), memErrInvalidParam);
}

TEST_F(StandinMemory, ChunksAreZeroedOwnedAndFreedOnce) {
    auto* p = static_cast<uint8_t*>(ptrNew(40));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::count(p, p + 40, 0), 40);
    ChunkInfo info;
    ASSERT_TRUE(GetChunkInfo(p, &info));
    EXPECT_EQ(info.heapID, kDynamicHeapID);
    EXPECT_EQ(info.size, 40u);
    EXPECT_EQ(Sys<syssig::MemPtrSetOwner>(sysslot::MemPtrSetOwner)(p, 0), 0);
    GetChunkInfo(p, &info);
    EXPECT_EQ(info.owner, 0);
    EXPECT_EQ(Sys<syssig::MemPtrSetOwner>(sysslot::MemPtrSetOwner)(p, 16), memErrInvalidParam);
    EXPECT_EQ(Sys<syssig::MemPtrSize>(sysslot::MemPtrSize)(p), 40u);

    EXPECT_EQ(chunkFree(p + 8), memErrInvalidParam);  // not the start of a chunk
    EXPECT_EQ(chunkFree(p), 0);
    EXPECT_EQ(chunkFree(p), memErrInvalidParam);  // freed already
    int local;
    EXPECT_EQ(chunkFree(&local), memErrInvalidParam);
}

TEST_F(StandinMemory, HandlesLockMoveOnlyWhenUnlockedAndFree) {
    void* h = handleNew(16);
    ASSERT_NE(h, nullptr);
    void* blocker = ptrNew(16);  // right after the handle's chunk: growing must move it
    auto* p = static_cast<char*>(handleLock(h));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "kept");
    EXPECT_EQ(Sys<syssig::MemHandleLockCount>(sysslot::MemHandleLockCount)(h), 1);
    EXPECT_EQ(Sys<syssig::MemPtrRecoverHandle>(sysslot::MemPtrRecoverHandle)(p), h);

    EXPECT_EQ(handleResize(h, 4096), memErrChunkLocked);
    EXPECT_EQ(handleUnlock(h), 0);
    EXPECT_EQ(handleUnlock(h), memErrChunkNotLocked);
    ASSERT_EQ(handleResize(h, 4096), 0);
    EXPECT_EQ(Sys<syssig::MemHandleSize>(sysslot::MemHandleSize)(h), 4096u);
    auto* moved = static_cast<char*>(handleLock(h));
    EXPECT_NE(moved, p);
    EXPECT_STREQ(moved, "kept");
    EXPECT_EQ(Sys<syssig::MemPtrUnlock>(sysslot::MemPtrUnlock)(moved), 0);

    EXPECT_EQ(handleFree(h), 0);
    EXPECT_EQ(handleFree(h), memErrInvalidParam);
    EXPECT_EQ(handleLock(h), nullptr);
    EXPECT_EQ(handleLock(blocker), nullptr);  // a pointer is no handle
    chunkFree(blocker);
}

// A size no chunk can hold (more than the heap, or so near 4 GB that rounding it up wraps) is
// refused with the memory manager's error, and the chunk keeps its size, moved or not.
TEST_F(StandinMemory, ResizesBeyondWhatAChunkCanHoldAreRefused) {
    void* h = handleNew(16);
    auto* p = static_cast<uint8_t*>(ptrNew(16));
    ASSERT_TRUE(h && p);
    auto* ptrResize = Sys<syssig::MemPtrResize>(sysslot::MemPtrResize);
    const uint32_t heapSize = Sys<syssig::MemHeapSize>(sysslot::MemHeapSize)(kDynamicHeapID);
    for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF9u, heapSize + 1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(handleResize(h, size), memErrNotEnoughSpace);
        EXPECT_EQ(Sys<syssig::MemHandleSize>(sysslot::MemHandleSize)(h), 16u);
        EXPECT_EQ(ptrResize(p, size), memErrNotEnoughSpace);
        EXPECT_EQ(Sys<syssig::MemPtrSize>(sysslot::MemPtrSize)(p), 16u);
    }
    handleLock(h);
    EXPECT_NE(handleResize(h, 0xFFFFFFFFu), 0);  // locked: it could not move either
    EXPECT_EQ(Sys<syssig::MemHandleSize>(sysslot::MemHandleSize)(h), 16u);
    handleUnlock(h);
    EXPECT_EQ(handleFree(h), 0);
    EXPECT_EQ(chunkFree(p), 0);
}

// A chunk as a heap walk reads it from the heap's memory.
struct WalkedChunk {
    uint32_t data;  // its data's address
    bool free;
    uint32_t size, requested, lockCount, owner;
    uint32_t handle;  // its master pointer's address, 0 for none
};

// Walks a heap as a debugger does from the host: the header at MemHeapPtr, the master pointer
// table after it, the chunks behind their 8-byte big-endian headers up to the terminator. Checks
// what the walk relies on (the free chain, master pointers pointing back, the terminator) and
// answers the chunks, or an empty list with a failure.
std::vector<WalkedChunk> WalkHeap(uint16_t heapID) {
    auto* heap = static_cast<const uint8_t*>(Sys<void*(uint16_t)>(sysslot::MemHeapPtr)(heapID));
    const auto address = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    EXPECT_NE(heap, nullptr);
    if (!heap) return {};
    const uint32_t base = address(heap), size = ReadBE32(heap + 2), end = base + size;
    EXPECT_EQ(ReadBE16(heap), Sys<uint16_t(uint16_t)>(sysslot::MemHeapFlags)(heapID));
    EXPECT_EQ(size, Sys<syssig::MemHeapSize>(sysslot::MemHeapSize)(heapID));
    const uint32_t count = ReadBE16(heap + 12);
    uint32_t expectFree = base + 2 * ReadBE32(heap + 6);  // the first free chunk, then each one's link
    std::vector<WalkedChunk> chunks;
    uint32_t at = base + 20 + 4 * count;
    for (int n = 0; n < 1000000; ++n) {
        if (at + 8 > end) {
            ADD_FAILURE() << "the walk ran past the heap's end";
            return {};
        }
        const uint8_t* h = heap + (at - base);
        const uint32_t w0 = ReadBE32(h), w1 = ReadBE32(h + 4);
        WalkedChunk c{at + 8, (w0 & 0x80000000u) != 0, w0 & 0x00FFFFFF, 0, w1 >> 28, (w1 >> 24) & 0xF, 0};
        if (c.size == 0) {
            EXPECT_EQ(ReadBE16(h + 4), 0) << "terminator";
            EXPECT_EQ(expectFree, end - 12) << "the last free chunk links to the heap's end";
            return chunks;
        }
        if (c.size < 8 || c.size % 8 || (w0 & 0x70000000u)) {
            ADD_FAILURE() << std::hex << "bad chunk header " << w0 << " at " << at;
            return {};
        }
        if (c.free) {
            EXPECT_EQ(at, expectFree) << "free chain";
            EXPECT_EQ(w1 >> 24, 0u);
            expectFree = at + 2 * (w1 & 0x00FFFFFF);
        } else {
            c.requested = c.size - 8 - ((w0 >> 24) & 0xF);
            if (c.lockCount != 15) {
                c.handle = at - 2 * (w1 & 0x00FFFFFF);
                EXPECT_GE(c.handle, base + 20);
                EXPECT_LT(c.handle, base + 20 + 4 * count);
                EXPECT_EQ(ReadBE32(heap + (c.handle - base)), c.data) << "master pointer";
            }
        }
        chunks.push_back(c);
        at += c.size;
    }
    ADD_FAILURE() << "no terminator";
    return {};
}

const WalkedChunk* Walked(const std::vector<WalkedChunk>& chunks, const void* p) {
    for (const WalkedChunk& c : chunks)
        if (c.data == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) && !c.free) return &c;
    return nullptr;
}

// Every change the manager makes shows in the heap as a walk reads it: sizes, lock counts, owners,
// master pointers (which hold their chunks' addresses big-endian), the free chain and the free
// bytes, in the dynamic heap and in the storage heap.
// A handle is its master pointer's address. A freed master pointer is handed out again, the lowest
// first; once the table is full no handle can be made, though a pointer still can.
TEST_F(StandinMemory, MasterPointersAreReusedLowestFirstUntilTheTableIsFull) {
    void* a = handleNew(8);
    void* b = handleNew(8);
    void* c = handleNew(8);
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(handleFree(b), 0);
    ASSERT_EQ(handleNew(8), b);
    std::vector<void*> made{a, b, c};
    while (made.size() < 40000) {
        void* h = handleNew(8);
        if (!h) break;
        made.push_back(h);
    }
    EXPECT_LT(made.size(), 40000u);
    EXPECT_EQ(std::set<void*>(made.begin(), made.end()).size(), made.size());  // no master twice
    void* p = ptrNew(8);
    EXPECT_NE(p, nullptr);
    void* middle = made[made.size() / 2];
    EXPECT_EQ(handleFree(middle), 0);
    EXPECT_EQ(handleFree(a), 0);
    EXPECT_EQ(handleNew(8), a);
    EXPECT_EQ(handleNew(8), middle);
    EXPECT_EQ(handleNew(8), nullptr);
    for (void* h : made) handleFree(h);
    chunkFree(p);
}

TEST_F(StandinMemory, HeapsAreLaidOutForAWalkThroughEveryChange) {
    struct Expect {
        const void* data;
        uint32_t requested, lockCount, owner;
        const void* handle;
    };
    auto check = [&](uint16_t heapID, std::initializer_list<Expect> expected) {
        const std::vector<WalkedChunk> chunks = WalkHeap(heapID);
        ASSERT_FALSE(chunks.empty());
        uint32_t freeBytes = 0, inUse = 0;
        for (const WalkedChunk& c : chunks) (c.free ? freeBytes += c.size : ++inUse);
        uint32_t reported = 0;
        Sys<syssig::MemHeapFreeBytes>(sysslot::MemHeapFreeBytes)(heapID, &reported, nullptr);
        EXPECT_EQ(freeBytes, reported);
        EXPECT_EQ(inUse, ChunkCount(heapID));
        for (const Expect& e : expected) {
            const WalkedChunk* c = Walked(chunks, e.data);
            ASSERT_NE(c, nullptr) << e.data;
            EXPECT_EQ(c->requested, e.requested) << e.data;
            EXPECT_EQ(c->lockCount, e.lockCount) << e.data;
            EXPECT_EQ(c->owner, e.owner) << e.data;
            EXPECT_EQ(c->handle, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.handle))) << e.data;
        }
    };
    auto* setOwner = Sys<syssig::MemHandleSetOwner>(sysslot::MemHandleSetOwner);
    void* p = ptrNew(13);
    void* h = handleNew(5);
    void* q = ptrNew(0);
    ASSERT_TRUE(p && h && q);
    // 68K code dereferences a handle: the master pointer holds the chunk big-endian.
    void* hp = handleLock(h);
    EXPECT_EQ(ReadBE32(h), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hp)));
    check(kDynamicHeapID, {{p, 13, 15, 1, nullptr}, {hp, 5, 1, 1, h}, {q, 0, 15, 1, nullptr}});
    handleLock(h);
    ASSERT_EQ(setOwner(h, 3), 0);
    ASSERT_EQ(Sys<syssig::MemPtrSetOwner>(sysslot::MemPtrSetOwner)(p, 0), 0);
    check(kDynamicHeapID, {{p, 13, 15, 0, nullptr}, {hp, 5, 2, 3, h}});
    // Resized in place (shrinking frees what is left behind), then moved once unlocked: the master
    // pointer follows the chunk, and the old place is free again.
    ASSERT_EQ(Sys<uint16_t(void*)>(sysslot::MemHandleResetLock)(h), 0);
    ASSERT_EQ(handleResize(h, 3), 0);
    check(kDynamicHeapID, {{hp, 3, 0, 3, h}});
    ASSERT_EQ(handleResize(h, 3000), 0);
    void* moved = handleLock(h);
    ASSERT_NE(moved, hp);
    EXPECT_EQ(ReadBE32(h), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(moved)));
    check(kDynamicHeapID, {{moved, 3000, 1, 3, h}, {p, 13, 15, 0, nullptr}});
    EXPECT_EQ(Walked(WalkHeap(kDynamicHeapID), hp), nullptr);
    handleUnlock(h);
    ASSERT_EQ(handleFree(h), 0);
    ASSERT_EQ(chunkFree(p), 0);
    check(kDynamicHeapID, {{q, 0, 15, 1, nullptr}});
    EXPECT_EQ(Walked(WalkHeap(kDynamicHeapID), moved), nullptr);
    EXPECT_EQ(chunkFree(q), 0);

    // The storage heap, written only through its second mapping, keeps the same layout.
    void* record = StorageHandleNew(10);
    ASSERT_NE(record, nullptr);
    void* rp = handleLock(record);
    check(kStorageHeapID, {{rp, 10, 1, 1, record}});
    handleUnlock(record);
    ASSERT_EQ(handleResize(record, 20), 0);
    check(kStorageHeapID, {{handleLock(record), 20, 1, 1, record}});
    handleUnlock(record);
    ASSERT_EQ(handleFree(record), 0);
    check(kStorageHeapID, {});
}

TEST_F(StandinMemory, StorageIsWrittenOnlyThroughDmWriteWithinTheChunk) {
    auto* record = static_cast<uint8_t*>(chunkNew(kStorageHeapID, 8, 3));
    ASSERT_NE(record, nullptr);
    const char data[] = "ABCDEFGH";
    EXPECT_EQ(dmWrite(record, 2, data, 6), 0);
    EXPECT_EQ(std::memcmp(record + 2, "ABCDEF", 6), 0);
    EXPECT_EQ(dmWrite(record + 4, 2, data, 2), 0);  // inside the chunk, from an inner pointer
    EXPECT_EQ(record[6], 'A');
    EXPECT_EQ(dmWrite(record, 2, data, 7), dmErrWriteOutOfBounds);
    EXPECT_EQ(dmWrite(record, 0xFFFFFFF0u, data, 0x20), dmErrWriteOutOfBounds);
    int local;
    EXPECT_EQ(dmWrite(&local, 0, data, 1), dmErrNotValidRecord);
    EXPECT_EQ(record[0], 0);
    // A direct write faults.
    EXPECT_DEATH(record[0] = 1, "");
    EXPECT_EQ(chunkFree(record), 0);
}

// A fill past the record's end, whatever its count, is refused before any byte changes.
TEST_F(StandinMemory, DmSetFillsOnlyWithinTheRecord) {
    auto* dmSet = Sys<uint16_t(void*, uint32_t, uint32_t, uint8_t)>(sysslot::DmSet);
    auto* record = static_cast<uint8_t*>(chunkNew(kStorageHeapID, 600, 3));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(dmSet(record, 0, 600, 0x11), 0);
    EXPECT_EQ(dmSet(record, 2, 590, 0x22), 0);  // more than one piece
    for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu, 599u})
        EXPECT_EQ(dmSet(record, 2, count, 0x33), dmErrWriteOutOfBounds) << count;
    EXPECT_EQ(dmSet(record, 0xFFFFFFF0u, 0x20, 0x33), dmErrWriteOutOfBounds);
    int local;
    EXPECT_EQ(dmSet(&local, 0, 0xFFFFFFF0u, 0x33), dmErrNotValidRecord);
    EXPECT_EQ(record[0], 0x11);
    EXPECT_EQ(record[1], 0x11);
    for (int i = 2; i < 592; ++i) ASSERT_EQ(record[i], 0x22) << i;
    EXPECT_EQ(record[592], 0x11);
    EXPECT_EQ(chunkFree(record), 0);
}

TEST(StandinOsState, FeaturesTicksEventsDatabasesAndTasks) {
    Reset();
    uint32_t value = 0;
    auto* ftrGet = Sys<syssig::FtrGet>(sysslot::FtrGet);
    EXPECT_EQ(ftrGet(FourCC("psys"), 1, &value), ftrErrNoSuchFeature);
    EXPECT_EQ(Sys<syssig::FtrSet>(sysslot::FtrSet)(FourCC("psys"), 1, 0x05000000), 0);
    EXPECT_EQ(ftrGet(FourCC("psys"), 1, &value), 0);
    EXPECT_EQ(value, 0x05000000u);
    // The RAM table by index ends after the features set; the ROM table is empty.
    auto* byIndex = Sys<syssig::FtrGetByIndex>(sysslot::FtrGetByIndex);
    uint32_t creator = 0;
    uint16_t number = 0;
    EXPECT_EQ(byIndex(0, 0, &creator, &number, &value), 0);
    EXPECT_EQ(creator, FourCC("psys"));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(value, 0x05000000u);
    EXPECT_EQ(byIndex(1, 0, &creator, &number, &value), ftrErrNoSuchFeature);
    EXPECT_EQ(byIndex(0, 1, &creator, &number, &value), ftrErrNoSuchFeature);

    EXPECT_EQ(Sys<syssig::SysTicksPerSecond>(sysslot::SysTicksPerSecond)(), kTicksPerSecond);
    uint32_t t0 = Sys<syssig::TimGetTicks>(sysslot::TimGetTicks)();
    Sys<syssig::SysTaskSleep>(sysslot::SysTaskSleep)(20);
    EXPECT_GE(Sys<syssig::TimGetTicks>(sysslot::TimGetTicks)() - t0, 20u);

    SysEventType event{};
    event.eType = 4;
    Sys<syssig::EvtAddEventToQueue>(sysslot::EvtAddEventToQueue)(&event);
    SysEventType got{};
    got.eType = 99;
    Sys<syssig::EvtGetEvent>(sysslot::EvtGetEvent)(&got, 0);
    EXPECT_EQ(got.eType, 4);
    Sys<syssig::EvtGetEvent>(sysslot::EvtGetEvent)(&got, 10);
    EXPECT_EQ(got.eType, 0);  // nil event after the time-out

    // While an application runs, the shutdown key stops it first and comes back when it has ended.
    SysEventType shutdown{};
    shutdown.eType = kKeyDownEvent;
    std::memcpy(shutdown.data, &kShutdownCharacter, 2);
    SetApplicationRunning(true);
    Sys<syssig::EvtAddEventToQueue>(sysslot::EvtAddEventToQueue)(&shutdown);
    Sys<syssig::EvtGetEvent>(sysslot::EvtGetEvent)(&got, 0);
    EXPECT_EQ(got.eType, 22);  // application stop
    EXPECT_EQ(PendingEvents(), 0u);
    SetApplicationRunning(false);
    Sys<syssig::EvtGetEvent>(sysslot::EvtGetEvent)(&got, 0);
    uint16_t character = 0;
    std::memcpy(&character, got.data, 2);
    EXPECT_EQ(got.eType, kKeyDownEvent);
    EXPECT_EQ(character, kShutdownCharacter);
    // A shutdown that ended the launch under its application (the task deleted, so it never said
    // that the application ended) leaves no quit and no running application to the next boot.
    SetApplicationRunning(true);
    Sys<syssig::EvtAddEventToQueue>(sysslot::EvtAddEventToQueue)(&shutdown);
    Sys<syssig::EvtGetEvent>(sysslot::EvtGetEvent)(&got, 0);
    EXPECT_EQ(got.eType, 22);
    Reset();
    EXPECT_FALSE(QuitHeld());
    Sys<syssig::EvtAddEventToQueue>(sysslot::EvtAddEventToQueue)(&shutdown);
    Sys<syssig::EvtGetEvent>(sysslot::EvtGetEvent)(&got, 0);
    EXPECT_EQ(got.eType, kKeyDownEvent);  // the OS's own, not held back for an application

    uint32_t old = AddDatabase("Net Prefs", FourCC("rsrc"), FourCC("sokr"), 1);
    uint32_t newer = AddDatabase("Net Prefs", FourCC("rsrc"), FourCC("sokr"), 2);
    SysDmSearchState state{};
    uint32_t ref = 0;
    auto* find = Sys<syssig::DmFindNewestDatabase>(sysslot::DmFindNewestDatabase);
    EXPECT_EQ(find(1, FourCC("rsrc"), FourCC("sokr"), 1, &state, &ref), 0);
    EXPECT_EQ(ref, newer);
    EXPECT_EQ(find(0, FourCC("rsrc"), FourCC("sokr"), 1, &state, &ref), dmErrCantFind);
    EXPECT_EQ(OpenReferences(newer), 1);
    EXPECT_EQ(OpenReferences(old), 0);
    EXPECT_EQ(Sys<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase)(ref), 0);
    EXPECT_EQ(OpenReferences(newer), 0);

    // Without Kez, a task runs once the test starts it, with its argument.
    static std::atomic<uint32_t> seen{0};
    uint32_t task = 0;
    ASSERT_EQ(Sys<syssig::SysTaskCreate>(sysslot::SysTaskCreate)(
                  FourCC("test"), [](uint32_t arg) { seen = arg; }, 4096, 100, &task),
              0);
    Sys<syssig::SysTaskSleep>(sysslot::SysTaskSleep)(10);
    EXPECT_EQ(seen.load(), 0u);
    EXPECT_TRUE(StartTask(task, 77));
    for (int i = 0; i < 500 && seen.load() == 0; ++i) std::this_thread::yield();
    for (int i = 0; i < 100 && seen.load() == 0; ++i) Sys<syssig::SysTaskSleep>(sysslot::SysTaskSleep)(10);
    EXPECT_EQ(seen.load(), 77u);
    Reset();
}

}  // namespace
}  // namespace vantor::os
