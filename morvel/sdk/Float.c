/* The conversions between float or double and unsigned long or long long. Built into the kit's
   soft-float library, with the applications' own flags; each uses only the signed 32-bit
   conversions and the arithmetic of SoftFloat.c, so none calls itself. A value out of the
   result's range gives an unspecified result, as in C. */
typedef unsigned long U32;
typedef long S32;
typedef unsigned long long U64;
typedef long long S64;

#define TWO32 4294967296.0
#define TWO31 2147483648.0

U32 __fixunsdfsi(double a);
U32 __fixunssfsi(float a);
U64 __fixunsdfdi(double a);
U64 __fixunssfdi(float a);
S64 __fixdfdi(double a);
S64 __fixsfdi(float a);
double __floatundidf(U64 u);
double __floatdidf(S64 n);
float __floatundisf(U64 u);
float __floatdisf(S64 n);

U32 __fixunsdfsi(double a) {
    if (a >= TWO31) return (U32)(S32)(a - TWO31) + 0x80000000ul;
    return (U32)(S32)a;
}

U32 __fixunssfsi(float a) { return __fixunsdfsi(a); }

/* The division by 2^32 only moves the binary point; what the high half leaves is exact. */
U64 __fixunsdfdi(double a) {
    const U32 hi = __fixunsdfsi(a / TWO32);
    const U32 lo = __fixunsdfsi(a - (double)hi * TWO32);
    return (U64)hi << 32 | lo;
}

U64 __fixunssfdi(float a) { return __fixunsdfdi(a); }

S64 __fixdfdi(double a) { return a < 0.0 ? -(S64)__fixunsdfdi(-a) : (S64)__fixunsdfdi(a); }

S64 __fixsfdi(float a) { return __fixdfdi(a); }

/* The high half times 2^32 is exact; adding the low half rounds once. */
double __floatundidf(U64 u) { return (double)(U32)(u >> 32) * TWO32 + (double)(U32)u; }

double __floatdidf(S64 n) { return (double)(S32)(n >> 32) * TWO32 + (double)(U32)n; }

/* Through double, which holds 53 bits exactly: wider values first lose their low bits into a
   sticky bit, so that the one rounding to float's 24 bits is the right one. */
float __floatundisf(U64 u) {
    int shift = 0;
    while (u >> 53) {
        u = u >> 1 | (u & 1);
        ++shift;
    }
    double d = __floatundidf(u);
    while (shift--) d *= 2.0;
    return (float)d;
}

float __floatdisf(S64 n) { return n < 0 ? -__floatundisf(-(U64)n) : __floatundisf((U64)n); }
