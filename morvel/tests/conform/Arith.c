/* Integer arithmetic of every width: sums, differences, products and comparisons that wrap,
   signed and unsigned, and the widening and narrowing conversions between them. */
#include "Conform.h"

/* The values sit on the 8-, 16- and 32-bit boundaries, so each one narrows differently in each
   width. Being volatile, they are read at run time and no operation on them can be folded into a
   constant. */
static volatile U32 values[] = {0, 1, 2, 3, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                0x12345678ul, 0x7FFFFFFFul, 0x80000000ul, 0xFFFFFFFFul, 0xDEADBEEFul,
                                0x00FF00FFul, 1000003ul, 0xFFFF8001ul};

static void Eight(U32 x, U32 y) {
    const U8 a = (U8)x, b = (U8)y;
    const S8 c = (S8)x, d = (S8)y;
    /* The sum is promoted to int before the U8 cast, which keeps only the low byte, so 0xFF + 0x01
       gives 0x00 whatever the int width. */
    Mix((U8)(a + b));
    Mix((U8)(a - b));
    /* Widening to U32 first keeps 0xFF * 0xFF = 0xFE01 out of a 16-bit signed int, where it would
       overflow. */
    Mix((U8)((U32)a * b));
    /* The signed 8-bit product is taken as an unsigned product, cut to one byte and then
       sign-extended. For c = -1 and d = 2: 0xFF * 0x02 = 0x1FE, which becomes 0xFE, -2 and finally
       0xFFFFFFFE. */
    Mix((U32)(S32)(S8)(U8)((U32)(U8)c * (U8)d));
    Mix((U32)(S32)c);     /* sign extension */
    Mix((U32)a);          /* zero extension */
    /* Unsigned and signed orderings go into bits 0 to 3. For x = 0x80, y = 1 only c < d holds
       (-128 < 1), giving 2. */
    Mix((U32)(a < b) | (U32)(c < d) << 1 | (U32)(a == b) << 2 | (U32)(c >= d) << 3);
}

static void Sixteen(U32 x, U32 y) {
    const U16 a = (U16)x, b = (U16)y;
    const S16 c = (S16)x, d = (S16)y;
    Mix((U16)(a + b));
    Mix((U16)(a - b));
    Mix((U16)((U32)a * b));
    Mix((U32)(S32)(S16)(U16)((U32)(U16)c * (U16)d));
    /* The largest magnitude, 32768 * 32768 = 2^30, still fits S32. */
    Mix((U32)((S32)c * (S32)d)); /* the full product of two 16-bit values */
    Mix((U32)(S32)c);
    Mix((U32)a);
    Mix((U32)(a < b) | (U32)(c < d) << 1 | (U32)(a > b) << 2 | (U32)(c > d) << 3);
    /* ~a is promoted to int, and the U16 cast drops the high bits it sets when int has 32 bits. */
    Mix((U32)(U16)~a ^ (U32)(U16)(a & b) ^ (U32)(U16)(a | b) << 16);
    /* Negating in 32 bits turns -32768 into 32768 without overflow, and narrowing gives back
       0x8000, sign-extended to 0xFFFF8000. */
    Mix((U32)(S32)(S16)-(S32)c);
}

static void ThirtyTwo(U32 a, U32 b) {
    const S32 c = (S32)a, d = (S32)b;
    Mix(a + b);
    Mix(a - b);
    Mix(a * b);
    Mix((U32)((S32)(S16)c * (S32)(S16)d));
    Mix((U32)(a < b) | (U32)(c < d) << 1 | (U32)(a >= b) << 2 | (U32)(c <= d) << 3 | (U32)(a != b) << 4);
    Mix(~a ^ (a & b) ^ (a | b) >> 3);
    /* For a = 0xFF and b = 0x8000 this is -1 + -32768, which wraps to 0xFFFF7FFF. */
    Mix((U32)(S32)(S8)a + (U32)(S32)(S16)b); /* narrowing, then widening */
    Mix(0u - a);
}

static void SixtyFour(U32 x, U32 y) {
    /* For x = 1, y = 2: a = 0x100000003 and b = 0x20002 + 1 = 0x20003. */
    const U64 a = (U64)x << 32 | (x ^ y), b = (U64)y * 0x10001u + x;
    const S64 c = (S64)a, d = (S64)b;
    Mix64(a + b);
    Mix64(a - b);
    Mix64(a * b);
    /* Both operands widen to 64 bits before the multiply, so the whole signed product survives. */
    Mix64((U64)((S64)(S32)x * (S64)(S32)y));
    Mix64((U64)x * y);
    Mix((U32)(a < b) | (U32)(c < d) << 1 | (U32)(a == b) << 2 | (U32)(c > d) << 3);
    Mix64((U64)(S64)(S32)x);
    Mix64(0 - a);
}

static void Conform(void) {
    unsigned i, j;
    for (i = 0; i < COUNT(values); ++i)
        for (j = 0; j < COUNT(values); ++j) {
            Eight(values[i], values[j]);
            Sixteen(values[i], values[j]);
            ThirtyTwo(values[i], values[j]);
            SixtyFour(values[i], values[j]);
        }
}
