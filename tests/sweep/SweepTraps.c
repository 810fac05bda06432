/* The stub of every trap of Traps.def, as a table the sweep indexes. This file does not include
   VantorApp.h: the stubs are named here as plain symbols, since the sweep calls each with raw
   argument bytes whatever its prototype. */
#include "SweepTraps.h"

#define TRAP(name, word, bytes) extern char name[];
#define SELTRAP(name, word, selector, bytes) extern char name[];
#include "Traps.def"
#undef TRAP
#undef SELTRAP

SweepTrap gSweepTraps[kSweepTrapCount] = {
#define TRAP(name, word, bytes) {name, bytes},
#define SELTRAP(name, word, selector, bytes) {name, bytes},
#include "Traps.def"
#undef TRAP
#undef SELTRAP
};
