// Registration of a slot's built-in behaviour, from the source file that implements it:
//
//   static void* StandinMemPtrNew(uint32_t size) { ... }
//   VANTOR_OS_SLOT(MemPtrNew, StandinMemPtrNew)
//
// VANTOR_OS_SLOT checks the function against the slot's signature in common/module/SystemCalls.h
// or SystemSignatures.h; VANTOR_OS_LIBRARY_SLOT registers an entry of any library by number,
// unchecked at compile time. Both record the function's type, so that a caller that calls the slot
// through another function type is reported (see VantorOsCheckEntryType).
#pragma once

#include <type_traits>
#include <typeinfo>

#include "common/module/SystemCalls.h"
#include "common/module/SystemSignatures.h"
#include "common/module/SystemSlots.h"
#include "standin/os/StandinOs.h"

namespace vantor::os {
bool RegisterBuiltin(Library library, uint16_t slot, ModuleProc entry);
// The same, with the entry's function type (typeid name).
bool RegisterBuiltin(Library library, uint16_t slot, ModuleProc entry, const char* type);
}  // namespace vantor::os

#define VANTOR_OS_SLOT(slotName, function)                                                        \
    static_assert(std::is_same_v<decltype(function), ::vantor::syssig::slotName>,                 \
                  "the behaviour of " #slotName " must have the signature of its slot");         \
    [[maybe_unused]] static const bool vantorOsSlot_##slotName = ::vantor::os::RegisterBuiltin(   \
        ::vantor::os::Library::System, ::vantor::sysslot::slotName,                               \
        reinterpret_cast<::vantor::ModuleProc>(&function), typeid(::vantor::syssig::slotName).name());

#define VANTOR_OS_LIBRARY_SLOT(library, slot, function)                                           \
    [[maybe_unused]] static const bool vantorOsSlot_##function = ::vantor::os::RegisterBuiltin(   \
        ::vantor::os::Library::library, (slot), reinterpret_cast<::vantor::ModuleProc>(&function), \
        typeid(decltype(function)).name());
