/* The traps the sweep calls, numbered in the order of SweepTraps.def (generated at build time from
   Morvel's table of served traps): the entries of the kit's Traps.def first, then the raw traps,
   which the kit declares no stub for. The trap sweep's application and its driver both count them
   this way. */
#ifndef SWEEP_TRAPS_H
#define SWEEP_TRAPS_H

enum {
#define TRAP(name, word, bytes) kSweep_##name,
#define SELTRAP(name, word, selector, bytes) kSweep_##name,
#define FORMATTRAP(name, word, bytes) kSweep_##name,
#define RAWTRAP(name, word) kSweep_##name,
#include "SweepTraps.def"
#undef TRAP
#undef SELTRAP
#undef FORMATTRAP
#undef RAWTRAP
    kSweepTrapCount
};

/* The entries of the kit's Traps.def, which come first. */
enum {
    kSweepKitCount = 0
#define TRAP(name, word, bytes) +1
#define SELTRAP(name, word, selector, bytes) +1
#define FORMATTRAP(name, word, bytes) +1
#define RAWTRAP(name, word)
#include "SweepTraps.def"
#undef TRAP
#undef SELTRAP
#undef FORMATTRAP
#undef RAWTRAP
};

/* The argument bytes a raw trap is given: as many as the kit's stubs copy at most, and more. */
enum { kSweepRawBytes = 52 };

/* One trap: its stub, the bytes of arguments the stub copies, and whether it is a raw trap (its
   stub also sets D2, where selector traps take their selector, to the first argument word). */
typedef struct {
    void* stub;
    unsigned short bytes;
    unsigned short raw;
} SweepTrap;

extern SweepTrap gSweepTraps[kSweepTrapCount];

#endif
