/* The frame of a conformance program: the same source is built for the 68K with the application
   kit and natively on the host, and both must answer the same 32-bit digest of every result.
   Types have fixed widths on both sides; expressions cast their operands so that the differing
   int width (16 bits on the 68K with -mshort, 32 on the host) changes no result and nothing
   overflows a signed type. A program defines `void Conform(void)`, which passes each result to
   Mix(). */
#ifndef CONFORM_H
#define CONFORM_H

#ifdef __m68k__
#include "VantorApp.h"
typedef signed char S8;
typedef unsigned char U8;
typedef short S16;
typedef unsigned short U16;
typedef long S32;
typedef unsigned long U32;
#else
#include <stdint.h>
#include <stdio.h>
typedef int8_t S8;
typedef uint8_t U8;
typedef int16_t S16;
typedef uint16_t U16;
typedef int32_t S32;
typedef uint32_t U32;
#endif
typedef long long S64;
typedef unsigned long long U64;

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static U32 digest = 2166136261ul;

/* FNV-1a over the value's four bytes. */
static void Mix(U32 v) {
    int i;
    for (i = 0; i < 4; ++i) {
        digest = (digest ^ (v & 0xFFu)) * 16777619ul;
        v >>= 8;
    }
}
static __attribute__((unused)) void Mix64(U64 v) {
    Mix((U32)(v >> 32));
    Mix((U32)v);
}

static void Conform(void);

#ifdef __m68k__
UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != launchCodeNormal) return 0;
    Conform();
    return digest;
}
#else
int main(void) {
    Conform();
    printf("%lu\n", (unsigned long)digest);
    return 0;
}
#endif

#endif
