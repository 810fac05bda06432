/*
 * Keeps the two imports as objects at namespace scope and returns them by reference, so every
 * caller shares one binding. The Kez wrappers call fixed slots with explicit signatures, and the
 * lock is a function-local static that is built on first use.
 */
#include "morvel/glue/MorvelOs.h"

#include "common/module/KezSlots.h"

namespace morvel {
namespace {
vantor::glue::ModuleImport gKez(vantor::kKezType, vantor::kKezCreator, vantor::kKezVersion, vantor::kKezSlots);
vantor::glue::ModuleImport gUi(vantor::kUiLibType, vantor::kUiLibCreator, vantor::kUiLibVersion,
                               vantor::kUiLibSlots);
}  // namespace

vantor::glue::ModuleImport& KezImport() { return gKez; }
vantor::glue::ModuleImport& UiImport() { return gUi; }

uint32_t KezAreaSize(uint32_t address, uint8_t flag) {
    // The slot takes two 32-bit words, so the 8-bit flag is widened before the call.
    return gKez.Call<uint32_t(uint32_t, uint32_t)>(vantor::kezslot::HALMemoryGetAreaSize, address, uint32_t{flag});
}

void KezNullEntry173(uint32_t first, uint32_t second) {
    gKez.Call<void(uint32_t, uint32_t)>(vantor::kezslot::HALNullEntry173, first, second);
}

std::recursive_mutex& SharedTablesLock() {
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace morvel
