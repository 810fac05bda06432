/* Function pointers (tables, callbacks, pointers returned by functions), recursion (direct and
   mutual, deep enough to use the stack) and switch statements, dense and sparse. */
#include "Conform.h"

typedef S32 (*Op)(S32, S32);

/* Each operation runs in U32, so it wraps instead of overflowing a signed type. Add(0x7FFFFFFF, 1)
   gives the bits 0x80000000. */
static S32 Add(S32 a, S32 b) { return (S32)((U32)a + (U32)b); }
static S32 Sub(S32 a, S32 b) { return (S32)((U32)a - (U32)b); }
static S32 Mul(S32 a, S32 b) { return (S32)((U32)a * (U32)b); }
static S32 Max(S32 a, S32 b) { return a > b ? a : b; }
static const Op ops[] = {Add, Sub, Mul, Max};

/* The remainder maps any index onto the four entries. Conform passes 0 to 7, so 5 picks Sub and
   each operation is used with two starting values. */
static Op Pick(U16 which) { return ops[which % COUNT(ops)]; }

/* Left fold with start as the accumulator; with n = 0 it returns start unchanged. */
static S32 Fold(const S32* v, unsigned n, Op op, S32 start) {
    unsigned i;
    for (i = 0; i < n; ++i) start = op(start, v[i]);
    return start;
}

/* Fib(0) = 0 and Fib(1) = 1; the call count grows exponentially. Fib(19), the last one Conform
   asks for, is 4181. */
static U32 Fib(U16 n) { return n < 2 ? n : Fib((U16)(n - 1)) + Fib((U16)(n - 2)); }

/* Ackermann(2, 3) = 9 and Ackermann(3, 3) = 61; the nested call makes the recursion deep. */
static U32 Ackermann(U32 m, U32 n) {
    if (m == 0) return n + 1;
    if (n == 0) return Ackermann(m - 1, 1);
    return Ackermann(m - 1, Ackermann(m, n - 1));
}

static int IsOdd(U16 n);
/* Each call takes one step toward zero, so IsEven(501) makes 502 calls and returns 0. Conform's
   packed result is 0 | 2 | 4 = 6. */
static int IsEven(U16 n) { return n == 0 ? 1 : IsOdd((U16)(n - 1)); }
static int IsOdd(U16 n) { return n == 0 ? 0 : IsEven((U16)(n - 1)); }

/* Recursion with a local buffer per level (60 levels stay well inside the default 8 KB stack). */
static U32 Deep(U16 depth, U32 acc) {
    U8 local[24];
    unsigned i;
    for (i = 0; i < sizeof local; ++i) local[i] = (U8)(acc + i + depth);
    if (depth == 0) return acc;
    /* local[depth % 24] is read before the recursive call and local[0] after it returns, so each
       level's buffer must survive the calls beneath it. */
    return Deep((U16)(depth - 1), acc * 3u + local[depth % sizeof local]) ^ local[0];
}

/* The cases run 0 to 11 without a gap. Conform passes 0 to 15, so 12 to 15 take the default. */
static U32 Dense(U16 v) {
    switch (v) {
        case 0: return 11;
        case 1: return 22;
        case 2: return 35;
        case 3: return 47;
        case 4: return 51;
        case 5: return 68;
        case 6: return 79;
        case 7: return 80;
        case 8: return 93;
        case 9: return 104;
        case 10: return 1000;
        case 11: return 1;
        default: return 0xFFFF;
    }
}

/* The cases are far apart and some lie beyond 16 bits. Conform also passes neighbours such as
   -99999 and 301, which must reach the default. */
static U32 Sparse(S32 v) {
    switch (v) {
        case -100000: return 1;
        case -1: return 2;
        case 0: return 3;
        case 7: return 4;
        case 300: return 5;
        case 65536: return 6;
        case 0x7FFFFFFFl: return 7;
        default: return 8;
    }
}

static U32 Fallthrough(U8 v) {
    U32 r = 0;
    /* 0 gives 111, 1 gives 110, 2 gives 100 and 5 gives 11000; 3, 4, 6 and 7 give 10000. 8 masks
       to 0. */
    switch (v & 7) {
        case 0: r += 1; /* fall through */
        case 1: r += 10; /* fall through */
        case 2: r += 100; break;
        case 5: r += 1000; /* fall through */
        default: r += 10000;
    }
    return r;
}

static void Conform(void) {
    static const S32 v[] = {5, -3, 100000, -77, 2, 0x7FFFFFFFl, 9};
    static const S32 sparse[] = {-100000, -99999, -1, 0, 1, 7, 300, 301, 65536, 65535, 0x7FFFFFFFl};
    unsigned i;
    U16 n;
    for (i = 0; i < 8; ++i) Mix((U32)Fold(v, COUNT(v), Pick((U16)i), (S32)i));
    for (n = 0; n < 20; ++n) Mix(Fib(n));
    Mix(Ackermann(2, 3));
    Mix(Ackermann(3, 3));
    Mix((U32)IsEven(501) | (U32)IsOdd(1001) << 1 | (U32)IsEven(1000) << 2);
    Mix(Deep(60, 1));
    for (n = 0; n < 16; ++n) Mix(Dense(n));
    for (i = 0; i < COUNT(sparse); ++i) Mix(Sparse(sparse[i]));
    for (n = 0; n < 9; ++n) Mix(Fallthrough((U8)n));
}
