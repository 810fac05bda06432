/*
 * Forwards the OS memory-manager traps from 68K code to the native system calls. Most traps go
 * through Forward, which reads each argument from the 68K stack by a kind letter, lays out the
 * stack offsets at compile time, calls one system slot and writes the result to D0 or A0. Traps
 * with out-parameters hand the OS native variables and copy them big-endian into 68K memory only
 * when the call returns 0. MemMove, MemSet and MemCmp check their byte ranges before they reach
 * the OS. MemoryGlueInstall writes each handler into the trap table by trap number.
 */
#include "morvel/traps/MemoryGlue.h"

#include <array>
#include <utility>

#include "common/module/SystemCalls.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {

using trapglue::Addr;
using trapglue::Mem;
using trapglue::Ptr;
namespace {

namespace slot = vantor::sysslot;
using trapglue::SysCall;

// ---- plain forwards: arguments read from the 68K stack by kind, one system slot, one result ----
// Argument kinds: 'w' 16-bit, 'b' a byte in a 16-bit stack word, 'l' 32-bit, 'p' pointer or handle.
template <char K>
struct Arg;
// A 16-bit argument, read as one stack word.
template <>
struct Arg<'w'> {
    using Type = uint16_t;
    static constexpr uint32_t kSize = 2;
    static Type Get(const EmulState* s, uint32_t o) { return static_cast<uint16_t>(GetArgUInt16(s, o)); }
};
// A byte argument still takes a whole 16-bit stack word, so it advances the offset by 2, not 1.
template <>
struct Arg<'b'> {
    using Type = uint8_t;
    static constexpr uint32_t kSize = 2;
    static Type Get(const EmulState* s, uint32_t o) { return static_cast<uint8_t>(GetArgInt8(s, o)); }
};
template <>
struct Arg<'l'> {
    using Type = uint32_t;
    static constexpr uint32_t kSize = 4;
    static Type Get(const EmulState* s, uint32_t o) { return GetArgUInt32(s, o); }
};
// A pointer or handle: the 68K address is checked against the glue's private chunks, then turned
// into a native pointer with Ptr.
template <>
struct Arg<'p'> {
    using Type = void*;
    static constexpr uint32_t kSize = 4;
    // A chunk of the glue's own is never resized, freed or handed over for 68K code.
    static Type Get(const EmulState* s, uint32_t o) {
        const uint32_t p = GetArgPtr(s, o);
        if (uint32_t open = 0; PrivateUsable(p, &open) && !open) InvalidPointer(const_cast<EmulState*>(s), p);
        return Ptr(p);
    }
};

// Result kinds: 'w' D0.W, 'b' D0.B, 'l' D0.L, 'a' A0.
template <char R>
struct Result;
// The result is written as D0.W for the 68K caller.
template <>
struct Result<'w'> {
    using Type = uint16_t;
    static void Set(EmulState* s, Type v) { SetResultD0UInt16(s, v); }
};
template <>
struct Result<'b'> {
    using Type = uint8_t;
    static void Set(EmulState* s, Type v) { SetResultD0UInt8(s, v); }
};
template <>
struct Result<'l'> {
    using Type = uint32_t;
    static void Set(EmulState* s, Type v) { SetResultD0UInt32(s, v); }
};
// A pointer result goes back as a 68K address in A0, converted from the native pointer with Addr.
template <>
struct Result<'a'> {
    using Type = void*;
    static void Set(EmulState* s, Type v) { SetResultA0(s, Addr(v)); }
};

// Running stack offsets of each argument: Offsets<'w', 'l', 'p'>() gives {0, 2, 6, 10}, the last
// entry being the total size. The trailing 0 in sizes keeps the array non-empty when the pack is
// empty.
template <char... K>
constexpr std::array<uint32_t, sizeof...(K) + 1> Offsets() {
    std::array<uint32_t, sizeof...(K) + 1> at{};
    constexpr uint32_t sizes[] = {Arg<K>::kSize..., 0};
    for (size_t i = 0; i < sizeof...(K); ++i) at[i + 1] = at[i] + sizes[i];
    return at;
}

// The trap number is ignored. For example, Forward<slot::MemHeapID, 'w', 'w', 'w'> reads words at
// offsets 0 and 2, calls a uint16_t(uint16_t, uint16_t) slot and sets D0.W. `at` is unused when
// there are no arguments, hence [[maybe_unused]].
template <uint16_t Slot, char R, char... K>
void Forward(EmulState* s, uint16_t) {
    [[maybe_unused]] static constexpr auto at = Offsets<K...>();
    using Sig = typename Result<R>::Type(typename Arg<K>::Type...);
    // The index sequence pairs each argument kind with its offset, so the I-th argument is read at
    // at[I].
    [s]<size_t... I>(std::index_sequence<I...>) {
        Result<R>::Set(s, SysCall<Sig>(Slot, Arg<K>::Get(s, at[I])...));
    }(std::make_index_sequence<sizeof...(K)>{});
}

// ---- out-parameters: native variables, written big-endian only on success and when asked ----
struct Out16 {
    // The 68K address of the out-parameter. 0 means the caller wants none: Native then gives the
    // OS null, and Write does nothing.
    uint32_t p;
    uint16_t value = 0;
    uint16_t* Native() { return p ? &value : nullptr; }
    void Write() const {
        if (p) Write68KUInt16(p, 0, value);
    }
};
// The 32-bit form of Out16: the same null rule, written big-endian.
struct Out32 {
    uint32_t p;
    uint32_t value = 0;
    uint32_t* Native() { return p ? &value : nullptr; }
    void Write() const {
        if (p) Write68KUInt32(p, 0, value);
    }
};

// A buffer of `bytes` that the OS fills with a name; null when the caller wants none.
char* OutText(EmulState* s, uint32_t offset, uint32_t bytes) {
    // The name buffer is checked for the full byte count as writable, whatever length the name
    // turns out to have.
    return reinterpret_cast<char*>(CheckedMemOrNull(s, GetArgPtr(s, offset), bytes, Access::kWrite));
}

// Stack layout: card word at 0, two 32-byte name buffers at 2 and 6, version at 10, then four
// longs at 14, 18, 22 and 26. The names are written by the OS directly, but the numbers only reach
// 68K memory when err is 0.
void TrapMemCardInfo(EmulState* s, uint16_t) {
    Out16 version{GetArgPtr(s, 10)};
    Out32 date{GetArgPtr(s, 14)}, rom{GetArgPtr(s, 18)}, ram{GetArgPtr(s, 22)}, free{GetArgPtr(s, 26)};
    uint16_t err = SysCall<uint16_t(uint16_t, char*, char*, uint16_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*)>(
        slot::MemCardInfo, static_cast<uint16_t>(GetArgUInt16(s, 0)), OutText(s, 2, 32), OutText(s, 6, 32), version.Native(), date.Native(), rom.Native(), ram.Native(), free.Native());
    if (err == 0) {
        version.Write();
        for (const Out32* o : {&date, &rom, &ram, &free}) o->Write();
    }
    SetResultD0UInt16(s, err);
}

// Stack layout: card and store words at 0 and 2, version at 4, flags at 8, a 32-byte name at 12,
// then six long out-pointers from 16 to 36 in steps of 4.
void TrapMemStoreInfo(EmulState* s, uint16_t) {
    Out16 version{GetArgPtr(s, 4)}, flags{GetArgPtr(s, 8)};
    Out32 created{GetArgPtr(s, 16)}, backedUp{GetArgPtr(s, 20)}, heapList{GetArgPtr(s, 24)}, init1{GetArgPtr(s, 28)},
        init2{GetArgPtr(s, 32)}, directory{GetArgPtr(s, 36)};
    uint16_t err = SysCall<uint16_t(uint16_t, uint16_t, uint16_t*, uint16_t*, char*, uint32_t*, uint32_t*, uint32_t*,
                                    uint32_t*, uint32_t*, uint32_t*)>(
        slot::MemStoreInfo, static_cast<uint16_t>(GetArgUInt16(s, 0)), static_cast<uint16_t>(GetArgUInt16(s, 2)),
        version.Native(), flags.Native(), OutText(s, 12, 32), created.Native(), backedUp.Native(),
        heapList.Native(), init1.Native(), init2.Native(), directory.Native());
    if (err == 0) {
        version.Write();
        flags.Write();
        for (const Out32* o : {&created, &backedUp, &heapList, &init1, &init2, &directory}) o->Write();
    }
    SetResultD0UInt16(s, err);
}

// Heap id word at 0, then out-pointers for free bytes at 2 and largest chunk at 6. The call goes
// through vantor::sys rather than a SysCall slot.
void TrapMemHeapFreeBytes(EmulState* s, uint16_t) {
    Out32 free{GetArgPtr(s, 2)}, largest{GetArgPtr(s, 6)};
    uint16_t err =
        vantor::sys::MemHeapFreeBytes(static_cast<uint16_t>(GetArgUInt16(s, 0)), free.Native(), largest.Native());
    if (err == 0) {
        free.Write();
        largest.Write();
    }
    SetResultD0UInt16(s, err);
}

// Size 0 moves, sets and compares nothing, and does not reach the OS. A negative size goes to the
// OS, which refuses it; any other has its ranges checked first.
uint8_t* Range(EmulState* s, uint32_t offset, int32_t n, Access access) {
    // The pointer is read from the stack at `offset`, so each range is checked against its own
    // argument.
    const uint32_t p = GetArgPtr(s, offset);
    return n > 0 ? CheckedMem(s, p, static_cast<uint32_t>(n), access) : Mem(p);
}
// Destination at 0, source at 4, signed byte count at 8. The source is checked before the
// destination.
void TrapMemMove(EmulState* s, uint16_t) {
    int32_t n = static_cast<int32_t>(GetArgUInt32(s, 8));
    // A zero count returns 0 before either pointer is looked at, so null pointers with size 0 are
    // accepted.
    if (n == 0) return SetResultD0UInt16(s, 0);
    uint8_t* source = Range(s, 4, n, Access::kRead);
    SetResultD0UInt16(s, vantor::sys::MemMove(Range(s, 0, n, Access::kWrite), source, n));
}
// Destination at 0, count at 4, fill byte in the stack word at 8.
void TrapMemSet(EmulState* s, uint16_t) {
    int32_t n = static_cast<int32_t>(GetArgUInt32(s, 4));
    if (n == 0) return SetResultD0UInt16(s, 0);
    SetResultD0UInt16(s, vantor::sys::MemSet(Range(s, 0, n, Access::kWrite), n, static_cast<uint8_t>(GetArgInt8(s, 8))));
}
// Both ranges are checked as readable. The OS comparison result is passed back as D0.W.
void TrapMemCmp(EmulState* s, uint16_t) {
    int32_t n = static_cast<int32_t>(GetArgUInt32(s, 8));
    if (n == 0) return SetResultD0UInt16(s, 0);
    const uint8_t* a = Range(s, 0, n, Access::kRead);
    SetResultD0UInt16(s, SysCall<uint16_t(const void*, const void*, int32_t)>(slot::MemCmp, a,
                                                                              Range(s, 4, n, Access::kRead), n));
}

}  // namespace

// Each entry is independent, so the order of the assignments does not matter; the table is indexed
// by trap number.
void MemoryGlueInstall(TrapHandler* t) {
    t[0x004] = TrapMemCardInfo;
    t[0x005] = TrapMemStoreInfo;
    t[0x007] = Forward<slot::MemNumHeaps, 'w', 'w'>;
    t[0x008] = Forward<slot::MemNumRAMHeaps, 'w', 'w'>;
    t[0x009] = Forward<slot::MemHeapID, 'w', 'w', 'w'>;
    t[0x00A] = Forward<slot::MemHeapPtr, 'a', 'w'>;
    t[0x00B] = TrapMemHeapFreeBytes;
    t[0x00C] = Forward<slot::MemHeapSize, 'l', 'w'>;
    t[0x00D] = Forward<slot::MemHeapFlags, 'w', 'w'>;
    t[0x00E] = Forward<slot::MemHeapCompact, 'w', 'w'>;
    // Heap id word, size long and attribute word in; the new chunk's address out in A0.
    t[0x011] = Forward<slot::MemChunkNew, 'a', 'w', 'l', 'w'>;
    t[0x012] = Forward<slot::MemChunkFree, 'w', 'p'>;
    t[0x013] = Forward<slot::MemPtrNew, 'a', 'l'>;
    t[0x014] = Forward<slot::MemPtrRecoverHandle, 'a', 'p'>;
    t[0x016] = Forward<slot::MemPtrSize, 'l', 'p'>;
    t[0x018] = Forward<slot::MemPtrHeapID, 'w', 'p'>;
    t[0x019] = Forward<slot::MemPtrCardNo, 'w', 'p'>;
    t[0x01A] = Forward<slot::MemPtrToLocalID, 'l', 'p'>;
    t[0x01B] = Forward<slot::MemPtrSetOwner, 'w', 'p', 'w'>;
    t[0x01C] = Forward<slot::MemPtrResize, 'w', 'p', 'l'>;
    t[0x035] = Forward<slot::MemPtrUnlock, 'w', 'p'>;
    // The data-storage queries answer with a byte in D0.B.
    t[0x36F] = Forward<slot::MemPtrDataStorage, 'b', 'p'>;
    t[0x01E] = Forward<slot::MemHandleNew, 'a', 'l'>;
    t[0x01F] = Forward<slot::MemHandleLockCount, 'w', 'p'>;
    t[0x020] = Forward<slot::MemHandleToLocalID, 'l', 'p'>;
    t[0x021] = Forward<slot::MemHandleLock, 'a', 'p'>;
    t[0x022] = Forward<slot::MemHandleUnlock, 'w', 'p'>;
    t[0x02B] = Forward<slot::MemHandleFree, 'w', 'p'>;
    t[0x02D] = Forward<slot::MemHandleSize, 'l', 'p'>;
    t[0x02F] = Forward<slot::MemHandleHeapID, 'w', 'p'>;
    t[0x030] = Forward<slot::MemHandleDataStorage, 'b', 'p'>;
    t[0x031] = Forward<slot::MemHandleCardNo, 'w', 'p'>;
    t[0x032] = Forward<slot::MemHandleSetOwner, 'w', 'p', 'w'>;
    t[0x033] = Forward<slot::MemHandleResize, 'w', 'p', 'l'>;
    t[0x034] = Forward<slot::MemHandleResetLock, 'w', 'p'>;
    t[0x023] = Forward<slot::MemLocalIDToGlobal, 'a', 'l', 'w'>;
    t[0x024] = Forward<slot::MemLocalIDKind, 'b', 'l'>;
    t[0x025] = Forward<slot::MemLocalIDToPtr, 'a', 'l', 'w'>;
    t[0x036] = Forward<slot::MemLocalIDToLockedPtr, 'a', 'l', 'w'>;
    t[0x026] = TrapMemMove;
    t[0x027] = TrapMemSet;
    t[0x2D7] = TrapMemCmp;
    t[0x03A] = Forward<slot::MemNumCards, 'w'>;
    t[0x03B] = Forward<slot::MemDebugMode, 'w'>;
    t[0x037] = Forward<slot::MemSetDebugMode, 'w', 'w'>;
    t[0x038] = Forward<slot::MemHeapScramble, 'w', 'w'>;
    t[0x039] = Forward<slot::MemHeapCheck, 'w', 'w'>;
    // The semaphore traps take one byte argument in a 16-bit stack word.
    t[0x03C] = Forward<slot::MemSemaphoreReserve, 'w', 'b'>;
    t[0x03D] = Forward<slot::MemSemaphoreRelease, 'w', 'b'>;
    t[0x03E] = Forward<slot::MemHeapDynamic, 'b', 'w'>;
}

}  // namespace morvel
