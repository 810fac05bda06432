/* IEEE-754 float and double for the 68000, which has no FPU: the routines GCC calls for the four
   operations, negation, comparisons and the conversions between float, double and 32-bit
   integers. Every result is rounded to nearest, ties to even, with subnormal results, overflow to
   infinity and underflow to signed zero, bit for bit as on a host with an FPU. NaN results have
   the bits an x86 host's SSE unit gives for `a op b` with a as the destination: a NaN operand comes
   back quieted, sign and payload kept (the first operand's when both are NaN), and an invalid
   operation (0 * inf, inf - inf, 0 / 0, inf / inf) gives the default NaN 0xFFF8000000000000 (float
   0xFFC00000). No exception flags are kept.
   Only integer arithmetic is used, so that nothing here calls itself: 64-bit shifts, adds and
   compares (the kit's Runtime.c has the 64-bit helpers) and 16 x 16-bit products, which the 68000
   multiplies in one instruction. A float operation is done in double and rounded once to float:
   double holds the exact product of two floats, and its sums and quotients of floats, rounded to
   nearest, round again to the same float as the exact result (double has more than twice float's
   precision plus two bits).
   Plain C99 with fixed-width types: the host's unit test builds this file with
   SOFT_FLOAT_NAME renaming the functions and compares them with the host's FPU. */
#ifndef SOFT_FLOAT_NAME
#define SOFT_FLOAT_NAME(name) name
#endif

#ifdef __m68k__
/* The kit's int is 16 bits (-mshort), and so is the compiler's uint32_t with it. */
typedef unsigned short U16;
typedef unsigned long U32;
typedef long S32;
typedef unsigned long long U64;
#else
#include <stdint.h>
typedef uint16_t U16;
typedef uint32_t U32;
typedef int32_t S32;
typedef uint64_t U64;
#endif

#define SIGN64 0x8000000000000000ull
#define FRAC64 0x000FFFFFFFFFFFFFull
#define QUIET64 0x0008000000000000ull
#define INF64 0x7FF0000000000000ull
/* The NaN an invalid operation gives: the one x86 FPUs give. */
#define DEFAULT_NAN64 0xFFF8000000000000ull
#define TOP 0x4000000000000000ull /* the leading bit of a significand in the working form */

double SOFT_FLOAT_NAME(__adddf3)(double a, double b);
double SOFT_FLOAT_NAME(__subdf3)(double a, double b);
double SOFT_FLOAT_NAME(__muldf3)(double a, double b);
double SOFT_FLOAT_NAME(__divdf3)(double a, double b);
double SOFT_FLOAT_NAME(__negdf2)(double a);
float SOFT_FLOAT_NAME(__addsf3)(float a, float b);
float SOFT_FLOAT_NAME(__subsf3)(float a, float b);
float SOFT_FLOAT_NAME(__mulsf3)(float a, float b);
float SOFT_FLOAT_NAME(__divsf3)(float a, float b);
float SOFT_FLOAT_NAME(__negsf2)(float a);
double SOFT_FLOAT_NAME(__extendsfdf2)(float a);
float SOFT_FLOAT_NAME(__truncdfsf2)(double a);
double SOFT_FLOAT_NAME(__floatsidf)(S32 n);
double SOFT_FLOAT_NAME(__floatunsidf)(U32 n);
float SOFT_FLOAT_NAME(__floatsisf)(S32 n);
float SOFT_FLOAT_NAME(__floatunsisf)(U32 n);
S32 SOFT_FLOAT_NAME(__fixdfsi)(double a);
S32 SOFT_FLOAT_NAME(__fixsfsi)(float a);
S32 SOFT_FLOAT_NAME(__cmpdf2)(double a, double b);
S32 SOFT_FLOAT_NAME(__eqdf2)(double a, double b);
S32 SOFT_FLOAT_NAME(__nedf2)(double a, double b);
S32 SOFT_FLOAT_NAME(__ltdf2)(double a, double b);
S32 SOFT_FLOAT_NAME(__ledf2)(double a, double b);
S32 SOFT_FLOAT_NAME(__gtdf2)(double a, double b);
S32 SOFT_FLOAT_NAME(__gedf2)(double a, double b);
S32 SOFT_FLOAT_NAME(__unorddf2)(double a, double b);
S32 SOFT_FLOAT_NAME(__cmpsf2)(float a, float b);
S32 SOFT_FLOAT_NAME(__eqsf2)(float a, float b);
S32 SOFT_FLOAT_NAME(__nesf2)(float a, float b);
S32 SOFT_FLOAT_NAME(__ltsf2)(float a, float b);
S32 SOFT_FLOAT_NAME(__lesf2)(float a, float b);
S32 SOFT_FLOAT_NAME(__gtsf2)(float a, float b);
S32 SOFT_FLOAT_NAME(__gesf2)(float a, float b);
S32 SOFT_FLOAT_NAME(__unordsf2)(float a, float b);

typedef union {
    double d;
    U64 u;
} DoubleBits;
typedef union {
    float f;
    U32 u;
} FloatBits;

static U64 Bits(double d) {
    DoubleBits v;
    v.d = d;
    return v.u;
}
static double Double(U64 u) {
    DoubleBits v;
    v.u = u;
    return v.d;
}
static U32 BitsF(float f) {
    FloatBits v;
    v.f = f;
    return v.u;
}
static float Float(U32 u) {
    FloatBits v;
    v.u = u;
    return v.f;
}

static int IsNaN(U64 u) {
    return (u & ~SIGN64) > INF64;
}

/* x shifted right by n, with a 1 in bit 0 if any 1 was shifted out (the sticky bit). */
static U64 ShiftRightSticky(U64 x, int n) {
    U64 r;
    if (n <= 0) return x;
    if (n >= 63) return x != 0;
    r = x >> n;
    return r | ((r << n) != x);
}

/* Shifts a nonzero x left until its leading bit is TOP's, lowering *exp by as much. Works on the
   32-bit halves, which the 68000 shifts by a register count in one instruction. */
static U64 Normalize(U64 x, int* exp) {
    U32 hi = (U32)(x >> 32), lo = (U32)x;
    int n;
    if (!hi) {
        hi = lo >> 1;
        lo <<= 31;
        *exp -= 31;
    }
    for (n = 16; n; n >>= 1) {
        if (hi < 0x40000000ul >> (n - 1)) {
            hi = hi << n | lo >> (32 - n);
            lo <<= n;
            *exp -= n;
        }
    }
    return (U64)hi << 32 | lo;
}

/* A finite nonzero value in the working form: sig * 2^(exp - 1023 - 62), sig's leading bit TOP. */
typedef struct {
    int exp;
    U64 sig;
} Unpacked;

/* Through a pointer: a structure result would be copied with memcpy. */
static void Unpack(U64 u, Unpacked* r) {
    r->exp = (int)(u >> 52 & 0x7FF);
    r->sig = (u & FRAC64) << 10;
    if (r->exp) {
        r->sig |= TOP;
    } else {
        r->exp = 1;
        r->sig = Normalize(r->sig, &r->exp);
    }
}

/* Rounds sig * 2^(exp - bias - fracBits - 10), whose leading bit is at most at bit fracBits + 10
   (ten bits below the fraction decide the rounding), exp biased for the format, to a format with
   fracBits fraction bits and an all-ones exponent of maxExp, and answers its bits without the
   sign: infinity above the largest finite value, subnormal or zero below the smallest normal one. */
static U64 Round(int exp, U64 sig, int fracBits, int maxExp) {
    U32 low;
    U64 r;
    if (exp >= maxExp) return (U64)maxExp << fracBits;
    if (exp < 1) {
        sig = ShiftRightSticky(sig, 1 - exp);
        exp = 1;
    }
    low = (U32)sig & 0x3FF;
    r = sig >> 10;
    if (low > 0x200 || (low == 0x200 && (r & 1))) ++r;
    /* A carry out of the significand raises the exponent: a subnormal becomes the smallest normal
       value, the largest finite one infinity. */
    return r + (fracBits >= 32 ? (U64)((U32)(exp - 1) << (fracBits - 32)) << 32 : (U32)(exp - 1) << fracBits);
}

static double Pack(U64 sign, int exp, U64 sig) {
    return Double(sign | Round(exp, sig, 52, 0x7FF));
}

static U64 QuietNaN(U64 a, U64 b) {
    return (IsNaN(a) ? a : b) | QUIET64;
}

double SOFT_FLOAT_NAME(__adddf3)(double x, double y) {
    U64 a = Bits(x), b = Bits(y), sign;
    Unpacked p, q;
    if (IsNaN(a) || IsNaN(b)) return Double(QuietNaN(a, b));
    if ((a & ~SIGN64) < (b & ~SIGN64)) {
        const U64 t = a;
        a = b;
        b = t;
    }
    /* Now |a| >= |b|. */
    if ((a & ~SIGN64) == INF64) return (b & ~SIGN64) == INF64 && a != b ? Double(DEFAULT_NAN64) : Double(a);
    if (!(b & ~SIGN64)) return (a & ~SIGN64) ? Double(a) : Double(a & b); /* -0 only for -0 + -0 */
    sign = a & SIGN64;
    Unpack(a, &p);
    Unpack(b, &q);
    /* One bit of headroom for the carry of a sum. */
    p.sig >>= 1;
    q.sig = ShiftRightSticky(q.sig >> 1, p.exp - q.exp);
    if ((a ^ b) & SIGN64) {
        p.sig -= q.sig;
        if (!p.sig) return Double(0); /* an exact zero difference is +0 */
    } else {
        p.sig += q.sig;
    }
    ++p.exp;
    return Pack(sign, p.exp, Normalize(p.sig, &p.exp));
}

/* a + (-b), except that a NaN passes with its own sign: only the sign of a number is flipped. */
double SOFT_FLOAT_NAME(__subdf3)(double a, double b) {
    const U64 y = Bits(b);
    return SOFT_FLOAT_NAME(__adddf3)(a, Double(IsNaN(y) ? y : y ^ SIGN64));
}

/* Handles the operands of a product or quotient that are not both finite and nonzero: answers 1
   with *r set to the result they decide. */
static int SpecialMulDiv(U64 a, U64 b, int divide, U64* r) {
    const U64 sign = (a ^ b) & SIGN64, ma = a & ~SIGN64, mb = b & ~SIGN64;
    if (IsNaN(a) || IsNaN(b)) {
        *r = QuietNaN(a, b);
    } else if (ma == INF64) {
        *r = mb == (divide ? INF64 : 0) ? DEFAULT_NAN64 : sign | INF64;
    } else if (mb == INF64) {
        *r = divide ? sign : ma ? sign | INF64 : DEFAULT_NAN64;
    } else if (!ma) {
        *r = divide && !mb ? DEFAULT_NAN64 : sign;
    } else if (!mb) {
        *r = divide ? sign | INF64 : sign;
    } else {
        return 0;
    }
    return 1;
}

double SOFT_FLOAT_NAME(__muldf3)(double x, double y) {
    const U64 a = Bits(x), b = Bits(y);
    U64 r, hi;
    U16 u[4], v[4], w[8];
    Unpacked p, q;
    int i, j, exp;
    if (SpecialMulDiv(a, b, 0, &r)) return Double(r);
    Unpack(a, &p);
    Unpack(b, &q);
    /* The 128-bit product of the significands, in 16-bit digits from the lowest. */
    for (i = 0; i < 4; i += 2) {
        const U32 x = (U32)(i ? p.sig >> 32 : p.sig), y = (U32)(i ? q.sig >> 32 : q.sig);
        u[i] = (U16)x;
        u[i + 1] = (U16)(x >> 16);
        v[i] = (U16)y;
        v[i + 1] = (U16)(y >> 16);
    }
    for (i = 0; i < 4; ++i) w[i] = 0;
    for (i = 0; i < 4; ++i) {
        U32 carry = 0;
        for (j = 0; j < 4; ++j) {
            const U32 t = (U32)u[i] * v[j] + w[i + j] + carry;
            w[i + j] = (U16)t;
            carry = t >> 16;
        }
        w[i + 4] = (U16)carry;
    }
    /* Both leading bits are at 62, so the product's is at 124 or 125: its bits 63 to 125, with a
       sticky bit for those below, hold it at 61 or 62. */
    hi = (U64)((U32)w[7] << 16 | w[6]) << 32 | ((U32)w[5] << 16 | w[4]);
    hi = hi << 1 | (w[3] >> 15);
    if (w[3] & 0x7FFF || w[2] || w[1] || w[0]) hi |= 1;
    exp = p.exp + q.exp - 1023 + 1;
    return Pack((a ^ b) & SIGN64, exp, Normalize(hi, &exp));
}

double SOFT_FLOAT_NAME(__divdf3)(double x, double y) {
    const U64 a = Bits(x), b = Bits(y);
    U64 r, quotient = 0;
    Unpacked p, q;
    int i, exp;
    if (SpecialMulDiv(a, b, 1, &r)) return Double(r);
    Unpack(a, &p);
    Unpack(b, &q);
    /* Both significands have 53 bits: move them down so that twice the remainder fits. */
    p.sig >>= 9;
    q.sig >>= 9;
    exp = p.exp - q.exp + 1023;
    if (p.sig < q.sig) {
        p.sig <<= 1;
        --exp;
    }
    /* One quotient bit a step, from the leading one down to bit 1; bit 0 is sticky. */
    for (i = 0; i < 62; ++i) {
        quotient <<= 1;
        if (p.sig >= q.sig) {
            p.sig -= q.sig;
            quotient |= 1;
        }
        p.sig <<= 1;
    }
    quotient = quotient << 1 | (p.sig != 0);
    return Pack((a ^ b) & SIGN64, exp, quotient);
}

double SOFT_FLOAT_NAME(__negdf2)(double a) {
    return Double(Bits(a) ^ SIGN64);
}

double SOFT_FLOAT_NAME(__extendsfdf2)(float f) {
    const U32 a = BitsF(f);
    const U64 sign = (U64)(a & 0x80000000ul) << 32;
    int exp = (int)(a >> 23 & 0xFF);
    U64 sig = (U64)(a & 0x7FFFFFul) << 29;
    if (exp == 0xFF) return Double(sign | INF64 | (sig ? QUIET64 | sig : 0));
    if (!exp) {
        if (!sig) return Double(sign);
        /* A subnormal float is a normal double: its leading bit becomes the implicit one. */
        exp = 1;
        sig = Normalize(sig << 10, &exp) >> 10 & FRAC64;
    }
    /* Exact: the exponent is rebiased and the fraction widened. */
    return Double(sign | (U64)(exp - 127 + 1023) << 52 | sig);
}

float SOFT_FLOAT_NAME(__truncdfsf2)(double d) {
    const U64 a = Bits(d);
    const U32 sign = (U32)(a >> 32) & 0x80000000ul;
    Unpacked p;
    if (IsNaN(a)) return Float(sign | 0x7FC00000ul | (U32)((a & FRAC64) >> 29));
    if ((a & ~SIGN64) == INF64) return Float(sign | 0x7F800000ul);
    if (!(a & ~SIGN64)) return Float(sign);
    Unpack(a, &p);
    /* Float's 24 bits and the ten below them, with what lies further below made sticky. */
    return Float(sign |
                 (U32)Round(p.exp - 1023 + 127, p.sig >> 29 | (((U32)p.sig & 0x1FFFFFFFul) != 0), 23, 0xFF));
}

/* The four float operations: see the top of the file. */
float SOFT_FLOAT_NAME(__addsf3)(float a, float b) {
    return SOFT_FLOAT_NAME(__truncdfsf2)(
        SOFT_FLOAT_NAME(__adddf3)(SOFT_FLOAT_NAME(__extendsfdf2)(a), SOFT_FLOAT_NAME(__extendsfdf2)(b)));
}

float SOFT_FLOAT_NAME(__subsf3)(float a, float b) {
    const U32 y = BitsF(b);
    return SOFT_FLOAT_NAME(__addsf3)(a, Float((y & 0x7FFFFFFFul) > 0x7F800000ul ? y : y ^ 0x80000000ul));
}

float SOFT_FLOAT_NAME(__mulsf3)(float a, float b) {
    return SOFT_FLOAT_NAME(__truncdfsf2)(
        SOFT_FLOAT_NAME(__muldf3)(SOFT_FLOAT_NAME(__extendsfdf2)(a), SOFT_FLOAT_NAME(__extendsfdf2)(b)));
}

float SOFT_FLOAT_NAME(__divsf3)(float a, float b) {
    return SOFT_FLOAT_NAME(__truncdfsf2)(
        SOFT_FLOAT_NAME(__divdf3)(SOFT_FLOAT_NAME(__extendsfdf2)(a), SOFT_FLOAT_NAME(__extendsfdf2)(b)));
}

float SOFT_FLOAT_NAME(__negsf2)(float a) {
    return Float(BitsF(a) ^ 0x80000000ul);
}

double SOFT_FLOAT_NAME(__floatunsidf)(U32 n) {
    int exp = 1023 + 62;
    return n ? Pack(0, exp, Normalize(n, &exp)) : Double(0);
}

double SOFT_FLOAT_NAME(__floatsidf)(S32 n) {
    const double d = SOFT_FLOAT_NAME(__floatunsidf)(n < 0 ? 0u - (U32)n : (U32)n);
    return n < 0 ? Double(Bits(d) | SIGN64) : d;
}

/* Through double, which holds every 32-bit integer exactly. */
float SOFT_FLOAT_NAME(__floatunsisf)(U32 n) {
    return SOFT_FLOAT_NAME(__truncdfsf2)(SOFT_FLOAT_NAME(__floatunsidf)(n));
}

float SOFT_FLOAT_NAME(__floatsisf)(S32 n) {
    return SOFT_FLOAT_NAME(__truncdfsf2)(SOFT_FLOAT_NAME(__floatsidf)(n));
}

/* Toward zero. A value out of range, or a NaN, gives 0x80000000, as x86 FPUs do. */
S32 SOFT_FLOAT_NAME(__fixdfsi)(double d) {
    const U64 a = Bits(d);
    const int exp = (int)(a >> 52 & 0x7FF) - 1023;
    U32 magnitude;
    if (exp < 0) return 0;
    if (exp > 30) return (S32)0x80000000ul; /* -2^31 itself too */
    magnitude = (U32)(((a & FRAC64) | (FRAC64 + 1)) >> (52 - exp));
    return a & SIGN64 ? -(S32)magnitude : (S32)magnitude;
}

S32 SOFT_FLOAT_NAME(__fixsfsi)(float f) {
    return SOFT_FLOAT_NAME(__fixdfsi)(SOFT_FLOAT_NAME(__extendsfdf2)(f));
}

/* -1, 0 or 1 as a is below, equal to or above b; unordered (a NaN operand) answers `unordered`. */
static S32 Compare(U64 a, U64 b, S32 unordered) {
    if (IsNaN(a) || IsNaN(b)) return unordered;
    if (!((a | b) & ~SIGN64)) return 0; /* -0 == +0 */
    if ((a ^ b) & SIGN64) return a & SIGN64 ? -1 : 1;
    if (a == b) return 0;
    return (a < b) == !(a & SIGN64) ? -1 : 1;
}

/* Each comparison's result, tested against 0 by the caller, is false when unordered. */
S32 SOFT_FLOAT_NAME(__cmpdf2)(double a, double b) {
    return Compare(Bits(a), Bits(b), 1);
}
S32 SOFT_FLOAT_NAME(__eqdf2)(double a, double b) {
    return Compare(Bits(a), Bits(b), 1);
}
S32 SOFT_FLOAT_NAME(__nedf2)(double a, double b) {
    return Compare(Bits(a), Bits(b), 1);
}
S32 SOFT_FLOAT_NAME(__ltdf2)(double a, double b) {
    return Compare(Bits(a), Bits(b), 1);
}
S32 SOFT_FLOAT_NAME(__ledf2)(double a, double b) {
    return Compare(Bits(a), Bits(b), 1);
}
S32 SOFT_FLOAT_NAME(__gtdf2)(double a, double b) {
    return Compare(Bits(a), Bits(b), -1);
}
S32 SOFT_FLOAT_NAME(__gedf2)(double a, double b) {
    return Compare(Bits(a), Bits(b), -1);
}
S32 SOFT_FLOAT_NAME(__unorddf2)(double a, double b) {
    return IsNaN(Bits(a)) || IsNaN(Bits(b));
}

/* Every float converts to double exactly and keeps its order. */
S32 SOFT_FLOAT_NAME(__cmpsf2)(float a, float b) {
    return SOFT_FLOAT_NAME(__cmpdf2)(SOFT_FLOAT_NAME(__extendsfdf2)(a), SOFT_FLOAT_NAME(__extendsfdf2)(b));
}
S32 SOFT_FLOAT_NAME(__eqsf2)(float a, float b) {
    return SOFT_FLOAT_NAME(__cmpsf2)(a, b);
}
S32 SOFT_FLOAT_NAME(__nesf2)(float a, float b) {
    return SOFT_FLOAT_NAME(__cmpsf2)(a, b);
}
S32 SOFT_FLOAT_NAME(__ltsf2)(float a, float b) {
    return SOFT_FLOAT_NAME(__cmpsf2)(a, b);
}
S32 SOFT_FLOAT_NAME(__lesf2)(float a, float b) {
    return SOFT_FLOAT_NAME(__cmpsf2)(a, b);
}
S32 SOFT_FLOAT_NAME(__gtsf2)(float a, float b) {
    return SOFT_FLOAT_NAME(__gtdf2)(SOFT_FLOAT_NAME(__extendsfdf2)(a), SOFT_FLOAT_NAME(__extendsfdf2)(b));
}
S32 SOFT_FLOAT_NAME(__gesf2)(float a, float b) {
    return SOFT_FLOAT_NAME(__gtsf2)(a, b);
}
S32 SOFT_FLOAT_NAME(__unordsf2)(float a, float b) {
    return ((BitsF(a) & 0x7FFFFFFFul) > 0x7F800000ul) || ((BitsF(b) & 0x7FFFFFFFul) > 0x7F800000ul);
}
