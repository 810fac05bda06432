// The native signature of every UI library ('zuim') slot that a module calls:
// vantor::uisig::<Name>. The OS side gives each of these slots an entry of exactly this type, so a
// caller must call the slot through this type.
#pragma once

#include <cstdint>

#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"

// X(name, signature)
#define VANTOR_UI_SIGNATURES(X)

namespace vantor::uisig {
#define VANTOR_UI_SIGNATURE(name, ...) using name = __VA_ARGS__;
VANTOR_UI_SIGNATURES(VANTOR_UI_SIGNATURE)
#undef VANTOR_UI_SIGNATURE
}  // namespace vantor::uisig
