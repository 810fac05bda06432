// The native signature of every system slot that a module calls beyond those of SystemCalls.h:
// vantor::syssig::<Name>. The OS side gives each of these slots an entry of exactly this type, so
// a caller must call the slot through this type (an entry reached through another function type
// is undefined behaviour, and clang's sanitizer stops it).
#pragma once

#include <cstdint>

#include "common/module/SystemCalls.h"

// X(name, signature)
#define VANTOR_SYSTEM_SIGNATURES(X)                                                                \
    X(MemNumHeaps, uint16_t(uint16_t cardNo))                                                      \
    X(MemNumRAMHeaps, uint16_t(uint16_t cardNo))                                                   \
    X(MemNumCards, uint16_t())                                                                     \
    X(MemHeapPtr, void*(uint16_t heapID))                                                          \
    X(MemHeapFlags, uint16_t(uint16_t heapID))                                                     \
    X(MemHeapCompact, uint16_t(uint16_t heapID))                                                   \
    X(MemHeapCheck, uint16_t(uint16_t heapID))                                                     \
    X(MemHeapScramble, uint16_t(uint16_t heapID))                                                  \
    X(MemDebugMode, uint16_t())                                                                    \
    X(MemSetDebugMode, uint16_t(uint16_t flags))                                                   \
    X(MemCardInfo, uint16_t(uint16_t cardNo, char* name, char* manufacturer, uint16_t* version,    \
                            uint32_t* created, uint32_t* romSize, uint32_t* ramSize,               \
                            uint32_t* freeBytes))                                                  \
    X(MemStoreInfo, uint16_t(uint16_t cardNo, uint16_t storeNumber, uint16_t* version,             \
                             uint16_t* flags, char* name, uint32_t* created, uint32_t* backedUp,   \
                             uint32_t* heapListOffset, uint32_t* initCodeOffset1,                  \
                             uint32_t* initCodeOffset2, uint32_t* databaseDirectory))              \
    X(MemPtrHeapID, uint16_t(void* chunk))                                                         \
    X(MemPtrCardNo, uint16_t(void* chunk))                                                         \
    X(MemPtrToLocalID, uint32_t(void* chunk))                                                      \
    X(MemPtrDataStorage, uint8_t(void* chunk))                                                     \
    X(MemHandleHeapID, uint16_t(void* handle))                                                     \
    X(MemHandleCardNo, uint16_t(void* handle))                                                     \
    X(MemHandleToLocalID, uint32_t(void* handle))                                                  \
    X(MemHandleDataStorage, uint8_t(void* handle))                                                 \
    X(MemHandleResetLock, uint16_t(void* handle))                                                  \
    X(MemLocalIDKind, uint8_t(uint32_t localID))                                                   \
    X(MemLocalIDToGlobal, void*(uint32_t localID, uint16_t cardNo))                                \
    X(MemLocalIDToPtr, void*(uint32_t localID, uint16_t cardNo))                                   \
    X(MemLocalIDToLockedPtr, void*(uint32_t localID, uint16_t cardNo))                             \
    X(MemCmp, uint16_t(const void* a, const void* b, int32_t count))                               \
    X(DmNumDatabases, uint16_t(uint16_t cardNo))                                                   \
    X(DmGetDatabase, uint32_t(uint16_t cardNo, uint16_t index))                                    \
    X(StrAToI, int32_t(const char* text))                                                          \
    X(StrCaselessCompare, int16_t(const char* a, const char* b))                                   \
    X(StrCompareAscii, int16_t(const char* a, const char* b))                                      \
    X(StrNCompare, int16_t(const char* a, const char* b, uint32_t length))                         \
    X(StrNCompareAscii, int16_t(const char* a, const char* b, uint32_t length))                    \
    X(StrNCaselessCompare, int16_t(const char* a, const char* b, uint32_t length))                 \
    X(StrIToA, char*(char* text, int32_t value))                                                   \
    X(StrIToH, char*(char* text, int32_t value))                                                   \
    X(StrLocalizeNumber, char*(char* text, char thousands, char decimal))                          \
    X(StrDelocalizeNumber, char*(char* text, char thousands, char decimal))                        \
    X(StrStr, char*(char* text, const char* token))                                                \
    X(StrToLower, char*(char* destination, const char* source))                                    \
    X(SysCopyStringResource, void(char* text, int16_t id))                                         \
    X(SysErrString, char*(uint16_t error, char* text, uint16_t maxSize))                           \
    X(SysGetOSVersionString, char*())

namespace vantor::syssig {
// Expands one entry of VANTOR_SYSTEM_SIGNATURES into a type alias. For example, X(MemCmp,
// uint16_t(const void* a, const void* b, int32_t count)) becomes using MemCmp = uint16_t(const
// void* a, const void* b, int32_t count);. That is a function type, not a pointer type, so a
// caller holding a table entry forms syssig::MemCmp* and calls through that. Parameter names in
// the list document the arguments but play no part in the type. The signature is taken as
// __VA_ARGS__ so that a comma outside parentheses, which would split it into extra macro
// arguments, still reaches the alias whole.
#define VANTOR_SYSTEM_SIGNATURE(name, ...) using name = __VA_ARGS__;
// Produces one alias per list entry, so adding a line to the list is all it takes to get a new
// signature type. Each name in the list also names a constant in vantor::sysslot. For example,
// vantor::syssig::StrStr gives the type and vantor::sysslot::StrStr (494) gives the slot of the
// same call; the two sit in different namespaces and do not clash. The helper macro is undefined
// right after use so its name does not leak into files that include this header.
VANTOR_SYSTEM_SIGNATURES(VANTOR_SYSTEM_SIGNATURE)
#undef VANTOR_SYSTEM_SIGNATURE
}  // namespace vantor::syssig
