// Kez as far as pointer validation asks it, for fuzz targets that call the glue directly: the
// area-size slot answers the memory the OS handed out, as both hosts answer it.
#pragma once

#include <cstdint>
#include <vector>

#include "common/module/KezSlots.h"
#include "common/module/ModuleGlue.h"
#include "standin/os/StandinOs.h"

namespace fuzzkit {

inline uint32_t HandedOutAreaSize(uint32_t address, uint32_t flag) {
    return vantor::os::HandedOutSize(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                                     !(flag & 1));
}

inline vantor::ModuleProc* HandedOutKezTable() {
    static std::vector<vantor::ModuleProc> table = [] {
        std::vector<vantor::ModuleProc> t(vantor::kKezSlots, nullptr);
        t[vantor::kezslot::HALMemoryGetAreaSize] = reinterpret_cast<vantor::ModuleProc>(&HandedOutAreaSize);
        return t;
    }();
    return table.data();
}

}  // namespace fuzzkit
