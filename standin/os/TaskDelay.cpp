// The task delay (system slot 571): the calling task sleeps for the ticks given (1000 a second),
// on Kez's task delay once Kez is registered. A delay of 0 or less only yields.
#include <chrono>
#include <cstdint>
#include <thread>

#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

uint16_t StandinSysTaskDelay(int32_t ticks) {
    if (ticks <= 0) {
        std::this_thread::yield();
        return 0;
    }
    if (ModuleProc* kez = KezTable())
        return reinterpret_cast<kezsig::KALTaskDelay*>(kez[kezslot::KALTaskDelay])(ticks);
    std::this_thread::sleep_for(std::chrono::milliseconds(ticks));
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysTaskDelay, StandinSysTaskDelay)

}  // namespace
}  // namespace vantor::os
