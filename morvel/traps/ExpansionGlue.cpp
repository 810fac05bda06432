/*
 * Routes two selector-based traps, the expansion manager and the virtual file system, to native OS
 * slots through table-driven argument marshalling. Each table entry pairs an OS slot with a caller
 * typed for that slot and a list of argument descriptors. Dispatch reads the selector from D2 and
 * walks the descriptors once to turn the 68K argument block into native words: checked pointers,
 * native locals for out-values, a staging record, or a progress-callback bridge. It then calls the
 * slot and walks the descriptors again to copy out-values and records back to 68K memory.
 * VfsProgressBridge runs the 68K progress procedure through a CallbackRecord that lives on
 * Dispatch's stack only for that call.
 */
#include "morvel/traps/ExpansionGlue.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "morvel/cpu/MorvelCpu.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {
namespace {

using namespace trapglue;

// Source name that ErrDisplayFileLineMsg reports for unknown selectors.
constexpr const char* kFile = "Expansion68K";

// How one argument is read from the 68K block and handed to the OS.
enum Kind : uint8_t {
    // Value zero, so the unfilled tail of a Selector's args array reads as kEnd, and so does the
    // empty list of entry 0.
    kEnd,
    kU32,
    kU16,
    // Integer kinds are widened into one 32-bit word; kU8 reads through GetArgInt8 and keeps only
    // the low byte, so its value is zero-extended.
    kU8,
    kPtr,   // passed as it is
    // Pointers the OS dereferences, checked first and then passed as they are:
    kText,      // a zero-terminated text the OS reads
    kBufIn,     // bytes the OS reads, counted by the u32 at offset 4
    kBufOut,    // bytes the OS writes, counted by the u32 at offset 4
    kBufStore,  // a storage chunk the OS writes through the data manager: u32 at 4 bytes from the u32 at 12 on
    kLabelOut,  // bytes the OS writes, counted by the u16 at offset 6
    kPathOut,   // bytes the OS writes, counted by the in/out u16 the pointer at 10 holds
    kMount,     // the mount parameters the OS reads: volume, reserved word and class (8 bytes)
    kNameOut,   // a database name the OS writes (32 bytes)
    kOut8,  // a native local when the 68K pointer is non-null, stored back
    kOut16,
    kOut32,
    kOut16Always,  // a native local even for a null 68K pointer
    kIo16,         // read first, then as kOut16
    kIo32,
    kFileEntry,   // 10-byte file entry record, in and out
    kVolumeInfo,  // 28-byte volume information record, out
    kCardInfo,    // 132-byte card information record, out
    // One descriptor here produces two native words (bridge and record), so a selector's signature
    // has one parameter more than its descriptor count.
    kCallback,    // 68K progress callback, its user value 4 bytes further
};
// One argument descriptor: how to marshal the argument, and its byte offset in the 68K argument
// block read by GetArgPtr and the GetArg helpers.
struct Arg {
    Kind kind;
    uint8_t offset;
};
// Upper bound on native words per call; the words array is sized by it and TypedCaller
// static_asserts that each signature fits.
constexpr int kMaxWords = 16;

// The argument words as the selector's own parameters: each entry is called through its own
// function type, whose parameters the words hold in order (integers, or native addresses).
using TypedCall = uint16_t (*)(uint16_t slot, const uint32_t* words);
// Turns one 32-bit word back into a parameter type: pointer types take the word as a native
// address through uintptr_t, other types are narrowed, e.g. 0x00012345 becomes 0x2345 for a
// uint16_t parameter.
template <typename T>
T FromWord(uint32_t word) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(static_cast<uintptr_t>(word));
    else
        return static_cast<T>(word);
}
template <typename Sig>
struct TypedCaller;
template <typename... A>
struct TypedCaller<uint16_t(A...)> {
    static_assert(sizeof...(A) <= kMaxWords);
    static uint16_t Call(uint16_t slot, const uint32_t* words) {
        return Call(slot, words, std::index_sequence_for<A...>{});
    }
    template <size_t... I>
    static uint16_t Call(uint16_t slot, const uint32_t* words, std::index_sequence<I...>) {
        return SysCall<uint16_t(A...)>(slot, FromWord<A>(words[I])...);
    }
};
// Gives every signature a function of the one TypedCall type, so the typed calls can sit in the
// constexpr tables.
template <typename Sig>
uint16_t Typed(uint16_t slot, const uint32_t* words) {
    return TypedCaller<Sig>::Call(slot, words);
}
using VfsProgress = uint16_t(uint32_t, uint32_t, void*);

// Table entry: the OS slot, the caller typed for it, and up to 14 descriptors, read up to the
// first kEnd.
struct Selector {
    uint16_t slot;
    TypedCall call;
    Arg args[14];
};

// Indexed directly by the selector from D2. Entry 0 is a placeholder that Dispatch rejects, so the
// valid selectors are 1 to the entry count minus one, and reordering the entries renumbers them.
constexpr Selector kExpansion[] = {
    {0, nullptr, {}},
    {223, &Typed<uint16_t(uint32_t, uint16_t*)>, {{kU32, 0}, {kOut16, 4}}},
    {224, &Typed<uint16_t(uint16_t)>, {{kU16, 0}}},
    {226, &Typed<uint16_t(uint16_t, uint16_t*)>, {{kU16, 0}, {kOut16, 2}}},
    {227, &Typed<uint16_t(uint16_t, uint16_t*)>, {{kU16, 0}, {kOut16, 2}}},
    {228, &Typed<uint16_t(uint16_t)>, {{kU16, 0}}},
    {219, &Typed<uint16_t(uint16_t)>, {{kU16, 0}}},
    {221, &Typed<uint16_t(uint16_t)>, {{kU16, 0}}},
    {220, &Typed<uint16_t(uint16_t)>, {{kU16, 0}}},
    {218, &Typed<uint16_t(uint16_t, uint8_t*)>, {{kU16, 0}, {kCardInfo, 2}}},
    {225, &Typed<uint16_t(uint16_t*, uint32_t*)>, {{kIo16, 0}, {kIo32, 4}}},
    {217, &Typed<uint16_t(uint16_t, uint32_t*)>, {{kU16, 0}, {kOut32, 2}}},
};

// Indexed the same way as kExpansion. kBufStore checks a range that starts at its pointer plus the
// u32 at offset 12 and runs for the u32 at offset 4; e.g. the slot 672 entry has kU32 words at
// both offsets.
constexpr Selector kFileSystem[] = {
    {0, nullptr, {}},
    {654, &Typed<uint16_t(uint32_t, uint32_t, uint16_t, void*, uint16_t*)>, {{kU32, 0}, {kU32, 4}, {kU16, 8}, {kU32, 10}, {kIo16, 14}}},
    {662, &Typed<uint16_t(uint16_t, const char*)>, {{kU16, 0}, {kText, 2}}},
    {670, &Typed<uint16_t(uint16_t, const char*, uint16_t, uint32_t*)>, {{kU16, 0}, {kText, 2}, {kU16, 6}, {kOut32, 8}}},
    {661, &Typed<uint16_t(uint32_t)>, {{kU32, 0}}},
    {672, &Typed<uint16_t(uint32_t, uint32_t, void*, uint32_t, uint32_t*)>, {{kU32, 0}, {kU32, 4}, {kBufStore, 8}, {kU32, 12}, {kOut32, 16}}},
    {671, &Typed<uint16_t(uint32_t, uint32_t, void*, uint32_t*)>, {{kU32, 0}, {kU32, 4}, {kBufOut, 8}, {kOut32, 12}}},
    {680, &Typed<uint16_t(uint32_t, uint32_t, const void*, uint32_t*)>, {{kU32, 0}, {kU32, 4}, {kBufIn, 8}, {kOut32, 12}}},
    {666, &Typed<uint16_t(uint16_t, const char*)>, {{kU16, 0}, {kText, 2}}},
    {673, &Typed<uint16_t(uint16_t, const char*, const char*)>, {{kU16, 0}, {kText, 2}, {kText, 6}}},
    {675, &Typed<uint16_t(uint32_t, uint16_t, int32_t)>, {{kU32, 0}, {kU16, 4}, {kU32, 6}}},
    {667, &Typed<uint16_t(uint32_t)>, {{kU32, 0}}},
    {679, &Typed<uint16_t(uint32_t, uint32_t*)>, {{kU32, 0}, {kOut32, 4}}},
    {674, &Typed<uint16_t(uint32_t, uint32_t)>, {{kU32, 0}, {kU32, 4}}},
    {668, &Typed<uint16_t(uint32_t, uint32_t*)>, {{kU32, 0}, {kOut32, 4}}},
    {676, &Typed<uint16_t(uint32_t, uint32_t)>, {{kU32, 0}, {kU32, 4}}},
    {669, &Typed<uint16_t(uint32_t, uint16_t, uint32_t*)>, {{kU32, 0}, {kU16, 4}, {kOut32, 6}}},
    {677, &Typed<uint16_t(uint32_t, uint16_t, uint32_t)>, {{kU32, 0}, {kU16, 4}, {kU32, 6}}},
    {678, &Typed<uint16_t(uint32_t, uint32_t*)>, {{kU32, 0}, {kOut32, 4}}},
    {655, &Typed<uint16_t(uint16_t, const char*)>, {{kU16, 0}, {kText, 2}}},
    {656, &Typed<uint16_t(uint32_t, uint32_t*, void*)>, {{kU32, 0}, {kIo32, 4}, {kFileEntry, 8}}},
    {681, &Typed<uint16_t(uint16_t, const char*, char*, uint16_t*)>, {{kU16, 0}, {kText, 2}, {kPathOut, 6}, {kIo16, 10}}},
    {688, &Typed<uint16_t(const char*, uint32_t, const char*)>, {{kText, 0}, {kU32, 4}, {kText, 8}}},
    {690, &Typed<uint16_t(const char*, uint32_t)>, {{kText, 0}, {kU32, 4}}},
    {692, &Typed<uint16_t(uint8_t, uint16_t, uint8_t*)>, {{kU8, 0}, {kU16, 2}, {kMount, 4}}},
    {695, &Typed<uint16_t(uint8_t, uint16_t, uint8_t*)>, {{kU8, 0}, {kU16, 2}, {kMount, 4}}},
    {698, &Typed<uint16_t(uint16_t)>, {{kU16, 0}}},
    {691, &Typed<uint16_t(uint16_t*, uint32_t*)>, {{kIo16, 0}, {kIo32, 4}}},
    {694, &Typed<uint16_t(uint16_t, void*)>, {{kU16, 0}, {kVolumeInfo, 2}}},
    {693, &Typed<uint16_t(uint16_t, char*, uint16_t)>, {{kU16, 0}, {kLabelOut, 2}, {kU16, 6}}},
    {696, &Typed<uint16_t(uint16_t, const char*)>, {{kU16, 0}, {kText, 2}}},
    {697, &Typed<uint16_t(uint16_t, uint32_t*, uint32_t*)>, {{kU16, 0}, {kOut32, 2}, {kOut32, 6}}},
    {687, &Typed<uint16_t(uint32_t, uint16_t*)>, {{kU32, 0}, {kOut16, 4}}},
    {689, &Typed<uint16_t(uint16_t)>, {{kU16, 0}}},
    {683, &Typed<uint16_t(uint16_t, const char*, uint16_t*, uint32_t*)>, {{kU16, 0}, {kText, 2}, {kOut16, 6}, {kOut32, 10}}},
    {658, &Typed<uint16_t(uint16_t, const char*, uint16_t, uint32_t)>, {{kU16, 0}, {kText, 2}, {kU16, 6}, {kU32, 8}}},
    {664, &Typed<uint16_t(uint32_t, uint32_t, uint16_t, void**)>, {{kU32, 0}, {kU32, 4}, {kU16, 8}, {kOut32, 10}}},
    {665, &Typed<uint16_t(uint32_t, char*, uint16_t*, uint16_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, void**, void**, uint32_t*, uint32_t*, uint16_t*)>,
     {{kU32, 0},
      {kNameOut, 4},
      {kOut16, 8},
      {kOut16, 12},
      {kOut32, 16},
      {kOut32, 20},
      {kOut32, 24},
      {kOut32, 28},
      {kOut32, 32},
      {kOut32, 36},
      {kOut32, 40},
      {kOut32, 44},
      {kOut16, 48}}},
    {663, &Typed<uint16_t(uint32_t, uint16_t, uint32_t*, uint8_t*, uint32_t*)>, {{kU32, 0}, {kU16, 4}, {kOut32, 6}, {kOut8, 10}, {kOut32, 14}}},
    {685, &Typed<uint16_t(uint16_t, const char*, uint16_t*, uint32_t*, VfsProgress*, void*)>, {{kU16, 0}, {kText, 2}, {kOut16Always, 6}, {kOut32, 10}, {kCallback, 14}}},
    {660, &Typed<uint16_t(uint16_t, const char*, uint16_t, uint32_t, VfsProgress*, void*)>, {{kU16, 0}, {kText, 2}, {kU16, 6}, {kU32, 8}, {kCallback, 12}}},
};

// Layout descriptors handed to RecordToNative and RecordTo68K for the file entry and volume
// information records.
const uint8_t kFileEntryLayout[] = {0x24, 0x12, 0};
const uint8_t kVolumeInfoLayout[] = {0x44, 0x22, 0x24, 0};
// The largest staged record. Dispatch sizes its single record buffer by it, and each table entry
// lists at most one record kind.
constexpr uint32_t kCardInfoBytes = 132;
constexpr uint32_t kFileEntryBytes = 10;
constexpr uint32_t kVolumeInfoBytes = 28;
constexpr uint32_t kMountParamBytes = 8;
constexpr uint32_t kNameBytes = 32;

// Handed to the OS as the progress callback's user value: the 68K context to run in, the 68K
// procedure, and the 68K caller's own user value. It lives on Dispatch's stack, so it is valid
// only during the OS call.
struct CallbackRecord {
    EmulState* context;
    uint32_t procedure;
    uint32_t userValue;
};

void Dispatch(EmulState* s, const Selector* table, uint32_t count, const char* unknown, uint16_t line) {
    // The selector is the low word of D2; 0 or a value past the table reports an error and returns
    // without setting D0.
    const uint16_t selector = static_cast<uint16_t>(s->D[2]);
    if (selector == 0 || selector >= count) {
        ErrDisplayFileLineMsg(kFile, line, unknown, selector);
        return;
    }
    const Selector& sel = table[selector];
    uint32_t words[kMaxWords] = {};
    // Indexed by descriptor index i, not by word index n, so each out-value keeps its own slot
    // even after kCallback adds two words.
    alignas(4) uint32_t values[14] = {};  // native locals of out- and in/out values
    alignas(4) uint8_t record[kCardInfoBytes] = {};
    CallbackRecord callback{s, 0, 0};
    int n = 0;
    for (int i = 0; i < 14 && sel.args[i].kind != kEnd; ++i) {
        const Arg& a = sel.args[i];
        // Every descriptor's offset is read as a pointer whatever its kind; only the pointer kinds
        // use p.
        const uint32_t p = GetArgPtr(s, a.offset);
        switch (a.kind) {
            case kU32:
                words[n++] = GetArgUInt32(s, a.offset);
                break;
            case kU16:
                words[n++] = static_cast<uint16_t>(GetArgUInt16(s, a.offset));
                break;
            case kU8:
                words[n++] = static_cast<uint8_t>(GetArgInt8(s, a.offset));
                break;
            case kPtr:
                words[n++] = p;
                break;
            case kText:
                words[n++] = Addr(CheckedStrOrNull(s, p));
                break;
            case kBufIn:
            case kBufOut:
                // Both buffer kinds take their length from the u32 at offset 4, which is a kU32
                // word in every entry that uses them.
                words[n++] = Addr(CheckedMemOrNull(s, p, GetArgUInt32(s, 4),
                                                   a.kind == kBufIn ? Access::kRead : Access::kWrite));
                break;
            case kBufStore:
                // The range is checked only for a non-null pointer, and the word passed is the 68K
                // value itself, not converted through Addr.
                if (p) CheckedMem(s, p + GetArgUInt32(s, 12), GetArgUInt32(s, 4));
                words[n++] = p;
                break;
            case kLabelOut:
                words[n++] = Addr(CheckedMemOrNull(s, p, static_cast<uint16_t>(GetArgUInt16(s, 6)), Access::kWrite));
                break;
            case kPathOut: {
                const uint32_t length = GetArgPtr(s, 10);
                // The capacity is the in/out length word that the pointer at offset 10 holds, e.g.
                // a length of 64 checks 64 writable bytes; with a null length pointer, 1 byte is
                // checked.
                words[n++] = Addr(CheckedMemOrNull(s, p, length ? Read68KUInt16(length, 0) : 1, Access::kWrite));
                break;
            }
            case kMount:
                words[n++] = Addr(CheckedMemOrNull(s, p, kMountParamBytes));
                break;
            case kNameOut:
                words[n++] = Addr(CheckedMemOrNull(s, p, kNameBytes, Access::kWrite));
                break;
            case kIo16:
                // The caller's current value is loaded into the native local before the call so
                // the OS can read it; a null 68K pointer passes null.
                values[i] = p ? Read68KUInt16(p, 0) : 0;
                words[n++] = p ? Addr(&values[i]) : 0;
                break;
            case kIo32:
                values[i] = p ? Read68KUInt32(p, 0) : 0;
                words[n++] = p ? Addr(&values[i]) : 0;
                break;
            case kOut8:
            case kOut16:
            case kOut32:
                words[n++] = p ? Addr(&values[i]) : 0;
                break;
            case kOut16Always:
                // The OS always gets a writable local, but the copy back after the call still
                // skips a null 68K pointer.
                words[n++] = Addr(&values[i]);
                break;
            case kFileEntry:
                // The entry names a buffer the OS writes the file's name into.
                if (p) {
                    // The entry's own 10 bytes are checked first, then the name buffer it names
                    // (address at 4, size u16 at 8), and only then is the entry converted into the
                    // staging record.
                    CheckedMem(s, p, kFileEntryBytes, Access::kWrite);
                    CheckedMemOrNull(s, Read68KUInt32(p, 4), Read68KUInt16(p, 8), Access::kWrite);
                    RecordToNative(record, p, kFileEntryLayout);
                }
                words[n++] = p ? Addr(record) : 0;
                break;
            case kVolumeInfo:
            case kCardInfo:
                // Out-only records are range-checked but not read; the OS fills the zeroed staging
                // record.
                CheckedMemOrNull(s, p, a.kind == kCardInfo ? kCardInfoBytes : kVolumeInfoBytes, Access::kWrite);
                words[n++] = p ? Addr(record) : 0;
                break;
            case kCallback:
                callback.procedure = p;
                // The caller's user value is the u32 just after the procedure pointer; a null
                // procedure makes both native words null.
                callback.userValue = GetArgUInt32(s, a.offset + 4);
                words[n++] = p ? Addr(reinterpret_cast<void*>(&VfsProgressBridge)) : 0;
                words[n++] = p ? Addr(&callback) : 0;
                break;
            case kEnd:
                break;
        }
    }
    // All locals stay alive across the call, and out-values are copied back afterward whatever err
    // is.
    const uint16_t err = sel.call(sel.slot, words);
    for (int i = 0; i < 14 && sel.args[i].kind != kEnd; ++i) {
        const Arg& a = sel.args[i];
        const uint32_t p = GetArgPtr(s, a.offset);
        // The copy back uses the same argument-block pointers that were checked before the call; a
        // null pointer skips its value.
        if (!p) continue;
        switch (a.kind) {
            case kOut8:
                Write68KInt8(p, 0, static_cast<uint8_t>(values[i]));
                break;
            case kOut16:
            case kOut16Always:
            case kIo16:
                Write68KUInt16(p, 0, static_cast<uint16_t>(values[i]));
                break;
            case kOut32:
            case kIo32:
                Write68KUInt32(p, 0, values[i]);
                break;
            case kFileEntry:
                RecordTo68K(record, p, kFileEntryLayout);
                break;
            case kVolumeInfo:
                RecordTo68K(record, p, kVolumeInfoLayout);
                break;
            case kCardInfo: {
                // The card info record is copied byte for byte, then its first 4-byte word is
                // rewritten in 68K order from the native value saved beforehand; the remaining
                // bytes are copied unconverted.
                uint32_t flags;
                std::memcpy(&flags, record, 4);
                sys::MemMove(Ptr(p), record, static_cast<int32_t>(kCardInfoBytes));
                Write68KUInt32(p, 0, flags);
                break;
            }
            default:
                break;
        }
    }
    // The OS error code goes to D0 after all copies back are done.
    SetResultD0UInt16(s, err);
}

void TrapExpansionDispatch(EmulState* s, uint16_t) {
    // The element count bounds the selector check, and the label and number go into the
    // unknown-selector message.
    Dispatch(s, kExpansion, sizeof kExpansion / sizeof kExpansion[0], "Unknown ExpMgrDispatch request:", 200);
}
void TrapFileSystemDispatch(EmulState* s, uint16_t) {
    Dispatch(s, kFileSystem, sizeof kFileSystem / sizeof kFileSystem[0], "Unknown VFSDispatch request:", 400);
}

}  // namespace

// Native progress callback. With a valid record, it writes first, second and the user value just
// below A7 (first at the lowest address) and runs the 68K procedure with 12 bytes of arguments.
// The low word of D0 is the answer. A null record, context or procedure answers 0 without running
// 68K code.
uint16_t VfsProgressBridge(uint32_t first, uint32_t second, void* record) {
    const auto* callback = static_cast<const CallbackRecord*>(record);
    if (!callback || !callback->context || !callback->procedure) return 0;
    EmulState* s = callback->context;
    Write68KUInt32(s->A[7] - 12, 0, first);
    Write68KUInt32(s->A[7] - 8, 0, second);
    Write68KUInt32(s->A[7] - 4, 0, callback->userValue);
    Call68KCode(s, callback->procedure, 12);
    return static_cast<uint16_t>(s->D[0]);
}

// Registers the two dispatchers in the trap table.
void ExpansionGlueInstall(TrapHandler* t) {
    t[0x347] = TrapExpansionDispatch;
    t[0x348] = TrapFileSystemDispatch;
}

}  // namespace morvel
