#include "morvel/glue/MorvelCommon.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "common/BigEndian.h"
#include "common/module/SystemCalls.h"
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {

using trapglue::Addr;
using trapglue::Mem;
namespace {


constexpr const char* kFile = "MorvelCommon";
// What a call given an unusable pointer answers in D0: the system's parameter error.
constexpr uint32_t kErrInvalidPointerCall = 0x0502;

// Guarded access: odd addresses and offsets are reported; the access is made anyway.
void Guard(uint32_t p, uint32_t offset, uint16_t line) {
    if (p & 1) ErrDisplayFileLineMsg(kFile, line, "Odd address");
    if (offset & 1) ErrDisplayFileLineMsg(kFile, line, "Odd offset");
}

void ReportInvalid(uint32_t p) {
    char text[40];
    std::snprintf(text, sizeof text, "Invalid ptr: %lx", static_cast<unsigned long>(p));
    ErrDisplayFileLineMsg(kFile, 431, text);
}
// [p, p + bytes) usable by the calling task's context, else reported.
bool Accessible(uint32_t p, uint32_t bytes, Access access);

// The per-task word that holds the task's current context.
thread_local EmulState* tCurrent = nullptr;
// The innermost launch in progress on this thread; each links to the one it runs in. The words
// of this file are plain values: a thread-local object with a destructor would keep the module
// loaded for as long as the thread lives, and threads of the OS (a sound stream's) outlive it.
thread_local EmulState* tInnermostLaunch = nullptr;
EmulState* gGlobal = nullptr;

}  // namespace

int8_t GetArgInt8(const EmulState* s, uint32_t offset) { return static_cast<int8_t>(*Mem(s->A[7] + offset)); }
int32_t GetArgUInt16(const EmulState* s, uint32_t offset) {
    return static_cast<int16_t>(vantor::ReadBE16(Mem(s->A[7] + offset)));
}
uint32_t GetArgUInt32(const EmulState* s, uint32_t offset) { return vantor::ReadBE32(Mem(s->A[7] + offset)); }
uint32_t GetArgPtr(const EmulState* s, uint32_t offset) { return GetArgUInt32(s, offset); }
int32_t GetArgTicks(const EmulState* s, uint32_t offset) {
    int32_t v = static_cast<int32_t>(GetArgUInt32(s, offset));
    if (v <= 0) return v;
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    return v > kMax / 10 ? kMax : v * 10;
}
void SetArgInt8(EmulState* s, uint32_t offset, int8_t value) { *Mem(s->A[7] + offset) = static_cast<uint8_t>(value); }
void SetArgUInt16(EmulState* s, uint32_t offset, uint16_t value) { vantor::WriteBE16(Mem(s->A[7] + offset), value); }
void SetArgUInt32(EmulState* s, uint32_t offset, uint32_t value) { vantor::WriteBE32(Mem(s->A[7] + offset), value); }

void SetResultD0UInt8(EmulState* s, uint8_t value) { s->D[0] = value; }
void SetResultD0UInt16(EmulState* s, uint16_t value) { s->D[0] = value; }
void SetResultD0UInt32(EmulState* s, uint32_t value) { s->D[0] = value; }
void SetResultA0(EmulState* s, uint32_t value) { s->A[0] = value; }
int8_t GetResultD0Int8(const EmulState* s) { return static_cast<int8_t>(s->D[0]); }
int16_t GetResultD0Int16(const EmulState* s) { return static_cast<int16_t>(s->D[0]); }
uint32_t GetResultD0UInt32(const EmulState* s) { return s->D[0]; }
uint32_t GetResultA0(const EmulState* s) { return s->A[0]; }

// The plain reads and writes of 68K memory check the bytes first: an address the application may
// not hand over is reported once ("Invalid ptr: %lx") and the access is not made, a read giving 0.
// They serve the glue of every manager and the other modules through the exported interface, so a
// bad one never unwinds anything: the call goes on with the value 0.
uint8_t Read68KInt8(uint32_t p, uint32_t offset) {
    return Accessible(p + offset, 1, Access::kRead) ? *Mem(p + offset) : 0;
}
uint16_t Read68KUInt16(uint32_t p, uint32_t offset) {
    Guard(p, offset, 201);
    return Accessible(p + offset, 2, Access::kRead) ? vantor::ReadBE16(Mem(p + offset)) : 0;
}
uint32_t Read68KUInt32(uint32_t p, uint32_t offset) {
    Guard(p, offset, 215);
    return Accessible(p + offset, 4, Access::kRead) ? vantor::ReadBE32(Mem(p + offset)) : 0;
}
void Write68KInt8(uint32_t p, uint32_t offset, uint8_t value) {
    if (Accessible(p + offset, 1, Access::kWrite)) *Mem(p + offset) = value;
}
void Write68KUInt16(uint32_t p, uint32_t offset, uint16_t value) {
    Guard(p, offset, 236);
    if (Accessible(p + offset, 2, Access::kWrite)) vantor::WriteBE16(Mem(p + offset), value);
}
void Write68KUInt32(uint32_t p, uint32_t offset, uint32_t value) {
    Guard(p, offset, 250);
    if (Accessible(p + offset, 4, Access::kWrite)) vantor::WriteBE32(Mem(p + offset), value);
}

// A null 68K pointer (no point or rectangle given) reads as zeros and takes no write; so does one
// that is not usable, after its one report.
void Read68KPoint(NativePoint* native, uint32_t p) {
    if (!p || !Accessible(p, 4, Access::kRead)) {
        *native = NativePoint{};
        return;
    }
    native->x = static_cast<int16_t>(Read68KUInt16(p, 0));
    native->y = static_cast<int16_t>(Read68KUInt16(p, 2));
}
void Read68KRect(NativeRect* native, uint32_t p) {
    if (!p || !Accessible(p, 8, Access::kRead)) {
        *native = NativeRect{};
        return;
    }
    Read68KPoint(&native->topLeft, p);
    Read68KPoint(&native->extent, p + 4);
}
void Write68KPoint(const NativePoint* native, uint32_t p) {
    if (!p || !Accessible(p, 4, Access::kWrite)) return;
    Write68KUInt16(p, 0, static_cast<uint16_t>(native->x));
    Write68KUInt16(p, 2, static_cast<uint16_t>(native->y));
}
void Write68KRect(const NativeRect* native, uint32_t p) {
    if (!p || !Accessible(p, 8, Access::kWrite)) return;
    Write68KPoint(&native->topLeft, p);
    Write68KPoint(&native->extent, p + 4);
}

namespace {
// Walks a layout string; `field` gets (native offset, 68K offset, size) of each field.
template <class F>
void WalkLayout(RecordLayoutDescriptor layout, F field) {
    uint32_t n = 0, m = 0;
    for (const uint8_t* b = layout; *b; ++b) {
        uint8_t c = *b;
        if (c == 1 || c == 2) {
            n = (n + 3) & ~3u;
            m = (m + 1) & ~1u;
            continue;
        }
        if (c < 16) continue;
        uint32_t count = c >> 4, type = c & 0xF;
        for (uint32_t i = 0; i < count; ++i) {
            if (type == 1) {
                field(n, m, 1u);
                n += 1;
                m += 1;
            } else if (type == 2) {
                n = (n + 1) & ~1u;
                m = (m + 1) & ~1u;
                field(n, m, 2u);
                n += 2;
                m += 2;
            } else if (type == 4) {
                n = (n + 3) & ~3u;
                m = (m + 1) & ~1u;
                field(n, m, 4u);
                n += 4;
                m += 4;
            }
        }
    }
}

// The bytes a layout covers on the 68K side.
uint32_t Extent68K(RecordLayoutDescriptor layout) {
    uint32_t end = 0;
    WalkLayout(layout, [&](uint32_t, uint32_t m, uint32_t size) { end = m + size; });
    return end;
}

}  // namespace

// A record that is not usable whole is reported once and not converted.
uint16_t RecordToNative(void* native, uint32_t p68k, RecordLayoutDescriptor layout) {
    const uint32_t extent = Extent68K(layout);
    if (extent && !Accessible(p68k, extent, Access::kRead)) return 0;
    auto* out = static_cast<uint8_t*>(native);
    WalkLayout(layout, [&](uint32_t n, uint32_t m, uint32_t size) {
        if (size == 1) {
            out[n] = Read68KInt8(p68k, m);
        } else if (size == 2) {
            uint16_t v = Read68KUInt16(p68k, m);
            std::memcpy(out + n, &v, 2);
        } else {
            uint32_t v = Read68KUInt32(p68k, m);
            std::memcpy(out + n, &v, 4);
        }
    });
    return 0;
}

uint16_t RecordTo68K(const void* native, uint32_t p68k, RecordLayoutDescriptor layout) {
    const uint32_t extent = Extent68K(layout);
    if (extent && !Accessible(p68k, extent, Access::kWrite)) return 0;
    const auto* in = static_cast<const uint8_t*>(native);
    WalkLayout(layout, [&](uint32_t n, uint32_t m, uint32_t size) {
        if (size == 1) {
            Write68KInt8(p68k, m, in[n]);
        } else if (size == 2) {
            uint16_t v;
            std::memcpy(&v, in + n, 2);
            Write68KUInt16(p68k, m, v);
        } else {
            uint32_t v;
            std::memcpy(&v, in + n, 4);
            Write68KUInt32(p68k, m, v);
        }
    });
    return 0;
}

void ConvertBitfield16(uint16_t* word, BitfieldLayoutDescriptor widths) {
    uint32_t src = *word, out = 0;
    int from = 16, to = 0;
    for (const uint8_t* w = widths; *w; ++w) {
        int width = *w;
        if (width > from) break;  // widths beyond the word: the rest stays 0
        from -= width;
        uint32_t mask = (1u << width) - 1;
        out |= ((src >> from) & mask) << to;
        to += width;
    }
    *word = static_cast<uint16_t>(out);
}

namespace {
// The private chunks: start -> the chunk's extent (rounded up to the heap's 8-byte grain, as the
// memory manager allocates) and the part handed out.
struct PrivateChunk {
    uint32_t size;
    uint32_t openFrom = 0, openTo = 0;
};
std::shared_mutex gPrivateLock;
std::map<uint32_t, PrivateChunk>& Privates() {
    static std::map<uint32_t, PrivateChunk> chunks;
    return chunks;
}
}  // namespace

void* PrivateNew(uint32_t size) {
    void* p = vantor::sys::MemPtrNew(size ? size : 1);
    if (!p) return nullptr;
    const uint32_t start = Addr(p), extent = ((size ? size : 1) + 7) & ~7u;
    std::unique_lock lock(gPrivateLock);
    auto& chunks = Privates();
    // Whatever was recorded over this memory was freed before the heap gave it out again.
    for (auto it = chunks.lower_bound(start); it != chunks.end() && it->first < start + extent;)
        it = chunks.erase(it);
    if (auto it = chunks.lower_bound(start); it != chunks.begin()) {
        const auto before = std::prev(it);
        if (before->first + before->second.size > start) chunks.erase(before);
    }
    chunks[start] = PrivateChunk{extent};
    return p;
}

void PrivateOpen(const void* p, uint32_t from, uint32_t bytes) {
    std::unique_lock lock(gPrivateLock);
    auto it = Privates().find(Addr(p));
    if (it == Privates().end() || from > it->second.size) return;
    it->second.openFrom = from;
    it->second.openTo = from + std::min(bytes, it->second.size - from);
}

void PrivateFree(void* p) {
    if (!p) return;
    {
        std::unique_lock lock(gPrivateLock);
        Privates().erase(Addr(p));
    }
    vantor::sys::MemChunkFree(p);
}

bool PrivateUsable(uint32_t p, uint32_t* usable) {
    std::shared_lock lock(gPrivateLock);
    const auto& chunks = Privates();
    auto it = chunks.upper_bound(p);
    if (it == chunks.begin()) return false;
    --it;
    const uint32_t offset = p - it->first;
    if (offset >= it->second.size) return false;
    const PrivateChunk& c = it->second;
    *usable = offset >= c.openFrom && offset < c.openTo ? c.openTo - offset : 0;
    return true;
}

void* ShadowNew(uint32_t size, uint32_t imageBytes) {
    void* p = PrivateNew(size);
    if (!p) return nullptr;
    std::memset(p, 0xFE, size);
    PrivateOpen(p, kShadowHeader, imageBytes);
    return p;
}
void ShadowFree(void* block) { PrivateFree(block); }

TaggedNode* TaggedNodeAdd(EmulState* s, uint32_t kind, void* payload) {
    auto* node = static_cast<TaggedNode*>(PrivateNew(sizeof(TaggedNode)));
    if (!node) return nullptr;
    node->prev = nullptr;
    node->next = Lists(s).taggedNodes;
    node->kind = kind;
    node->payload = payload;
    if (Lists(s).taggedNodes) Lists(s).taggedNodes->prev = node;
    Lists(s).taggedNodes = node;
    return node;
}
TaggedNode* TaggedNodeFind(const EmulState* s, const void* payload) {
    for (TaggedNode* n = Lists(s).taggedNodes; n; n = n->next)
        if (n->payload == payload) return n;
    return nullptr;
}
void TaggedNodeRemove(EmulState* s, TaggedNode* node) {
    if (node->prev) node->prev->next = node->next;
    else Lists(s).taggedNodes = node->next;
    if (node->next) node->next->prev = node->prev;
    PrivateFree(node);
}
void TaggedNodesFree(EmulState* s) {
    while (TaggedNode* n = Lists(s).taggedNodes) {
        if ((n->kind == kTaggedOwnsPayloadA || n->kind == kTaggedOwnsPayloadB || n->kind == kTaggedListCopyA ||
             n->kind == kTaggedListCopyB) &&
            n->payload)
            PrivateFree(n->payload);
        TaggedNodeRemove(s, n);
    }
}

uint32_t ValidatePtr(const EmulState* s, uint32_t p, bool flag, bool quiet) {
    for (int i = 0; i < 3; ++i) {
        const auto& r = s->regions[i];
        if (r.size == 0 || p < r.base || p - r.base >= r.size) continue;
        if (i == 2 && !flag) return 0;
        return r.base + r.size - p;
    }
    uint32_t known = KezAreaSize(p, flag ? 1 : 0);
    if (known) return known;
    if (!quiet) ReportInvalid(p);
    return 0;
}

namespace {

// Bytes from p on that the calling context may hand the OS: those ValidatePtr grants (a region of
// pointer validation, else the device layer's answer, which the hosts give for the memory the OS
// handed out), except that a write is granted in the dynamic region only: storage is
// write-protected and the ROM read-only. In the dynamic region, which 68K code shares with the
// OS, a range also ends where the chunk it starts in ends (the device layer's answer there), and
// none starts in a chunk of the glue's own. Nothing else of this process is usable, whatever its
// pages allow.
uint32_t UsableFrom(const EmulState* s, uint32_t p, Access access) {
    const bool read = access == Access::kRead;
    if (uint32_t open = 0; PrivateUsable(p, &open)) return open;
    if (s) {
        for (int i = 0; i < 3; ++i) {
            const auto& r = s->regions[i];
            if (!r.size || p < r.base || p - r.base >= r.size) continue;
            if (i != 0) return read ? ValidatePtr(s, p, read, true) : 0;
            return std::min(ValidatePtr(s, p, read, true), KezAreaSize(p, read ? 1 : 0));
        }
        return ValidatePtr(s, p, read, true);
    }
    return KezAreaSize(p, read ? 1 : 0);
}

}  // namespace

uint32_t UsableBytes(const EmulState* s, uint32_t p, Access access) { return p ? UsableFrom(s, p, access) : 0; }

bool RangeUsable(const EmulState* s, uint32_t p, uint32_t bytes, Access access) {
    if (p == 0) return false;
    if (bytes == 0) return true;
    if (bytes - 1 > UINT32_MAX - p) return false;
    return UsableFrom(s, p, access) >= bytes;
}

// A text must end inside the chunk, object or region it starts in.
int64_t TextLength(const EmulState* s, uint32_t p) {
    if (p == 0) return -1;
    const uint32_t usable = UsableFrom(s, p, Access::kRead);
    if (const void* end = usable ? std::memchr(Ptr(p), 0, usable) : nullptr) return Addr(end) - p;
    return -1;
}

namespace {
bool Accessible(uint32_t p, uint32_t bytes, Access access) {
    if (RangeUsable(GetCurrentContext(), p, bytes, access)) return true;
    ReportInvalid(p);
    return false;
}
}  // namespace

void InvalidPointer(EmulState* s, uint32_t p) {
    ReportInvalid(p);
    // The call is not made: it answers a parameter error and no pointer, and the application goes
    // on after its trap (the run resumes from the registers in the record, PC past the trap).
    s->D[0] = kErrInvalidPointerCall;
    s->A[0] = 0;
    throw RunUnwind{s->jumpChain, 0, true};
}

OsRecord::OsRecord(uint32_t size) : p_(static_cast<uint8_t*>(vantor::sys::MemPtrNew(size ? size : 1))) {
    if (p_) std::memset(p_, 0, size ? size : 1);
}
OsRecord::~OsRecord() {
    if (p_) vantor::sys::MemChunkFree(p_);
}

uint8_t* CheckedMem(EmulState* s, uint32_t p, uint32_t bytes, Access access) {
    if (!RangeUsable(s, p, bytes ? bytes : 1, access)) InvalidPointer(s, p);
    return Mem(p);
}
uint8_t* CheckedMemOrNull(EmulState* s, uint32_t p, uint32_t bytes, Access access) {
    return p ? CheckedMem(s, p, bytes, access) : nullptr;
}
char* CheckedStr(EmulState* s, uint32_t p) {
    if (TextLength(s, p) < 0) InvalidPointer(s, p);
    return trapglue::Str(p);
}
char* CheckedStrOrNull(EmulState* s, uint32_t p) { return p ? CheckedStr(s, p) : nullptr; }

std::vector<EmulState*> NestedContexts() {
    std::vector<EmulState*> nest;
    for (EmulState* c = tInnermostLaunch; c; c = c->outerLaunch) nest.push_back(c);
    for (EmulState* c = GetCurrentContext(); c; c = c->parent)
        if (std::find(nest.begin(), nest.end(), c) == nest.end()) nest.push_back(c);
    return nest;
}
void NestEnter(EmulState* s) {
    s->outerLaunch = tInnermostLaunch;
    tInnermostLaunch = s;
}
void NestLeave(EmulState* s) {
    for (EmulState** link = &tInnermostLaunch; *link; link = &(*link)->outerLaunch)
        if (*link == s) {
            *link = s->outerLaunch;
            s->outerLaunch = nullptr;
            return;
        }
}

EmulState* GetCurrentContext() { return tCurrent ? tCurrent : GetGlobalContext(); }
EmulState* GetTaskContext() { return tCurrent; }
void SetCurrentContext(EmulState* s) { tCurrent = s; }

EmulState* RegistrationOwner(EmulState* s) {
    while (s && s->origin) s = s->origin;
    return s;
}
EmulState* GetGlobalContext() { return gGlobal; }
void SetGlobalContext(EmulState* s) { gGlobal = s; }

}  // namespace morvel
