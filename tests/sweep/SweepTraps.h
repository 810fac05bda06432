/* The traps of the kit's Traps.def, numbered in the order they are listed: the trap sweep's
   application and its driver both count them this way. */
#ifndef SWEEP_TRAPS_H
#define SWEEP_TRAPS_H

enum {
#define TRAP(name, word, bytes) kSweep_##name,
#define SELTRAP(name, word, selector, bytes) kSweep_##name,
#include "Traps.def"
#undef TRAP
#undef SELTRAP
    kSweepTrapCount
};

/* One trap: its stub and the bytes of arguments the stub copies. */
typedef struct {
    void* stub;
    unsigned short bytes;
} SweepTrap;

extern SweepTrap gSweepTraps[kSweepTrapCount];

#endif
