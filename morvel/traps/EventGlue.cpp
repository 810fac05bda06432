/*
 * Translates event records between the native SysEventType layout and the big-endian 68K record of
 * kEventRecord68KSize bytes, and installs the event traps that forward to the OS. EventTo68K and
 * EventToARM share one layout per event type but map the data at different offsets, since the
 * native fields sit at other positions than the packed 68K ones. Form objects, fields and windows
 * are swapped for their 68K shadows on the way out and looked up again on the way in. The
 * pen-button and silkscreen list traps keep one 68K copy per context and native list as tagged
 * nodes of the context, and reuse it on later calls.
 */
#include "morvel/traps/EventGlue.h"
#include "morvel/traps/FieldGlue.h"

#include <cstring>

#include "common/module/UiSlots.h"
#include "morvel/glue/ContextGate.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/traps/FormGlue.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/TrapGlue.h"
#include "morvel/traps/WindowGlue.h"

namespace morvel {
namespace {

namespace sys = vantor::sys;
using vantor::SysEventType;

// File name given to ErrDisplayFileLineMsg when an event type has no translation.
constexpr const char* kFile = "Event68K";
// Alert shown through UI entry 125 once the first nil event arrives after kFlagReserveReleased was
// set.
constexpr uint16_t kAlertReserveReleased = 10013;

// Object kinds of the form objects that events name.
constexpr uint16_t kUiObjectPtr = 154;
// Compared against FrmGetObjectType in ObjectIndex, so an id that names an object of another kind
// is treated as missing.
constexpr uint16_t kObjControl = 1, kObjList = 2, kObjTable = 3, kObjGadget = 12, kObjScrollBar = 13;

// ---- native fields: N8, N16 and N32 at byte k of the native record ----
uint8_t N8(const SysEventType* e, uint32_t k) { return reinterpret_cast<const uint8_t*>(e)[k]; }
// memcpy reads at any byte offset without alignment or aliasing trouble; values come back in host
// order, not big-endian like the Read68K calls.
uint16_t N16(const SysEventType* e, uint32_t k) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(e) + k, 2);
    return v;
}
uint32_t N32(const SysEventType* e, uint32_t k) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(e) + k, 4);
    return v;
}
void SetN8(SysEventType* e, uint32_t k, uint8_t v) { reinterpret_cast<uint8_t*>(e)[k] = v; }
void SetN16(SysEventType* e, uint32_t k, uint16_t v) { std::memcpy(reinterpret_cast<uint8_t*>(e) + k, &v, 2); }
void SetN32(SysEventType* e, uint32_t k, uint32_t v) { std::memcpy(reinterpret_cast<uint8_t*>(e) + k, &v, 4); }

// Form objects, fields and windows are shown to 68K code as their shadows. Objects are those of the
// active form with that id and kind (the form's shadow is made when the event is the first to name
// it); fields by their native pointer (the field glue's images); windows through the window glue.
FormShadow* ActiveFormShadow(EmulState* s) {
    // Null when no form is active; the callers then write 0 or a nil event.
    void* form = UiImport().Call<vantor::uislot::Form*()>(vantor::uislot::FrmGetActiveForm);
    if (!form) return nullptr;
    // An existing shadow is reused, so later events naming the same form see the same 68K images.
    if (FormShadow* shadow = FormShadowFindNativeInChain(s, form, nullptr)) return shadow;
    return FormShadowBuild(
        s, form, UiImport().Call<uint16_t(vantor::uislot::Form*)>(vantor::uislot::FrmGetFormId, form));
}
// The index of the object with that id and kind in a native form; 0xFFFF when there is none.
uint16_t ObjectIndex(void* form, uint16_t id, uint16_t kind) {
    // FrmGetObjectIndex gives 0xFFFF for an unknown id, and that value is returned unchanged
    // before any kind check.
    const uint16_t index = UiImport().Call<uint16_t(vantor::uislot::Form*, uint16_t)>(
        vantor::uislot::FrmGetObjectIndex, form, id);
    if (index == 0xFFFF) return index;
    // Example: id 1000 names a list but kind kObjControl is asked, so the types differ and the
    // answer is 0xFFFF.
    return UiImport().Call<uint16_t(vantor::uislot::Form*, uint16_t)>(vantor::uislot::FrmGetObjectType, form,
                                                                      index) == kind
               ? index
               : 0xFFFF;
}
uint32_t ObjectShadow(EmulState* s, uint16_t id, uint16_t kind) {
    FormShadow* form = ActiveFormShadow(s);
    if (!form) return 0;
    // A null table entry yields 0, which EventObjectTo68K treats as a missing object.
    const morvel::ObjectShadow* o = ShadowTableAlloc(s, form, ObjectIndex(form->native, id, kind));
    return o ? trapglue::Addr(o->image) : 0;
}
uint32_t ObjectNative(EmulState*, uint16_t id, uint16_t kind) {
    void* form = UiImport().Call<vantor::uislot::Form*()>(vantor::uislot::FrmGetActiveForm);
    if (!form) return 0;
    const uint16_t index = ObjectIndex(form, id, kind);
    if (index == 0xFFFF) return 0;
    // The slot named kUiObjectPtr answers the native object pointer at that index of the active
    // form.
    return trapglue::Addr(UiImport().Call<void*(vantor::uislot::Form*, uint16_t)>(kUiObjectPtr, form, index));
}
uint32_t WindowHandleOf(EmulState* s, uint32_t native) {
    return WindowTo68K(s, trapglue::Ptr<void>(native));
}
uint32_t WindowNative(EmulState* s, uint32_t shadow) {
    return trapglue::Addr(WindowFromHandle(s, shadow));
}
uint32_t FieldShadow(EmulState* s, uint32_t native) { return FieldImageOf(s, trapglue::Ptr<void>(native)); }
uint32_t FieldNative(EmulState* s, uint32_t shadow) {
    // Walks the context's shadow chain for a field (kind 0) whose image address equals the 68K
    // pointer; 0 when none matches.
    const morvel::ObjectShadow* field = ObjectShadowInChain(s, [shadow](const morvel::ObjectShadow* o) {
        return o->kind == 0 && trapglue::Addr(o->image) == shadow;
    });
    return field ? trapglue::Addr(field->native) : 0;
}

// Writes the object's shadow at `offset`. An object that cannot be found turns the event of an
// application context into a nil event (false: nothing more to translate).
bool EventObjectTo68K(uint32_t p, uint32_t offset, EmulState* s, uint16_t id, uint16_t kind) {
    uint32_t shadow = ObjectShadow(s, id, kind);
    // The global context keeps its event and gets 0 in the slot; any other context has all
    // kEventRecord68KSize bytes zeroed, four at a time, so the type word becomes 0.
    if (!shadow && s != GetGlobalContext()) {
        for (uint32_t i = 0; i < kEventRecord68KSize; i += 4) Write68KUInt32(p, i, 0);
        return false;
    }
    Write68KUInt32(p, offset, shadow);
    return true;
}

// Example: 0x4005 and 0x1101 are copied word by word, 0x1103 and 0x1002 are not and fall to the
// error report.
bool CopiedWordByWord(uint16_t type) {
    return type == 0x1000 || type == 0x1001 || (type >= 0x1100 && type <= 0x1102) || type >= 0x4000;
}

}  // namespace

// The first 10 bytes are common to every type; each case then maps native byte k to 68K byte `at`.
// The `object` lambda looks the object up by the id at native byte 8, not by the native pointer
// the event holds.
void EventTo68K(EmulState* s, const SysEventType* e, uint32_t p) {
    uint16_t type = e->eType;
    Write68KUInt16(p, 0, type);
    Write68KInt8(p, 2, e->penDown);
    Write68KInt8(p, 3, e->tapCount);
    Write68KUInt16(p, 4, static_cast<uint16_t>(e->screenX));
    Write68KUInt16(p, 6, static_cast<uint16_t>(e->screenY));
    // For object events this word is the object id, kept at 68K byte 8 so the shadow can follow it
    // at 10.
    Write68KUInt16(p, 8, N16(e, 8));
    auto w16 = [&](uint32_t at, uint32_t k) { Write68KUInt16(p, at, N16(e, k)); };
    auto w32 = [&](uint32_t at, uint32_t k) { Write68KUInt32(p, at, N32(e, k)); };
    auto object = [&](uint32_t at, uint16_t kind) { return EventObjectTo68K(p, at, s, N16(e, 8), kind); };
    switch (type) {
        case 0: case 1: case 3: break;
        case 2: w16(10, 10); w16(12, 12); w16(14, 14); break;
        case 4: w16(10, 10); w16(12, 12); break;
        case 5:
        case 6:
            // The 32-bit window handles overwrite the word copied to byte 8 above.
            Write68KUInt32(p, 8, WindowHandleOf(s, N32(e, 8)));
            Write68KUInt32(p, 12, WindowHandleOf(s, N32(e, 12)));
            break;
        case 7: case 8: object(10, kObjControl); break;
        case 9:
            // When the lookup turns the record into a nil event, the type-specific writes are
            // skipped so the zeroed record stays as it is.
            if (object(10, kObjControl)) {
                Write68KInt8(p, 14, N8(e, 16));
                w16(16, 18);
            }
            break;
        case 10:
            if (object(10, kObjControl)) {
                w32(14, 16);
                w16(18, 20);
            }
            break;
        case 11:
        case 12:
            if (object(10, kObjList)) w16(14, 16);
            break;
        case 13: object(10, kObjList); break;
        case 14:
            if (object(10, kObjControl)) {
                w16(14, 10);
                // The second object is found by the id at native byte 10, which was copied to 68K
                // byte 14 just before. If it is missing in an application context, the whole
                // record, the first object included, is zeroed.
                if (EventObjectTo68K(p, 16, s, N16(e, 10), kObjList)) {
                    w16(20, 20);
                    w16(22, 22);
                }
            }
            break;
        // The field's native pointer at byte 12 becomes its 68K image at byte 10; a missing field
        // gives 0 rather than a nil event.
        case 15: case 17: Write68KUInt32(p, 10, FieldShadow(s, N32(e, 12))); break;
        case 16:
            Write68KUInt32(p, 10, FieldShadow(s, N32(e, 12)));
            w16(14, 16);
            w16(16, 18);
            break;
        case 18: case 19: case 31:
            if (object(10, kObjTable)) {
                w16(14, 16);
                w16(16, 18);
            }
            break;
        case 20:
            // This 32-bit value takes bytes 8 to 11 and overwrites the id word.
            w32(8, 8);
            w16(12, 12);
            Write68KInt8(p, 14, N8(e, 14));
            Write68KInt8(p, 15, N8(e, 15));
            break;
        case 21: case 22: case 23: case 24: case 27: case 28: case 29: case 30:
        case 36: case 37: case 38: case 39: break;
        // The long moves from native byte 20 to 68K byte 18, two bytes closer because the 68K
        // record is packed after the four words.
        case 25: w16(10, 10); w16(12, 12); w16(14, 14); w16(16, 16); w32(18, 20); break;
        case 26: w16(10, 10); break;
        case 32: object(10, kObjScrollBar); break;
        case 33:
        case 34:
            if (object(10, kObjScrollBar)) {
                w16(14, 16);
                w16(16, 18);
                if (type == 34) w32(18, 20);
            }
            break;
        case 35: w32(8, 8); w16(12, 12); break;
        case 0x0800: Write68KInt8(p, 8, N8(e, 8)); break;
        case 0x0801: w16(10, 10); break;
        case 0x0802: break;
        case 0x0803: object(10, kObjGadget); break;
        case 0x0804:
            if (object(10, kObjGadget)) {
                w16(14, 16);
                w32(16, 20);
            }
            break;
        case 0x1200:
            w16(10, 10);
            for (uint32_t i = 0; i < 4; ++i) Write68KInt8(p, 12 + i, N8(e, 12 + i));  // as they stand
            w16(16, 16);
            break;
        default:
            if (CopiedWordByWord(type)) {
                // Each 16-bit word from byte 10 to the end is turned to big-endian on its own.
                for (uint32_t k = 10; k < kEventRecord68KSize; k += 2) w16(k, k);
                break;
            }
            // The header written above stays in place; only the type-specific data is left
            // unwritten.
            ErrDisplayFileLineMsg(kFile, 397, "EventTo68K data not processed, event:", type);
            break;
    }
}

void EventToARM(EmulState* s, SysEventType* e, uint32_t p) {
    // Zeroing first leaves at 0 every native field that the type's case does not set.
    std::memset(e, 0, sizeof *e);
    uint16_t type = Read68KUInt16(p, 0);
    e->eType = type;
    e->penDown = Read68KInt8(p, 2);
    e->tapCount = Read68KInt8(p, 3);
    e->screenX = static_cast<int16_t>(Read68KUInt16(p, 4));
    e->screenY = static_cast<int16_t>(Read68KUInt16(p, 6));
    SetN16(e, 8, Read68KUInt16(p, 8));
    auto r16 = [&](uint32_t k, uint32_t at) { SetN16(e, k, Read68KUInt16(p, at)); };
    auto r32 = [&](uint32_t k, uint32_t at) { SetN32(e, k, Read68KUInt32(p, at)); };
    auto object = [&](uint32_t k, uint16_t id, uint16_t kind) { SetN32(e, k, ObjectNative(s, id, kind)); };
    // Read back after SetN16, so it is the 68K id now in host order.
    uint16_t id = N16(e, 8);
    switch (type) {
        case 0: case 1: case 3: break;
        case 2: r16(10, 10); r16(12, 12); r16(14, 14); break;
        case 4: r16(10, 10); r16(12, 12); break;
        case 5:
        case 6:
            SetN32(e, 8, WindowNative(s, Read68KUInt32(p, 8)));
            SetN32(e, 12, WindowNative(s, Read68KUInt32(p, 12)));
            break;
        // The native pointer is found from the id in the active form, and is 0 when there is no
        // form or no such object. Unlike EventTo68K, there is no nil-event fallback here.
        case 7: case 8: object(12, id, kObjControl); break;
        case 9:
            object(12, id, kObjControl);
            SetN8(e, 16, Read68KInt8(p, 14));
            r16(18, 16);
            break;
        case 10:
            object(12, id, kObjControl);
            r32(16, 14);
            r16(20, 18);
            break;
        case 11:
        case 12:
            object(12, id, kObjList);
            r16(16, 14);
            break;
        case 13: object(12, id, kObjList); break;
        case 14:
            object(12, id, kObjControl);
            // This must come before the list lookup, which reads the list id from native byte 10.
            r16(10, 14);
            object(16, N16(e, 10), kObjList);
            r16(20, 20);
            r16(22, 22);
            break;
        // The 68K field image is mapped back to the native field by searching the shadow chain.
        case 15: case 17: SetN32(e, 12, FieldNative(s, Read68KUInt32(p, 10))); break;
        case 16:
            SetN32(e, 12, FieldNative(s, Read68KUInt32(p, 10)));
            r16(16, 14);
            r16(18, 16);
            break;
        case 18: case 19: case 31:
            object(12, id, kObjTable);
            r16(16, 14);
            r16(18, 16);
            break;
        case 20:
            r32(8, 8);
            r16(12, 12);
            SetN8(e, 14, Read68KInt8(p, 14));
            SetN8(e, 15, Read68KInt8(p, 15));
            break;
        case 21: case 22: case 23: case 24: case 27: case 28: case 29: case 30:
        case 36: case 37: case 38: case 39: break;
        // The reverse of EventTo68K's case 25: 68K byte 18 goes to native byte 20.
        case 25: r16(10, 10); r16(12, 12); r16(14, 14); r16(16, 16); r32(20, 18); break;
        case 26: r16(10, 10); break;
        case 32: object(12, id, kObjScrollBar); break;
        case 33:
        case 34:
            object(12, id, kObjScrollBar);
            r16(16, 14);
            r16(18, 16);
            if (type == 34) r32(20, 18);
            break;
        case 35: r32(8, 8); r16(12, 12); break;
        case 0x0800: SetN8(e, 8, Read68KInt8(p, 8)); break;
        case 0x0801: r16(10, 10); break;
        case 0x0802: break;
        case 0x0803: object(12, id, kObjGadget); break;
        case 0x0804:
            object(12, id, kObjGadget);
            r16(16, 14);
            r32(20, 16);
            break;
        case 0x1200:
            r16(10, 10);
            for (uint32_t i = 0; i < 4; ++i) SetN8(e, 12 + i, Read68KInt8(p, 12 + i));
            r16(16, 16);
            break;
        default:
            if (CopiedWordByWord(type)) {
                // Words from byte 10 on are taken from big-endian into host order one at a time,
                // the reverse of EventTo68K.
                for (uint32_t k = 10; k < kEventRecord68KSize; k += 2) r16(k, k);
                break;
            }
            ErrDisplayFileLineMsg(kFile, 520, "EventToARM data not processed, event:", type);
            break;
    }
}

namespace {

// The OS event calls that the traps forward, with their native signatures.
template <typename Sig, typename... A>
auto Os(uint16_t slot, A... args) {
    return vantor::glue::SysCall<Sig>(slot, args...);
}

void TrapEvtGetEvent(EmulState* s, uint16_t) {
    uint32_t event68K = GetArgPtr(s, 0);
    int32_t timeout = GetArgTicks(s, 4);
    // After a release the wait is cut to 1 tick, so the call returns soon and a nil event can show
    // the alert.
    bool released = s->flags & kFlagReserveReleased;
    SysEventType event{};
    {
        // The gate stays open only while the OS waits; the translation below runs after the block
        // ends.
        ContextGateOpen open(s);  // callbacks of other tasks may run on this context while it waits
        sys::EvtGetEvent(&event, released ? 1 : timeout);
    }
    // Only a nil event shows the alert and clears the flag, so the alert appears once; otherwise
    // the flag stays set for the next call.
    if (released && event.eType == 0) {
        UiImport().Call<uint16_t(uint16_t)>(vantor::uislot::UiEntry125, kAlertReserveReleased);
        s->flags &= static_cast<uint8_t>(~kFlagReserveReleased);
    }
    // A null record pointer still consumes the event from the OS; it is just not written.
    if (event68K) EventTo68K(s, &event, event68K);
}

void TrapEvtAddEventToQueue(EmulState* s, uint16_t) {
    SysEventType event;
    // A null record queues nothing. EventToARM fills every byte of `event` before use.
    if (uint32_t p = GetArgPtr(s, 0)) {
        EventToARM(s, &event, p);
        sys::EvtAddEventToQueue(&event);
    }
}

void TrapEvtAddUniqueEventToQueue(EmulState* s, uint16_t) {
    SysEventType event;
    if (uint32_t p = GetArgPtr(s, 0)) {
        EventToARM(s, &event, p);
        // The 32-bit argument at 4 and the byte at 8 are passed to the OS as they stand.
        sys::EvtAddUniqueEventToQueue(&event, GetArgUInt32(s, 4), static_cast<uint8_t>(GetArgInt8(s, 8)));
    }
}

// Both records are checked over their 24 bytes, the source for reading, the destination for writing.
void TrapEvtCopyEvent(EmulState* s, uint16_t) {
    // The records are copied raw, as both are 68K records in big-endian. memmove allows them to
    // overlap, and nothing is copied if either check fails.
    const void* from = trapglue::BytesArg(s, 0, kEventRecord68KSize);
    void* to = trapglue::BytesArg(s, 4, kEventRecord68KSize, Access::kWrite);
    if (from && to) std::memmove(to, from, kEventRecord68KSize);
}

void TrapEvtGetPen(EmulState* s, uint16_t) {
    int16_t x = 0, y = 0;
    uint8_t down = 0;
    // The OS is queried whatever the arguments are; each result is written only where its pointer
    // is non-null.
    Os<void(int16_t*, int16_t*, uint8_t*)>(vantor::sysslot::EvtGetPen, &x, &y, &down);
    if (uint32_t p = GetArgPtr(s, 0)) Write68KUInt16(p, 0, static_cast<uint16_t>(x));
    if (uint32_t p = GetArgPtr(s, 4)) Write68KUInt16(p, 0, static_cast<uint16_t>(y));
    if (uint32_t p = GetArgPtr(s, 8)) Write68KInt8(p, 0, down);
}

void TrapEvtEnqueuePenPoint(EmulState* s, uint16_t) {
    NativePoint point{};
    // A null point pointer enqueues the zero point.
    if (uint32_t p = GetArgPtr(s, 0)) Read68KPoint(&point, p);
    SetResultD0UInt16(s, Os<uint16_t(NativePoint*)>(vantor::sysslot::EvtEnqueuePenPoint, &point));
}

void TrapEvtDequeuePenStrokeInfo(EmulState* s, uint16_t) {
    NativePoint start{}, end{};
    // Both points are written even when err is non-zero, so they may hold the zero points set
    // above.
    uint16_t err = Os<uint16_t(NativePoint*, NativePoint*)>(vantor::sysslot::EvtDequeuePenStrokeInfo, &start, &end);
    if (uint32_t p = GetArgPtr(s, 0)) Write68KPoint(&start, p);
    if (uint32_t p = GetArgPtr(s, 4)) Write68KPoint(&end, p);
    SetResultD0UInt16(s, err);
}

void TrapEvtDequeuePenPoint(EmulState* s, uint16_t) {
    NativePoint point{};
    uint16_t err = Os<uint16_t(NativePoint*)>(vantor::sysslot::EvtDequeuePenPoint, &point);
    if (uint32_t p = GetArgPtr(s, 0)) Write68KPoint(&point, p);
    SetResultD0UInt16(s, err);
}

void TrapEvtProcessSoftKeyStroke(EmulState* s, uint16_t) {
    NativePoint start{}, end{};
    // Missing points stay at zero.
    if (uint32_t p = GetArgPtr(s, 0)) Read68KPoint(&start, p);
    if (uint32_t p = GetArgPtr(s, 4)) Read68KPoint(&end, p);
    SetResultD0UInt16(s, Os<uint16_t(NativePoint*, NativePoint*)>(vantor::sysslot::EvtProcessSoftKeyStroke, &start, &end));
}

void TrapEvtEnqueueKey(EmulState* s, uint16_t) {
    auto a = static_cast<uint16_t>(GetArgUInt16(s, 0)), k = static_cast<uint16_t>(GetArgUInt16(s, 2)),
         m = static_cast<uint16_t>(GetArgUInt16(s, 4));
    // The three words go to the OS in argument order.
    SetResultD0UInt16(s, Os<uint16_t(uint16_t, uint16_t, uint16_t)>(vantor::sysslot::EvtEnqueueKey, a, k, m));
}

void TrapEvtSetAutoOffTimer(EmulState* s, uint16_t) {
    auto command = static_cast<uint8_t>(GetArgInt8(s, 0));
    auto time = static_cast<uint16_t>(GetArgUInt16(s, 2));
    SetResultD0UInt16(s, Os<uint16_t(uint8_t, uint16_t)>(vantor::sysslot::EvtSetAutoOffTimer, command, time));
}

void TrapEvtSetNullEventTick(EmulState* s, uint16_t) {
    // GetArgTicks reads the 32-bit tick argument; only the low byte of the OS result reaches D0.
    SetResultD0UInt8(s, Os<uint8_t(int32_t)>(vantor::sysslot::EvtSetNullEventTick, GetArgTicks(s, 0)));
}

void TrapEvtSysEventAvail(EmulState* s, uint16_t) {
    SetResultD0UInt8(s, Os<uint8_t(uint8_t)>(vantor::sysslot::EvtSysEventAvail, static_cast<uint8_t>(GetArgInt8(s, 0))));
}

// The 68K copies of the OS's pen-button and silkscreen-area lists: one per context and native list,
// kept as a tagged node of the context (kind 2 and kind 1) whose payload is the copy: the native
// list's address, then the entries of 14 bytes each, big-endian.
constexpr uint32_t kPenButtonListKind = kTaggedListCopyB, kSilkscreenListKind = kTaggedListCopyA, kListEntry68K = 14;

// The first 4 bytes of a copy are in host order, written by memcpy in ListCopy, unlike the
// big-endian entries after them.
uint32_t NativeListOf(const void* copy) {
    uint32_t native;
    std::memcpy(&native, copy, 4);
    return native;
}

// `Answer` is the pointer type the slot's entry answers.
template <typename Entry, typename Answer = const Entry*>
void ListCopy(EmulState* s, uint32_t kind, uint16_t slot, void (*fill)(const Entry&, uint32_t)) {
    // Later calls for the same native list address reuse the existing copy as it stands.
    uint16_t count = 0;
    const auto* list = static_cast<const Entry*>(Os<Answer(uint16_t*)>(slot, &count));
    // The count is written as 0 when the OS gives no list, even if it set a count.
    if (uint32_t p = GetArgPtr(s, 0)) Write68KUInt16(p, 0, list ? count : 0);
    if (!list || !count) {
        SetResultA0(s, 0);
        return;
    }
    for (TaggedNode* n = Lists(s).taggedNodes; n; n = n->next)
        if (n->kind == kind && n->payload && NativeListOf(n->payload) == Addr(list)) {
            SetResultA0(s, Addr(n->payload) + 4);
            return;
        }
    // Example: count 3 gives 4 + 42 = 46 bytes, with entries at copy+4, +18 and +32. count is
    // 16-bit, so the size always fits in 32 bits.
    auto* copy = static_cast<uint8_t*>(sys::MemPtrNew(4 + kListEntry68K * count));
    if (!copy) {
        SetResultA0(s, 0);
        return;
    }
    const uint32_t native = Addr(list);
    std::memcpy(copy, &native, 4);
    for (uint16_t i = 0; i < count; ++i) fill(list[i], Addr(copy) + 4 + kListEntry68K * i);
    // A copy that cannot be recorded is freed and 0 returned, so no untracked copy is kept.
    if (!TaggedNodeAdd(s, kind, copy)) {
        sys::MemChunkFree(copy);
        SetResultA0(s, 0);
        return;
    }
    // A0 skips the native-address tag, so 68K code sees the first entry.
    SetResultA0(s, Addr(copy) + 4);
}

// Fills bytes 0 to 7 of a 14-byte entry as four big-endian words; negative coordinates keep their
// bits through the cast.
void WriteBounds(int16_t left, int16_t top, int16_t width, int16_t height, uint32_t at) {
    Write68KUInt16(at, 0, static_cast<uint16_t>(left));
    Write68KUInt16(at, 2, static_cast<uint16_t>(top));
    Write68KUInt16(at, 4, static_cast<uint16_t>(width));
    Write68KUInt16(at, 6, static_cast<uint16_t>(height));
}

// EvtGetPenBtnList (out count): A0 = the 68K copy: bounds, then character, key code and modifiers.
void TrapEvtGetPenBtnList(EmulState* s, uint16_t) {
    ListCopy<vantor::PenButtonEntry>(s, kPenButtonListKind, vantor::sysslot::EvtGetPenBtnList,
                                     [](const vantor::PenButtonEntry& e, uint32_t at) {
                                         // Bounds at bytes 0 to 7, then character at 8, key code
                                         // at 10 and modifiers at 12 fill the 14 bytes.
                                         WriteBounds(e.left, e.top, e.width, e.height, at);
                                         Write68KUInt16(at, 8, e.asciiCode);
                                         Write68KUInt16(at, 10, e.keyCode);
                                         Write68KUInt16(at, 12, e.modifiers);
                                     });
}

// EvtGetSilkscreenAreaList (out count): A0 = the 68K copy: bounds, 32-bit area code, index.
void TrapEvtGetSilkscreenAreaList(EmulState* s, uint16_t) {
    // This slot's entry answers const void*, so Answer is given explicitly and the result is cast
    // to the entry type in ListCopy.
    ListCopy<vantor::SilkscreenAreaEntry, const void*>(s, kSilkscreenListKind,
                                                       vantor::sysslot::EvtGetSilkscreenAreaList,
                                                       [](const vantor::SilkscreenAreaEntry& e, uint32_t at) {
                                                           WriteBounds(e.left, e.top, e.width, e.height, at);
                                                           Write68KUInt32(at, 8, e.areaType);
                                                           Write68KUInt16(at, 12, e.index);
                                                       });
}

void TrapEvtEnableScrivel(EmulState* s, uint16_t) {
    // The byte argument is passed through unchanged; nothing is returned in D0.
    Os<void(uint8_t)>(vantor::sysslot::EvtEnableScrivel, static_cast<uint8_t>(GetArgInt8(s, 0)));
}

// Plain forwards without arguments, by the width of their result.
template <uint16_t kSlot>
void Forward16(EmulState* s, uint16_t) {
    // The result width only picks the D0 setter; none of these forwards reads an argument.
    SetResultD0UInt16(s, Os<uint16_t()>(kSlot));
}
template <uint16_t kSlot>
void Forward32(EmulState* s, uint16_t) {
    SetResultD0UInt32(s, Os<uint32_t()>(kSlot));
}
template <uint16_t kSlot>
void Forward8(EmulState* s, uint16_t) {
    SetResultD0UInt8(s, Os<uint8_t()>(kSlot));
}

}  // namespace

void EventGlueInstall(TrapHandler* t) {
    namespace slot = vantor::sysslot;
    // The table is indexed by trap number; two numbers, 0x11D and 0x120, share TrapEvtGetEvent.
    t[0x11D] = TrapEvtGetEvent;
    t[0x120] = TrapEvtGetEvent;
    t[0x11B] = TrapEvtAddEventToQueue;
    t[0x2F6] = TrapEvtAddUniqueEventToQueue;
    t[0x11C] = TrapEvtCopyEvent;
    t[0x11E] = TrapEvtGetPen;
    t[0x126] = TrapEvtEnqueuePenPoint;
    t[0x127] = TrapEvtDequeuePenStrokeInfo;
    t[0x128] = TrapEvtDequeuePenPoint;
    t[0x121] = TrapEvtProcessSoftKeyStroke;
    t[0x12D] = TrapEvtEnqueueKey;
    t[0x3AD] = TrapEvtSetAutoOffTimer;
    t[0x3E5] = TrapEvtSetNullEventTick;
    t[0x2CD] = TrapEvtSysEventAvail;
    t[0x122] = TrapEvtGetPenBtnList;
    t[0x3CB] = TrapEvtGetSilkscreenAreaList;
    t[0x132] = TrapEvtEnableScrivel;
    // Queue sizes come back as 32-bit, flushes and wakeups as 16-bit, and availability checks as
    // 8-bit results.
    t[0x124] = Forward32<slot::EvtPenQueueSize>;
    t[0x125] = Forward16<slot::EvtFlushPenQueue>;
    t[0x129] = Forward16<slot::EvtFlushNextPenStroke>;
    t[0x12B] = Forward32<slot::EvtKeyQueueSize>;
    t[0x12C] = Forward16<slot::EvtFlushKeyQueue>;
    t[0x131] = Forward8<slot::EvtKeyQueueEmpty>;
    t[0x12F] = Forward16<slot::EvtWakeup>;
    t[0x3F2] = Forward16<slot::EvtWakeupWithoutNilEvent>;
    t[0x130] = Forward16<slot::EvtResetAutoOffTimer>;
    t[0x2CC] = Forward8<slot::EvtEventAvail>;
}

}  // namespace morvel
