// The common layer through which trap handlers touch the 68K world: big-endian access to 68K
// memory, trap arguments and results, layout-driven record conversion, bit-field repacking,
// shadow blocks, tagged nodes, pointer validation and the current and global context.
#pragma once

#include <cstdint>
#include <vector>

#include "common/module/NativeUi.h"
#include "morvel/cpu/EmulState.h"

namespace morvel {

// ---- trap arguments (at A7 + offset) and results ----
int8_t GetArgInt8(const EmulState* s, uint32_t offset);
int32_t GetArgUInt16(const EmulState* s, uint32_t offset);  // sign-extended
uint32_t GetArgUInt32(const EmulState* s, uint32_t offset);
uint32_t GetArgPtr(const EmulState* s, uint32_t offset);
// 68K ticks (100 a second) as native ticks (1000 a second): positive values times 10, saturated.
int32_t GetArgTicks(const EmulState* s, uint32_t offset);
void SetArgInt8(EmulState* s, uint32_t offset, int8_t value);
void SetArgUInt16(EmulState* s, uint32_t offset, uint16_t value);
void SetArgUInt32(EmulState* s, uint32_t offset, uint32_t value);

void SetResultD0UInt8(EmulState* s, uint8_t value);
void SetResultD0UInt16(EmulState* s, uint16_t value);
void SetResultD0UInt32(EmulState* s, uint32_t value);
void SetResultA0(EmulState* s, uint32_t value);
int8_t GetResultD0Int8(const EmulState* s);
int16_t GetResultD0Int16(const EmulState* s);
uint32_t GetResultD0UInt32(const EmulState* s);
uint32_t GetResultA0(const EmulState* s);

// ---- 68K memory; the 16- and 32-bit forms report odd addresses and offsets, then go on ----
// Bytes the calling context may not hand over are reported ("Invalid ptr: %lx") and not touched:
// such a read gives 0, such a write is dropped, and the caller goes on.
uint8_t Read68KInt8(uint32_t p, uint32_t offset);
uint16_t Read68KUInt16(uint32_t p, uint32_t offset);
uint32_t Read68KUInt32(uint32_t p, uint32_t offset);
void Write68KInt8(uint32_t p, uint32_t offset, uint8_t value);
void Write68KUInt16(uint32_t p, uint32_t offset, uint16_t value);
void Write68KUInt32(uint32_t p, uint32_t offset, uint32_t value);

using NativePoint = vantor::NativePoint;  // the OS's own point and rectangle records
using NativeRect = vantor::NativeRect;
void Read68KPoint(NativePoint* native, uint32_t p);
void Read68KRect(NativeRect* native, uint32_t p);
void Write68KPoint(const NativePoint* native, uint32_t p);
void Write68KRect(const NativeRect* native, uint32_t p);
// The window entries take rectangles as NativeUiRect: the same layout under other names.
inline vantor::NativeUiRect ToUiRect(const NativeRect& r) { return {r.topLeft.x, r.topLeft.y, r.extent.x, r.extent.y}; }
inline NativeRect FromUiRect(const vantor::NativeUiRect& r) { return {{r.x, r.y}, {r.width, r.height}}; }

// ---- layout strings ----
// RecordLayoutDescriptor: zero-terminated; 1 or 2 align both sides (native to 4, 68K to 2);
// 3-15 ignored; otherwise high nibble = count, low nibble = type: 1 byte, 2 16-bit, 4 32-bit.
using RecordLayoutDescriptor = const uint8_t*;
// BitfieldLayoutDescriptor: zero-terminated field widths of one 16-bit word.
using BitfieldLayoutDescriptor = const uint8_t*;
uint16_t RecordToNative(void* native, uint32_t p68k, RecordLayoutDescriptor layout);
uint16_t RecordTo68K(const void* native, uint32_t p68k, RecordLayoutDescriptor layout);
void ConvertBitfield16(uint16_t* word, BitfieldLayoutDescriptor widths);

// ---- the glue's own records ----
// Chunks of the dynamic heap that hold what the glue runs on (contexts, links of shadows, jump
// frames, tables, callbacks' entries). 68K code shares that heap, so no trap takes a pointer into
// such a chunk from it: a range there is refused, and so is a chunk the memory manager would
// resize or free for it. Only the part of a chunk that is handed out (a shadow's image) is usable.
// PrivateNew answers an OS chunk of `size` bytes (uninitialised), or null.
void* PrivateNew(uint32_t size);
// Marks [from, from + bytes) of the chunk at p as handed out.
void PrivateOpen(const void* p, uint32_t from, uint32_t bytes);
// Forgets and frees a chunk of PrivateNew (null does nothing).
void PrivateFree(void* p);
// For p inside a private chunk, true with the bytes usable from p (0 outside its open part).
bool PrivateUsable(uint32_t p, uint32_t* usable);

// ---- shadow blocks and tagged nodes ----
// A shadow's 16-byte header (links, kind, native object) is the glue's own; the image of
// `imageBytes` that follows it is handed out. Filled with 0xFE; null when no memory is left.
constexpr uint32_t kShadowHeader = 16;
void* ShadowNew(uint32_t size, uint32_t imageBytes);
void ShadowFree(void* block);

// A 16-byte node for native data that 68K code holds by pointer.
struct TaggedNode {
    TaggedNode* prev;
    TaggedNode* next;
    uint32_t kind;
    void* payload;
};
static_assert(sizeof(TaggedNode) == 16);
constexpr uint32_t kTaggedOwnsPayloadA = 5, kTaggedOwnsPayloadB = 7;
// Kinds 1 and 2: the 68K copies of the OS's silkscreen-area and pen-button lists, freed too.
constexpr uint32_t kTaggedListCopyA = 1, kTaggedListCopyB = 2;
TaggedNode* TaggedNodeAdd(EmulState* s, uint32_t kind, void* payload);
TaggedNode* TaggedNodeFind(const EmulState* s, const void* payload);
void TaggedNodeRemove(EmulState* s, TaggedNode* node);
// Context cleanup: frees every node, and the payload of kinds 1, 2, 5 and 7.
void TaggedNodesFree(EmulState* s);

// ---- pointer validation ----
// Bytes from p to the end of the region that holds it; 0 (reported unless quiet) when none does.
uint32_t ValidatePtr(const EmulState* s, uint32_t p, bool flag, bool quiet);

// ---- checked host views of 68K addresses ----
// Every 68K address that glue hands to the OS as a host pointer goes through these. A range is
// usable when it lies in a region of pointer validation, in an OS heap, or in other memory of this
// process that can be read (and written, when the OS will write it). A range that is not gets the
// "Invalid ptr: %lx" report, and the call is not made: it answers the parameter error 0x0502 in
// D0 and 0 in A0, and the application goes on after its trap, so that a wild pointer never
// reaches the OS. The OrNull forms let a null pointer through as null, for OS calls that take one.
enum class Access : uint8_t { kRead, kWrite };
bool RangeUsable(const EmulState* s, uint32_t p, uint32_t bytes, Access access);
// The bytes from p on that such a range may cover (0 when p is not usable).
uint32_t UsableBytes(const EmulState* s, uint32_t p, Access access);
// The length of the zero-terminated text at p, or -1 when it runs into unusable memory first.
int64_t TextLength(const EmulState* s, uint32_t p);
uint8_t* CheckedMem(EmulState* s, uint32_t p, uint32_t bytes, Access access = Access::kRead);
uint8_t* CheckedMemOrNull(EmulState* s, uint32_t p, uint32_t bytes, Access access = Access::kRead);
char* CheckedStr(EmulState* s, uint32_t p);
char* CheckedStrOrNull(EmulState* s, uint32_t p);
// Reports p as invalid and leaves the trap: the call answers 0x0502 in D0 and 0 in A0.
[[noreturn]] void InvalidPointer(EmulState* s, uint32_t p);

// A 68K-layout record the glue fills and hands to 68K code (a callback's argument, a word a 68K
// library writes): zeroed memory of an OS chunk, which the code may hand back to the OS (a buffer
// of the host would be refused); freed when it goes. Address 0 when no memory is left.
class OsRecord {
  public:
    explicit OsRecord(uint32_t size);
    ~OsRecord();
    OsRecord(const OsRecord&) = delete;
    OsRecord& operator=(const OsRecord&) = delete;
    uint8_t* Data() const { return p_; }
    uint32_t Address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p_)); }

  private:
    uint8_t* p_;
};

// ---- current and global context ----
EmulState* GetCurrentContext();
EmulState* GetTaskContext();  // the calling task's own context, or null
void SetCurrentContext(EmulState* s);  // for the calling task
EmulState* GetGlobalContext();
void SetGlobalContext(EmulState* s);

// Every context whose 68K code this thread may run or return to: the launches in progress on it
// (the innermost first), then the current context and its parents. An object the OS deletes is
// forgotten in all of them, whichever instance deleted it: a launched instance may delete its
// launcher's objects, and a launcher's callback its instance's.
std::vector<EmulState*> NestedContexts();
// A launch runs on this thread from NestEnter to NestLeave.
void NestEnter(EmulState* s);
void NestLeave(EmulState* s);
// The context that owns what 68K code running on `s` registers with the OS beyond the call
// (notifications, alarms, sound streams, attentions, wake-up handlers, library installs): `s`
// itself, or for a sub-call the context whose globals it shares. The registrations end, through
// the OS's own unregistration, before that context is freed.
EmulState* RegistrationOwner(EmulState* s);

}  // namespace morvel
