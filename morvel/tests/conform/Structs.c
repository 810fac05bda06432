/* Structure copies of many sizes (the compiler copies the larger ones with memcpy and clears them
   with memset), structures passed and returned by value, and structures inside arrays. */
#include "Conform.h"

typedef struct { U8 b; } One;
typedef struct { U8 b[3]; } Three;
typedef struct { U16 w; U8 b; } Four;
typedef struct { U32 l[5]; } Twenty;
typedef struct { S16 x, y; U8 tag; S32 sum; } Mixed;
typedef struct { U8 bytes[301]; } Big;
typedef struct { Twenty inner[3]; U16 count; } Nested;

static Big big1, big2;
static Nested nests[4];

static Twenty MakeTwenty(U32 seed) {
    Twenty t;
    unsigned i;
    for (i = 0; i < 5; ++i) t.l[i] = seed * (i + 1) + 0x01010101ul;
    return t;
}

static Mixed Flip(Mixed m) {
    Mixed r = m;
    r.x = m.y;
    r.y = m.x;
    r.sum = (S32)m.x - (S32)m.y;
    ++r.tag;
    return r;
}

static Big Reverse(const Big* b) {
    Big r;
    unsigned i;
    for (i = 0; i < sizeof r.bytes; ++i) r.bytes[i] = b->bytes[sizeof r.bytes - 1 - i];
    return r;
}

static U32 SumTwenty(Twenty t) {
    t.l[0] ^= 0xFFFFFFFFul; /* a copy: the caller's structure stays as it was */
    return t.l[0] + t.l[1] + t.l[2] + t.l[3] + t.l[4];
}

static U32 SumBytes(const U8* p, unsigned n) {
    U32 s = 0;
    unsigned i;
    for (i = 0; i < n; ++i) s = s * 31u + p[i];
    return s;
}

static void Conform(void) {
    unsigned i, j;
    One o1 = {0x11}, o2;
    Three t1 = {{1, 2, 3}}, t2;
    Four f1 = {0xBEEF, 7}, f2;
    Twenty w1 = MakeTwenty(0x1234567ul), w2;
    Mixed m1 = {-300, 12000, 9, 0}, m2;
    Nested n = {{{{0}}}, 0};

    o2 = o1;
    t2 = t1;
    f2 = f1;
    w2 = w1;
    Mix(o2.b | (U32)t2.b[2] << 8 | (U32)f2.w << 16);
    Mix(f2.b);
    for (i = 0; i < 5; ++i) Mix(w2.l[i]);
    Mix(SumTwenty(w2));
    Mix(w2.l[0]);

    m2 = Flip(m1);
    Mix((U32)(S32)m2.x ^ (U32)(S32)m2.y << 8 ^ m2.tag ^ (U32)m2.sum);
    m2 = Flip(Flip(m2));
    Mix((U32)(S32)m2.x ^ (U32)(S32)m2.y << 8 ^ m2.tag ^ (U32)m2.sum);

    for (i = 0; i < sizeof big1.bytes; ++i) big1.bytes[i] = (U8)(i * 7 + 3);
    big2 = Reverse(&big1);
    Mix(SumBytes(big2.bytes, sizeof big2.bytes));
    big1 = big2;
    Mix(SumBytes(big1.bytes, sizeof big1.bytes));
    Mix(big1.bytes[0] | (U32)big1.bytes[300] << 8);

    for (i = 0; i < 3; ++i) n.inner[i] = MakeTwenty(i + 5);
    n.count = 3;
    for (j = 0; j < COUNT(nests); ++j) {
        nests[j] = n;
        nests[j].inner[j % 3].l[j] += j;
    }
    nests[1] = nests[3];
    for (j = 0; j < COUNT(nests); ++j)
        for (i = 0; i < 3; ++i) Mix(SumTwenty(nests[j].inner[i]) + nests[j].count);

    {
        /* Members only, by value: byte order and the padding after `count` differ between targets. */
        Nested cleared = {{{{0}}}, 0};
        nests[2] = cleared;
        for (j = 2; j < 4; ++j) {
            for (i = 0; i < 3; ++i) Mix(SumTwenty(nests[j].inner[i]));
            Mix(nests[j].count);
        }
    }
}
