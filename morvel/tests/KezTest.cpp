// Morvel against the real Kez module: libKez.so is opened as its host program opens it, the
// stand-in's binder (system slot 543) binds Morvel's import of 'rsrc'/'pkez' to it, and Kez's
// module loader loads a native library that a 68K program finds with SysLibFind.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "M68kTestKit.h"
#include "common/FourCC.h"
#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "common/module/SystemCalls.h"
#include "common/module/SystemSlots.h"
#include "common/BigEndian.h"
#include "common/module/ModuleGlue.h"
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/glue/MorvelExports.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/traps/Libraries.h"
#include "morvel/traps/TrapTable.h"

namespace morvel::test {
namespace {

using vantor::FourCC;

template <typename T>
T Symbol(void* handle, const char* name) {
    return reinterpret_cast<T>(dlsym(handle, name));
}

TEST_F(RealKezTest, MorvelBindsKezThroughTheSystemBinder) {
    bool boundBefore = KezImport().IsBound();
    uint32_t task = 0;
    // A call of Kez through Morvel's import reaches the real Kez: the test thread is no Kez task.
    EXPECT_EQ(KezImport().Call<vantor::kezsig::KALTaskGetCurrentID>(vantor::kezslot::KALTaskGetCurrentID, &task),
              vantor::kalErrBadID);
    // Kez's own entries (the fixture answers the area-size slot, as kez-host does).
    EXPECT_EQ(KezImport().Table()[vantor::kezslot::KALTaskGetCurrentID],
              KezExports()[vantor::kezslot::KALTaskGetCurrentID]);
    EXPECT_EQ(KezImport().Table(), vantor::os::KezTable());
    if (!boundBefore) {
        auto records = vantor::os::BindRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].creator, vantor::kKezCreator);
        EXPECT_EQ(records[0].refNum, vantor::glue::RefNum());
        EXPECT_TRUE(records[0].bound);
    }
}

TEST_F(RealKezTest, FindLoadsANativeLibraryThroughKezsLoader) {
    // The module database: its name is the module's file name for the loader.
    vantor::os::AddDatabase("MorvelTestLib.dll", FourCC("libr"), FourCC("scrv"), 1);
    auto code = Assemble(R"(
        lea ref(%pc),%a2
        move.l %a2,-(%sp)
        pea name(%pc)
        trap #15
        .short 0xA0BA           | SysLibFind
        addq.l #8,%sp
        move.w %d0,%d6
        move.w #14,-(%sp)
        move.w (%a2),-(%sp)
        trap #15
        .short 0xA805           | served natively: three times the parameter
        addq.l #4,%sp
        move.l %d0,%d7
        rts
ref:    .short 0
name:   .asciz "Shortcuts Library"
        .even
)");
    EXPECT_EQ(Call68KCode(&ctx_.state, Addr(code.data()), 0), 0);
    EXPECT_EQ(ctx_.state.D[6] & 0xFFFF, 0u);
    EXPECT_EQ(ctx_.state.D[7], 42u);

    void* lib = dlopen(VANTOR_BIN_DIR "/MorvelTestLib.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    const uint32_t* calls = Symbol<const uint32_t* (*)()>(lib, "MorvelTestLibCalls")();
    dlclose(lib);
    EXPECT_EQ(calls[0], 1u);
    EXPECT_EQ(calls[2], 1u);

    // Found again by name; the second load of the same module is given back at once.
    uint16_t ref = 0, again = 0;
    ASSERT_EQ(LibFind(&ctx_.state, "Shortcuts Library", &ref), 0);
    ASSERT_EQ(LibLoadNative(&ctx_.state, FourCC("libr"), FourCC("scrv"), &again), 0);
    EXPECT_EQ(again, ref);
    EXPECT_EQ(LibTableEntry(&ctx_.state, ref)->installCount, 2u);
    EXPECT_EQ(LibRemove(&ctx_.state, ref), 0);
    EXPECT_EQ(calls[1], 0u);
    EXPECT_EQ(LibRemove(&ctx_.state, ref), 0);
    // Closed once, then the module is unloaded.
    auto lines = vantor::os::TraceLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MorvelTestLib closed"), 1);
    EXPECT_EQ(dlopen(VANTOR_BIN_DIR "/MorvelTestLib.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
    LibTableFree(&ctx_.state);
}

// HwrDisplayAttributes asks the real Kez (attribute, value pointer) with each attribute's native
// code and stores the answer in the attribute's size: the same value Kez gives when asked directly.
TEST_F(RealKezTest, DisplayAttributesReadWhatKezAnswers) {
    const struct {
        uint16_t attribute, native, size;
    } rows[] = {{3, 12, 2}, {4, 11, 2}, {5, 9, 2}, {9, 14, 4}, {10, 15, 4}, {11, 13, 2}, {13, 16, 4},
                {18, 17, 1}, {19, 18, 1}};
    auto direct = reinterpret_cast<uint16_t (*)(uint16_t, void*)>(KezExports()[vantor::kezslot::HALDisplayGetAttributes]);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.attribute);
        uint32_t expected = 0;
        ASSERT_EQ(direct(r.native, &expected), 0);
        if (r.size == 2) expected &= 0xFFFF;
        if (r.size == 1) expected &= 0xFF;
        // HwrDisplayAttributes (get, attribute, data): D0 to D3.
        ASSERT_EQ(Run(" lea data(%pc),%a0\n move.l #0x5A5A5A5A,(%a0)\n pea data(%pc)\n move.w #" +
                      std::to_string(r.attribute) +
                      ",-(%sp)\n clr.b -(%sp)\n trap #15\n .short 0xA372\n addq.l #8,%sp\n move.l %d0,%d3\n rts"),
                  0);
        EXPECT_EQ(ctx_.state.D[3] & 0xFFFF, 0u);
        const uint8_t* d = Data();
        const uint32_t stored = r.size == 4 ? vantor::ReadBE32(d) : r.size == 2 ? vantor::ReadBE16(d) : d[0];
        EXPECT_EQ(stored, expected);
        if (r.size < 4) {
            EXPECT_EQ(d[r.size], 0x5A);  // nothing beyond the attribute's size
        }
    }
}

// HwrMemReadable and HwrMemWritable: the third range (the ROM) is readable and not writable; the
// first is both.
TEST_F(RealKezTest, MemoryRangesAnswerReadableAndWritable) {
    std::vector<uint8_t> rom(256), ram(512);
    ctx_.state.regions[0] = {Addr(ram.data()), static_cast<uint32_t>(ram.size())};
    ctx_.state.regions[2] = {Addr(rom.data()), static_cast<uint32_t>(rom.size())};
    auto ask = [&](uint16_t trap, uint32_t address) {
        EXPECT_EQ(Run(" move.l #" + std::to_string(address) + ",-(%sp)\n trap #15\n .short " + std::to_string(trap) +
                      "\n addq.l #4,%sp\n move.l %d0,%d3\n rts"),
                  0);
        return ctx_.state.D[3];
    };
    EXPECT_EQ(ask(0xA23E, Addr(rom.data()) + 16), 240u);  // readable
    EXPECT_EQ(ask(0xA23D, Addr(rom.data()) + 16), 0u);    // writable
    EXPECT_EQ(ask(0xA23E, Addr(ram.data()) + 12), 500u);
    EXPECT_EQ(ask(0xA23D, Addr(ram.data()) + 12), 500u);
    ctx_.state.regions[0] = {};
    ctx_.state.regions[2] = {};
}

// Null in-pointers of the pen, keyboard and handwriting traps are refused with 0x0502 before any
// call: D3 to D7 and data+0 take the answers.
TEST_F(RealKezTest, NullInPointersAreRefused) {
    ASSERT_EQ(Run(" clr.l -(%sp)\n pea data+16(%pc)\n pea data+16(%pc)\n pea data+16(%pc)\n trap #15\n"
                  " .short 0xA271\n lea 16(%sp),%sp\n move.l %d0,%d3\n"                        // PenCalibrate
                  " clr.l -(%sp)\n trap #15\n .short 0xA272\n addq.l #4,%sp\n move.l %d0,%d4\n"  // PenRawToScreen
                  " clr.l -(%sp)\n trap #15\n .short 0xA273\n addq.l #4,%sp\n move.l %d0,%d5\n"  // PenScreenToRaw
                  " clr.l -(%sp)\n clr.l -(%sp)\n trap #15\n .short 0xA43C\n addq.l #8,%sp\n move.l %d0,%d6\n"
                  " clr.l -(%sp)\n trap #15\n .short 0xA283\n addq.l #4,%sp\n move.l %d0,%d7\n"  // ScvAddPoint
                  " clr.w -(%sp)\n pea data+16(%pc)\n clr.l -(%sp)\n trap #15\n .short 0xA292\n"  // ScvProcessStroke
                  " lea 10(%sp),%sp\n lea data(%pc),%a0\n move.w %d0,(%a0)\n rts"),
              0);
    for (int r = 3; r <= 7; ++r) EXPECT_EQ(ctx_.state.D[r] & 0xFFFF, 0x0502u) << "D" << r;
    EXPECT_EQ(vantor::ReadBE16(Data()), 0x0502u);
    // With a point, PenRawToScreen converts it in place through Kez.
    ASSERT_EQ(Run(" lea data(%pc),%a0\n move.l #0x00100020,(%a0)\n pea (%a0)\n trap #15\n .short 0xA272\n"
                  " addq.l #4,%sp\n move.l %d0,%d3\n rts"),
              0);
    EXPECT_NE(ctx_.state.D[3] & 0xFFFF, 0x0502u);
}

// The traps that had no handler: the pen-button list (a 68K copy of the OS's list, the same copy on
// the second call), the silkscreen-area list (none on this OS), the handwriting switch, the about
// box and SysUnimplemented, which reports the trap and answers 0x0505.
TEST_F(RealKezTest, PenButtonsSilkscreenAboutAndUnimplementedRun) {
    // The stand-in shows no about box and no custom alert and has no string lists: these calls are
    // recorded.
    std::vector<uint32_t> about;
    int alerts = 0;
    vantor::os::OnCall(vantor::os::Library::System, vantor::sysslot::SysStringByIndex,
                       [](const vantor::os::SlotCall&) { return 0u; });
    vantor::os::OnCall(vantor::os::Library::Ui, 0, [&](const vantor::os::SlotCall& c) {
        about.push_back(c.args[0]);
        return 0u;
    });
    vantor::os::OnCall(vantor::os::Library::System, vantor::sysslot::ErrAlertCustom,
                       [&](const vantor::os::SlotCall&) { return ++alerts, 0u; });
    ASSERT_EQ(Run(" pea data(%pc)\n trap #15\n .short 0xA122\n addq.l #4,%sp\n move.l %a0,%d3\n"
                  " pea data+2(%pc)\n trap #15\n .short 0xA122\n addq.l #4,%sp\n move.l %a0,%d4\n"
                  " lea data+4(%pc),%a0\n move.w #0x5A5A,(%a0)\n"
                  " move.l #1,%a0\n pea data+4(%pc)\n trap #15\n .short 0xA3CB\n addq.l #4,%sp\n move.l %a0,%d5\n"
                  " clr.w -(%sp)\n trap #15\n .short 0xA132\n addq.l #2,%sp\n"
                  " move.l #0x4D765473,-(%sp)\n trap #15\n .short 0xA2AF\n addq.l #4,%sp\n"
                  " trap #15\n .short 0xA08A\n move.l %d0,%d6\n rts"),
              0);
    EXPECT_EQ(vantor::ReadBE16(Data()), 4u);
    EXPECT_EQ(vantor::ReadBE16(Data() + 2), 4u);
    ASSERT_NE(ctx_.state.D[3], 0u);
    EXPECT_EQ(ctx_.state.D[4], ctx_.state.D[3]);
    uint16_t count = 0;
    const auto* native = reinterpret_cast<const vantor::PenButtonEntry* (*)(uint16_t*)>(
        vantor::os::SystemTable()[vantor::sysslot::EvtGetPenBtnList])(&count);
    ASSERT_EQ(count, 4u);
    const auto* copy = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(ctx_.state.D[3]));
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = copy + 14 * i;
        EXPECT_EQ(std::vector<uint16_t>({vantor::ReadBE16(e), vantor::ReadBE16(e + 2), vantor::ReadBE16(e + 4),
                                         vantor::ReadBE16(e + 6), vantor::ReadBE16(e + 8), vantor::ReadBE16(e + 10),
                                         vantor::ReadBE16(e + 12)}),
                  std::vector<uint16_t>({static_cast<uint16_t>(native[i].left), static_cast<uint16_t>(native[i].top),
                                         static_cast<uint16_t>(native[i].width),
                                         static_cast<uint16_t>(native[i].height), native[i].asciiCode,
                                         native[i].keyCode, native[i].modifiers}))
            << i;
    }
    EXPECT_EQ(vantor::ReadBE16(Data() + 4), 0u);  // no silkscreen areas
    EXPECT_EQ(ctx_.state.D[5], 0u);
    EXPECT_EQ(ctx_.state.D[6] & 0xFFFF, 0x0505u);
    EXPECT_EQ(about, std::vector<uint32_t>({0x4D765473u}));
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(vantor::os::PendingEvents(), 1u);  // the application is asked to stop
    TaggedNodesFree(&ctx_.state);
}

}  // namespace
}  // namespace morvel::test
