/* Signed and unsigned division and remainder of every width, with divisors of both signs, the
   largest magnitudes and quotients that need every bit. */
#include "Conform.h"

/* No value is zero, so x / y below needs no guard. Their narrowed forms can be zero (0x100 has a
   zero low byte), hence the b8 and b16 checks. */
static volatile U32 values[] = {1, 2, 3, 7, 10, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                0x10001, 1000003ul, 0x12345678ul, 0x7FFFFFFFul, 0x80000000ul,
                                0xFFFFFFFFul, 0xFFFFFFFEul, 0xFFFF0000ul, 0xFFFFFF81ul, 0xFFFFFFF9ul};

static void Divide(U32 x, U32 y) {
    const U8 a8 = (U8)x, b8 = (U8)y;
    const S8 c8 = (S8)x, d8 = (S8)y;
    const U16 a16 = (U16)x, b16 = (U16)y;
    const S16 c16 = (S16)x, d16 = (S16)y;
    const S32 c = (S32)x, d = (S32)y;
    /* y is never zero, so b64 and d64 are never zero either. c64's low word is y, so c64 is never
       the most negative 64-bit value and c64 / d64 needs no check for d64 == -1. */
    const U64 a64 = (U64)x << 31 ^ y, b64 = (y & 0x80000000ul) ? (U64)y : (U64)y << 9 | x;
    const S64 c64 = (S64)((U64)x << 32 | y), d64 = (S64)(S32)y;
    if (b8) {
        Mix((U32)(a8 / b8) << 8 | (U32)(a8 % b8));
    }
    /* -128 / -1 is skipped: its quotient, 128, does not fit 8 bits. */
    if (d8 && !(c8 == -128 && d8 == -1)) {
        Mix((U32)(S32)(S8)(c8 / d8));
        Mix((U32)(S32)(S8)(c8 % d8));
    }
    if (b16) {
        Mix((U32)(U16)(a16 / b16) << 16 | (U16)(a16 % b16));
        Mix(x / b16);
    }
    /* -32768 / -1 = 32768 would overflow the 16-bit int of the 68K. */
    if (d16 && !(c16 == -32768 && d16 == -1)) {
        Mix((U32)(S32)(S16)(c16 / d16));
        Mix((U32)(S32)(S16)(c16 % d16));
        /* d16 widens to S32, so the 32-bit minimum divided by -1 must be left out here too. */
        if (!(c == (S32)0x80000000ul && d16 == -1)) Mix((U32)(c / d16));
    }
    Mix(x / y);
    Mix(x % y);
    if (!(c == (S32)0x80000000ul && d == -1)) {
        Mix((U32)(c / d));
        Mix((U32)(c % d));
    }
    if (b64) {
        Mix64(a64 / b64);
        Mix64(a64 % b64);
    }
    if (d64) {
        Mix64((U64)(c64 / d64));
        Mix64((U64)(c64 % d64));
    }
}

static void Conform(void) {
    unsigned i, j;
    for (i = 0; i < COUNT(values); ++i)
        for (j = 0; j < COUNT(values); ++j) {
            Divide(values[i], values[j]);
            /* The negated dividend adds the other signs, for example 0u - 1 = 0xFFFFFFFF. */
            Divide(0u - values[i], values[j]);
        }
}
