// The signatures of Kez's export slots (vantor::kezsig::<Name>): Kez implements each slot with
// exactly this signature, and a module calls it through its import of Kez, for example
//   gKez.Call<kezsig::KALMutexReserve>(kezslot::KALMutexReserve, id, -1);
// Add a line here when a slot of KezSlots.h gets an implementation.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "common/module/KezDraw.h"
#include "common/module/KezInterface.h"

namespace vantor {
using KezEventHandler = uint16_t (*)(void* record);

// Records of the event queue: a pen position in screen coordinates ((0xFFFF, 0xFFFF): pen up) and
// a key event.
struct KezPenEventRecord {
    // The same record goes to HALPenGetPosition, HALPenRawToScreen and HALPenScreenToRaw, each
    // through a non-const pointer. So x and y are not always screen coordinates: they hold
    // whichever coordinates that call reads or writes.
    uint16_t x;
    // Both fields are unsigned 16-bit. The pen-up marker 0xFFFF is 65535, the largest value either
    // can hold. A real position must therefore stay below it in both fields, and a reader should
    // test x and y together, not one alone.
    uint16_t y;
};
// A key event as a fixed 8-byte record. It crosses the Kez boundary only as an untyped pointer
// (HALEventPost's and KezEventHandler's void* record), so nothing but this layout tells the two
// sides where each field lies.
struct KezKeyEventRecord {
    // A 16-bit character value, the same width as HALKeyCodeToMask's character parameter and
    // HALKeyTranslate's result.
    uint16_t character;
    // A separate 16-bit code beside the character. A record may carry either or both.
    uint16_t keyCode;
    // The modifier state as 16 bits next to the key. The shown code gives no meaning to single
    // bits.
    uint16_t modifiers;
    // Fills the record out to four 16-bit fields, 8 bytes, so the static_assert below holds.
    // Removing it, or adding a field, changes the size that both sides of the void* record rely
    // on.
    uint16_t reserved;
};
// Four uint16_t fields at 2-byte alignment give 4 × 2 = 8 bytes with no padding. Any change to the
// field list or types that moves the size stops the build here, not at run time inside a handler.
static_assert(sizeof(KezKeyEventRecord) == 8);

// Filled in through the pointer passed to HALSettingsGetLocale, whose own result is a separate
// uint32_t. Two 16-bit codes, 4 bytes with no padding.
struct KezLocale {
    // The language code of the device's locale, as a 16-bit number.
    uint16_t language;
    // The country code, a 16-bit number beside the language.
    uint16_t country;
};

// The memory areas (slot 70): a count and a pointer to the descriptors.
struct KezMemoryArea {
    // kind is one byte but base is a uint32_t. On the usual ABIs, three bytes of padding follow
    // kind so that base starts at offset 4. That padding is part of the 12 bytes checked below,
    // and a caller that packs the record would read base and size from the wrong place.
    uint8_t kind;  // 0 ROM, 1 dynamic heap, 2 storage heap
    // A 32-bit integer, not a native pointer, so the descriptor keeps the same 12 bytes on 32- and
    // 64-bit hosts.
    uint32_t base;
    // Also a 32-bit integer, so a single area's size cannot exceed 0xFFFFFFFF.
    uint32_t size;
};
// 1 byte kind + 3 bytes padding + 4 bytes base + 4 bytes size = 12. The build stops here if an ABI
// or a field change moves that.
static_assert(sizeof(KezMemoryArea) == 12);
// Returned by pointer from HALMemoryGetAreas, which takes no arguments. Unlike KezMemoryArea, this
// record holds a native pointer and has no size check: it is 8 bytes on a 32-bit host and 16 on a
// 64-bit one, because of the pointer and its alignment.
struct KezMemoryAreas {
    // The number of descriptors that areas points at. A reader walks areas[0] to areas[count - 1],
    // and with count 0 it must not touch areas at all.
    uint32_t count;
    // A native pointer to count consecutive 12-byte KezMemoryArea descriptors, unlike the 32-bit
    // base inside each descriptor.
    KezMemoryArea* areas;
};
using KezTimerCallback = void (*)(uint32_t argument);
// The desktop clipboard's answer (slot 197): the format and the text in the device encoding.
using KezClipboardCallback = void (*)(uint8_t format, const char* text, uint16_t length);
// The OS's create-database-from-image service that the autoload import (slot 188) calls.
using KezImportCreateProc = uint16_t (*)(const void* image, uint32_t size, uint32_t* dbID);
}  // namespace vantor

// X(name, result, (parameters))
#define VANTOR_KEZ_CALLS(X)                                                                       \
    X(KezGetGlobals, void**, ())                                                                  \
    X(HALDelay, void, (uint32_t microseconds))                                                    \
    X(HALErrDisplay, uint32_t, (const char* message, uint8_t flagA, uint32_t* answer,            \
                                uint8_t flagB))                                                  \
    /* The float service: a single or 32-bit integer is one 32-bit word, a double or 64-bit  */ \
    /* integer two words, most significant first; results likewise (two words as a 64-bit   */ \
    /* value); the extended conversions take a pointer to the host's 80-bit extended value.  */ \
    X(HALFloatAddF64, uint64_t, (uint32_t aHi, uint32_t aLo, uint32_t bHi, uint32_t bLo))     \
    X(HALFloatAddF32, uint32_t, (uint32_t a, uint32_t b))                                     \
    X(HALFloatEqF64, int32_t, (uint32_t aHi, uint32_t aLo, uint32_t bHi, uint32_t bLo))       \
    X(HALFloatLtF64, int32_t, (uint32_t aHi, uint32_t aLo, uint32_t bHi, uint32_t bLo))       \
    X(HALFloatEqF32, int32_t, (uint32_t a, uint32_t b))                                       \
    X(HALFloatLtF32, int32_t, (uint32_t a, uint32_t b))                                       \
    X(HALFloatDivF64, uint64_t, (uint32_t aHi, uint32_t aLo, uint32_t bHi, uint32_t bLo))     \
    X(HALFloatDivF32, uint32_t, (uint32_t a, uint32_t b))                                     \
    X(HALFloatF64ToF32, uint32_t, (uint32_t hi, uint32_t lo))                                 \
    X(HALFloatF64ToI32, int32_t, (uint32_t hi, uint32_t lo))                                  \
    X(HALFloatF64ToF64, uint64_t, (uint32_t hi, uint32_t lo))                                 \
    X(HALFloatF64ToU32, uint32_t, (uint32_t hi, uint32_t lo))                                 \
    X(HALFloatF64ToI64, int64_t, (uint32_t hi, uint32_t lo))                                  \
    X(HALFloatF64ToU64, uint64_t, (uint32_t hi, uint32_t lo))                                 \
    X(HALFloatF32ToF64, uint64_t, (uint32_t value))                                           \
    X(HALFloatF32ToI32, int32_t, (uint32_t value))                                            \
    X(HALFloatF32ToF32, uint32_t, (uint32_t value))                                           \
    X(HALFloatF32ToU32, uint32_t, (uint32_t value))                                           \
    X(HALFloatF32ToI64, int64_t, (uint32_t value))                                            \
    X(HALFloatF32ToU64, uint64_t, (uint32_t value))                                           \
    X(HALFloatI32ToF32, uint32_t, (int32_t value))                                            \
    X(HALFloatI32ToF64, uint64_t, (int32_t value))                                            \
    X(HALFloatExtToF64, uint64_t, (const void* extended))                                     \
    X(HALFloatExtToF32, uint32_t, (const void* extended))                                     \
    X(HALFloatI64ToF32, uint32_t, (uint32_t hi, uint32_t lo))                                 \
    X(HALFloatI64ToF64, uint64_t, (uint32_t hi, uint32_t lo))                                 \
    X(HALFloatMulF64, uint64_t, (uint32_t aHi, uint32_t aLo, uint32_t bHi, uint32_t bLo))     \
    X(HALFloatMulF32, uint32_t, (uint32_t a, uint32_t b))                                     \
    X(HALFloatNegF64, uint64_t, (uint32_t hi, uint32_t lo))                                   \
    X(HALFloatNegF32, uint32_t, (uint32_t value))                                             \
    X(HALFloatSubF64, uint64_t, (uint32_t aHi, uint32_t aLo, uint32_t bHi, uint32_t bLo))     \
    X(HALFloatSubF32, uint32_t, (uint32_t a, uint32_t b))                                     \
    X(HALFloatU32ToF32, uint32_t, (uint32_t value))                                           \
    X(HALFloatU32ToF64, uint64_t, (uint32_t value))                                           \
    X(HALFloatU64ToF64, uint64_t, (uint32_t hi, uint32_t lo))                                 \
    X(HALFloatU64ToF32, uint32_t, (uint32_t hi, uint32_t lo))                                 \
    X(HALEventPost, uint16_t, (uint32_t kind, void* record))                                      \
    X(HALEventSetHandler, uint16_t, (uint32_t kind, KezEventHandler handler,                     \
                                     KezEventHandler* oldHandler))                               \
    X(HALEventSetWakeupPipe, void, (const int32_t* descriptors))                                  \
    X(HALEventEnqueueGdkMouseEvent, uint16_t, (void* gdkEvent))                                   \
    X(HALEventEnqueueGdkKeyEvent, uint16_t, (void* gdkKeyEvent))                                  \
    X(HALKeyTranslate, uint16_t, (uint32_t keyValue, uint32_t eventType))                         \
    X(HALKeyCodeToMask, uint32_t, (uint16_t character))                                           \
    X(HALSettingsGetLocale, uint32_t, (KezLocale* locale))                                        \
    X(HALSettingsGetDeviceType, uint32_t, ())                                                     \
    X(HALMemoryGetAreas, KezMemoryAreas*, ())                                                     \
    X(HALMemoryIsProtected, uint8_t, ())                                                          \
    X(HALMemorySetProtection, uint16_t, (uint8_t on))                                             \
    X(HALMemoryCheckStackRange, uint8_t, (const void* address, uint32_t length, uint8_t unused))  \
    X(HALMemoryGetAreaSize, uint32_t, (uint32_t a, uint32_t b))                                   \
    X(HALSetInitStage, void, (uint32_t stage))                                                    \
    X(HALDisplayInitialize, uint16_t, ())                                                         \
    X(HALDisplayDispose, uint16_t, ())                                                            \
    X(HALDisplayGetAttributes, uint16_t, (uint16_t attribute, void* value))                       \
    X(HALDisplaySetAttributes, uint16_t, (uint16_t attribute, uint32_t value))                    \
    X(HALDisplayGetPalette, uint16_t, (uint16_t start, uint16_t count, uint8_t* entries))         \
    X(HALDisplaySetPalette, uint16_t, (uint16_t start, uint16_t count, const uint8_t* entries))   \
    X(HALDisplayLock, void*, (void* screenManager, uint8_t* wasLocked))                           \
    X(HALDisplayUnlock, uint16_t, (void* screenManager))                                          \
    X(HALScreenInit, uint16_t, (uint16_t x, uint16_t y, const void* bitmap))                      \
    X(HALDisplayHideWindow, uint16_t, ())                                                         \
    X(HALDisplayShowWindow, uint16_t, ())                                                         \
    X(HALDisplayPainterStart, uint16_t, (void** gtkObjects))                                      \
    X(HALDisplaySetStartGUICallback, void, (void (*callback)()))                                  \
    X(HALDisplaySetExtentState, void, (uint16_t state))                                           \
    X(HALDisplayAddDirtyRect, uint16_t, (const int16_t* rect, uint8_t force))                     \
    X(HALDrawResetState, void, ())                                                                \
    X(HALColorRGBToIndex, uint16_t, (uint16_t count, HALColorEntry* entries,                     \
                                     const HALColorTable* table))                                \
    X(HALDrawGetPixel, uint32_t, (const HALBitmap* bitmap, uint16_t x, uint16_t y,               \
                                  uint8_t asIndex))                                              \
    X(HALDrawLine, void, (HALDrawState* state, int16_t x1, int16_t y1, int16_t x2, int16_t y2,   \
                          uint16_t penSize))                                                     \
    X(HALDrawRectangle, uint16_t, (HALDrawState* state, const HALRect* rect,                     \
                                   uint16_t cornerRadius, uint16_t frameWidth))                  \
    X(HALDrawPixels, void, (HALDrawState* state, uint16_t count, const int16_t* points,          \
                            uint16_t size))                                                      \
    X(HALDrawGetNextDensity, uint16_t, (uint16_t* density))                                      \
    X(HALDrawBitmap, uint16_t, (HALDrawState* state, HALBitmap* source, const HALRect* target,   \
                                int16_t originX, int16_t originY))                               \
    X(HALDrawChars, void, (HALDrawState* state, int16_t x, int16_t y, const uint8_t* chars,      \
                           int16_t length, const void* font, const void* fontMap,                \
                           HALDrawCharsCallback callback))                                       \
    X(HALScreenMgrIsIdle, uint16_t, ())                                                          \
    X(HALScreenMgrInvalidateRect, uint16_t, (int16_t x, int16_t y, int16_t width,                \
                                             int16_t height))                                    \
    X(HALScreenMgrGetColorTable, HALColorTable*, ())                                             \
    X(HALScreenMgrInitialize, uint16_t, (void** record, const HALColorTable* colorTable))        \
    X(HALScreenMgrBeginUpdate, void*, (uint8_t mode))                                            \
    X(HALScreenMgrSetPalette, uint16_t, (uint16_t first, uint16_t count, uint16_t depth,         \
                                         const HALColorTable* searchTable,                       \
                                         const HALColorTable* const* tables))                    \
    X(HALScreenMgrUpdateTimer, uint16_t, (uint32_t unused))                                      \
    X(HALScreenMgrEndUpdate, uint16_t, ())                                                       \
    X(HALScreenMgrSetMode, uint16_t, (uint16_t depth))                                           \
    X(HALRedrawInputArea, uint16_t, (const HALRect* bounds, uint8_t selected))                   \
    X(HALStatusBarSetIcon, uint16_t, (uint16_t buttonID, uint16_t iconID))                       \
    X(HALStatusBarAddButton, uint16_t, (uint16_t buttonID, void* bitmap, void* selectedBitmap))  \
    X(HALStatusBarLayout, uint16_t, ())                                                          \
    X(HALStatusBarGetIconID, uint16_t, (uint16_t buttonID, uint16_t* iconID))                    \
    X(HALVirtualMouseToggle, uint16_t, ())                                                       \
    X(HALVirtualMouseIsActive, uint16_t, ())                                                     \
    X(HALPowerSetMode, uint16_t, (uint16_t mode))                                                \
    X(HALPowerGetMode, uint16_t, ())                                                             \
    X(HALKeyGetRate, uint16_t, (uint16_t* initialDelay, uint16_t* period, uint8_t* flag))        \
    X(HALKeySetRate, uint16_t, (uint16_t initialDelay, uint16_t period, uint8_t flag))           \
    X(HALKeySetMask, uint32_t, (uint32_t mask))                                                  \
    X(HALKeyGetState, uint32_t, ())                                                              \
    X(HALKeyClearState, uint16_t, ())                                                            \
    X(HALEventGetFlags, uint16_t, (uint16_t* flags))                                             \
    X(HALEventSetFlags, uint16_t, (uint16_t flags))                                              \
    X(HALPenGetPosition, uint16_t, (KezPenEventRecord* position))                                \
    X(HALPenRawToScreen, uint16_t, (KezPenEventRecord* point))                                   \
    X(HALPenScreenToRaw, uint16_t, (KezPenEventRecord* point))                                   \
    X(HALPowerSetAutoOffTime, uint16_t, (uint16_t seconds))                                      \
    X(HALPowerGetAutoOffTime, uint16_t, ())                                                      \
    X(HALPowerSetLastActivity, uint16_t, (uint32_t tick))                                        \
    X(HALPowerGetLastActivity, uint32_t, ())                                                     \
    X(HALPowerSleep, uint16_t, ())                                                               \
    /* The sound device: a status, or (open, write) a cookie or a count with the status through */ \
    /* the last argument.                                                                        */ \
    X(HALSoundInitialize, uint16_t, ())                                                          \
    X(HALSoundOpen, uint32_t, (const char* name, uint32_t unused, uint16_t* status))             \
    X(HALSoundClose, uint16_t, (uint32_t cookie))                                                \
    X(HALSoundWrite, uint32_t, (uint32_t cookie, const void* data, uint32_t bytes,               \
                                uint16_t* status))                                               \
    X(HALSoundIoctl, uint16_t, (uint32_t cookie, uint32_t command, void* argument))              \
    X(HALSoundPlayTone, uint16_t, (uint32_t frequency, uint16_t amplitude, int32_t duration))    \
    X(HALSoundToneStop, uint16_t, ())                                                            \
    X(HALPlaySmf, uint16_t, (uint32_t channel, uint8_t command, const uint8_t* data,             \
                             uint32_t options, uint32_t range, uint32_t callbacks, uint8_t noWait)) \
    /* The desktop: its clipboard, infrared beaming (the OS's 64-byte exchange socket), the PIM */ \
    /* exchange files, the device's tokens and settings, the autoload folder.                   */ \
    X(HALClipboardSet, void, (uint8_t format, const char* text, uint16_t length))                \
    X(HALClipboardGet, void, (uint8_t format, uint32_t context, KezClipboardCallback callback))  \
    X(PALExgIrLibOpen, uint16_t, ())                                                             \
    X(PALExgIrLibPut, uint16_t, (void* socket))                                                  \
    X(PALExgIrLibSend, uint32_t, (void* socket, const void* data, uint32_t length,              \
                                  uint16_t* error))                                              \
    X(PALExgIrLibDisconnect, uint16_t, (void* socket, uint16_t error))                           \
    X(PALPimExchangeOpen, uint16_t, (uint32_t app, uint32_t* handle))                            \
    X(PALPimExchangeClose, uint16_t, ())                                                         \
    X(PALPimExchangeRead, uint16_t, (uint32_t app, uint32_t unused, uint16_t* index, uint32_t* id, \
                                     char* buffer, uint32_t* out))                               \
    X(PALPimExchangeWrite, uint16_t, (uint32_t app, uint32_t unused, uint16_t* index,           \
                                      uint32_t* id, const char* text))                           \
    X(HALGetDeviceToken, uint16_t, (uint32_t key, const void** data, uint16_t* length))          \
    X(HALSettingsGetScreenExtra, void, (uint32_t* a, uint32_t* b, uint32_t* c))               \
    X(HALImportAutoloadFiles, void, (KezImportCreateProc create))                                \
    X(PALWaitForStart, void, ())                                                                  \
    X(PALNetConnect, uint16_t, ())                                                                \
    X(PALNetDisconnect, void, ())                                                                 \
    X(HALWaitForInitStage, uint32_t, (uint32_t stage))                                            \
    X(HALReset, void, (uint8_t hard))                                                             \
    X(HALQuit, void, (uint8_t flag))                                                              \
    X(HALTimeGetAlarm, uint16_t, (uint32_t* seconds))                                             \
    X(HALTimeGetSeconds, uint32_t, ())                                                            \
    X(HALTimeGetTicks, uint32_t, ())                                                              \
    X(HALTimeGetClockResolution, uint32_t, ())                                                    \
    X(HALTimeSetAlarm, uint16_t, (uint32_t seconds))                                              \
    X(HALTimeSetSeconds, uint16_t, (uint32_t seconds))                                            \
    X(HALTracePart, void, (uint16_t zone, const char* format, ...))                               \
    X(HALTrace, void, (uint16_t zone, const char* format, ...))                                   \
    X(HALTracePartV, void, (uint16_t zone, const char* format, va_list args))                     \
    X(HALTraceV, void, (uint16_t zone, const char* format, va_list args))                         \
    X(HALTraceHexDump, void, (uint16_t zone, const void* data, int32_t length))                   \
    X(KALTaskCreate, uint16_t, (uint32_t* taskID, const KALTaskCreationRecord* record))           \
    X(KALTaskStart, uint16_t, (uint32_t taskID, uint32_t argument))                               \
    X(KALTaskDelete, uint16_t, (uint32_t taskID))                                                 \
    X(KALTaskGetCurrentID, uint16_t, (uint32_t* taskID))                                          \
    X(KALTaskGetInfo, uint16_t, (uint32_t taskID, KALTaskInfo* info))                             \
    X(KALTaskDelay, uint16_t, (int32_t milliseconds))                                             \
    X(KALTaskWait, uint16_t, (int32_t timeout))                                                   \
    X(KALTaskWake, uint16_t, (uint32_t taskID))                                                   \
    X(KALTaskCheckCurrent, uint16_t, ())                                                          \
    X(KALMutexCreate, uint16_t, (uint32_t* id, uint32_t attribute))                               \
    X(KALMutexDelete, uint16_t, (uint32_t id))                                                    \
    X(KALMutexRelease, uint16_t, (uint32_t id))                                                   \
    X(KALMutexReserve, uint16_t, (uint32_t id, int32_t timeout))                                  \
    X(KALMutexGetInfo, uint16_t, (uint32_t id, void* info))                                       \
    X(KALSemaphoreCreate, uint16_t, (uint32_t* id, uint32_t attribute, uint32_t initialCount))    \
    X(KALSemaphoreDelete, uint16_t, (uint32_t id))                                                \
    X(KALSemaphoreSignal, uint16_t, (uint32_t id))                                                \
    X(KALSemaphoreWait, uint16_t, (uint32_t id, int32_t timeout))                                 \
    X(KALSemaphoreGetInfo, uint16_t, (uint32_t id, void* info))                                   \
    X(KALEventGroupCreate, uint16_t, (uint32_t* id, uint32_t attribute, uint32_t bits))           \
    X(KALEventGroupDelete, uint16_t, (uint32_t id))                                               \
    X(KALEventGroupClear, uint16_t, (uint32_t id, uint32_t bits))                                 \
    X(KALEventGroupGetValue, uint16_t, (uint32_t id, uint32_t* bits))                             \
    X(KALEventGroupSignal, uint16_t, (uint32_t id, uint32_t bits))                                \
    X(KALEventGroupWait, uint16_t, (uint32_t id, const KALEventGroupRequest* request,            \
                                    uint32_t* bits))                                             \
    X(KALEventGroupRead, uint16_t, ())                                                            \
    X(KALMailboxCreate, uint16_t, (uint32_t* id, uint32_t attribute, uint32_t capacity))          \
    X(KALMailboxDelete, uint16_t, (uint32_t id))                                                  \
    X(KALMailboxSend, uint16_t, (uint32_t id, uint32_t message))                                  \
    X(KALMailboxReceive, uint16_t, (uint32_t id, uint32_t* message, int32_t timeout))             \
    X(KALMailboxGetInfo, uint16_t, (uint32_t id))                                                 \
    X(KALTimerCreate, uint16_t, (uint32_t* id, uint32_t tag, KezTimerCallback callback,           \
                                 uint32_t argument))                                             \
    X(KALTimerDelete, uint16_t, (uint32_t id))                                                    \
    X(KALTimerStart, uint16_t, (uint32_t id, uint32_t milliseconds))                              \
    X(KALTimerGetUserData, uint16_t, (uint32_t id, uint32_t* argument))                           \
    X(RALCallEntry, uint32_t, (uint32_t(*function)(uint32_t), uint32_t argument))                 \
    X(RALGetEntryAddresses, uint16_t, (uint32_t refNum, uint32_t first, uint32_t last,           \
                                       uint32_t* entries))                                       \
    X(RALGetModuleInfo, uint16_t, (const RALLoadDescriptor* descriptor, uint32_t* info))          \
    X(RALGetModuleData, uint16_t, (uint32_t refNum, uint32_t* data))                              \
    X(RALImportModule, uint16_t, (uint32_t libraryRefNum, uint32_t importerRefNum,               \
                                  uint32_t* table))                                              \
    X(RALLoadModule, uint16_t, (const RALLoadDescriptor* descriptor, uint32_t argument,          \
                                uint32_t* entry, uint32_t* refNum))                              \
    X(RALPatchEntry, uint16_t, (uint32_t refNum, uint32_t slot, uint32_t entry,                  \
                                uint32_t* oldEntry))                                             \
    X(RALUnloadModule, uint16_t, (uint32_t refNum, uint32_t* descriptorWords,                    \
                                  uint32_t* argument))                                           \
    X(RALUnloadUnusedModule, uint16_t, (uint32_t* refNum, uint32_t* descriptorWords,             \
                                        uint32_t* argument))

namespace vantor::kezsig {
// Turns each X entry into a function type, not a pointer type. For example, X(KALMutexReserve,
// uint16_t, (uint32_t id, int32_t timeout)) becomes using KALMutexReserve = uint16_t (uint32_t id,
// int32_t timeout); and the parameter names do not enter the type. As Sig, that type selects
// Caller<R(A...)>, which passes id through EntryArg<uint32_t> and passes -1 through
// EntryArg<int32_t>'s plain forward. The variadic entries such as HALTrace select Caller<R(A...,
// ...)>, which forwards the arguments unconverted. In debug builds, typeid of this alias is what
// CheckEntryType compares, so it must match Kez's implementation exactly.
#define VANTOR_KEZ_SIGNATURE(name, result, params) using name = result params;
// Each entry becomes one alias in vantor::kezsig, apart from the slot numbers of kezslot, so
// kezsig::HALDelay and kezslot::HALDelay can share a name. A second entry with the same name and a
// different signature fails to compile here. Only the local X macro is undefined afterwards:
// VANTOR_KEZ_CALLS stays defined for any other expansion with its own X.
VANTOR_KEZ_CALLS(VANTOR_KEZ_SIGNATURE)
#undef VANTOR_KEZ_SIGNATURE
}  // namespace vantor::kezsig
