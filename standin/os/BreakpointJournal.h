// The OS's side of the debugger nub's breakpoint journal (common/BreakpointJournal.h).
#pragma once

#include <cstdint>

namespace vantor::os {

// Puts back the words that the journal still names as planted in stored code, reporting each, and
// removes the journal; answers how many were put back. Each boot runs it before anything is
// imported or launched.
uint32_t PutBackPlantedWords();

}  // namespace vantor::os
