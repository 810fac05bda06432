/* Shifts (logical and arithmetic) and rotates of every width by every count the width allows,
   with constant and variable counts. */
#include "Conform.h"

/* Each pattern has bits set at the top, at the bottom or in the middle, so shifts move bits both
   in and out across every width. */
static volatile U32 values[] = {0x00000001ul, 0x80000000ul, 0x12345678ul, 0xFEDCBA98ul, 0xFFFFFFFFul,
                                0x00008001ul, 0x000000A5ul, 0x7FFF7FFFul};

static U8 Rol8(U8 v, unsigned n) { return n ? (U8)(v << n | v >> (8 - n)) : v; }
static U16 Rol16(U16 v, unsigned n) { return n ? (U16)(v << n | v >> (16 - n)) : v; }
/* n = 0 returns v as it is, because v >> 32 is not defined for a 32-bit type. Rol32(0x80000000, 1)
   = 1. */
static U32 Rol32(U32 v, unsigned n) { return n ? v << n | v >> (32 - n) : v; }
static U32 Ror32(U32 v, unsigned n) { return n ? v >> n | v << (32 - n) : v; }

/* A volatile count keeps every shift in its variable-count form. */
static void Shift(U32 v, volatile unsigned n) {
    const U8 a8 = (U8)v;
    const S8 c8 = (S8)v;
    const U16 a16 = (U16)v;
    const S16 c16 = (S16)v;
    const U64 a64 = (U64)v << 32 | (v ^ 0x5A5A5A5Aul);
    const S64 c64 = (S64)a64;
    if (n < 8) {
        /* Four 8-bit results fill one word a byte each, and only counts below 8 apply. */
        Mix((U8)(a8 << n) | (U32)(a8 >> n) << 8 | (U32)(U8)(S8)(c8 >> n) << 16 | (U32)Rol8(a8, n) << 24);
    }
    if (n < 16) {
        Mix((U16)(a16 << n) | (U32)(a16 >> n) << 16);
        Mix((U32)(S32)(S16)(c16 >> n));
        Mix(Rol16(a16, n));
    }
    Mix(v << n);
    Mix(v >> n);
    Mix((U32)((S32)v >> n));
    /* n runs 0 to 31, so 31 - n also stays in 0 to 31. */
    Mix(Rol32(v, n) ^ Ror32(v, 31 - n));
    Mix64(a64 << n);
    Mix64(a64 >> n);
    Mix64((U64)(c64 >> n));
    /* Counts from 32 to 63 move bits across the 32-bit halves of the 64-bit value. */
    Mix64(a64 << (n + 32));
    Mix64(a64 >> (n + 32));
    Mix64((U64)(c64 >> (n + 32)));
}

static void Conform(void) {
    unsigned i, n;
    for (i = 0; i < COUNT(values); ++i) {
        const U32 v = values[i];
        for (n = 0; n < 32; ++n) Shift(v, n);
        /* constant counts: the compiler's immediate forms */
        Mix(v << 1 ^ v << 8 ^ v << 9 ^ v << 16 ^ v << 31);
        Mix(v >> 1 ^ v >> 8 ^ v >> 9 ^ v >> 16 ^ v >> 31);
        Mix((U32)((S32)v >> 1 ^ (S32)v >> 7 ^ (S32)v >> 8 ^ (S32)v >> 16 ^ (S32)v >> 31));
        Mix(Rol32(v, 1) ^ Rol32(v, 8) ^ Rol32(v, 16) ^ Ror32(v, 3));
        Mix((U32)Rol16((U16)v, 1) << 16 | Rol16((U16)v, 12));
    }
}
