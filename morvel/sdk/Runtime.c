/* What compiled C may call besides the traps: block copies and fills for structure assignment, and
   the 64-bit integer arithmetic the 68000 has no instruction for.
   Built with the applications' own flags (-mshort): GCC passes the size of memcpy, memmove and
   memset as a 16-bit int (memcpy's in a 4-byte slot whose first two bytes are the size), and the
   fill value of memset as a 16-bit int, so these take size_t and int as the compiler sees them.
   Built with -fno-tree-loop-distribute-patterns, so that the loops stay loops. */
typedef __SIZE_TYPE__ size_t;

void* memcpy(void* dst, const void* src, size_t n) {
    unsigned char* d = dst;
    const unsigned char* s = src;
    while (n--) *d++ = *s++;
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    unsigned char* d = dst;
    const unsigned char* s = src;
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        while (n--) d[n] = s[n];
    }
    return dst;
}

void* memset(void* dst, int value, size_t n) {
    unsigned char* d = dst;
    while (n--) *d++ = (unsigned char)value;
    return dst;
}

/* 64-bit values as two 32-bit halves, most significant first (the 68K's order in memory and in
   D0:D1). The routines below use only 32-bit operations, so none of them calls itself. */
typedef union {
    long long s;
    unsigned long long u;
    struct {
        unsigned long hi, lo;
    } w;
} Dword;

long long __muldi3(long long a, long long b);
long long __divdi3(long long a, long long b);
long long __moddi3(long long a, long long b);
unsigned long long __udivdi3(unsigned long long a, unsigned long long b);
unsigned long long __umoddi3(unsigned long long a, unsigned long long b);
long long __ashldi3(long long a, unsigned long count);
long long __ashrdi3(long long a, unsigned long count);
unsigned long long __lshrdi3(unsigned long long a, unsigned long count);
long long __negdi2(long long a);

/* The full 64-bit product of two 32-bit values, from four 16 x 16 products. */
static Dword MulWide(unsigned long a, unsigned long b) {
    const unsigned long al = a & 0xFFFFu, ah = a >> 16, bl = b & 0xFFFFu, bh = b >> 16;
    const unsigned long ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
    const unsigned long mid = (ll >> 16) + (lh & 0xFFFFu) + (hl & 0xFFFFu);
    Dword r;
    r.w.lo = (ll & 0xFFFFu) | (mid << 16);
    r.w.hi = hh + (lh >> 16) + (hl >> 16) + (mid >> 16);
    return r;
}

long long __muldi3(long long a, long long b) {
    Dword x, y, r;
    x.s = a;
    y.s = b;
    r = MulWide(x.w.lo, y.w.lo);
    r.w.hi += x.w.hi * y.w.lo + x.w.lo * y.w.hi;
    return r.s;
}

static Dword Negate(Dword v) {
    v.w.lo = ~v.w.lo + 1;
    v.w.hi = ~v.w.hi + (v.w.lo == 0 ? 1 : 0);
    return v;
}

long long __negdi2(long long a) {
    Dword v;
    v.s = a;
    return Negate(v).s;
}

/* Unsigned 64-bit division, one bit at a time; the remainder through `rem`. Division by zero
   gives all ones and the dividend as the remainder, as the 32-bit routines do. */
static Dword UDivMod(Dword n, Dword d, Dword* rem) {
    Dword q, r;
    int i;
    q.w.hi = q.w.lo = 0;
    r.w.hi = r.w.lo = 0;
    for (i = 0; i < 64; ++i) {
        const unsigned long top = r.w.hi >> 31;
        r.w.hi = (r.w.hi << 1) | (r.w.lo >> 31);
        r.w.lo = (r.w.lo << 1) | (n.w.hi >> 31);
        n.w.hi = (n.w.hi << 1) | (n.w.lo >> 31);
        n.w.lo <<= 1;
        q.w.hi = (q.w.hi << 1) | (q.w.lo >> 31);
        q.w.lo <<= 1;
        if (top || r.w.hi > d.w.hi || (r.w.hi == d.w.hi && r.w.lo >= d.w.lo)) {
            const unsigned long borrow = r.w.lo < d.w.lo ? 1 : 0;
            r.w.lo -= d.w.lo;
            r.w.hi -= d.w.hi + borrow;
            q.w.lo |= 1;
        }
    }
    if (rem) *rem = r;
    return q;
}

unsigned long long __udivdi3(unsigned long long a, unsigned long long b) {
    Dword x, y;
    x.u = a;
    y.u = b;
    return UDivMod(x, y, 0).u;
}

unsigned long long __umoddi3(unsigned long long a, unsigned long long b) {
    Dword x, y, r;
    x.u = a;
    y.u = b;
    UDivMod(x, y, &r);
    return r.u;
}

/* Signed: divide the magnitudes; the quotient is negative when the signs differ, the remainder
   takes the sign of the dividend. */
long long __divdi3(long long a, long long b) {
    Dword x, y, q;
    const int negA = a < 0, negB = b < 0;
    x.s = a;
    y.s = b;
    if (negA) x = Negate(x);
    if (negB) y = Negate(y);
    q = UDivMod(x, y, 0);
    return (negA != negB ? Negate(q) : q).s;
}

long long __moddi3(long long a, long long b) {
    Dword x, y, r;
    const int negA = a < 0;
    x.s = a;
    y.s = b;
    if (negA) x = Negate(x);
    if (b < 0) y = Negate(y);
    UDivMod(x, y, &r);
    return (negA ? Negate(r) : r).s;
}

/* Shifts by 0-63 (the compiler never asks for more; larger counts act modulo 64). */
long long __ashldi3(long long a, unsigned long count) {
    Dword v;
    v.s = a;
    count &= 63;
    if (count >= 32) {
        v.w.hi = v.w.lo << (count - 32);
        v.w.lo = 0;
    } else if (count) {
        v.w.hi = (v.w.hi << count) | (v.w.lo >> (32 - count));
        v.w.lo <<= count;
    }
    return v.s;
}

unsigned long long __lshrdi3(unsigned long long a, unsigned long count) {
    Dword v;
    v.u = a;
    count &= 63;
    if (count >= 32) {
        v.w.lo = v.w.hi >> (count - 32);
        v.w.hi = 0;
    } else if (count) {
        v.w.lo = (v.w.lo >> count) | (v.w.hi << (32 - count));
        v.w.hi >>= count;
    }
    return v.u;
}

long long __ashrdi3(long long a, unsigned long count) {
    Dword v;
    const unsigned long fill = (a < 0) ? 0xFFFFFFFFul : 0;
    v.s = a;
    count &= 63;
    if (count >= 32) {
        v.w.lo = count == 32 ? v.w.hi : (v.w.hi >> (count - 32)) | (fill << (64 - count));
        v.w.hi = fill;
    } else if (count) {
        v.w.lo = (v.w.lo >> count) | (v.w.hi << (32 - count));
        v.w.hi = (v.w.hi >> count) | (fill << (32 - count));
    }
    return v.s;
}

/* The bytes of values that a formatted print's format takes from its argument block, read as the
   system reads the format: after each '%' (not the last character) come flags ("+ -0#"), a width
   (a '*', which takes a 16-bit value, or digits), a size letter (h: 2 bytes, l or L: 4) and the
   conversion: d i u o x X take the size, c C 2 bytes, s a pointer (4), any other character
   (a '.', a '%') none. The stub of a FORMATTRAP copies that many bytes after the format. The
   system checks the format (StrLen) before it is read here. */
unsigned int StrLen(const char* s);

unsigned long __VtFormatBytes(const char* format);
unsigned long __VtFormatBytes(const char* format) {
    unsigned long bytes = 0;
    unsigned int size;
    const unsigned char* c = (const unsigned char*)format;
    StrLen(format);
    while (*c) {
        if (*c++ != '%' || !*c) continue;
        while (*c == '+' || *c == ' ' || *c == '-' || *c == '0' || *c == '#') ++c;
        if (*c == '*') {
            bytes += 2;
            ++c;
        } else {
            while (*c >= '0' && *c <= '9') ++c;
        }
        size = 2;
        if (*c == 'h') {
            ++c;
        } else if (*c == 'l' || *c == 'L') {
            size = 4;
            ++c;
        }
        switch (*c) {
            case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': break;
            case 'c': case 'C': size = 2; break;
            case 's': size = 4; break;
            default: size = 0; break;
        }
        if (*c) ++c;
        bytes += size;
    }
    return bytes;
}
