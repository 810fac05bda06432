/* The trap sweep's 68K application: calls every trap that Morvel serves (SweepTraps.def, made from
   its trap table at build time: the kit's Traps.def, then the raw traps the kit has no stub for)
   with arguments drawn from a seed, one after another in one application, so that a call meets
   whatever the calls before it left.

   What it does comes from its resource 'swep' 1 (big-endian), which the driver writes:
     'SWP1', seed, first call, number of calls, argument classes (a mask of the kArg* bits),
     number of listed calls (0: the calls first..first+count-1 of the seed), then that many
     listed calls, each a trap index (16 bits) and an argument seed (32 bits).
   Call i of a seed calls trap P(i) with the arguments drawn from Mix(seed, i); P goes through every
   trap once in each round of kSweepTrapCount calls, in an order of the round's own. So a call
   replays alone from (seed, i), and a listed call from (trap, argument seed).

   Before each call the application traces "sweep CALL TRAP ARGSEED BYTES" (the argument seed in
   decimal, the argument bytes in hex),
   so that the driver knows which call was running when the OS ended; after the last,
   "sweep end". An application-stop event is kept queued, so that dialogs and lists that wait for
   the pen return at once (they leave the event queued) instead of waiting for ever. */
#include "SweepTraps.h"
#include "VantorApp.h"

enum {
    kArgZero = 1 << 0,
    kArgMinusOne = 1 << 1,
    kArgSmall = 1 << 2,
    kArgUnmapped = 1 << 3, /* addresses where nothing is mapped */
    kArgTiny = 1 << 4,     /* chunks and globals of 1 to 4 bytes */
    kArgOdd = 1 << 5,      /* odd addresses */
    kArgCode = 1 << 6,     /* the application's own code bytes */
    kArgLarge = 1 << 7,    /* values at the ends of their ranges */
    kArgRandom = 1 << 8,   /* any 32-bit value */
    kArgBuffer = 1 << 9,   /* inside a 512-byte buffer of random bytes */
    kArgHandle = 1 << 10,  /* a handle of the application's */
    kArgHost = 1 << 11,    /* addresses of the OS process's own memory (its data, heap, shadow) */
    kArgClassCount = 12
};

/* At most this many listed calls are made. */
enum { kMaxListed = 256 };

static UInt32 gClasses;
static UInt8 gGlobalTiny[4];
static UInt8* gTiny[4];
static UInt8* gBuffer;
static MemHandle gHandles[2];

/* xorshift32: shifts and exclusive ors only, cheap on the 68000. */
static UInt32 Next(UInt32* s) {
    UInt32 x = *s;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *s = x;
    return x;
}

static UInt32 Mix(UInt32 seed, UInt32 call) {
    UInt32 s = seed ^ 0x9E3779B9UL ^ (call << 7) ^ (call >> 9) ^ (call * 0x85EBCA6BUL);
    UInt16 i;
    if (s == 0) s = 1;
    for (i = 0; i < 4; ++i) Next(&s);
    return s;
}

static UInt32 Pick(UInt32* s, const UInt32* values, UInt16 count) {
    return values[Next(s) % count];
}

static void VantorMainAnchor(void);

static UInt32 Arg32(UInt32* s) {
    static const UInt32 kUnmapped[] = {0x10,       0x100,      0xFFFFFFF0, 0xFFFFFF00, 0x7FFFFFF0,
                                       0xC0000000, 0xE0001000, 0x80000000, 0x00001000, 0xFFFFFFFC};
    static const UInt32 kLarge[] = {0x7FFFFFFF, 0x80000000, 0x0000FFFF, 0x00010000,
                                    0x7FFF0000, 0xFFFF0000, 0x00008000, 0x00007FFF};
    static const UInt32 kHost[] = {0x08048000, 0x08100000, 0x57400000, 0x57800000, 0x20000000,
                                   0x30000000, 0xF7000000, 0xFF000000, 0x56000000, 0x09000000};
    UInt16 kind;
    UInt32 r;
    for (;;) {
        kind = (UInt16)(Next(s) % kArgClassCount);
        if (gClasses & (1UL << kind)) break;
    }
    r = Next(s);
    switch (kind) {
        case 0:
            return 0;
        case 1:
            return 0xFFFFFFFF;
        case 2:
            return r % 32;
        case 3:
            return Pick(s, kUnmapped, sizeof kUnmapped / sizeof kUnmapped[0]);
        case 4:
            return r % 5 == 4 ? (UInt32)gGlobalTiny : (UInt32)gTiny[r % 5];
        case 5:
            switch (r % 4) {
                case 0:
                    return (UInt32)gTiny[(r >> 8) % 4] + 1;
                case 1:
                    return (UInt32)gBuffer + ((r >> 8) % 256) * 2 + 1;
                case 2:
                    return (UInt32)gGlobalTiny + 1;
                default:
                    return r | 1;
            }
        case 6:
            return ((UInt32)VantorMainAnchor + (r % 256)) & ~1UL;
        case 7:
            return Pick(s, kLarge, sizeof kLarge / sizeof kLarge[0]);
        case 8:
            return r;
        case 9:
            return (UInt32)gBuffer + (r % 256) * 2;
        case 10:
            return (UInt32)gHandles[r % 2];
        default:
            return Pick(s, kHost, sizeof kHost / sizeof kHost[0]) + ((r >> 4) & 0xFFFF0);
    }
}

static UInt16 Arg16(UInt32* s) {
    static const UInt16 kValues[] = {0, 0xFFFF, 1, 2, 3, 0x7FFF, 0x8000, 1000, 0xFF, 0x100};
    UInt32 r = Next(s);
    switch (r % 4) {
        case 0:
            return (UInt16)kValues[(r >> 8) % (sizeof kValues / sizeof kValues[0])];
        case 1:
            return (UInt16)((r >> 8) % 16);
        case 2:
            return (UInt16)(Arg32(s) >> 16);
        default:
            /* Two random halves make a random 32-bit value too. */
            return (gClasses & kArgRandom) ? (UInt16)(r >> 12) : (UInt16)((r >> 12) % 16);
    }
}

static void Put32(UInt8* p, UInt32 v) {
    p[0] = (UInt8)(v >> 24), p[1] = (UInt8)(v >> 16), p[2] = (UInt8)(v >> 8), p[3] = (UInt8)v;
}

/* Sets a timeout argument (32 bits at offset) of a trap that waits to at most 3 ticks. */
static void Bound(UInt8* args, UInt16 offset, UInt16 bytes, UInt32* s) {
    if (offset + 4 <= bytes) Put32(args + offset, Next(s) % 4);
}

static void DrawArguments(UInt16 trap, UInt32 argSeed, UInt8* args, UInt16 bytes) {
    UInt32 s = argSeed ? argSeed : 1;
    UInt16 at = 0, i;
    /* Some of the buffer changes at each call; records in it may then hold pointers of any class. */
    for (i = 0; i < 16; ++i) {
        UInt16 where = (UInt16)((Next(&s) % 127) * 4);
        Put32(gBuffer + where, (Next(&s) & 1) ? Arg32(&s) : Next(&s));
    }
    while (at < bytes) {
        if (bytes - at >= 4 && (Next(&s) & 1)) {
            Put32(args + at, Arg32(&s));
            at += 4;
        } else {
            UInt16 v = Arg16(&s);
            args[at] = (UInt8)(v >> 8), args[at + 1] = (UInt8)v;
            at += 2;
        }
    }
    /* A raw trap takes D2 from its first argument word: a selector trap's selector, often a small one. */
    if (gSweepTraps[trap].raw && (Next(&s) & 1)) {
        UInt16 selector = (UInt16)(Next(&s) % 64);
        args[0] = (UInt8)(selector >> 8), args[1] = (UInt8)selector;
    }
    /* Traps that wait by design wait a few ticks at most. */
    switch (trap) {
        case kSweep_EvtGetEvent:
            Bound(args, 4, bytes, &s);
            break;
        case kSweep_SysTaskDelay:
            Bound(args, 0, bytes, &s);
            break;
        case kSweep___VtSockraSocketOpen:
            Bound(args, 8, bytes, &s);
            break;
        case kSweep_SockraSocketClose:
            Bound(args, 4, bytes, &s);
            break;
        case kSweep_SockraSocketConnect:
            Bound(args, 10, bytes, &s);
            break;
        case kSweep_SockraReceive:
            Bound(args, 20, bytes, &s);
            break;
        case kSweep_SrmReceive:
            Bound(args, 10, bytes, &s);
            break;
        case kSweep_SrmReceiveWait:
            Bound(args, 6, bytes, &s);
            break;
        /* Raw traps: EvtGetSysEvent, a delay in microseconds, a link packet's receive. */
        case kSweep_EvtGetEvent_A120:
            Bound(args, 4, bytes, &s);
            break;
        case kSweep_HwrDelay:
            Bound(args, 0, bytes, &s);
            break;
        case kSweep_SlkReceivePacket:
            Bound(args, 14, bytes, &s);
            break;
    }
}

typedef UInt32 (*AnyStub)(UInt32, UInt32, UInt32, UInt32, UInt32, UInt32, UInt32, UInt32, UInt32, UInt32,
                          UInt32, UInt32, UInt32);

/* Calls a stub with the argument bytes where the stub copies them from: the caller's 52 bytes of
   arguments, of which the stub takes its own count. */
static UInt32 Invoke(void* stub, const UInt8* args) {
    UInt32 w[13];
    UInt16 i;
    for (i = 0; i < 13; ++i)
        w[i] = ((UInt32)args[i * 4] << 24) | ((UInt32)args[i * 4 + 1] << 16) |
               ((UInt32)args[i * 4 + 2] << 8) | args[i * 4 + 3];
    return ((AnyStub)stub)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12]);
}

static char* Hex(char* out, UInt32 v, UInt16 digits) {
    static const char kDigits[] = "0123456789abcdef";
    while (digits--) *out++ = kDigits[(v >> (digits * 4)) & 15];
    return out;
}

static char* Decimal(char* out, UInt32 v) {
    char reversed[10];
    UInt16 n = 0;
    do {
        reversed[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *out++ = reversed[--n];
    return out;
}

static void Trace(const char* text) {
    HostTraceLine(0, text, 0);
}

static void KeepStopQueued(void) {
    EventType stop;
    MemSet(&stop, sizeof stop, 0);
    stop.eType = appStopEvent;
    EvtAddUniqueEventToQueue(&stop, 0, true);
}

/* Traps not called: ErrLongJump continues at the PC its buffer holds, so with any buffer but one
   ErrSetJump filled it runs whatever bytes are there as the application's own code, whose wild
   jumps and accesses the CPU does not catch: it tests the application, not the OS. */
static Boolean Skipped(UInt16 trap) {
    return trap == kSweep_ErrLongJump;
}

static void Call(UInt32 call, UInt16 trap, UInt32 argSeed) {
    UInt8 args[52];
    char line[200];
    char* p = line;
    UInt16 bytes = gSweepTraps[trap].bytes, i;
    MemSet(args, sizeof args, 0);
    DrawArguments(trap, argSeed, args, bytes);
    KeepStopQueued();
    p = Decimal(p + 6, call);
    line[0] = 's', line[1] = 'w', line[2] = 'e', line[3] = 'e', line[4] = 'p', line[5] = ' ';
    *p++ = ' ';
    p = Decimal(p, trap);
    *p++ = ' ';
    p = Decimal(p, argSeed);
    *p++ = ' ';
    for (i = 0; i < bytes; ++i) p = Hex(p, args[i], 2);
    *p = 0;
    Trace(line);
    if (!Skipped(trap)) Invoke(gSweepTraps[trap].stub, args);
}

/* The position in round `round` of the trap at `index`: an affine permutation whose factor is odd
   and not a multiple of 17, so prime to the count of traps when that is 2^k * 17 or any other. */
static UInt16 Permute(UInt32 seed, UInt32 round, UInt16 index) {
    UInt32 s = Mix(seed ^ 0xA5A5A5A5UL, round);
    UInt32 a = (Next(&s) % kSweepTrapCount) | 1;
    UInt32 b = Next(&s) % kSweepTrapCount;
    UInt32 n = kSweepTrapCount, x, y, g;
    /* a must be prime to n: step it until it is. */
    for (;;) {
        x = a, y = n;
        while (y) g = x % y, x = y, y = g;
        if (x == 1) break;
        a += 2;
    }
    return (UInt16)((a * index + b) % n);
}

static UInt32 Get32(const UInt8* p) {
    return ((UInt32)p[0] << 24) | ((UInt32)p[1] << 16) | ((UInt32)p[2] << 8) | p[3];
}

static void VantorMainAnchor(void) {}

enum { kLaunchFlagNewGlobals = 0x04 };

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    MemHandle resource;
    const UInt8* params;
    UInt32 seed, first, count, call;
    UInt16 listed, i;
    (void)cmdPBP;
    /* Only a launch of its own sweeps: a normal launch without new globals is a call's sub-launch
       (a broadcast, SysAppLaunch), which would sweep again inside the call. */
    if (cmd != launchCodeNormal || !(launchFlags & kLaunchFlagNewGlobals)) return 0;
    resource = DmGetResource(0x73776570UL /* 'swep' */, 1);
    if (!resource) {
        Trace("sweep: no parameters");
        return 1;
    }
    params = (const UInt8*)MemHandleLock(resource);
    if (!params || Get32(params) != 0x53575031UL /* 'SWP1' */) {
        char line[40] = "sweep: bad parameters ";
        if (params) *Hex(Hex(line + 22, Get32(params), 8), MemHandleSize(resource), 8) = 0;
        Trace(line);
        return 1;
    }
    seed = Get32(params + 4), first = Get32(params + 8), count = Get32(params + 12);
    gClasses = Get32(params + 16) & ((1UL << kArgClassCount) - 1);
    if (!gClasses) gClasses = 1;
    listed = (UInt16)((params[20] << 8) | params[21]);
    for (i = 0; i < 4; ++i) gTiny[i] = (UInt8*)MemPtrNew(i + 1);
    gBuffer = (UInt8*)MemPtrNew(512);
    gHandles[0] = MemHandleNew(16);
    gHandles[1] = MemHandleNew(1);
    if (!gBuffer) return 1;
    MemSet(gBuffer, 512, 0);
    {
        /* Where the application's memory lies, for reading the reports: its stack, its table of
           stubs and globals (a call given a pointer into them may write over them), its code, the
           buffer and the tiny chunks. */
        char line[120] = "sweep start stack ";
        char* p = Hex(line + 18, (UInt32)&resource, 8);
        const UInt32 show[] = {(UInt32)gSweepTraps, (UInt32)gGlobalTiny, (UInt32)VantorMainAnchor,
                               (UInt32)gBuffer,     (UInt32)gTiny[0],    (UInt32)gTiny[3]};
        static const char kNames[][10] = {" table ", " globals ", " code ", " buffer ", " tiny ", "-"};
        for (i = 0; i < 6; ++i) {
            const char* n = kNames[i];
            while (*n) *p++ = *n++;
            p = Hex(p, show[i], 8);
        }
        *p = 0;
        Trace(line);
    }
    if (listed) {
        /* The list is copied to the stack first: a call may release the resource. */
        UInt8 list[kMaxListed * 6];
        const UInt8* at = list;
        if (listed > kMaxListed) listed = kMaxListed;
        MemMove(list, params + 22, listed * 6L);
        for (i = 0; i < listed; ++i, at += 6) {
            UInt16 trap = (UInt16)(((at[0] << 8) | at[1]) % kSweepTrapCount);
            Call(i, trap, Get32(at + 2));
        }
    } else {
        for (call = first; call < first + count; ++call) {
            UInt16 trap = Permute(seed, call / kSweepTrapCount, (UInt16)(call % kSweepTrapCount));
            Call(call, trap, Mix(seed, call));
        }
    }
    Trace("sweep end");
    return 0;
}
