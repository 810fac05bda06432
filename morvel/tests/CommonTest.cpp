// Trap arguments, guarded 68K access, layout strings, bit fields, tagged nodes, pointer checks.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "M68kTestKit.h"
#include "common/BigEndian.h"
#include "common/module/KezSlots.h"
#include "common/module/SystemCalls.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/glue/MorvelOs.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/StandinOs.h"

namespace morvel::test {
namespace {

// Each test gets its own TestContext, whose state holds the 68K registers, the pointer-validation
// regions and the glue's own lists. It also gets a 64-byte buffer, and M(offset) gives that
// buffer's 32-bit address plus offset.
class CommonTest : public MorvelTest {
  protected:
    TestContext ctx_;
    // Aligned to 4 so that M(0) and M(8) are aligned addresses, and odd addresses such as M(1)
    // come only from the offset a test picks.
    alignas(4) uint8_t mem_[64] = {};
    uint32_t M(uint32_t offset = 0) { return Addr(mem_) + offset; }
};

TEST_F(CommonTest, ArgumentsAreBigEndianAtA7) {
    // Argument bytes as they lie above A7, big-endian and unpadded: a 16-bit 0xFFFE at 0, a byte
    // 0x80 at 2, 0x12345678 at 3, then 32-bit tick values 5, 0xFFFFFFFF, 0, 0x7FFFFFFF and
    // 0x0CCCCCCD at 7, 11, 15, 19 and 23.
    uint8_t args[] = {0xFF, 0xFE, 0x80, 0x12, 0x34, 0x56, 0x78, 0,    0,    0,    5,    0xFF, 0xFF, 0xFF,
                      0xFF, 0,    0,    0,    0,    0x7F, 0xFF, 0xFF, 0xFF, 0x0C, 0xCC, 0xCC, 0xCD};
    ctx_.state.A[7] = Addr(args);
    EXPECT_EQ(GetArgUInt16(&ctx_.state, 0), -2);
    EXPECT_EQ(GetArgInt8(&ctx_.state, 2), -128);
    EXPECT_EQ(GetArgUInt32(&ctx_.state, 3), 0x12345678u);
    // Ticks: positive values times 10, 0 and negative ones as they are, large ones saturated.
    EXPECT_EQ(GetArgTicks(&ctx_.state, 7), 50);
    // 0xFFFFFFFF is negative, so it comes back unscaled as -1.
    EXPECT_EQ(GetArgTicks(&ctx_.state, 11), -1);
    EXPECT_EQ(GetArgTicks(&ctx_.state, 15), 0);
    EXPECT_EQ(GetArgTicks(&ctx_.state, 19), 0x7FFFFFFF);
    // 0x0CCCCCCD is 214748365, and times 10 that is 2147483650, just past the int32 maximum, so
    // the result saturates like the larger 0x7FFFFFFF at offset 19.
    EXPECT_EQ(GetArgTicks(&ctx_.state, 23), 0x7FFFFFFF);
    // The setters write back into args in big-endian order: 0x0102 puts 1 in args[0], and
    // 0xA1B2C3D4 at offset 3 spans args[3] through args[6].
    SetArgUInt16(&ctx_.state, 0, 0x0102);
    SetArgUInt32(&ctx_.state, 3, 0xA1B2C3D4);
    EXPECT_EQ(args[0], 1);
    EXPECT_EQ(args[3], 0xA1);
    EXPECT_EQ(args[6], 0xD4);
}

TEST_F(CommonTest, ResultsClearUpperBitsAndReadBackSignExtended) {
    // D0 starts with every bit set, which shows that the 8- and 16-bit setters clear its upper
    // bits rather than keeping them.
    ctx_.state.D[0] = 0xFFFFFFFF;
    SetResultD0UInt8(&ctx_.state, 0x80);
    EXPECT_EQ(ctx_.state.D[0], 0x80u);
    EXPECT_EQ(GetResultD0Int8(&ctx_.state), -128);
    SetResultD0UInt16(&ctx_.state, 0xFFFE);
    EXPECT_EQ(ctx_.state.D[0], 0xFFFEu);
    EXPECT_EQ(GetResultD0Int16(&ctx_.state), -2);
    SetResultA0(&ctx_.state, 0x1234);
    EXPECT_EQ(GetResultA0(&ctx_.state), 0x1234u);
}

TEST_F(CommonTest, GuardedAccessReportsOddAddressesAndOffsetsThenGoesOn) {
    // An odd address is reported but the access still happens, writing 0xBE then 0xEF into mem_[1]
    // and mem_[2].
    Write68KUInt16(M(1), 0, 0xBEEF);
    EXPECT_EQ(mem_[1], 0xBE);
    EXPECT_EQ(mem_[2], 0xEF);
    // Offset 3 from an aligned base makes the second kind of report. The bytes 3 to 6 it reads are
    // still zero, so the read gives 0.
    EXPECT_EQ(Read68KUInt32(M(0), 3), 0x00000000u | (uint32_t{mem_[3]} << 24));
    // An aligned base and offset add no report, which is why exactly two reports are expected.
    Write68KUInt32(M(8), 0, 0x01020304);
    EXPECT_EQ(Read68KUInt32(M(8), 0), 0x01020304u);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_NE(Reports()[0].find("MorvelCommon:"), std::string::npos);
    EXPECT_NE(Reports()[0].find(":Odd address"), std::string::npos);
    EXPECT_NE(Reports()[1].find(":Odd offset"), std::string::npos);
}

TEST_F(CommonTest, RectsConvertBothWays) {
    NativeRect r{{-1, 2}, {300, -400}};
    // The rectangle becomes four big-endian 16-bit values, so -1 lands as 0xFFFF at byte 0 and
    // -400 at byte 6.
    Write68KRect(&r, M(0));
    EXPECT_EQ(vantor::ReadBE16(mem_), 0xFFFF);
    EXPECT_EQ(vantor::ReadBE16(mem_ + 6), static_cast<uint16_t>(-400));
    NativeRect back{};
    Read68KRect(&back, M(0));
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
}

// Each row converts the 68K image to a native record under its layout, then converts the record
// back, and compares both results byte for byte.
TEST_F(CommonTest, LayoutStringsAlignAndSwapBothWays) {
    struct Row {
        std::vector<uint8_t> layout;
        std::vector<uint8_t> m68k;    // the 68K image
        std::vector<uint8_t> native;  // the native record (little-endian fields)
    } rows[] = {
        // one 16-bit field, align, one 32-bit field: the 32-bit field moves from 68K offset 2 to 4
        {{0x12, 0x01, 0x14, 0},
         {0x12, 0x34, 0xAA, 0xBB, 0xCC, 0xDD},
         {0x34, 0x12, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA}},
        // byte, then 16-bit (both sides aligned to 2), then 32-bit (native aligned to 4)
        {{0x11, 0x12, 0x14, 0},
         {0x7F, 0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
         {0x7F, 0, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03}},
        // repeat counts; bytes 3-15 and unknown types are skipped
        {{0x31, 0x05, 0x17, 0x22, 0},
         {1, 2, 3, 0, 0xA0, 0xA1, 0xB0, 0xB1},
         {1, 2, 3, 0, 0xA1, 0xA0, 0xB1, 0xB0}},
    };
    for (const Row& r : rows) {
        // mem_ is shared between rows, so it is cleared before each copy; bytes left from an
        // earlier row would otherwise show up in the comparison.
        std::memset(mem_, 0, sizeof mem_);
        std::memcpy(mem_, r.m68k.data(), r.m68k.size());
        uint8_t native[16] = {};
        EXPECT_EQ(RecordToNative(native, M(0), r.layout.data()), 0);
        EXPECT_EQ(std::vector<uint8_t>(native, native + r.native.size()), r.native);
        // Clearing mem_ again means the bytes compared afterwards can only have come from
        // RecordTo68K.
        std::memset(mem_, 0, sizeof mem_);
        EXPECT_EQ(RecordTo68K(native, M(0), r.layout.data()), 0);
        EXPECT_EQ(std::vector<uint8_t>(mem_, mem_ + r.m68k.size()), r.m68k);
    }
    // Every row uses aligned addresses, so none of the conversions should have reported anything.
    EXPECT_TRUE(Reports().empty());
    // A 68K record at an odd address is reported and still converted.
    std::memcpy(mem_ + 1, "\x12\x34", 2);
    uint16_t v = 0;
    const uint8_t one16[] = {0x12, 0};
    // M(1) is odd, so the conversion makes one report and still reads 0x12, 0x34 into v as 0x1234.
    RecordToNative(&v, M(1), one16);
    EXPECT_EQ(v, 0x1234);
    EXPECT_EQ(Reports().size(), 1u);
}

// ConvertBitfield16 reverses the order of the fields listed in a zero-ended width list. For
// example, 0xA5C3 split 4, 4, 8 into A, 5 and C3 comes out as C3, 5, A, which is 0xC35A. Bits in
// no complete field are cleared, so 0xFFFF with one 3-bit field gives 0x0007.
TEST_F(CommonTest, BitfieldsAreMirrored) {
    struct Row {
        uint16_t in;
        std::vector<uint8_t> widths;
        uint16_t out;
    } rows[] = {
        {0x8000, {1, 15, 0}, 0x0001}, {0x0001, {1, 15, 0}, 0x0002},  {0xA5C3, {4, 4, 8, 0}, 0xC35A},
        {0xFFFF, {3, 0}, 0x0007},     {0xFFFF, {12, 12, 0}, 0x0FFF},  // a field beyond the word is dropped
    };
    for (const Row& r : rows) {
        uint16_t w = r.in;
        ConvertBitfield16(&w, r.widths.data());
        EXPECT_EQ(w, r.out) << std::hex << r.in;
    }
}

TEST_F(CommonTest, ShadowsAreFilledAndTaggedNodesFreeTheirPayloads) {
    // A new shadow's 24 bytes all start as 0xFE.
    auto* shadow = static_cast<uint8_t*>(ShadowNew(24, 8));
    ASSERT_NE(shadow, nullptr);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(shadow[i], 0xFE);
    ShadowFree(shadow);

    void* owned = ShadowNew(8, 0);
    int kept = 0;
    // The kind-5 node takes the payload from ShadowNew, which only TaggedNodesFree releases.
    TaggedNodeAdd(&ctx_.state, 5, owned);
    TaggedNode* n = TaggedNodeAdd(&ctx_.state, 3, &kept);  // a kind that does not own its payload
    // TaggedNodeFind looks nodes up by their payload pointer.
    EXPECT_EQ(TaggedNodeFind(&ctx_.state, &kept), n);
    EXPECT_EQ(TaggedNodeFind(&ctx_.state, owned)->kind, 5u);
    TaggedNodesFree(&ctx_.state);  // ASan reports a leak if the kind-5 payload stays
    // Freeing the nodes also empties the list head.
    EXPECT_EQ(ctx_.state.ownLists.taggedNodes, nullptr);
}

// Kez's slot 74: it knows one area only.
uint32_t AreaSize(uint32_t address, uint32_t) {
    // Any address other than 0xC000 gets size 0.
    return address == 0xC000 ? 0x40 : 0;
}

TEST_F(CommonTest, PointersValidateAgainstTheRegions) {
    std::vector<vantor::ModuleProc> kez(vantor::kKezSlots, nullptr);
    kez[vantor::kezslot::HALMemoryGetAreaSize] = reinterpret_cast<vantor::ModuleProc>(&AreaSize);
    // The Kez table is registered so that ValidatePtr can ask the area-size slot about addresses
    // outside the regions. It is unregistered at the end so later tests do not see it.
    vantor::os::RegisterTable(vantor::kKezType, vantor::kKezCreator, kez.data(), vantor::kKezSlots);
    ctx_.state.regions[0] = {0x1000, 0x100};
    ctx_.state.regions[1] = {0x4000, 0x10};
    ctx_.state.regions[2] = {0x8000, 0x20};
    // The result is the number of bytes from the pointer to the end of its region: 0x1100 - 0x1010
    // = 0xF0, and 0x4010 - 0x400F = 1.
    EXPECT_EQ(ValidatePtr(&ctx_.state, 0x1010, false, false), 0xF0u);
    EXPECT_EQ(ValidatePtr(&ctx_.state, 0x400F, false, false), 1u);
    EXPECT_EQ(ValidatePtr(&ctx_.state, 0x8008, false, false), 0u);
    // Region 2 gives its remaining 0x20 - 8 = 0x18 bytes only when the third argument is true, and
    // 0 otherwise.
    EXPECT_EQ(ValidatePtr(&ctx_.state, 0x8008, true, false), 0x18u);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(ValidatePtr(&ctx_.state, 0x9000, true, true), 0u);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(ValidatePtr(&ctx_.state, 0x9000, true, false), 0u);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("Invalid ptr: 9000"), std::string::npos);
    // Outside every region the answer comes from Kez's slot, here 0x40 for 0xC000.
    EXPECT_EQ(ValidatePtr(&ctx_.state, 0xC000, false, false), 0x40u);
    vantor::os::UnregisterModule(vantor::kKezType, vantor::kKezCreator);
}

// What glue hands the OS is checked over the bytes the OS touches, against the chunk or object the
// range starts in, as the hosts answer Kez's area-size slot (in the dynamic region too), and never
// in the glue's own records: nothing else of this process counts, whatever its pages allow.
uint8_t gHostGlobal[64];
uint32_t HostAreaSize(uint32_t address, uint32_t flag) {
    return vantor::os::HandedOutSize(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                                     !(flag & 1));
}

TEST_F(CommonTest, RangesAndTextsAreCheckedAgainstWhatTheOsHandedOut) {
    std::vector<vantor::ModuleProc> kez(vantor::kKezSlots, nullptr);
    kez[vantor::kezslot::HALMemoryGetAreaSize] = reinterpret_cast<vantor::ModuleProc>(&HostAreaSize);
    vantor::os::RegisterTable(vantor::kKezType, vantor::kKezCreator, kez.data(), vantor::kKezSlots);
    auto* chunk = static_cast<uint8_t*>(vantor::sys::MemPtrNew(16));
    auto* next = static_cast<uint8_t*>(vantor::sys::MemPtrNew(16));
    ASSERT_TRUE(chunk && next);
    void* recordH = vantor::os::StorageHandleNew(16);
    ASSERT_NE(recordH, nullptr);
    auto* record = static_cast<uint8_t*>(vantor::sys::MemHandleLock(recordH));
    alignas(4) static uint8_t object[32];
    vantor::os::RegisterHandedOut(object, sizeof object);
    auto* hostHeap = new uint8_t[64]();
    // The dynamic heap is the first region, as both hosts list it.
    uint32_t heapBase = 0, heapSize = 0;
    ASSERT_TRUE(vantor::os::HeapBounds(vantor::os::kDynamicHeapID, &heapBase, &heapSize));
    // Region 0 is set to the dynamic heap so that chunks there are checked against the OS's
    // records.
    ctx_.state.regions[0] = {heapBase, heapSize};
    void* glue = PrivateNew(12);
    // The shadow is its header followed by an 8-byte image, and only the image counts as usable.
    void* shadow = ShadowNew(kShadowHeader + 8, 8);
    ASSERT_TRUE(glue && shadow);
    const uint32_t c = Addr(chunk), o = Addr(object), g = Addr(glue), sh = Addr(shadow);
    struct Case {
        const char* name;
        uint32_t p, bytes;
        Access access;
        bool usable;
    };
    const Case cases[] = {
        {"a whole chunk", c, 16, Access::kWrite, true},
        {"the chunk's last byte", c + 15, 1, Access::kWrite, true},
        {"past the chunk into the next", c + 8, 9, Access::kRead, false},
        {"the next chunk's header", Addr(next) - 8, 8, Access::kRead, true},
        {"a chunk header is not written", Addr(next) - 8, 8, Access::kWrite, false},
        {"a glue record is not read", g, 1, Access::kRead, false},
        {"nor its last byte written", g + 11, 1, Access::kWrite, false},
        {"a shadow's links", sh, 4, Access::kRead, false},
        {"a shadow's image", sh + kShadowHeader, 8, Access::kWrite, true},
        {"past the image", sh + kShadowHeader, 9, Access::kRead, false},
        {"a storage record is read", Addr(record), 16, Access::kRead, true},
        {"a storage record is not written", Addr(record), 1, Access::kWrite, false},
        {"a registered object", o, 32, Access::kWrite, true},
        {"one byte past it", o + 32, 1, Access::kRead, false},
        {"running past it", o + 16, 17, Access::kRead, false},
        {"a host global", Addr(gHostGlobal), 1, Access::kRead, false},
        {"the host heap", Addr(hostHeap), 1, Access::kWrite, false},
        {"the test's stack", Addr(&c), 1, Access::kRead, false},
        {"null", 0, 1, Access::kRead, false},
        {"wrapping around", 0xFFFFFFF0u, 0x20, Access::kRead, false},
        {"nothing asked of a host global", Addr(gHostGlobal), 0, Access::kRead, true},
    };
    // Each case gives the expected answer for its pointer, byte count and kind of access.
    for (const Case& k : cases)
        EXPECT_EQ(RangeUsable(&ctx_.state, k.p, k.bytes, k.access), k.usable) << k.name;
    // Texts end in the chunk or object they start in.
    std::memcpy(chunk, "abc", 4);
    EXPECT_EQ(TextLength(&ctx_.state, c), 3);
    std::memset(chunk, 'x', 16);
    std::memcpy(next, "tail", 5);
    // The chunk holds no zero before its end, and the "tail" text in the following chunk does not
    // count, so the length is -1.
    EXPECT_EQ(TextLength(&ctx_.state, c + 4), -1);  // no zero before the chunk's end
    std::memcpy(object, "obj", 4);
    EXPECT_EQ(TextLength(&ctx_.state, o), 3);
    std::memcpy(gHostGlobal, "host", 5);
    EXPECT_EQ(TextLength(&ctx_.state, Addr(gHostGlobal)), -1);
    EXPECT_EQ(TextLength(&ctx_.state, 0), -1);
    vantor::os::UnregisterHandedOut(object);
    // Once unregistered, the object's bytes are no longer usable.
    EXPECT_FALSE(RangeUsable(&ctx_.state, o, 1, Access::kRead));
    // RangeUsable and TextLength return their answers without reporting.
    EXPECT_TRUE(Reports().empty());
    // Region 0 is cleared before the frees so the heap's bounds do not carry into later tests.
    ctx_.state.regions[0] = {};
    ShadowFree(shadow);
    PrivateFree(glue);
    delete[] hostHeap;
    vantor::sys::MemHandleUnlock(recordH);
    vantor::sys::MemHandleFree(recordH);
    vantor::sys::MemChunkFree(next);
    vantor::sys::MemChunkFree(chunk);
    vantor::os::UnregisterModule(vantor::kKezType, vantor::kKezCreator);
}

// The plain reads and writes (and the point, rectangle and record forms) check their bytes: what
// the application may not touch is reported once per access and not touched, a read giving 0.
TEST_F(CommonTest, PlainAccessToUnusableMemoryIsReportedAndNotMade) {
    const long page = sysconf(_SC_PAGESIZE);
    // Two pages: the first, filled with 0x5A, is made read-only, and the second gets no access at
    // all.
    auto* area = static_cast<uint8_t*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    std::memset(area, 0x5A, page);
    ASSERT_EQ(mprotect(area, page, PROT_READ), 0);
    ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
    const uint32_t ro = Addr(area), none = Addr(area + page);
    // A read-only region of pointer validation (the ROM) reads, and its writes are probed.
    ctx_.state.regions[2] = {ro, static_cast<uint32_t>(page)};
    EXPECT_EQ(Read68KUInt16(ro, 0), 0x5A5Au);
    const uint8_t record[8] = {};
    const uint8_t layout[] = {0x42, 0};
    struct Case {
        const char* name;
        std::function<void()> access;
        uint32_t reported;
    };
    NativeRect r{{1, 2}, {3, 4}};
    uint8_t native[8];
    // Each access must make exactly one report naming the first address it would have touched, and
    // must not fault.
    const Case cases[] = {
        {"Write68KInt8", [&] { Write68KInt8(ro, 1, 1); }, ro + 1},
        {"Write68KUInt32", [&] { Write68KUInt32(ro, 4, 1); }, ro + 4},
        {"Read68KInt8", [&] { EXPECT_EQ(Read68KInt8(none, 0), 0); }, none},
        {"Read68KUInt32 across", [&] { EXPECT_EQ(Read68KUInt32(none - 2, 0), 0u); }, none - 2},
        {"Read68KRect",
         [&] {
             // A refused rectangle read leaves the rectangle's fields at 0.
             Read68KRect(&r, none);
             EXPECT_EQ(r.extent.y, 0);
         },
         none},
        {"Write68KRect", [&] { Write68KRect(&r, ro); }, ro},
        {"RecordTo68K", [&] { RecordTo68K(record, ro, layout); }, ro},
        {"RecordToNative", [&] { RecordToNative(native, none - 4, layout); }, none - 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = Reports().size();
        c.access();
        ASSERT_EQ(Reports().size(), before + 1);
        char text[40];
        std::snprintf(text, sizeof text, "MorvelCommon:431:Invalid ptr: %lx",
                      static_cast<unsigned long>(c.reported));
        EXPECT_EQ(Reports().back(), text);
    }
    // The read-only page still holds only 0x5A, so none of the refused writes landed.
    EXPECT_EQ(std::count(area, area + page, 0x5A), page);
    // Region 2 is cleared before the pages are unmapped.
    ctx_.state.regions[2] = {};
    munmap(area, 2 * page);
}

}  // namespace
}  // namespace morvel::test
