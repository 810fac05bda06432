/* A 68K application that computes with the system: rectangles, the clock and dates, dates and times
   as text, sorting and searching with its own compare function, random numbers, a CRC, digests,
   DES and host-control traces. It answers 0xC0DE0000 when every step held, else 0xC0DE0000 plus
   the number of the first step that failed. */
#include "VantorApp.h"

/* Returns from the enclosing group function, not from VantorMain, which passes the nonzero result
   on. Each group numbers its steps in its own range (1-8, 20-27, 40-59, 70-77, 90-95), so the low
   bits of a failure also tell which group stopped. */
#define CHECK(step, condition)                                    \
    do {                                                          \
        if (!(condition)) return 0xC0DE0000ul | (UInt32)(step);   \
    } while (0)

/* Rectangles are an origin plus a width and height, so an extent is compared, not a far corner. */
static Boolean SameRect(const RectangleType* r, Coord x, Coord y, Coord w, Coord h) {
    return r->topLeft.x == x && r->topLeft.y == y && r->extent.x == w && r->extent.y == h;
}

static Boolean SameBytes(const UInt8* a, const UInt8* b, UInt16 n) {
    for (UInt16 i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

/* Sorted by key; `order` remembers an element's place before sorting. */
typedef struct {
    Int16 key;
    UInt16 order;
} Element;

static Int16 CompareKeys(void* a, void* b, Int32 other) {
    const Int16 x = ((Element*)a)->key, y = ((Element*)b)->key;
    (void)other;
    /* Comparing instead of subtracting keeps the sign right for any pair of Int16 keys, since a
       difference such as 30000 - (-30000) would wrap when returned as Int16. */
    return x < y ? -1 : x > y ? 1 : 0;
}

/* Descending, by the first 16-bit word, when `other` is -1. */
static Int16 CompareWords(void* a, void* b, Int32 other) {
    const Int16 x = *(Int16*)a, y = *(Int16*)b;
    const Int16 order = x < y ? -1 : x > y ? 1 : 0;
    /* Negating the result reverses the order, so the -1 passed at the first SysQSort sorts largest
       first. */
    return other < 0 ? -order : order;
}

static UInt32 Rectangles(void) {
    RectangleType r, copy, other, cut;
    /* The rectangle covers x 10 to 39 and y 20 to 59, which is why (39, 59) is inside and (40, 20)
       and (10, 60) are not. Insetting by 5 moves each edge in by 5: origin 15,25, extent 30-10=20
       and 40-10=30. */
    RctSetRectangle(&r, 10, 20, 30, 40);
    CHECK(1, SameRect(&r, 10, 20, 30, 40));
    RctCopyRectangle(&r, &copy);
    CHECK(2, SameRect(&copy, 10, 20, 30, 40));
    RctInsetRectangle(&copy, 5);
    CHECK(3, SameRect(&copy, 15, 25, 20, 30));
    RctOffsetRectangle(&copy, -20, 5);
    CHECK(4, SameRect(&copy, -5, 30, 20, 30));
    CHECK(5, RctPtInRectangle(10, 20, &r) && RctPtInRectangle(39, 59, &r));
    CHECK(6, !RctPtInRectangle(40, 20, &r) && !RctPtInRectangle(10, 60, &r) && !RctPtInRectangle(9, 20, &r));
    RctSetRectangle(&other, 30, 50, 100, 100);
    RctGetIntersection(&r, &other, &cut);
    /* r spans x 10..40 and other starts at 30, so the overlap is 30..40, width 10; the same holds
       for y 50..60. */
    CHECK(7, SameRect(&cut, 30, 50, 10, 10));
    RctSetRectangle(&other, 100, 100, 5, 5);
    RctGetIntersection(&r, &other, &cut);
    /* For rectangles that do not meet, only the zero extent is checked; the origin is left
       unchecked. */
    CHECK(8, cut.extent.x == 0 && cut.extent.y == 0);
    return 0;
}

static UInt32 Clock(void) {
    /* 2026-12-12 17:05:09, a Saturday. */
    const UInt32 seconds = 3879939909ul;
    DateTimeType t;
    TimSecondsToDateTime(seconds, &t);
    CHECK(20, t.year == 2026 && t.month == 12 && t.day == 12 && t.hour == 17 && t.minute == 5 && t.second == 9 &&
                  t.weekDay == 6);
    CHECK(21, TimDateTimeToSeconds(&t) == seconds);
    /* Adding 19 days takes Saturday 12 December to Thursday 31 December at 17:05:09, and 7 more
       hours cross midnight to 00:05:09 on Friday (5), 1 January. */
    TimAdjust(&t, 19ul * 86400 + 7 * 3600);  /* into the next year */
    CHECK(22, t.year == 2027 && t.month == 1 && t.day == 1 && t.hour == 0 && t.weekDay == 5);
    /* Going back 309 + 1 = 310 seconds from 00:05:09 lands one second before midnight, back in the
       old year. */
    TimAdjust(&t, -(5 * 60 + 9) - 1);
    CHECK(23, t.year == 2026 && t.month == 12 && t.day == 31 && t.hour == 23 && t.minute == 59 && t.second == 59);

    /* The clock runs from a time after 2020 and can be set. */
    const UInt32 now = TimGetSeconds();
    CHECK(24, now > 3660681600ul);
    TimSetSeconds(seconds);
    const UInt32 set = TimGetSeconds();
    CHECK(25, set >= seconds && set < seconds + 60);
    /* Puts the clock back at the time read before, plus the seconds that passed while it was set,
       so the test date is not left behind. */
    TimSetSeconds(now + (set - seconds));

    /* The zone and daylight offsets are in minutes: 60 + 60 minutes is 7200 seconds, taken away to
       reach UTC. A zone of -300 minutes is 18000 seconds behind. */
    CHECK(26, TimTimeZoneToUTC(100000ul, 60, 60) == 100000ul - 7200);
    CHECK(27, TimUTCToTimeZone(100000ul, -300, 0) == 100000ul - 18000);
    return 0;
}

/* Years from 1904 go in bits 9 and up, the month in bits 5-8 and the day in bits 0-4. For example,
   PACK(1904, 1, 1) is (1 << 5) | 1 = 0x0021, the value step 47 expects for second 0. */
#define PACK(y, m, d) ((DateType)((((y) - 1904) << 9) | ((m) << 5) | (d)))

static UInt32 Dates(void) {
    CHECK(40, DaysInMonth(2, 2024) == 29 && DaysInMonth(2, 2100) == 28 && DaysInMonth(4, 2026) == 30);
    CHECK(41, DayOfWeek(12, 12, 2026) == 6 && DayOfWeek(1, 1, 1904) == 5 && DayOfWeek(2, 29, 2000) == 2);
    CHECK(42, DayOfMonth(12, 12, 2026) == 7 + 6 && DayOfMonth(2, 29, 2000) == 28 + 2);
    CHECK(43, DateToDays(PACK(2026, 12, 12)) == 44906ul && DateToDays(PACK(1904, 1, 1)) == 0);
    DateType date = 0;
    DateDaysToDate(44906ul, &date);
    CHECK(44, date == PACK(2026, 12, 12));
    DateAdjust(&date, 20);
    CHECK(45, date == PACK(2027, 1, 1));
    /* 2026 has 365 days, so going back 366 days from 1 January 2027 lands on 31 December 2025. */
    DateAdjust(&date, -366);
    CHECK(46, date == PACK(2025, 12, 31));
    DateSecondsToDate(0, &date);
    CHECK(47, date == 0x0021);

    char text[32];
    DateToAscii(12, 31, 2026, 0, text);
    CHECK(48, StrCompare(text, "12/31/26") == 0);
    DateToAscii(12, 31, 2026, 7, text);
    CHECK(49, StrCompare(text, "Dec 31, 2026") == 0);
    DateToAscii(1, 5, 2026, 6, text);
    CHECK(50, StrCompare(text, "26-01-05") == 0);
    DateToDOWDMFormat(12, 31, 2026, 8, text);
    CHECK(51, StrCompare(text, "Thu 31 Dec 2026") == 0);
    CHECK(52, DateTemplateToAscii("^3l, ^1l ^2s, ^0r", 12, 31, 2026, text, sizeof text) == 27 &&
                  StrCompare(text, "Thursday, December 31, 2026") == 0);
    /* A 4-byte buffer holds "Dec" and its terminator. The expected answer of 8 is the length of
       the whole month name, not of what fit. */
    CHECK(53, DateTemplateToAscii("^1l", 12, 31, 2026, text, 4) == 8 && StrCompare(text, "Dec") == 0);
    TimeToAscii(13, 5, 1, text);
    CHECK(54, StrCompare(text, "1:05 pm") == 0);
    TimeToAscii(13, 5, 2, text);
    CHECK(55, StrCompare(text, "13:05") == 0);
    /* Hour 0 in format 0 is written as 12. */
    TimeToAscii(0, 30, 0, text);
    CHECK(56, StrCompare(text, "12:30") == 0);
    LmLocaleType locale = {0, 0};
    TimeZoneToAscii(-210, &locale, text);
    CHECK(57, StrCompare(text, "UTC-03:30") == 0);
    char thousands = 0, decimal = 0;
    LocGetNumberSeparators(1, &thousands, &decimal);
    CHECK(58, thousands == '.' && decimal == ',');
    LocGetNumberSeparators(0, &thousands, &decimal);
    CHECK(59, thousands == ',' && decimal == '.');
    return 0;
}

#define COUNT 40

static UInt32 Sorting(void) {
    Element elements[COUNT];
    Int16 words[COUNT];
    /* The same seed gives the same numbers. */
    const Int16 first = SysRandom(1234);
    const Int16 second = SysRandom(0);
    /* Passing the same seed again reproduces the sequence, and seed 0 continues it. A nonnegative
       value keeps the % 8 below in 0..7. */
    CHECK(70, SysRandom(1234) == first && SysRandom(0) == second && first >= 0 && second >= 0);
    for (UInt16 i = 0; i < COUNT; ++i) {
        /* With 40 keys drawn from 8 values, duplicates are certain, which is what gives step 72's
           stability check something to test. */
        elements[i].key = (Int16)(SysRandom(0) % 8);
        elements[i].order = i;
        words[i] = SysRandom(0);
    }
    SysInsertionSort(elements, COUNT, sizeof(Element), CompareKeys, 0);
    for (UInt16 i = 1; i < COUNT; ++i) {
        CHECK(71, elements[i - 1].key <= elements[i].key);
        /* Equal keys keep their order. */
        CHECK(72, elements[i - 1].key < elements[i].key || elements[i - 1].order < elements[i].order);
    }
    SysQSort(words, COUNT, sizeof(Int16), CompareWords, -1);
    for (UInt16 i = 1; i < COUNT; ++i) CHECK(73, words[i - 1] >= words[i]);
    SysQSort(words, COUNT, sizeof(Int16), CompareWords, 0);
    for (UInt16 i = 1; i < COUNT; ++i) CHECK(74, words[i - 1] <= words[i]);

    Element sorted[6] = {{1, 0}, {3, 1}, {3, 2}, {3, 3}, {5, 4}, {8, 5}};
    Element key = {3, 0};
    Int32 position = -1;
    /* Key 3 occurs at positions 1, 2 and 3; the search expects the first of them, 1. For keys that
       are absent, position is the insertion point: 4 for key 4, and 6 (past the end) for key 9. */
    CHECK(75, SysBinarySearch(sorted, 6, sizeof(Element), CompareKeys, &key, 0, &position, true) && position == 1);
    key.key = 4;
    CHECK(76, !SysBinarySearch(sorted, 6, sizeof(Element), CompareKeys, &key, 0, &position, false) && position == 4);
    key.key = 9;
    CHECK(77, !SysBinarySearch(sorted, 6, sizeof(Element), CompareKeys, &key, 0, &position, true) && position == 6);
    return 0;
}

static UInt32 Digests(void) {
    static const UInt8 md5[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                  0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    static const UInt8 md4[16] = {0xa4, 0x48, 0x01, 0x7a, 0xaf, 0x21, 0xd8, 0x52,
                                  0x5f, 0xc1, 0x0a, 0xe8, 0x7a, 0xa6, 0x72, 0x9d};
    static const UInt8 key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    static const UInt8 plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    static const UInt8 cipher[8] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
    UInt8 digest[16], block[8], back[8];
    CHECK(90, Crc16CalcBlock("123456789", 9, 0) == 0x31C3);
    /* A CRC seeded with the CRC of "1234" and run over "56789" matches the CRC of the whole
       string. */
    CHECK(91, Crc16CalcBlock("56789", 5, Crc16CalcBlock("1234", 4, 0)) == 0x31C3);
    CHECK(92, EncDigestMD5("abc", 3, digest) == 0 && SameBytes(digest, md5, 16));
    CHECK(93, EncDigestMD4("abc", 3, digest) == 0 && SameBytes(digest, md4, 16));
    CHECK(94, EncDES(plain, key, block, true) == 0 && SameBytes(block, cipher, 8));
    /* Decrypting the cipher block with the same key must give back the plain block. */
    CHECK(95, EncDES(block, key, back, false) == 0 && SameBytes(back, plain, 8));
    return 0;
}

/* Values as a C call's argument list holds them: a 16-bit number, a string's address, a 32-bit
   number. */
static UInt32 Traces(void) {
    UInt16 values[5];
    const char* name = "disk";
    const UInt32 address = (UInt32)name;
    values[0] = 42;
    /* The 68K is big-endian, so the string's 32-bit address takes two words with the high half
       first, as a C call would push it. The words at values + 3 form one 32-bit value for %lX. */
    values[1] = (UInt16)(address >> 16);
    values[2] = (UInt16)address;
    values[3] = 0xC0DE;
    values[4] = 0xF00D;
    /* The zero and 0xFF bytes give the byte dump values that are not printable text. */
    static const UInt8 bytes[4] = {'O', 'K', 0, 0xFF};
    HostTracePart(5, "utility trace %d %s ", values);
    HostTraceLine(5, "%lX", values + 3);
    HostTraceBytes(5, bytes, 4ul);
    return 0;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    UInt32 failed;
    /* Each group answers 0 or its encoded failure. The first failure ends the run, so later groups
       never run on a broken base. */
    if ((failed = Rectangles()) != 0) return failed;
    if ((failed = Clock()) != 0) return failed;
    if ((failed = Dates()) != 0) return failed;
    if ((failed = Sorting()) != 0) return failed;
    if ((failed = Digests()) != 0) return failed;
    if ((failed = Traces()) != 0) return failed;
    return 0xC0DE0000ul;
}
