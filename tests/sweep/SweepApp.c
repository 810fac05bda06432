/* The trap sweep's 68K application: calls every trap that Morvel serves (SweepTraps.def, made from
   its trap table at build time: the kit's Traps.def, then the raw traps the kit has no stub for)
   with arguments drawn from a seed, one after another in one application, so that a call meets
   whatever the calls before it left.

   What it does comes from its resource 'swep' 1 (big-endian), which the driver writes:
     'SWP1', seed, first call, number of calls, argument classes (a mask of the kArg* bits),
     number of listed calls (0: the calls first..first+count-1 of the seed), then that many
     listed calls, each a trap index (16 bits) and an argument seed (32 bits), then the calls of a
     generation (32 bits, below).
   Call i of a seed calls trap P(i) with the arguments drawn from Mix(seed, i); P goes through every
   trap once in each round of kSweepTrapCount calls, in an order of the round's own. So a call
   replays alone from (seed, i), and a listed call from (trap, argument seed).

   With the option kModeStateful (the stateful search), call i of a seed calls a trap of the kit's
   list drawn from Mix(seed, i), and an argument may be a result of an earlier call (kArgResult: a
   value of D0 or A0, or one a call wrote through an out-pointer it was given, kept whether or not
   its object still lives); about 1 call in 64 launches a child instance of the application
   (SysAppLaunch) that makes calls of its own on the shared state, and every generationCalls-th
   call (the 32-bit value after the listed calls; 0 for none) the application switches to itself
   (SysUIAppSwitch), carrying its results and the next call over in features. Listed calls name
   these as the pseudo traps kItemChild and kItemSwitch.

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
    kArgClassCount = 12,
    kArgResult = 1L << 12,    /* results of earlier calls, and out-pointers that collect them */
    kModeStateful = 1L << 16  /* kit traps drawn per call, child launches, generations */
};

/* Listed items that are no trap: a child instance's calls (drawn from the item's seed), and a
   switch of the application to itself. A listed trap with kItemLiteral takes its argument bytes
   from the literal area (its seed is their offset there), with kItemInChild a child instance makes
   the call; the trap kItemPoke writes the bytes after the first word where the first word points. */
enum { kItemChild = 0xFFF0, kItemSwitch = 0xFFF1, kItemLiteral = 0x4000, kItemInChild = 0x2000, kItemPoke = 0x1FFF };

/* A literal item's words that the application fills in: its database id, a procedure of its own
   that jumps where nothing is mapped, its buffer, a result of an earlier call (the addend counts
   back from the latest), an out-slot, a procedure that answers 0, the value the call before wrote
   in an out-slot, what a marked literal call answered (A0, else D0). */
enum { kSymDatabase = 1, kSymProcedure, kSymBuffer, kSymResult, kSymOut, kSymQuiet, kSymOutValue, kSymMark };

/* The launch code of a child instance, whose parameter block is a ChildBlock; the creator of the
   features that carry a generation's results to the next. */
enum { kChildLaunch = 0x8A53 };
#define kCarryCreator 0x4D765377UL /* 'MvSw' */

/* Results of earlier calls: a ring of the latest values, shared with child instances. */
enum { kPoolSize = 64, kOutSlots = 8 };
typedef struct {
    UInt32 values[kPoolSize];
    UInt16 count, next;
    UInt32 marks[8];
} Pool;

typedef struct {
    UInt32 magic; /* 'STCB' */
    UInt32 argSeed, call;
    Pool* pool;
    UInt8* buffer;
    UInt8* tiny[4];
    UInt8* globalTiny;
    UInt8* out;
    MemHandle handles[2];
    UInt32 classes;
    const UInt8* literal; /* a literal item's call to make instead, or null */
    UInt16 trap;
} ChildBlock;

/* At most this many listed calls are made; up to kStackListed of them are copied to the stack. */
enum { kMaxListed = 2048, kStackListed = 256 };

static UInt32 gClasses;
static UInt8 gGlobalTinyBytes[4];
static UInt8* gGlobalTiny; /* gGlobalTinyBytes, or the launcher's in a child instance */
static UInt8* gTiny[4];
static UInt8* gBuffer;
static MemHandle gHandles[2];
static Pool* gPool;
static UInt8* gOut; /* kOutSlots slots of 8 bytes, zero before each call */
static LocalID gAppDb;
static const UInt8* gLiterals; /* the literal area of the parameters, copied */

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

/* A result of an earlier call; 0 while there is none. */
static UInt32 PoolValue(UInt32* s) {
    if (!gPool || !gPool->count) return 0;
    return gPool->values[Next(s) % gPool->count];
}

static UInt32 ResultArg(UInt32* s) {
    UInt32 r = Next(s);
    if (r % 4 == 0 && gOut) return (UInt32)(gOut + ((r >> 8) % kOutSlots) * 8);
    return PoolValue(s);
}

static UInt32 Arg32(UInt32* s) {
    static const UInt32 kUnmapped[] = {0x10,       0x100,      0xFFFFFFF0, 0xFFFFFF00, 0x7FFFFFF0,
                                       0xC0000000, 0xE0001000, 0x80000000, 0x00001000, 0xFFFFFFFC};
    static const UInt32 kLarge[] = {0x7FFFFFFF, 0x80000000, 0x0000FFFF, 0x00010000,
                                    0x7FFF0000, 0xFFFF0000, 0x00008000, 0x00007FFF};
    static const UInt32 kHost[] = {0x08048000, 0x08100000, 0x57400000, 0x57800000, 0x20000000,
                                   0x30000000, 0xF7000000, 0xFF000000, 0x56000000, 0x09000000};
    UInt16 kind;
    UInt32 r;
    if ((gClasses & kArgResult) && (Next(s) & 1) && (r = ResultArg(s)) != 0) return r;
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
    UInt32 r;
    if ((gClasses & kArgResult) && (Next(s) & 3) == 0 && (r = PoolValue(s)) != 0) return (UInt16)r;
    r = Next(s);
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

/* Calls a stub with the argument bytes where the stub copies them from: the caller's 52 bytes of
   arguments, of which the stub takes its own count. Answers D0, and A0 in *a0 (SweepRaw.S). */
UInt32 SweepInvoke(void* stub, const UInt32* words, UInt32* a0);

static UInt32 Invoke(void* stub, const UInt8* args, UInt32* a0) {
    UInt32 w[13];
    UInt16 i;
    for (i = 0; i < 13; ++i)
        w[i] = ((UInt32)args[i * 4] << 24) | ((UInt32)args[i * 4 + 1] << 16) |
               ((UInt32)args[i * 4 + 2] << 8) | args[i * 4 + 3];
    return SweepInvoke(stub, w, a0);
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

static char* Text(char* out, const char* text) {
    while (*text) *out++ = *text++;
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

/* Keeps a result: values that may name an object (an address, a handle, a reference, an id);
   small numbers and -1 are drawn anyway. */
static void Keep(UInt32 v) {
    if (!gPool || v < 0x100 || v == 0xFFFFFFFFUL) return;
    gPool->values[gPool->next] = v;
    gPool->next = (UInt16)((gPool->next + 1) % kPoolSize);
    if (gPool->count < kPoolSize) ++gPool->count;
}

static UInt32 Get32(const UInt8* p) {
    return ((UInt32)p[0] << 24) | ((UInt32)p[1] << 16) | ((UInt32)p[2] << 8) | p[3];
}

/* Calls one trap with its argument bytes, traced as "sweep[ PREFIX] CALL TRAP ARGSEED BYTES"; with
   kArgResult, keeps what it answered and what it wrote through the out-slots. */
static UInt32 CallWith(const char* prefix, UInt32 call, UInt16 trap, UInt32 argSeed, const UInt8* args) {
    char line[200];
    char* p = Text(line, "sweep ");
    UInt16 bytes = gSweepTraps[trap].bytes, i;
    UInt32 d0, a0 = 0;
    KeepStopQueued();
    if (prefix) {
        p = Text(p, prefix);
        *p++ = ' ';
    }
    p = Decimal(p, call);
    *p++ = ' ';
    p = Decimal(p, trap);
    *p++ = ' ';
    p = Decimal(p, argSeed);
    *p++ = ' ';
    for (i = 0; i < bytes; ++i) p = Hex(p, args[i], 2);
    *p = 0;
    if (gOut) MemSet(gOut, kOutSlots * 8, 0);
    Trace(line);
    if (Skipped(trap)) return 0;
    d0 = Invoke(gSweepTraps[trap].stub, args, &a0);
    if (!(gClasses & kArgResult)) return a0 ? a0 : d0;
    Keep(d0);
    if (a0 != d0) Keep(a0);
    for (i = 0; gOut && i < kOutSlots; ++i) {
        const UInt8* slot = gOut + i * 8;
        UInt32 v = Get32(slot);
        /* A 16-bit value written at the slot's start is an id of its own. */
        Keep(v && !(v & 0xFFFF) ? v >> 16 : v);
        Keep(Get32(slot + 4));
    }
    return a0 ? a0 : d0;
}

static void Call(const char* prefix, UInt32 call, UInt16 trap, UInt32 argSeed) {
    UInt8 args[52];
    MemSet(args, sizeof args, 0);
    DrawArguments(trap, argSeed, args, gSweepTraps[trap].bytes);
    CallWith(prefix, call, trap, argSeed, args);
}

static UInt16 Get16(const UInt8* p) {
    return (UInt16)((p[0] << 8) | p[1]);
}

/* Procedures for literal items: one answers 0; the other jumps where nothing is mapped, so that a
   run of it shows. */
static UInt32 Quiet(void) {
    return 0;
}

static void Unmapped(void) {
    ((void (*)(void))0x00C0FFEEUL)();
}

/* Makes a literal item's call: its mark (0xFFFF: none), its bytes (16-bit count, bytes), a 16-bit
   count of words to fill in, each an offset, a kSym* kind and an addend of 32 bits. */
static void Literal(const char* prefix, UInt32 call, UInt16 trap, const UInt8* item) {
    UInt8 args[52];
    UInt16 mark = Get16(item), bytes, words, i;
    UInt32 answer;
    item += 2;
    bytes = Get16(item);
    const UInt8* w;
    MemSet(args, sizeof args, 0);
    MemMove(args, item + 2, bytes > sizeof args ? sizeof args : bytes);
    w = item + 2 + bytes;
    words = Get16(w);
    for (i = 0, w += 2; i < words; ++i, w += 8) {
        UInt16 at = Get16(w), kind = Get16(w + 2);
        UInt32 addend = Get32(w + 4), v = 0;
        if (at + 4 > sizeof args) continue;
        if (kind == kSymDatabase) v = gAppDb;
        if (kind == kSymProcedure) v = (UInt32)Unmapped;
        if (kind == kSymQuiet) v = (UInt32)Quiet;
        if (kind == kSymOutValue && gOut) v = Get32(gOut + (addend % kOutSlots) * 8);
        if (kind == kSymMark && gPool) v = gPool->marks[addend % 8];
        if (kind == kSymBuffer) v = (UInt32)gBuffer + addend;
        if (kind == kSymOut && gOut) v = (UInt32)gOut + (addend % kOutSlots) * 8;
        if (kind == kSymResult && gPool && addend < gPool->count)
            v = gPool->values[(gPool->next + kPoolSize - 1 - addend) % kPoolSize];
        Put32(args + at, v);
    }
    if (trap != kItemPoke) {
        answer = CallWith(prefix, call, trap, 0, args);
        if (mark < 8 && gPool) gPool->marks[mark] = answer;
    } else if (bytes > 4) {
        MemMove((void*)Get32(args), args + 4, (Int32)(bytes - 4));
    }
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

/* A trap of the kit's list, from a seed. */
static UInt16 KitTrap(UInt32 argSeed) {
    UInt32 s = argSeed ^ 0x5BD1E995UL;
    if (!s) s = 1;
    return (UInt16)(Next(&s) % kSweepKitCount);
}

/* A child instance: its calls, 1 to 8, drawn from the item's seed, on the launcher's state. */
static void ChildCalls(const ChildBlock* block) {
    UInt32 s = block->argSeed ? block->argSeed : 1;
    UInt16 n = (UInt16)(1 + Next(&s) % 8), k;
    char prefix[20];
    *Decimal(Text(prefix, "child "), block->call) = 0;
    for (k = 0; k < n; ++k) {
        UInt32 argSeed = Next(&s);
        Call(prefix, k, KitTrap(argSeed), argSeed);
    }
}

static void Child(UInt32 call, UInt32 argSeed, const UInt8* literal, UInt16 trap) {
    ChildBlock* block = (ChildBlock*)MemPtrNew(sizeof(ChildBlock));
    UInt32 result = 0;
    UInt16 i;
    char line[48];
    if (!block) return;
    block->magic = 0x53544342UL; /* 'STCB' */
    block->argSeed = argSeed, block->call = call;
    block->pool = gPool, block->buffer = gBuffer, block->globalTiny = gGlobalTiny, block->out = gOut;
    for (i = 0; i < 4; ++i) block->tiny[i] = gTiny[i];
    block->handles[0] = gHandles[0], block->handles[1] = gHandles[1];
    block->classes = gClasses;
    block->literal = literal, block->trap = trap;
    *Decimal(Text(Decimal(Text(line, "sweep "), call), " 65520 "), argSeed) = 0;
    Trace(line);
    SysAppLaunch(0, gAppDb, launchFlagNewGlobals, kChildLaunch, block, &result);
    MemPtrFree(block);
}

static UInt32 RunChild(const ChildBlock* block) {
    UInt16 i;
    gPool = block->pool, gBuffer = block->buffer, gGlobalTiny = block->globalTiny, gOut = block->out;
    for (i = 0; i < 4; ++i) gTiny[i] = block->tiny[i];
    gHandles[0] = block->handles[0], gHandles[1] = block->handles[1];
    gClasses = block->classes;
    if (block->literal) {
        char prefix[20];
        *Decimal(Text(prefix, "child "), block->call) = 0;
        Literal(prefix, 0, block->trap, block->literal);
    } else {
        ChildCalls(block);
    }
    return 0;
}

/* Carries the results and the call to go on at over to the next generation, and asks the OS to
   switch to this application again; false (traced) when it will not. */
static Boolean SwitchToSelf(UInt32 call, UInt32 resume, UInt16 generation) {
    UInt16 i;
    char line[48];
    FtrSet(kCarryCreator, 1, generation + 1UL);
    FtrSet(kCarryCreator, 2, gPool ? ((UInt32)gPool->count << 16) | gPool->next : 0);
    for (i = 0; gPool && i < gPool->count; ++i) FtrSet(kCarryCreator, (UInt16)(16 + i), gPool->values[i]);
    FtrSet(kCarryCreator, 0, resume + 1);
    *Decimal(Text(Decimal(Text(line, "sweep "), call), " 65521 0 switch "), generation + 1UL) = 0;
    Trace(line);
    if (SysUIAppSwitch(0, gAppDb, launchCodeNormal, NULL) == 0) return true;
    FtrSet(kCarryCreator, 0, 0);
    Trace("sweep switch refused");
    return false;
}

/* The call a switched-to generation goes on at, plus 1 (0 for a launch of its own), with the
   results it carries in gPool. */
static UInt32 Carried(UInt16* generation) {
    UInt32 next = 0, v = 0;
    UInt16 i, count;
    if (FtrGet(kCarryCreator, 0, &next) != 0 || !next) return 0;
    FtrSet(kCarryCreator, 0, 0);
    FtrGet(kCarryCreator, 1, &v);
    *generation = (UInt16)v;
    v = 0;
    FtrGet(kCarryCreator, 2, &v);
    count = (UInt16)(v >> 16);
    if (count > kPoolSize) count = kPoolSize;
    if (!gPool) return next;
    for (i = 0; i < count; ++i) FtrGet(kCarryCreator, (UInt16)(16 + i), &gPool->values[i]);
    gPool->count = count, gPool->next = (UInt16)((v & 0xFFFF) % kPoolSize);
    return next;
}

static void VantorMainAnchor(void) {}

enum { kLaunchFlagNewGlobals = 0x04 };

/* One item: a call, a child instance's calls, or a switch (true: the application ends for it). */
static Boolean Item(UInt32 call, UInt16 trap, UInt32 argSeed, UInt16 generation) {
    if (trap == kItemChild) {
        Child(call, argSeed, 0, 0);
    } else if (trap == kItemSwitch) {
        return SwitchToSelf(call, call + 1, generation);
    } else if ((trap & kItemLiteral) && gLiterals) {
        const UInt8* item = gLiterals + argSeed;
        trap &= ~kItemLiteral;
        if (trap & kItemInChild)
            Child(call, 0, item, (UInt16)(trap & ~kItemInChild));
        else
            Literal(0, call, trap, item);
    } else {
        Call(0, call, (UInt16)(trap % kSweepTrapCount), argSeed);
    }
    return false;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    MemHandle resource;
    const UInt8* params;
    UInt32 seed, first, count, call, generationCalls, from;
    UInt16 listed, i, generation = 0;
    if (cmd == kChildLaunch && (launchFlags & kLaunchFlagNewGlobals) && cmdPBP &&
        ((const ChildBlock*)cmdPBP)->magic == 0x53544342UL)
        return RunChild((const ChildBlock*)cmdPBP);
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
    gClasses = Get32(params + 16) & (((1UL << kArgClassCount) - 1) | kArgResult | kModeStateful);
    if (!(gClasses & ((1UL << kArgClassCount) - 1))) gClasses |= 1;
    listed = (UInt16)((params[20] << 8) | params[21]);
    generationCalls = Get32(params + 22 + listed * 6L);
    {
        /* The literal area, copied: a call may release the resource. */
        UInt32 size = Get32(params + 26 + listed * 6L);
        UInt8* copy = size ? (UInt8*)MemPtrNew(size) : 0;
        if (copy) MemMove(copy, params + 30 + listed * 6L, (Int32)size);
        gLiterals = copy;
    }
    gGlobalTiny = gGlobalTinyBytes;
    for (i = 0; i < 4; ++i) gTiny[i] = (UInt8*)MemPtrNew(i + 1);
    gBuffer = (UInt8*)MemPtrNew(512);
    gHandles[0] = MemHandleNew(16);
    gHandles[1] = MemHandleNew(1);
    if (!gBuffer) return 1;
    MemSet(gBuffer, 512, 0);
    if (gClasses & kArgResult) {
        gPool = (Pool*)MemPtrNew(sizeof(Pool));
        gOut = (UInt8*)MemPtrNew(kOutSlots * 8);
        if (!gPool || !gOut) return 1;
        MemSet(gPool, sizeof(Pool), 0);
    }
    {
        UInt16 card;
        SysCurAppDatabase(&card, &gAppDb);
        from = Carried(&generation);
    }
    {
        /* Where the application's memory lies, for reading the reports: its stack, its table of
           stubs and globals (a call given a pointer into them may write over them), its code, the
           buffer and the tiny chunks. A generation that a switch started says so first. */
        char line[140];
        char* p = from ? Text(Decimal(Text(line, "sweep generation "), generation), " stack ")
                       : Text(line, "sweep start stack ");
        const UInt32 show[] = {(UInt32)gSweepTraps, (UInt32)gGlobalTiny, (UInt32)VantorMainAnchor,
                               (UInt32)gBuffer,     (UInt32)gTiny[0],    (UInt32)gTiny[3]};
        static const char kNames[][10] = {" table ", " globals ", " code ", " buffer ", " tiny ", "-"};
        p = Hex(p, (UInt32)&resource, 8);
        for (i = 0; i < 6; ++i) p = Hex(Text(p, kNames[i]), show[i], 8);
        *p = 0;
        Trace(line);
    }
    if (from) --from;
    if (listed) {
        /* The list is copied first, to the stack or a chunk of its own: a call may release the
           resource. */
        UInt8 stackList[kStackListed * 6];
        UInt8* list = stackList;
        const UInt8* at;
        if (listed > kMaxListed) listed = kMaxListed;
        if (listed > kStackListed && !(list = (UInt8*)MemPtrNew(listed * 6L))) return 1;
        MemMove(list, params + 22, listed * 6L);
        for (i = (UInt16)from, at = list + from * 6; i < listed; ++i, at += 6)
            if (Item(i, (UInt16)((at[0] << 8) | at[1]), Get32(at + 2), generation)) return 0;
    } else {
        for (call = from ? from : first; call < first + count; ++call) {
            UInt32 argSeed = Mix(seed, call);
            if (!(gClasses & kModeStateful)) {
                Call(0, call, Permute(seed, call / kSweepTrapCount, (UInt16)(call % kSweepTrapCount)), argSeed);
            } else if (generationCalls && call % generationCalls == 0 && call != first && call != from &&
                       SwitchToSelf(call, call, generation)) {
                return 0;
            } else {
                /* About one call in 64 is a child instance's. */
                Item(call, (Mix(seed ^ 0x3C6EF372UL, call) & 63) == 0 ? kItemChild : KitTrap(argSeed), argSeed,
                     generation);
            }
        }
    }
    Trace("sweep end");
    return 0;
}
