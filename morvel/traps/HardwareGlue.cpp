/*
 * Trap handlers for 68K hardware, key, pen, memory and host-control calls, each read with the
 * trapglue helpers. Each handler reads its arguments at byte offsets of the 68K stack frame (U8,
 * U16, U32, GetArgPtr) and calls a Kez HAL slot through the KezImport module, a system slot
 * through SysCall, or a host-library entry through HostImport. Values the native side fills are
 * written back into 68K memory big-endian, and the error or answer goes to D0. HardwareGlueInstall
 * places every handler in the trap table at its trap's index.
 */
#include "morvel/traps/HardwareGlue.h"

#include "common/module/HostControlSlots.h"
#include "common/module/KezCalls.h"
#include "common/module/KezDraw.h"
#include "common/module/KezSlots.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/StringGlue.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {
namespace {

using namespace trapglue;
namespace kez = vantor::kezslot;
namespace host = vantor::hostslot;

// File name given to ErrDisplayFileLineMsg when a refused call is reported as fatal.
constexpr const char* kFile = "Hardware68K";


// Calls Kez slot `slotNumber` with signature Sig through the shared KezImport module, answering
// what the slot answers.
template <typename Sig, typename... A>
auto Kez(uint16_t slotNumber, A... args) {
    return KezImport().Call<Sig>(slotNumber, args...);
}

// The host library's import, built on the first call and then shared by every HostControl
// selector.
vantor::glue::ModuleImport& HostImport() {
    static vantor::glue::ModuleImport import(vantor::kHostLibType, vantor::kHostLibCreator,
                                             vantor::kHostLibVersion, vantor::kHostLibSlots);
    return import;
}

// A value of `size` bytes behind a 68K pointer: 2 and 4 are converted, 1 and "none" (0) pass the
// pointer as it is.
void ReadSized(uint32_t p, uint8_t size, uint32_t* value) {
    // A null pointer leaves `*value` as the caller set it; a size other than 2 or 4 also leaves it
    // untouched.
    if (!p) return;
    if (size == 4)
        *value = Read68KUInt32(p, 0);
    else if (size == 2)
        *value = Read68KUInt16(p, 0);
}
// Unlike ReadSized this also writes size 1, as one byte; size 0 writes nothing.
void WriteSized(uint32_t p, uint8_t size, uint32_t value) {
    if (!p) return;
    if (size == 4)
        Write68KUInt32(p, 0, value);
    else if (size == 2)
        Write68KUInt16(p, 0, static_cast<uint16_t>(value));
    else if (size == 1)
        Write68KInt8(p, 0, static_cast<uint8_t>(value));
}
// Sizes that are read into or written from a native word, as opposed to handing the caller's
// pointer on.
bool Converted(uint8_t size) {
    return size == 2 || size == 4;
}

// ---- display, LED and vibrator attributes ----

struct DisplayAttribute {
    // The Kez attribute number for this 68K attribute; the index into the table is the 68K
    // attribute.
    int8_t native;  // -1: not served
    uint8_t size;
};
// Indexed by the 68K attribute: attribute 3 asks Kez for its attribute 12 and writes 2 bytes,
// attribute 9 asks for 14 and writes 4, and attribute 18 asks for 17 and writes 1 byte; a native
// of -1 answers error 1.
constexpr DisplayAttribute kDisplayAttributes[21] = {
    {-1, 0}, {-1, 0}, {-1, 0}, {12, 2}, {11, 2}, {9, 2}, {-1, 0}, {-1, 0}, {-1, 0}, {14, 4}, {15, 4},
    {13, 2}, {-1, 0}, {16, 4}, {10, 2}, {4, 2},  {5, 2}, {6, 2},  {17, 1}, {18, 1}, {19, 1}};

void TrapHwrDisplayAttributes(EmulState* s, uint16_t) {
    const uint8_t set = U8(s, 0);
    const uint16_t attribute = U16(s, 2);
    const uint32_t valueP = GetArgPtr(s, 4);
    // Attributes at or past 21, or marked -1, answer error 1 without a Kez call.
    if (attribute >= 21 || kDisplayAttributes[attribute].native < 0) {
        SetResultD0UInt16(s, 1);
        return;
    }
    // Setting is never served: it is reported as fatal, then still answers error 1 in case the
    // report returns.
    if (set) {
        ErrDisplayFileLineMsg(kFile, 200, "Calling HwrDisplayAttrs w/set");
        SetResultD0UInt16(s, 1);
        return;
    }
    const DisplayAttribute& a = kDisplayAttributes[attribute];
    uint32_t value = 0;
    // Kez fills the native word `value`, which is then narrowed to the table's size.
    const uint16_t err =
        Kez<uint16_t(uint16_t, void*)>(kez::HALDisplayGetAttributes, static_cast<uint16_t>(a.native), &value);
    // Only a successful get writes back, so on error the caller's variable keeps its old contents.
    if (!err) WriteSized(valueP, a.size, value);
    SetResultD0UInt16(s, err);
}

// Bytes per attribute 0..9 for LED and vibrator; 0 and 1 mean the caller's pointer goes to Kez as
// it is. The two tables differ only at attribute 6.
constexpr uint8_t kLedSizes[10] = {4, 1, 2, 4, 2, 2, 0, 2, 0, 0};
constexpr uint8_t kVibratorSizes[10] = {4, 1, 2, 4, 2, 2, 2, 2, 0, 0};

// Serves get and set for LED and vibrator, differing only in the size table and the two Kez slots.
// Arguments: set flag at 0, a 32-bit attribute at 2, the value pointer at 6.
void DeviceAttributes(EmulState* s, const uint8_t* sizes, uint16_t getSlot, uint16_t setSlot) {
    const uint8_t set = U8(s, 0);
    const uint32_t attribute = U32(s, 2), valueP = GetArgPtr(s, 6);
    // Attributes past 9 answer error 1, which keeps the index inside the 10-entry table.
    if (attribute > 9) {
        SetResultD0UInt16(s, 1);
        return;
    }
    const uint8_t size = sizes[attribute];
    uint32_t value = 0;
    // An attribute of no listed size goes as the caller's pointer: its first byte is checked.
    void* pass = Converted(size) ? static_cast<void*>(&value)
                                 : CheckedMemOrNull(s, valueP, 1, set ? Access::kRead : Access::kWrite);
    uint16_t err;
    if (set) {
        // Set with size 2 or 4: the 68K value is read big-endian into `value`, so Kez receives a
        // native word; size 1 or 0 leaves the caller's bytes in place.
        ReadSized(valueP, size, &value);
        err = Kez<uint16_t(uint32_t, void*)>(setSlot, attribute, pass);
    } else {
        err = Kez<uint16_t(uint32_t, void*)>(getSlot, attribute, pass);
        // Get: a converted size goes back through WriteSized, so LED attribute 2 is written as a
        // big-endian 16-bit value; sizes 1 and 0 were already filled in place by Kez.
        if (Converted(size)) WriteSized(valueP, size, value);
    }
    SetResultD0UInt16(s, err);
}
void TrapHwrLEDAttributes(EmulState* s, uint16_t) {
    DeviceAttributes(s, kLedSizes, kez::HALLedGetAttribute, kez::HALLedSetAttribute);
}
void TrapHwrVibrateAttributes(EmulState* s, uint16_t) {
    DeviceAttributes(s, kVibratorSizes, kez::HALVibratorGetAttribute, kez::HALVibratorSetAttribute);
}

// Palette entries are 4 bytes each: count 16 checks 64 bytes at the pointer at offset 6, and the
// entries are passed in place with no byte conversion.
void TrapHwrDisplayPalette(EmulState* s, uint16_t) {
    const uint8_t set = U8(s, 0);
    const uint16_t start = U16(s, 2), count = U16(s, 4);
    // Set only reads the caller's entries and get only writes them, so each direction is checked
    // for that access alone.
    auto* entries =
        static_cast<uint8_t*>(BytesArg(s, 6, Product(count, 4), set ? Access::kRead : Access::kWrite));
    // Each through its entry's own type.
    SetResultD0UInt16(
        s, set ? Kez<vantor::kezsig::HALDisplaySetPalette>(kez::HALDisplaySetPalette, start, count,
                                                           static_cast<const uint8_t*>(entries))
               : Kez<vantor::kezsig::HALDisplayGetPalette>(kez::HALDisplayGetPalette, start, count, entries));
}

// On any Kez error the answer is status 0, not the error code.
void TrapHwrDockStatus(EmulState* s, uint16_t) {
    uint16_t status = 0;
    const uint16_t err = Kez<uint16_t(uint16_t*)>(kez::HALDockStatus, &status);
    SetResultD0UInt16(s, err ? 0 : status);
}

// ---- keys ----

// 68K key times count in units ten times coarser than the native ones.
constexpr uint16_t kKeyTimeFactor = 10;

// Four optional pointers at 2, 6, 10 and 14: three times and a queue-ahead byte. A null pointer
// goes to the system as null, so that value is neither read nor written.
void TrapKeyRates(EmulState* s, uint16_t) {
    const uint8_t set = U8(s, 0);
    const uint32_t p[4] = {GetArgPtr(s, 2), GetArgPtr(s, 6), GetArgPtr(s, 10), GetArgPtr(s, 14)};
    uint16_t times[3] = {};
    uint8_t queueAhead = 0;
    if (set) {
        // Set scales each 68K time up: 50 becomes 500 native; the product is cut to 16 bits, so
        // 68K values above 6553 wrap.
        for (int i = 0; i < 3; ++i)
            if (p[i]) times[i] = static_cast<uint16_t>(Read68KUInt16(p[i], 0) * kKeyTimeFactor);
        if (p[3]) queueAhead = Read68KInt8(p[3], 0);
    }
    // The same call serves get and set, chosen by the `set` flag passed through.
    const uint16_t err = SysCall<uint16_t(uint8_t, uint16_t*, uint16_t*, uint16_t*, uint8_t*)>(
        slot::KeyRates, set, p[0] ? &times[0] : nullptr, p[1] ? &times[1] : nullptr,
        p[2] ? &times[2] : nullptr, p[3] ? &queueAhead : nullptr);
    if (!set) {
        // Get scales back down with integer division: native 505 gives 50. The values are written
        // whatever err is.
        for (int i = 0; i < 3; ++i)
            if (p[i]) Write68KUInt16(p[i], 0, static_cast<uint16_t>(times[i] / kKeyTimeFactor));
        if (p[3]) Write68KInt8(p[3], 0, queueAhead);
    }
    SetResultD0UInt16(s, err);
}
// The Kez key state goes to D0 as 32 bits unchanged.
void TrapKeyCurrentState(EmulState* s, uint16_t) {
    SetResultD0UInt32(s, Kez<uint32_t()>(kez::HALKeyGetState));
}
// The 32-bit mask at offset 0 goes to Kez, and whatever Kez answers goes to D0.
void TrapKeySetMask(EmulState* s, uint16_t) {
    SetResultD0UInt32(s, Kez<uint32_t(uint32_t)>(kez::HALKeySetMask, U32(s, 0)));
}

// ---- pens ----

// A null in-pointer is refused with the parameter error, and nothing is called.
constexpr uint16_t kErrParam = 0x0502;

// The four point pointers sit at 0, 4, 8 and 12.
void TrapPenCalibrate(EmulState* s, uint16_t) {
    NativePoint points[4] = {};
    // Points are read in order; the first null pointer answers kErrParam before any system call,
    // and the points already read are dropped.
    for (int i = 0; i < 4; ++i) {
        const uint32_t p = GetArgPtr(s, 4 * i);
        if (!p) return SetResultD0UInt16(s, kErrParam);
        Read68KPoint(&points[i], p);
    }
    SetResultD0UInt16(s, SysCall<uint16_t(NativePoint*, NativePoint*, NativePoint*, NativePoint*)>(
                             slot::PenCalibrate, &points[0], &points[1], &points[2], &points[3]));
}
void TrapPenResetCalibration(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, SysCall<uint16_t()>(slot::PenResetCalibration));
}
// Shared by both pen conversions, which differ only in the Kez slot; the point is converted in
// place at the pointer at offset 0.
void PenConvert(EmulState* s, uint16_t kezSlot) {
    const uint32_t p = GetArgPtr(s, 0);
    if (!p) return SetResultD0UInt16(s, kErrParam);
    NativePoint point{};
    Read68KPoint(&point, p);
    // Kez takes the point as its pen record, through the entry's own type.
    vantor::KezPenEventRecord pen{static_cast<uint16_t>(point.x), static_cast<uint16_t>(point.y)};
    const uint16_t err = Kez<vantor::kezsig::HALPenRawToScreen>(kezSlot, &pen);
    // The int16 to uint16 and back casts keep the bits, so a negative coordinate such as -1
    // survives the trip through the pen record.
    point.x = static_cast<int16_t>(pen.x);
    point.y = static_cast<int16_t>(pen.y);
    // The point is written back even when Kez answers an error.
    Write68KPoint(&point, p);
    SetResultD0UInt16(s, err);
}
void TrapPenRawToScreen(EmulState* s, uint16_t) {
    PenConvert(s, kez::HALPenRawToScreen);
}
void TrapPenScreenToRaw(EmulState* s, uint16_t) {
    PenConvert(s, kez::HALPenScreenToRaw);
}

// ---- memory, ROM tokens and the rest ----

// The range test's flag lets the third range (the ROM) answer: it is readable, never writable.
void TrapHwrMemWritable(EmulState* s, uint16_t) {
    const uint32_t address = U32(s, 0);
    uint32_t answer;
    // Two marker addresses answer region bases instead of a range test: all ones gives region 0,
    // all ones less one gives region 1.
    if (address == 0xFFFFFFFFu)
        answer = s->regions[0].base;
    else if (address == 0xFFFFFFFEu)
        answer = s->regions[1].base;
    else
        answer = ValidatePtr(s, address, false, true);
    SetResultD0UInt32(s, answer);
}
void TrapHwrMemReadable(EmulState* s, uint16_t) {
    const uint32_t address = U32(s, 0);
    uint32_t answer;
    // Markers: all ones gives region 2's base, all ones less one gives -16, and -16 itself gives
    // 8; any other address goes through the range test with read access.
    if (address == 0xFFFFFFFFu)
        answer = s->regions[2].base;
    else if (address == 0xFFFFFFFEu)
        answer = static_cast<uint32_t>(-16);
    else if (address == static_cast<uint32_t>(-16))
        answer = 8;
    else
        answer = ValidatePtr(s, address, true, true);
    SetResultD0UInt32(s, answer);
}
// Arguments: a 16-bit value at 0, a 32-bit token at 2, then the data pointer at 6 and the size
// pointer at 10, each optional.
void TrapHwrGetROMToken(EmulState* s, uint16_t) {
    const uint32_t dataP = GetArgPtr(s, 6), sizeP = GetArgPtr(s, 10);
    uint32_t data = 0;
    uint16_t size = 0;
    const uint16_t err = SysCall<uint16_t(uint16_t, uint32_t, uint32_t*, uint16_t*)>(
        slot::HwrGetROMToken, U16(s, 0), U32(s, 2), dataP ? &data : nullptr, sizeP ? &size : nullptr);
    // Both outputs are written whatever the error, as 0 when the system left them unset.
    if (dataP) Write68KUInt32(dataP, 0, data);
    if (sizeP) Write68KUInt16(sizeP, 0, size);
    SetResultD0UInt16(s, err);
}
// The 32-bit argument goes straight to Kez; the trap sets no result.
void TrapHwrDelay(EmulState* s, uint16_t) {
    Kez<void(uint32_t)>(kez::HALDelay, U32(s, 0));
}
// Always answers 1 in D0 and calls nothing; its counterpart below does nothing.
void TrapHwrEnableDataWrites(EmulState* s, uint16_t) {
    SetResultD0UInt8(s, 1);
}
void TrapHwrDisableDataWrites(EmulState*, uint16_t) {}
void TrapHALRedrawInputArea(EmulState* s, uint16_t) {
    const uint32_t p = GetArgPtr(s, 0);
    NativeRect r{};
    if (p) Read68KRect(&r, p);
    // The rectangle's origin and extent are copied field by field into the HAL's rect. A null
    // pointer at offset 0 sends null bounds, and the byte at offset 4 goes along unchanged.
    const vantor::HALRect bounds{r.topLeft.x, r.topLeft.y, r.extent.x, r.extent.y};
    SetResultD0UInt16(
        s, Kez<vantor::kezsig::HALRedrawInputArea>(kez::HALRedrawInputArea, p ? &bounds : nullptr, U8(s, 4)));
}
// Hands the pointer at 0 and the 32-bit value at 4 on and sets no result.
void TrapHostEmpty(EmulState* s, uint16_t) {
    KezNullEntry173(GetArgPtr(s, 0), U32(s, 4));
}

// ---- HostControl ----

template <typename Sig, typename... A>
uint32_t Host(uint16_t slotNumber, A... args) {
    // Every host entry's answer is widened or narrowed to 32 bits, the form HostControlCall
    // returns.
    return static_cast<uint32_t>(HostImport().Call<Sig>(slotNumber, args...));
}

// Trace selectors 2306 to 2309: module at 2 and format at 4, with values read either from the
// stack or through a pointer.
uint32_t HostTrace(EmulState* s, uint16_t selector) {
    const uint16_t module = U16(s, 2);
    const char* format = TextArg(s, 4);
    // 2306/2307: the values follow the format; 2308/2309: a pointer to them.
    const uint32_t values = selector <= 2307 ? s->A[7] + 8 : GetArgPtr(s, 8);
    FormatArgs<16> args(format, values);
    args.CheckTexts(s);
    // A format whose text arguments fail CheckTexts traces nothing and answers 0.
    if (!args.Ok()) return 0;
    // Even selectors (2306, 2308) go to SysTraceArgs and odd ones (2307, 2309) to
    // SysTracePartArgs.
    const uint16_t target = (selector & 1) == 0 ? slot::SysTraceArgs : slot::SysTracePartArgs;
    SysCall<void(uint16_t, const char*, uint32_t*)>(target, module, format, args.Native());
    return 0;
}

// The selector sits at offset 0, so each selector's own arguments start at offset 2.
uint32_t HostControlCall(EmulState* s, uint16_t selector) {
    auto u = [s](uint32_t offset) { return U32(s, offset); };
    // What the host library does with each pointer is its own: the first byte is checked.
    auto p = [s](uint32_t offset) { return BytesArg(s, offset, 1); };
    // Selectors 0 to 255 and 1024 share one host entry that takes the selector itself; the switch
    // is never reached for them.
    if (selector <= 255 || selector == 1024) return Host<uint32_t(uint16_t)>(host::HostEntry60, selector);
    switch (selector) {
        case 256:
            return Host<uint32_t()>(host::HostEntry1);
        case 257:
            return Host<uint32_t()>(host::HostEntry2);
        case 258:
            return Host<uint32_t()>(host::HostEntry3);
        case 259:
            return Host<uint32_t(uint32_t)>(host::HostEntry4, u(2));
        case 512:
            return Host<uint32_t(uint32_t, uint32_t)>(host::HostEntry7, u(2), u(6));
        case 513:
            return Host<uint32_t()>(host::HostEntry8);
        case 514:
            return Host<uint32_t()>(host::HostEntry9);
        case 515:
            return Host<uint32_t(void*)>(host::HostEntry10, p(2));
        case 516:
            return Host<uint32_t()>(host::HostEntry11);
        case 768:
            return Host<uint32_t()>(host::HostEntry13);
        case 769:
            return Host<uint32_t(uint32_t)>(host::HostEntry14, u(2));
        case 770:
            return Host<uint32_t(uint32_t)>(host::HostEntry15, u(2));
        case 771:
            return Host<uint32_t(uint32_t)>(host::HostEntry16, u(2));
        case 773:
            return Host<uint32_t(uint32_t)>(host::HostEntry18, u(2));
        case 775:
            return Host<uint32_t(void*, uint32_t, uint32_t)>(host::HostEntry20, p(2), u(6), u(10));
        case 776:
            return Host<uint32_t(void*, void*)>(host::HostEntry21, p(2), p(6));
        case 777: {
            const char* format = TextArg(s, 6);
            // The values follow the format pointer on the stack, 10 bytes above A7, after the
            // selector, a 32-bit value and the format.
            FormatArgs<16> args(format, s->A[7] + 10);
            args.CheckTexts(s);
            if (!args.Ok()) return 0;
            return Host<uint32_t(uint32_t, const char*, uint32_t*)>(host::HostEntry40, u(2), format,
                                                                    args.Native());
        }
        case 778:
            return Host<uint32_t(uint32_t, uint32_t)>(host::HostEntry23, u(2), u(6));
        case 779:
            return Host<uint32_t(void*, uint32_t)>(host::HostEntry24, p(2), u(6));
        case 780:
            return Host<uint32_t(void*, uint32_t, uint32_t, uint32_t)>(host::HostEntry25, p(2), u(6), u(10),
                                                                       u(14));
        case 781:
            return Host<uint32_t(void*)>(host::HostEntry26, p(2));
        case 782:
            return Host<uint32_t(void*, void*)>(host::HostEntry27, p(2), p(6));
        case 785:
            return Host<uint32_t(uint32_t, uint32_t, uint32_t)>(host::HostEntry30, u(2), u(6), u(10));
        case 787:
            return Host<uint32_t(uint32_t)>(host::HostEntry32, u(2));
        case 788:
            return Host<uint32_t(void*, uint32_t, uint32_t, uint32_t)>(host::HostEntry33, p(2), u(6), u(10),
                                                                       u(14));
        case 791:
            return Host<uint32_t(void*)>(host::HostEntry36, p(2));
        case 792:
            return Host<uint32_t(uint32_t)>(host::HostEntry37, u(2));
        case 794:
            // The host answer is dropped and 0 returned; 1537 below does the same.
            Host<uint32_t(uint32_t)>(host::HostEntry39, u(2));
            return 0;
        case 896:
            return Host<uint32_t(void*)>(host::HostEntry50, p(2));
        case 897:
            return Host<uint32_t(void*)>(host::HostEntry51, p(2));
        case 899:
            return Host<uint32_t(void*)>(host::HostEntry52, p(2));
        case 916:
            return Host<uint32_t(void*)>(host::HostEntry53, p(2));
        case 935:
            return Host<uint32_t(void*, uint32_t)>(host::HostEntry54, p(2), u(6));
        case 938:
            return Host<uint32_t(void*)>(host::HostEntry55, p(2));
        case 939: {
            // The host fills 14 native-order words behind the pointer at offset 6, with all 56
            // bytes checked for writing.
            const uint32_t record = GetArgPtr(s, 6);
            const uint32_t result = Host<uint32_t(void*, void*)>(host::HostEntry56, p(2),
                                                                 CheckedMemOrNull(s, record, 14 * 4, Access::kWrite));
            // Each word is then rewritten in place in 68K byte order; memcpy reads it without
            // assuming alignment. A null record skips the rewrite.
            if (record)
                for (uint32_t i = 0; i < 14; ++i) {
                    uint32_t word;
                    __builtin_memcpy(&word, Ptr(record + 4 * i), 4);
                    Write68KUInt32(record, 4 * i, word);
                }
            return result;
        }
        case 942:
            return Host<uint32_t(void*, void*)>(host::HostEntry57, p(2), p(6));
        case 943:
            return Host<uint32_t(void*, void*)>(host::HostEntry58, p(2), p(6));
        case 944:
            return Host<uint32_t(void*, uint32_t)>(host::HostEntry59, p(2), u(6));
        case 1280:
            return Host<uint32_t(void*)>(host::HostEntry65, p(2));
        case 1281:
            return Host<uint32_t(void*, void*)>(host::HostEntry66, p(2), p(10));
        case 1537:
            Host<uint32_t(void*, void*)>(host::HostEntry82, p(2), p(6));
            return 0;
        case 2051:
            return Host<uint32_t()>(host::HostEntry88);
        case 2052:
            return Host<uint32_t(uint32_t)>(host::HostEntry89, u(2));
        case 2053: {
            uint32_t out = 0;
            const uint32_t result = Host<uint32_t(uint32_t, uint32_t*)>(host::HostEntry90, u(2), &out);
            // The output word is written only when the pointer at offset 6 is non-null.
            if (uint32_t outP = GetArgPtr(s, 6)) Write68KUInt32(outP, 0, out);
            return result;
        }
        case 2054:
            return Host<uint32_t()>(host::HostEntry91);
        // Answer 0 without any call.
        case 2304:
        case 2305:
            return 0;
        case 2306:
        case 2307:
        case 2308:
        case 2309:
            return HostTrace(s, selector);
        case 2310:
            // Module at 2, bytes at 4 and a length at 8 go to the system's binary trace; the
            // result is 0.
            SysCall<void(uint16_t, const void*, uint32_t)>(slot::SysTraceBinary, U16(s, 2), p(4), u(8));
            return 0;
        case 2560:
            return Host<uint32_t()>(host::HostEntry99);
        case 2561:
            return Host<uint32_t(uint32_t)>(host::HostEntry100, u(2));
        case 2562:
            return Host<uint32_t(uint32_t)>(host::HostEntry101, u(2));
        default:
            // Any selector not listed goes to one host entry with the selector and the whole
            // emulator state.
            return Host<uint32_t(uint16_t, EmulState*)>(host::HostEntry113, selector, s);
    }
}

// The result goes to both D0 and A0, so a caller reading either register sees it.
void TrapHostControl(EmulState* s, uint16_t) {
    const uint32_t result = HostControlCall(s, U16(s, 0));
    SetResultD0UInt32(s, result);
    SetResultA0(s, result);
}

}  // namespace

// Each handler is stored at its trap's index in `t`; indexes not listed keep what the table held.
void HardwareGlueInstall(TrapHandler* t) {
    t[0x24A] = TrapHwrEnableDataWrites;
    t[0x24B] = TrapHwrDisableDataWrites;
    t[0x23D] = TrapHwrMemWritable;
    t[0x23E] = TrapHwrMemReadable;
    t[0x372] = TrapHwrDisplayAttributes;
    t[0x433] = TrapHwrLEDAttributes;
    t[0x434] = TrapHwrVibrateAttributes;
    t[0x34D] = TrapHwrDockStatus;
    t[0x374] = TrapHwrDisplayPalette;
    t[0x2A4] = TrapKeyRates;
    t[0x2A2] = TrapKeyCurrentState;
    t[0x2CF] = TrapKeySetMask;
    t[0x274] = TrapPenResetCalibration;
    t[0x271] = TrapPenCalibrate;
    t[0x272] = TrapPenRawToScreen;
    t[0x273] = TrapPenScreenToRaw;
    t[0x340] = TrapHwrGetROMToken;
    t[0x249] = TrapHwrDelay;
    t[0x46C] = TrapHALRedrawInputArea;
    t[0x478] = TrapHostEmpty;
    t[0x344] = TrapHostControl;
}

}  // namespace morvel
