// The native signature of every system slot that a module calls beyond those of SystemCalls.h:
// vantor::syssig::<Name>. The OS side gives each of these slots an entry of exactly this type, so
// a caller must call the slot through this type (an entry reached through another function type
// is undefined behaviour, and clang's sanitizer stops it).
#pragma once

#include <cstdint>

#include "common/module/SystemCalls.h"

// X(name, signature)
#define VANTOR_SYSTEM_SIGNATURES(X)

namespace vantor::syssig {
#define VANTOR_SYSTEM_SIGNATURE(name, ...) using name = __VA_ARGS__;
VANTOR_SYSTEM_SIGNATURES(VANTOR_SYSTEM_SIGNATURE)
#undef VANTOR_SYSTEM_SIGNATURE
}  // namespace vantor::syssig
