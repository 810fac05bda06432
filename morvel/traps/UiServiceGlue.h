// The smaller UI services that forward to one UI-library slot: attention indicators, insertion
// point, colours, find, font selection, security dialogs, menu items, scroll bars and the fatal
// alert.
#pragma once

#include "morvel/cpu/EmulState.h"

namespace morvel {

void UiServiceGlueInstall(TrapHandler* table);

// The end of the context that owns an application's registrations: the attentions it asked for
// with a 68K callback are forgotten through the OS and their records freed.
void AttnRecordsEnd(EmulState* owner);

}  // namespace morvel
