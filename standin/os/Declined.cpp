// The slots that modules call but this OS does not offer (DeclinedSlots.h): each answers its
// manager's failure with one trace line (see DeclineSlot).
#include "common/module/SystemSlots.h"
#include "common/module/UiSlots.h"
#include "standin/os/DeclinedSlots.h"
#include "standin/os/StandinOs.h"

namespace vantor::os {
namespace {

[[maybe_unused]] const bool kDeclined = [] {
#define VANTOR_DECLINE_SYSTEM(name, answersStatus) DeclineSlot(Library::System, sysslot::name, answersStatus);
    VANTOR_DECLINED_SYSTEM_SLOTS(VANTOR_DECLINE_SYSTEM)
#undef VANTOR_DECLINE_SYSTEM
#define VANTOR_DECLINE_UI(name, answersStatus) DeclineSlot(Library::Ui, uislot::name, answersStatus);
    VANTOR_DECLINED_UI_SLOTS(VANTOR_DECLINE_UI)
#undef VANTOR_DECLINE_UI
    // The host-control library's entry 60 (a value by selector): no host values here.
    DeclineSlot(Library::HostControl, 60, false);
    return true;
}();

}  // namespace
}  // namespace vantor::os
