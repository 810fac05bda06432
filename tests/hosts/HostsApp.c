/* The same deterministic work on every host Morvel runs on: integer and float arithmetic, the
   float library's text and corrected sums, formatted print, strings and text, dates and times,
   random numbers, sorts, checksums and a record database, each result traced as one line
   (category 0x7E57, "hosts ..."). Its resource 'seed' 1 gives the seed, the rounds of each
   section and the number of random corrected sums checked against the kit's own double
   arithmetic (round to nearest); the lines depend on nothing else, so every host must trace the
   same ones. Result: the lines traced. */
#include "VantorApp.h"

/* Every traced line carries this category, and the text is prefixed "hosts " in Emit. */
enum { kCategory = 0x7E57 };
#define COUNTOF(a) (sizeof(a) / sizeof((a)[0]))
typedef unsigned long long UInt64;
typedef long long Int64;

/* gState is the one generator every section draws from. gLines counts the lines emitted so far,
   and VantorMain returns it as the result. */
static UInt32 gState, gLines;
/* This buffer is shared by every LINE. The longest line, a format check, stays under about 470
   characters: a format of at most 41 characters, a result of at most 409, and the fixed text
   around them. */
static char gLine[640];

/* xorshift32: the same sequence wherever it runs. */
static UInt32 Next(void) {
    /* The state must not be zero: xorshift maps 0 to 0 forever, which is why VantorMain replaces a
       zero seed with 1. */
    gState ^= gState << 13;
    gState ^= gState >> 17;
    gState ^= gState << 5;
    return gState;
}
/* Below(0) returns 0 without drawing, so it leaves the sequence where it was. Any other n always
   draws once; for example, Below(1) draws and returns 0. */
static UInt32 Below(UInt32 n) { return n ? Next() % n : 0; }

/* The finished line goes through a single "%s", so a '%' produced by formatting is not read as a
   conversion again. */
static void Emit(void) {
    const char* text = gLine;
    HostTraceLine(kCategory, "hosts %s", &text);
    ++gLines;
}
/* The do/while wrapper makes the macro a single statement, usable after an unbraced if. It formats
   into gLine and traces it at once, so no line outlives the next LINE. */
#define LINE(...)                      \
    do {                               \
        StrPrintF(gLine, __VA_ARGS__); \
        Emit();                        \
    } while (0)

/* Reinterprets a double's bits as the float library's high and low words, and back. */
typedef union {
    double d;
    FlpDouble f;
} Dbl;
/* Gives the raw 32 bits of a float, so that single-precision results are traced exactly. */
typedef union {
    float f;
    UInt32 u;
} Flt;

/* The high word holds the sign (bit 31), the exponent (bits 20 to 30) and the top 20 mantissa
   bits. The low word holds the rest of the mantissa. */
static double Make(UInt32 high, UInt32 low) {
    Dbl v;
    v.f.high = high;
    v.f.low = low;
    return v.d;
}
static FlpDouble Words(double d) {
    Dbl v;
    v.d = d;
    return v.f;
}

/* A random double: any sign, mantissa and an exponent within `spread` of 1.0's. */
static double RandomDouble(UInt32 spread) {
    /* The biased exponent runs from 1023 - spread/2 to 1023 + spread/2 - 1. For spread 60 that is
       993 to 1052; for 2000 it is 23 to 2022, so the result is never zero, subnormal, infinite or
       NaN. */
    const UInt32 exponent = 1023 - spread / 2 + Below(spread);
    /* The first draw supplies only its top bit, as the sign. */
    return Make((Next() & 0x80000000ul) | exponent << 20 | (Next() & 0xFFFFFul), Next());
}

/* ---- fixed checks ---- */

static void PrintArguments(void) {
    /* Fixed argument lists exercise long arguments passed in numbers beyond the first few. They
       also cover mixed sizes, widths, padding and left justification. */
    LINE("printf5 %ld %ld %ld %ld %ld", 1001L, 1002L, 1003L, 1004L, 1005L);
    LINE("printf12 %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld", 1001L, 1002L, 1003L, 1004L, 1005L, 1006L, 1007L,
         1008L, 1009L, 1010L, 1011L, 1012L);
    LINE("printf-mixed %d %ld %s %c %x %lX %u %5d|%-5d|%05ld", -7, -70000L, "text", 'z', 0xBEEF, 0xCAFEF00DUL, 65535u,
         42, 42, 42L);
}

/* Sums whose exact value lies just beside a halfway point: one rounding (to nearest, ties to even)
   and two (through a wider mantissa first) answer differently. */
static const UInt32 kCrafted[][5] = {
    /* sum (0) or difference (1), a high, a low, b high, b low */
    {0, 0x3FF00000, 0, 0x3CA00000, 0x08000000}, /* 1 + (2^-53 + 2^-78) */
    {0, 0x3FF00000, 0, 0x3CA00000, 0},          /* 1 + 2^-53: a tie, to even */
    {0, 0x3FF00000, 1, 0x3CA00000, 0},          /* (1 + 2^-52) + 2^-53: a tie, to even */
    {0, 0xBFF00000, 0, 0xBCA00008, 0},          /* -1 + -(2^-53 + 2^-70) */
    {0, 0x43300000, 0, 0x3FE00000, 0x00800000}, /* 2^52 + (0.5 + 2^-30) */
    {1, 0x3FF00000, 0, 0x3C900000, 0x04000000}, /* 1 - (2^-54 + 2^-80) */
    {1, 0x3FF00000, 4, 0xBCA00000, 0x00000001}, /* (1 + 4 * 2^-52) - -(2^-53 + 2^-105) */
    {0, 0x40000000, 0, 0x3CB00000, 0x00000001}, /* 2 + (2^-52 + 2^-104) */
};

/* A corrected sum or difference through the float library, and the kit's own (round to nearest). */
static double Library(Boolean subtract, double a, double b) {
    /* The operands are passed as raw words. The result is rebuilt as a double, so
       Words(Library(...)) returns the library's bits unchanged. */
    FlpDouble r;
    if (subtract)
        FlpCorrectedSub(&r, Words(a), Words(b), 52);
    else
        FlpCorrectedAdd(&r, Words(a), Words(b), 52);
    return Make(r.high, r.low);
}

/* Each crafted case is traced together with the library's bits. differ counts the cases where
   those bits disagree with the compiler's own double arithmetic. */
static void CorrectedSums(UInt32 count) {
    UInt16 i;
    UInt32 n, differ = 0, digest = 0;
    for (i = 0; i < COUNTOF(kCrafted); ++i) {
        const double a = Make(kCrafted[i][1], kCrafted[i][2]), b = Make(kCrafted[i][3], kCrafted[i][4]);
        const Boolean subtract = kCrafted[i][0] != 0;
        /* The kit's answer is the compiler's double arithmetic on the same operands. */
        const FlpDouble got = Words(Library(subtract, a, b)), kit = Words(subtract ? a - b : a + b);
        if (got.high != kit.high || got.low != kit.low) ++differ;
        LINE("flp crafted %08lX %08lX %c %08lX %08lX = %08lX %08lX", kCrafted[i][1], kCrafted[i][2],
             subtract ? '-' : '+', kCrafted[i][3], kCrafted[i][4], got.high, got.low);
    }
    LINE("flp crafted %u differ %lu", (UInt16)COUNTOF(kCrafted), differ);
    /* Operands of one sign for a sum and of two for a difference, so that nothing cancels; the
       smaller at most 60 binary places below the larger. */
    differ = 0;
    /* Even n gives a sum and odd n a difference. */
    for (n = 0; n < count; ++n) {
        const Boolean subtract = (n & 1) != 0;
        const double a = RandomDouble(60);
        /* b's exponent is a's minus 0 to 60. Since a's is at least 993, b's is at least 933, so b
           is always a normal number. */
        const UInt32 high = Words(a).high, exponent = (high >> 20 & 0x7FF) - Below(61);
        /* The sign bit is a's own for a sum and flipped for a difference. */
        const double b = Make(((high ^ (subtract ? 0x80000000ul : 0)) & 0x80000000ul) | exponent << 20 |
                                  (Next() & 0xFFFFFul),
                              Next());
        FlpDouble got, kit;
        got = Words(Library(subtract, a, b));
        kit = Words(subtract ? a - b : a + b);
        /* Every result is folded into the digest in order, so a disagreement beyond the first five
           reported still changes the final line. */
        digest = (digest ^ got.high) * 16777619ul ^ got.low;
        if (got.high != kit.high || got.low != kit.low) {
            /* Only the first five disagreements are traced in full; the summary line counts all of
               them. */
            if (++differ <= 5)
                LINE("flp random %08lX %08lX %c %08lX %08lX = %08lX %08lX, not %08lX %08lX", high, Words(a).low,
                     subtract ? '-' : '+', Words(b).high, Words(b).low, got.high, got.low, kit.high, kit.low);
        }
    }
    LINE("flp random %lu differ %lu digest %08lX", count, differ, digest);
}

/* ---- random sections ---- */

static void Integers(UInt32 rounds) {
    UInt32 n;
    for (n = 0; n < rounds; ++n) {
        /* Shifting by 0 to 31 spreads the operands' magnitudes. Setting b's low bit makes b odd
           and never zero, so the division and remainder always have a non-zero divisor. */
        const UInt32 a = Next() >> Below(32), b = (Next() >> Below(32)) | 1;
        const Int32 sa = (Int32)a, sb = (Int32)b;
        const UInt64 wide = (UInt64)a * b + (UInt64)Next();
        const Int64 swide = (Int64)sa * sb - (Int64)(Int32)Next();
        /* Shift counts are masked to 0 to 31. */
        LINE("int %lX %lX: %lX %lX %lX %lX %lX %ld %ld %lX %lX", a, b, a + b, a - b, a * b, a / b, a % b, sa / sb,
             sa % sb, a << (b & 31), (UInt32)(sa >> (b & 31)));
        /* The 64-bit quotient and remainder are split into two 32-bit halves for printing. The
           signed quotient's divisor has bit 16 set, so it is never zero. */
        LINE("wide %lX%08lX / %lX = %lX%08lX r %lX; %ld%s", (UInt32)(wide >> 32), (UInt32)wide, b,
             (UInt32)(wide / b >> 32), (UInt32)(wide / b), (UInt32)(wide % b), (Int32)(swide / (sb | 0x10000)),
             swide < 0 ? " negative" : "");
    }
}

/* With exponents within 100 of 1.0's, sums, products and quotients of two operands stay inside the
   double's range. */
static void Floats(UInt32 rounds) {
    UInt32 n;
    for (n = 0; n < rounds; ++n) {
        const double a = RandomDouble(200), b = RandomDouble(200);
        const FlpDouble sum = Words(a + b), product = Words(a * b), quotient = Words(a / b);
        Flt single;
        /* Each operand is narrowed to float before the multiply, giving a single-precision
           product. */
        single.f = (float)a * (float)b;
        LINE("float %08lX %08lX %08lX %08lX: + %08lX %08lX * %08lX %08lX / %08lX %08lX f %08lX i %ld %s", Words(a).high,
             Words(a).low, Words(b).high, Words(b).low, sum.high, sum.low, product.high, product.low, quotient.high,
             quotient.low, single.u, (Int32)(a * 1000.0), a < b ? "<" : a > b ? ">" : "=");
    }
}

/* The fixed texts include a negative zero, an overflowing exponent, a subnormal, more digits than
   a double holds, leading spaces, a non-number, a bare 'e', a missing leading digit and a hex
   prefix. */
static void FloatText(UInt32 rounds) {
    static const char* const kTexts[] = {"0", "-0", "1", "0.1", "3.14159265358979", "-2.5e-3", "1e308", "1e309",
                                         "4.9e-324", "123456789012345678", "  42", "x", "7e", "-.5", "0x10"};
    UInt32 n;
    UInt16 i;
    char text[40];
    for (i = 0; i < COUNTOF(kTexts); ++i) {
        FlpDouble r;
        FlpAToF(&r, kTexts[i]);
        LINE("atof \"%s\" = %08lX %08lX", kTexts[i], r.high, r.low);
    }
    for (n = 0; n < rounds; ++n) {
        /* The first half of the rounds use a narrow exponent spread and the rest a wide one. For
           example, with 10 rounds, rounds 0 to 4 use 60 and rounds 5 to 9 use 2000. */
        const double v = RandomDouble(n < rounds / 2 ? 60 : 2000);
        UInt32 mantissa = 0;
        Int16 exponent = 0, sign = 0;
        Err info = FlpBase10Info(Words(v), &mantissa, &exponent, &sign);
        Err err = FlpFToA(Words(v), text);
        FlpDouble back;
        /* Reading the printed text back shows whether FlpFToA's digits round-trip to the same
           bits. */
        FlpAToF(&back, text);
        LINE("ftoa %08lX %08lX = %s (%x) back %08lX %08lX; base10 %x %lu %d %d", Words(v).high, Words(v).low, text, err,
             back.high, back.low, info, mantissa, exponent, sign);
    }
}

/* A format of random flags, widths and conversions whose values have the sizes it asks for. */
static void Formats(UInt32 rounds) {
    /* Each format has four parts. Even parts use 'l' with a long conversion, matching the UInt32
       arguments a and c. Odd parts use a short conversion (optionally 'h', possibly %c), matching
       the UInt16 arguments b and d. This order is what the call at 542 relies on. */
    static const char kFlags[] = "+ -0#";
    static const char kLong[] = "diuoxX";
    static const char kShort[] = "diuoxXc";
    UInt32 n;
    for (n = 0; n < rounds; ++n) {
        char format[80], *f = format;
        UInt16 part;
        for (part = 0; part < 4; ++part) {
            /* Each part gets zero to two flags, drawn with repetition from the five in kFlags. */
            UInt16 flags = (UInt16)Below(3);
            *f++ = '%';
            while (flags--) *f++ = kFlags[Below(5)];
            /* One part in four gets a width of 1 to 9, or 10 to 99 when a second digit follows. */
            if (Below(4) == 0) {
                *f++ = (char)('1' + Below(9));
                if (Below(2)) *f++ = (char)('0' + Below(10));
            }
            if (part & 1) {
                if (Below(2)) *f++ = 'h';
                *f++ = kShort[Below(7)];
            } else {
                *f++ = 'l';
                *f++ = kLong[Below(6)];
            }
            *f++ = part == 3 ? '|' : ' ';
        }
        /* This tail consumes "end" and -1 and prints a literal '%'. */
        StrCopy(f, "%s %% %d");
        {
            const UInt32 a = Next(), c = Next();
            const UInt16 b = (UInt16)Next(), d = (UInt16)Next();
            char result[480], *r;
            StrPrintF(result, format, a, b, c, d, "end", -1);
            /* A %c of a control character would break the line. */
            for (r = result; *r; ++r)
                if ((UInt8)*r < 0x20) *r = '?';
            LINE("format %s => [%s]", format, result);
        }
    }
}

/* The buffer must hold length + 1 characters. Subtracting one from sizeof keeps the terminator out
   of the draw. */
static void RandomWord(char* text, UInt16 length) {
    static const char kLetters[] = "aAbBcCdeEfghIjklmnNoOpqrsStuvwxyzZ 0123456789-.";
    while (length--) *text++ = kLetters[Below(sizeof kLetters - 1)];
    *text = 0;
}

/* a has 1 to 12 characters and b 1 to 6. The joined text "a/b" is therefore at most 25 characters,
   well inside its 64. */
static void Strings(UInt32 rounds) {
    UInt32 n;
    for (n = 0; n < rounds; ++n) {
        char a[24], b[24], joined[64], number[16];
        UInt16 aMatch = 0, bMatch = 0, length;
        UInt32 position = 0;
        Int16 order, caseless;
        Boolean found;
        RandomWord(a, (UInt16)(1 + Below(12)));
        RandomWord(b, (UInt16)(1 + Below(6)));
        /* In one round in three, b equals a, so the equal-compare case is exercised too. */
        if (Below(3) == 0) StrCopy(b, a);
        order = StrCompare(a, b);
        caseless = TxtCaselessCompare(a, StrLen(a), &aMatch, b, StrLen(b), &bMatch);
        StrCopy(joined, a);
        StrCat(joined, "/");
        StrCat(joined, b);
        found = TxtFindString(joined, b, &position, &length);
        StrIToA(number, (Int32)Next());
        /* Both comparisons are reduced to -1, 0 or 1, so only their sign is traced, never the
           magnitude. */
        LINE("string \"%s\" \"%s\": %d %d %u %u; \"%s\" %u; find %d %lu %u; itoa %s; attr %x %x", a, b,
             order < 0 ? -1 : order > 0, caseless < 0 ? -1 : caseless > 0, aMatch, bMatch, joined, StrLen(joined),
             found, position, length, number, TxtCharAttr((UInt8)a[0]), TxtCharAttr((UInt8)b[0]));
    }
}

static void Dates(UInt32 rounds) {
    UInt32 n;
    for (n = 0; n < rounds; ++n) {
        /* 1904 to 2031 */
        const UInt32 seconds = Next() % 0xEE000000ul;
        DateTimeType t;
        DateType date, adjusted;
        char text[40], time[24];
        /* The day adjustment runs from -2000 to 1999, and the date format index from 0 to 14. */
        const Int32 days = (Int32)Below(4000) - 2000;
        UInt16 format = (UInt16)Below(15);
        TimSecondsToDateTime(seconds, &t);
        DateSecondsToDate(seconds, &date);
        adjusted = date;
        DateAdjust(&adjusted, days);
        DateToAscii((UInt8)t.month, (UInt8)t.day, (UInt16)t.year, (UInt8)format, text);
        TimeToAscii((UInt8)t.hour, (UInt8)t.minute, (UInt8)Below(9), time);
        LINE("date %lu: %d-%d-%d %d:%d:%d w%d back %lu; %04X %+ld %04X days %lu; dim %d dow %d; \"%s\" \"%s\"",
             seconds, t.year, t.month, t.day, t.hour, t.minute, t.second, t.weekDay, TimDateTimeToSeconds(&t), date,
             days, adjusted, DateToDays(adjusted), DaysInMonth(t.month, t.year), DayOfWeek(t.month, t.day, t.year),
             text, time);
        /* Shifts the time by -999999 to 999999 seconds, crossing days, months and years. */
        TimAdjust(&t, (Int32)Next() % 1000000L);
        LINE("adjust %d-%d-%d %d:%d:%d w%d; utc %lu local %lu", t.year, t.month, t.day, t.hour, t.minute, t.second,
             t.weekDay, TimTimeZoneToUTC(seconds, (Int16)(Below(1441) - 720), 60),
             TimUTCToTimeZone(seconds, (Int16)(Below(1441) - 720), 0));
    }
}

/* Returns -1, 0 or 1 for two UInt16 items; the extra argument is ignored. */
static Int16 CompareWords(void* a, void* b, Int32 other) {
    const UInt16 x = *(UInt16*)a, y = *(UInt16*)b;
    (void)other;
    return x < y ? -1 : x > y;
}

/* The same 1 to 12 values (0 to 39, so duplicates are likely) are sorted twice. A '!' marks each
   position where the quicksort and the insertion sort disagree. */
static void Sorts(UInt32 rounds) {
    UInt32 n;
    for (n = 0; n < rounds; ++n) {
        UInt16 words[12], copy[12], i, key, count = (UInt16)(1 + Below(12));
        Int32 position = -1;
        Boolean found;
        char text[120], *p = text;
        for (i = 0; i < count; ++i) copy[i] = words[i] = (UInt16)Below(40);
        SysQSort(words, count, sizeof words[0], CompareWords, 0);
        SysInsertionSort(copy, count, sizeof copy[0], CompareWords, 0);
        key = (UInt16)Below(40);
        /* The key comes from the same 0 to 39 range, so both found and not-found cases occur. The
           position is traced either way. */
        found = SysBinarySearch(words, count, sizeof words[0], CompareWords, &key, 0, &position, true);
        for (i = 0; i < count; ++i) p += StrPrintF(p, "%u%c", words[i], words[i] == copy[i] ? ' ' : '!');
        LINE("sort %s; find %u: %d at %ld", text, key, found, position);
    }
}

static void Randoms(UInt32 rounds) {
    UInt32 n;
    /* Only this first call passes a seed; it is made odd, so it is never 0 like the later calls. */
    Int16 first = SysRandom((Int32)(Next() | 1));
    for (n = 0; n < rounds; ++n) {
        const Int16 a = SysRandom(0), b = SysRandom(0), c = SysRandom(0);
        LINE("random %d %d %d %d", first, a, b, c);
        first = SysRandom(0);
    }
}

static void Checksums(UInt32 rounds) {
    UInt32 n;
    for (n = 0; n < rounds; ++n) {
        UInt8 data[64], digest[16];
        /* Lengths run from 0 to 64, so the empty block is covered. The CRC's start value is the
           round number, truncated. */
        UInt16 i, length = (UInt16)Below(65);
        for (i = 0; i < length; ++i) data[i] = (UInt8)Next();
        EncDigestMD5(data, length, digest);
        /* Only the first and last four of MD5's sixteen bytes are traced. */
        LINE("crc %u %04X md5 %02X%02X%02X%02X%02X%02X%02X%02X", length, Crc16CalcBlock(data, length, (UInt16)n),
             digest[0], digest[1], digest[2], digest[3], digest[12], digest[13], digest[14], digest[15]);
    }
}

/* Records are NUL-terminated strings, and only their text decides the order. */
static Int16 CompareRecords(void* a, void* b, Int16 other, void* aInfo, void* bInfo, MemHandle appInfo) {
    (void)other;
    (void)aInfo;
    (void)bInfo;
    (void)appInfo;
    return StrCompare((const char*)a, (const char*)b);
}

static void Database(UInt32 rounds) {
    static const char kName[] = "Hosts Records";
    LocalID id = DmFindDatabase(0, kName);
    DmOpenRef db;
    UInt16 i, count = (UInt16)(rounds < 60 ? rounds : 60), at;
    char text[24];
    MemHandle h;
    /* A database left by an earlier run is deleted first, so each run starts from the same empty
       one. */
    if (id) DmDeleteDatabase(0, id);
    /* Creation, lookup and opening are chained. Any failure produces a single line with the last
       error and ends the section. */
    if (DmCreateDatabase(0, kName, 0x48737473ul /* 'Hsts' */, 0x44415441ul /* 'DATA' */, false) ||
        !(id = DmFindDatabase(0, kName)) || !(db = DmOpenDatabase(0, id, dmModeReadWrite))) {
        LINE("database not made: %x", DmGetLastErr());
        return;
    }
    for (i = 0; i < count; ++i) {
        RandomWord(text, (UInt16)(1 + Below(10)));
        /* Asking for the largest index places the new record at the end. at then receives the
           index actually used, which DmReleaseRecord needs. */
        at = dmMaxRecordIndex;
        h = DmNewRecord(db, &at, StrLen(text) + 1);
        if (!h) {
            LINE("record %u not made: %x", i, DmGetLastErr());
            break;
        }
        DmWrite(MemHandleLock(h), 0, text, StrLen(text) + 1);
        MemHandleUnlock(h);
        DmReleaseRecord(db, at, true);
    }
    /* At most 60 records are made, whatever the number of rounds. */
    LINE("database %u records, sorted %x", DmNumRecords(db), DmQuickSort(db, CompareRecords, 0));
    for (i = 0; i < DmNumRecords(db); ++i) {
        UInt16 attributes = 0;
        h = DmQueryRecord(db, i);
        DmRecordInfo(db, i, &attributes, NULL, NULL);
        /* "?" stands in when a record has no handle. */
        LINE("record %u: \"%s\" %x", i, h ? (const char*)MemHandleLock(h) : "?", attributes);
        if (h) MemHandleUnlock(h);
    }
    RandomWord(text, 5);
    LINE("position of \"%s\": %u", text, DmFindSortPosition(db, text, NULL, CompareRecords, 0));
    DmCloseDatabase(db);
    /* The database is deleted again, so the run leaves nothing behind. */
    DmDeleteDatabase(0, id);
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    MemHandle resource;
    const UInt32* params;
    UInt32 seed, rounds, sums;
    (void)cmdPBP;
    (void)launchFlags;
    /* Any launch other than a normal one does nothing and returns 0. A missing 'seed' 1 resource
       returns all ones. */
    if (cmd != launchCodeNormal) return 0;
    resource = DmGetResource(0x73656564ul /* 'seed' */, 1);
    if (!resource) return 0xFFFFFFFFul;
    params = (const UInt32*)MemHandleLock(resource);
    /* The resource holds three UInt32 values: the seed, the rounds per section and the number of
       random sums. They are copied out before the handle is unlocked and released. */
    seed = params[0];
    rounds = params[1];
    sums = params[2];
    MemHandleUnlock(resource);
    DmReleaseResource(resource);
    gState = seed ? seed : 1;
    LINE("start seed %lu rounds %lu sums %lu", seed, rounds, sums);
    /* The sections run in a fixed order from one generator. Adding, removing or reordering any
       draw changes every line traced after it. */
    PrintArguments();
    CorrectedSums(sums);
    Integers(rounds);
    Floats(rounds);
    FloatText(rounds);
    Formats(rounds);
    Strings(rounds);
    Dates(rounds);
    Sorts(rounds);
    Randoms(rounds);
    Checksums(rounds);
    Database(rounds);
    /* The count includes this line itself: Emit increments gLines after the text is formatted, so
       the value printed equals the value returned. */
    LINE("end after %lu lines", gLines + 1);
    return gLines;
}
