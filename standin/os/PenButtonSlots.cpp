// The pen buttons of the input area below the square screen (system slot 174: the application
// launcher, the menu, the calculator and find, each a 40 x 20 area on the same row) and the
// handwriting switch (165), which only records its state.
#include <atomic>
#include <cstdint>

#include "common/module/SystemCalls.h"
#include "common/module/SystemSlots.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr PenButtonEntry kPenButtons[] = {{0, 225, 40, 20, 0x108, 0, 0x0008},
                                          {40, 225, 40, 20, 0x105, 0, 0x0008},
                                          {80, 225, 40, 20, 0x10B, 0, 0x0008},
                                          {120, 225, 40, 20, 0x10A, 0, 0x0008}};

std::atomic<uint8_t> gScrivelEnabled{1};

const PenButtonEntry* StandinEvtGetPenBtnList(uint16_t* count) {
    if (count) *count = static_cast<uint16_t>(sizeof kPenButtons / sizeof kPenButtons[0]);
    return kPenButtons;
}

void StandinEvtEnableScrivel(uint8_t enable) { gScrivelEnabled = enable ? 1 : 0; }

VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtGetPenBtnList, StandinEvtGetPenBtnList)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EvtEnableScrivel, StandinEvtEnableScrivel)

}  // namespace
}  // namespace vantor::os
