/* float and double through the kit's soft-float routines: the four operations, negation,
   comparisons (NaN among them), conversions between integers of every width (long long too),
   float and double, and loops that carry rounding from step to step (square roots by Newton's
   method, a sum); then every pair of edge values (signed zeros, subnormals, the limits, ties,
   infinities, NaN) and pseudo-random bit patterns through each operation.
   Results are mixed in as bit patterns, NaNs with their sign and payload, so that every rounding
   and every NaN must agree with the host's. Only the sum or product of two NaNs is mixed in as one
   value: the host's compiler may swap those operands, and which NaN comes out follows the order. */
#include "Conform.h"

static volatile double doubles[] = {0.0, -0.0, 1.0, -1.5, 3.0, 0.1, 1e10, -2.5e-8, 123456.789, 1e30,
                                    0.3333333333333333, 4503599627370497.0, 7.0, 0.25};
static volatile float floats[] = {0.0f, -0.0f, 1.0f, -1.5f, 3.0f, 0.1f, 1e10f, -2.5e-8f, 123456.79f, 1e30f,
                                  0.33333334f, 16777217.0f, 7.0f, 0.25f};
/* Edge values as bit patterns: signed zeros, the smallest subnormals, the largest subnormal, the
   smallest normals, the largest finite value, values a unit in the last place from 1, 2^-53 and
   2^-24 (whose sums with 1 are ties), 3 and 0.5 (whose products with those are ties), powers of
   two whose products overflow or underflow, infinities and NaNs (a signalling one with a payload). */
static volatile U64 edges[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x0000000000000001ull, 0x8000000000000003ull,
    0x000FFFFFFFFFFFFFull, 0x0010000000000000ull, 0x8010000000000001ull, 0x7FEFFFFFFFFFFFFFull,
    0x3FF0000000000000ull, 0x3FF0000000000001ull, 0xBFEFFFFFFFFFFFFFull, 0x3CA0000000000000ull,
    0x3E70000000000000ull, 0x4008000000000000ull, 0xBFE0000000000000ull, 0x40FE240C9FBE76C9ull,
    0x5FE0000000000000ull, 0x2000000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
    0x7FF8000000000000ull, 0xFFF4000000000123ull};
static volatile U32 edgesF[] = {
    0x00000000ul, 0x80000000ul, 0x00000001ul, 0x80000003ul, 0x007FFFFFul, 0x00800000ul, 0x80800001ul,
    0x7F7FFFFFul, 0x3F800000ul, 0x3F800001ul, 0xBF7FFFFFul, 0x33800000ul, 0x40400000ul, 0xBF000000ul,
    0x3DCCCCCDul, 0x5F000000ul, 0x20000000ul, 0x7F800000ul, 0xFF800000ul, 0x7FC00000ul, 0xFFA00123ul};
static volatile S32 longs[] = {0, 1, -1, 7, -32768, 32767, 65535, 16777217, -16777217, 2147483647, -2147483647 - 1};
static volatile U64 wides[] = {0, 1, 0xFFFFFFFFull, 0x100000000ull, 0x20000000000001ull, 0x20000000000003ull,
                               0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull,
                               0x8000008000000001ull, 0x1000001000000000ull, 0xFFFFFF7FFFFFFFFFull};

typedef union {
    double d;
    U64 u;
} DoubleBits;
typedef union {
    float f;
    U32 u;
} FloatBits;

static void MixDouble(double d) {
    DoubleBits v;
    v.d = d;
    Mix64(v.u);
}
static void MixFloat(float f) {
    FloatBits v;
    v.f = f;
    Mix(v.u);
}
static double AsDouble(U64 u) {
    DoubleBits v;
    v.u = u;
    return v.d;
}
static float AsFloat(U32 u) {
    FloatBits v;
    v.u = u;
    return v.f;
}

/* The sum or product d of a and b: one value for any NaN when both operands are NaN. */
static void MixDoubleOf(double d, double a, double b) {
    if (a != a && b != b)
        Mix(0x7FF80000ul);
    else
        MixDouble(d);
}

static void MixFloatOf(float f, float a, float b) {
    if (a != a && b != b)
        Mix(0x7FC00000ul);
    else
        MixFloat(f);
}

/* The comparisons of a and b as six bits. */
static U32 Compare(double a, double b) {
    return (U32)(a < b) | (U32)(a <= b) << 1 | (U32)(a > b) << 2 | (U32)(a >= b) << 3 | (U32)(a == b) << 4 |
           (U32)(a != b) << 5;
}
static U32 CompareF(float a, float b) {
    return (U32)(a < b) | (U32)(a <= b) << 1 | (U32)(a > b) << 2 | (U32)(a >= b) << 3 | (U32)(a == b) << 4 |
           (U32)(a != b) << 5;
}

/* Newton's method for the square root, a fixed number of steps. */
static float SquareRootF(float x) {
    float r = x > 1.0f ? x / 2.0f : 1.0f;
    int i;
    for (i = 0; i < 30; ++i) r = (r + x / r) / 2.0f;
    return r;
}

/* A pseudo-random double: random bits under an exponent that is mostly near 1's, or that of a
   subnormal, a tiny or a huge value, or any one (infinities and NaN among them). */
static U32 seed = 1u;
static U32 Random(void) {
    seed = seed * 1664525ul + 1013904223ul;
    return seed;
}
static double RandomDouble(void) {
    const U32 high = Random(), low = Random(), pick = Random() >> 16;
    static const U16 exponents[] = {0x3FF, 0x3FE, 0x400, 0x3FC, 0x410, 0x3E0, 0, 0x001, 0x030, 0x7EF, 0x7FE, 0x7FF};
    const U32 exponent = (pick & 3) ? exponents[pick % COUNT(exponents)] : (pick >> 2) % 2047;
    return AsDouble((U64)((high & 0x800FFFFFul) | exponent << 20) << 32 | low);
}

/* Only a double that fits a 32-bit signed integer converts to one. */
static int FitsS32(double d) { return d > -2147483649.0 && d < 2147483648.0; }

static void Conform(void) {
    unsigned i, j;
    double sum = 0.0;
    float sumF = 0.0f;
    const double nan = doubles[0] / doubles[0];
    const float nanF = floats[0] / floats[0];
    for (i = 0; i < COUNT(doubles); ++i) {
        const double a = doubles[i];
        const float f = (float)a;
        MixFloat(f);
        MixDouble((double)floats[i]);
        MixDouble(-a);
        if (FitsS32(a)) {
            Mix((U32)(S32)a);
            Mix((U32)(S32)(S16)(S32)(a / 65536.0));
        }
        if (a >= 0.0 && a < 4294967296.0) Mix((U32)a);
        if (FitsS32(floats[i])) Mix((U32)(S32)floats[i]);
        Mix(Compare(a, nan) << 8 | CompareF(floats[i], nanF));
        for (j = 0; j < COUNT(doubles); ++j) {
            const double b = doubles[j];
            const float g = floats[j];
            MixDouble(a + b);
            MixDouble(a - b);
            MixDouble(a * b);
            if (b != 0.0) MixDouble(a / b);
            MixFloat(floats[i] + g);
            MixFloat(floats[i] - g);
            MixFloat(floats[i] * g);
            if (g != 0.0f) MixFloat(floats[i] / g);
            Mix(Compare(a, b) << 8 | CompareF(floats[i], g));
        }
        if (a >= 0.0) MixFloat(SquareRootF(floats[i]));
        sum += a;
        sumF += floats[i] * (float)(i + 1);
    }
    for (i = 0; i < COUNT(longs); ++i) {
        const S32 n = longs[i];
        MixDouble((double)n);
        MixFloat((float)n);
        MixDouble((double)(U32)n);
        MixFloat((float)(U32)n);
        MixFloat((float)(S16)n);
        MixDouble((double)(U16)n);
        MixDouble((double)(S8)n);
        Mix((U32)(S32)((double)n * 0.5));
        Mix((U32)(S32)((float)n / 3.0f));
        MixDouble((double)(float)n);
    }
    for (i = 0; i < COUNT(wides); ++i) {
        const U64 u = wides[i];
        const double d = (double)u;
        MixDouble(d);
        MixDouble((double)(S64)u);
        MixFloat((float)u);
        MixFloat((float)(S64)u);
        if (d < 18446744073709551616.0) Mix64((U64)d);
        if (d < 9223372036854775808.0) Mix64((U64)(S64)d);
        Mix64((U64)(S64)(-d / 4.0));
        Mix64((U64)(float)(d / 2.0));
    }
    MixDouble(sum);
    MixFloat(sumF);
    /* Sums long enough that each step rounds: the harmonic series, and tenths in double. */
    sum = 0.0;
    sumF = 0.0f;
    for (i = 1; i <= 500; ++i) {
        sum += doubles[5];
        sumF += 1.0f / (float)i;
    }
    MixDouble(sum);
    MixFloat(sumF);
    for (i = 0; i < COUNT(edges); ++i) {
        const double a = AsDouble(edges[i]);
        const float f = AsFloat(edgesF[i % COUNT(edgesF)]);
        MixFloat((float)a);
        MixDouble((double)f);
        if (FitsS32(a)) Mix((U32)(S32)a);
        if (FitsS32(f)) Mix((U32)(S32)f);
        for (j = 0; j < COUNT(edges); ++j) {
            const double b = AsDouble(edges[j]);
            MixDoubleOf(a + b, a, b);
            MixDouble(a - b);
            MixDoubleOf(a * b, a, b);
            MixDouble(a / b);
            Mix(Compare(a, b));
        }
        if (i >= COUNT(edgesF)) continue;
        for (j = 0; j < COUNT(edgesF); ++j) {
            const float g = AsFloat(edgesF[j]);
            MixFloatOf(f + g, f, g);
            MixFloat(f - g);
            MixFloatOf(f * g, f, g);
            MixFloat(f / g);
            Mix(CompareF(f, g));
        }
    }
    for (i = 0; i < 300; ++i) {
        const double a = RandomDouble(), b = RandomDouble();
        const float f = (float)RandomDouble(), g = (float)RandomDouble();
        const S32 n = (S32)Random() >> (Random() >> 27);
        MixDoubleOf(a + b, a, b);
        MixDouble(a - b);
        MixDoubleOf(a * b, a, b);
        MixDouble(a / b);
        Mix(Compare(a, b) << 8 | CompareF(f, g));
        MixFloatOf(f + g, f, g);
        MixFloat(f - g);
        MixFloatOf(f * g, f, g);
        MixFloat(f / g);
        MixFloat((float)a);
        MixDouble((double)n);
        MixFloat((float)n);
        if (FitsS32(a)) Mix((U32)(S32)a);
    }
}
