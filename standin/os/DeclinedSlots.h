// The system and UI library slots that modules call and this OS does not offer, each with whether
// it answers a status (used where the slot's signature is not known). Written by
// tools/declined-slots.py; a slot given behaviour leaves this list.
#pragma once

// X(name, answersStatus)
#define VANTOR_DECLINED_SYSTEM_SLOTS(X)
#define VANTOR_DECLINED_UI_SLOTS(X)
