/* The stub of every trap of SweepTraps.def, as a table the sweep indexes. This file does not
   include VantorApp.h: the stubs are named here as plain symbols, since the sweep calls each with
   raw argument bytes whatever its prototype. The kit's stubs come with the kit; the raw traps'
   stubs are SweepRaw.S's. */
#include "SweepTraps.h"

#define TRAP(name, word, bytes) extern char name[];
#define SELTRAP(name, word, selector, bytes) extern char name[];
#define FORMATTRAP(name, word, bytes) extern char name[];
#define RAWTRAP(name, word) extern char SweepRaw_##name[];
#include "SweepTraps.def"
#undef TRAP
#undef SELTRAP
#undef FORMATTRAP
#undef RAWTRAP

SweepTrap gSweepTraps[kSweepTrapCount] = {
#define TRAP(name, word, bytes) {name, bytes, 0},
#define SELTRAP(name, word, selector, bytes) {name, bytes, 0},
#define FORMATTRAP(name, word, bytes) {name, bytes, 0},
#define RAWTRAP(name, word) {SweepRaw_##name, kSweepRawBytes, 1},
#include "SweepTraps.def"
#undef TRAP
#undef SELTRAP
#undef FORMATTRAP
#undef RAWTRAP
};
