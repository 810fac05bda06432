/* A 68K application that uses the system's text and locale services as applications do: character
   attributes and sort tables, the international text functions, text services, locales and
   overlays, the float library's text and decimal calls, and the readers and writers of exchanged
   card streams. It answers 0x7E570000 when every check held, else 0x7E570000 plus the number of the
   first check that failed (in bits 8-15). */
#include "VantorApp.h"

/* Each helper returns 0 when all its checks hold, and the first failing check returns at once with
   its step in bits 8-15. For example, step 27 gives 0x7E571B00; the highest step, 80, still fits
   in that byte. */
#define CHECK(step, condition)                                   \
    do {                                                         \
        if (!(condition)) return 0x7E570000ul | ((UInt32)(step) << 8); \
    } while (0)

static Boolean Same(const char* a, const char* b) { return StrCompare(a, b) == 0; }
/* Compares only the language and country fields of the two locales. */
static Boolean SameLocale(const LmLocaleType* l, UInt16 language, UInt16 country) {
    return l->language == language && l->country == country;
}
/* Builds a double from its high and low 32-bit words so the checks can name exact bit patterns.
   For example, 0x40040000:0 is 2.5 and 0xC0934A00:0 is -1234.5. */
static FlpDouble Words(UInt32 high, UInt32 low) {
    FlpDouble d;
    d.high = high;
    d.low = low;
    return d;
}

/* An input stream over a text, and an output stream into a buffer. */
typedef struct {
    const char* text;
    UInt16 at;
} InStream;
/* Returns the byte at the read position and advances only past a nonzero byte, so every call after
   the end keeps returning 0. The UInt8 cast makes bytes such as 0xE9 come back as 233 rather than
   as a negative value. */
static UInt16 GetChar(const void* stream) {
    InStream* in = (InStream*)stream;
    UInt8 c = (UInt8)in->text[in->at];
    if (c) in->at++;
    return c;
}
typedef struct {
    /* The text must hold a terminated string before writing starts; Streams clears text[0] before
       each writer call. */
    char text[96];
    UInt16 calls;
} OutStream;
/* Appends only when the result and its terminator fit in the 96 bytes; otherwise the piece is
   dropped whole but the call is still counted. For example, 90 bytes held plus a 6-byte piece is
   not below 96, so that piece is dropped. */
static void PutString(void* stream, const char* text) {
    OutStream* out = (OutStream*)stream;
    if (StrLen(out->text) + StrLen(text) < sizeof out->text) StrCat(out->text, text);
    out->calls++;
}

static UInt32 Characters(void) {
    const UInt16* attr = GetCharAttr();
    const UInt8* sort = GetCharSortValue();
    const UInt8* caseless = GetCharCaselessValue();
    /* Asking for the attribute table twice must give the same pointer. */
    CHECK(1, attr && attr == GetCharAttr() && sort && caseless);
    CHECK(2, (attr['A'] & charAttrUpper) && (attr['z'] & charAttrLower) && (attr['5'] & charAttrDigit) &&
                 (attr[' '] & charAttrSpace) && (attr[0xE9] & charAttrLower) && (attr['!'] & charAttrPunctuation) &&
                 !(attr['a'] & charAttrUpper));
    /* 0x263A lies outside the single-byte set, so it must have no attributes; step 6 also expects
       it to be invalid. */
    CHECK(3, TxtCharAttr('A') == attr['A'] && TxtCharAttr(0x263A) == 0 && (TxtCharXAttr('a') & charXAttrWord) &&
                 (TxtCharXAttr(0xE9) & charXAttrAccented) && (TxtCharXAttr(' ') & charXAttrBreakAfter));
    /* Letters sort alphabetically, upper case first, accented ones by their letter. */
    CHECK(4, sort['A'] < sort['a'] && sort['a'] < sort['B'] && sort['e'] < sort[0xE9] && sort[0xE9] < sort['f'] &&
                 sort['9'] < sort['A']);
    /* The caseless table folds case for accented letters too: 0xE9 and 0xC9 share a value. */
    CHECK(5, caseless['a'] == caseless['A'] && caseless[0xE9] == caseless[0xC9] && caseless['e'] != caseless['f']);

    CHECK(6, TxtCharSize('a') == 1 && TxtCharIsValid(0xE9) && !TxtCharIsValid(0x263A));
    CHECK(7, TxtCharEncoding('a') == charEncodingAscii && TxtCharEncoding(0xE9) == charEncodingLatin1 &&
                 TxtStrEncoding("caf\xE9") == charEncodingLatin1 && TxtStrEncoding("cafe") == charEncodingAscii);
    CHECK(8, Same(TxtEncodingName(charEncodingUTF8), "UTF-8") && TxtNameToEncoding("iso-8859-1") == charEncodingLatin1 &&
                 TxtNameToEncoding("klingon") == charEncodingUnknown &&
                 TxtMaxEncoding(charEncodingAscii, charEncodingLatin1) == charEncodingLatin1);
    /* Each call returns the previous setting: the first sees the starting false, and the second
       returns the true just set, leaving strict checks off again. */
    CHECK(9, IntlStrictChecks(true) == false && IntlStrictChecks(false) == true);
    return 0;
}

static UInt32 Texts(void) {
    char buffer[40];
    WChar c = 0;
    UInt16 aMatch = 0, bMatch = 0;
    UInt32 start = 0, end = 0;

    /* The offsets are byte offsets, and each call returns the size of the character it read. */
    CHECK(20, TxtGetNextChar("abc", 1, &c) == 1 && c == 'b');
    CHECK(21, TxtGetPreviousChar("abc", 1, &c) == 1 && c == 'a' && TxtGetPreviousChar("abc", 0, &c) == 0);
    CHECK(22, TxtGetChar("abc", 2) == 'c');
    StrCopy(buffer, "abc");
    /* Writing 0x263A returns 0, and the buffer is left unchanged. */
    CHECK(23, TxtSetNextChar(buffer, 1, 'Z') == 1 && Same(buffer, "aZc") && TxtSetNextChar(buffer, 0, 0x263A) == 0);

    /* "apple" must sort before "Banana" despite its lower case. No leading bytes match, so aMatch
       is 0. */
    CHECK(24, TxtCompare("apple", 5, &aMatch, "Banana", 6, &bMatch) < 0 && aMatch == 0);
    CHECK(25, TxtCompare("abd", 3, &aMatch, "abc", 3, &bMatch) > 0 && aMatch == 2 && bMatch == 2);
    CHECK(26, TxtCaselessCompare("HELLO", 5, &aMatch, "hello", 5, &bMatch) == 0 && aMatch == 5 &&
                  TxtCompare("HELLO", 5, NULL, "hello", 5, NULL) < 0 && TxtCompare("ab", 2, NULL, "abc", 3, NULL) < 0);

    /* In "hello big world", "big" occupies bytes 6-8, so offset 7 yields start 6 and end 9, one
       past the word. */
    CHECK(27, TxtWordBounds("hello big world", 15, 7, &start, &end) && start == 6 && end == 9);
    /* Offset 2 is the second space of "a  b", so no word is found and both bounds collapse to 2. */
    CHECK(28, !TxtWordBounds("a  b", 4, 2, &start, &end) && start == 2 && end == 2);
    /* Offset 12 falls inside "world", which starts at 10, so the wrap goes there. A width beyond
       the 3-byte text truncates nothing. */
    CHECK(29, TxtGetWordWrapOffset("hello big world", 12) == 10 && TxtGetTruncationOffset("abc", 10) == 3);

    /* Only the first 3 bytes of "WORld" are prepared, lower-cased. The buffer then holds the key
       that steps 31-32 search for. */
    CHECK(30, TxtPrepFindString("WORld", 3, buffer, sizeof buffer) == 0 && Same(buffer, "wor"));
    CHECK(31, TxtFindString("hello big World", buffer, &start, &aMatch) && start == 10 && aMatch == 3);
    /* No match is expected even though "wor" appears inside "sword". */
    CHECK(32, !TxtFindString("a sword", buffer, &start, &aMatch));

    StrCopy(buffer, "Hi ^0, ^0 and ^1!");
    /* Both ^0 markers are replaced and ^1 stays, so the count is 2. The limit leaves room for the
       terminator in the 40-byte buffer. */
    CHECK(33, TxtReplaceStr(buffer, sizeof buffer - 1, "Ann", 0) == 2 && Same(buffer, "Hi Ann, Ann and ^1!"));
    /* The result is allocated and freed below; the NULL third parameter leaves ^2 empty. */
    char* text = TxtParamString("^0 of ^1^2", "one", "two", NULL, NULL);
    CHECK(34, text && Same(text, "one of two"));
    MemPtrFree(text);

    UInt16 length = sizeof buffer;
    /* On entry length is the capacity; on return it is the number of bytes written. The output has
       no terminator, hence the next line. */
    CHECK(35, TxtTransliterate("Caf\xE9!", 5, buffer, &length, translitOpUpperCase) == 0 && length == 5);
    buffer[length] = 0;
    CHECK(36, Same(buffer, "CAF\xC9!"));
    /* A capacity of 2 for 3 bytes must report an overrun after writing exactly 2 bytes. */
    length = 2;
    CHECK(37, TxtTransliterate("ABC", 3, buffer, &length, translitOpLowerCase) == txtErrTranslitOverrun && length == 2 &&
                  buffer[0] == 'a' && buffer[1] == 'b');
    CHECK(38, TxtTransliterate("ABC", 3, buffer, &length, 7) == txtErrUnknownTranslitOp);
    return 0;
}

static UInt32 Locales(void) {
    char code[8] = "xxxx";
    char name[40];
    LmLocaleType locale, german = {2, 4}, french = {1, 3}, english = {0, 23}, unknown = {9, 99};
    UInt16 index = 0xFFFF, word = 0;
    OmSearchStateType state;

    CHECK(40, TsmGetFepMode(NULL) == 0 && TsmSetFepMode(NULL, 1) == 0 && TsmGetFepMode(NULL) == 0);
    /* code starts as "xxxx", so a zero first byte shows the call cleared it. */
    CHECK(41, !TsmGetSystemFep(code) && code[0] == 0 && !TsmGetCurrentFep(code));
    CHECK(42, TsmSetSystemFep("") == 0 && TsmSetCurrentFep("abcd") == tsmErrNoInputMethod && TsmSetCurrentFep("abc") == 0x050A);

    const UInt16 count = LmGetNumLocales();
    CHECK(43, count >= 2);
    CHECK(44, LmLocaleToIndex(&german, &index) == 0 && index < count && LmLocaleToIndex(&unknown, &index) == lmErrUnknownLocale);
    /* Looks up german again so index is its index whatever the failed lookup of the unknown locale
       left there. */
    LmLocaleToIndex(&german, &index);
    CHECK(45, LmGetLocaleSetting(index, lmChoiceCountryName, name, sizeof name) == 0 && Same(name, "Deutschland"));
    CHECK(46, LmGetLocaleSetting(index, lmChoiceLocale, &locale, sizeof locale) == 0 && SameLocale(&locale, 2, 4));
    CHECK(47, LmGetLocaleSetting(index, lmChoiceTimeZone, &word, sizeof word) == 0 && word == 60);
    /* Choice 99 is unknown, 3 bytes cannot hold "Deutschland", and index count is one past the
       last. */
    CHECK(48, LmGetLocaleSetting(index, 99, name, sizeof name) == lmErrBadLocaleSettingChoice &&
                  LmGetLocaleSetting(index, lmChoiceCountryName, name, 3) == lmErrSettingDataOverflow &&
                  LmGetLocaleSetting(count, lmChoiceTimeZone, &word, 2) == lmErrBadLocaleIndex);

    /* The system locale starts as english; step 58 sets it back after step 51 changes it to
       French. */
    OmGetSystemLocale(&locale);
    CHECK(50, SameLocale(&locale, 0, 23));
    CHECK(51, OmSetSystemLocale(&french) == 0 && OmSetSystemLocale(&unknown) == omErrUnknownLocale);
    OmGetCurrentLocale(&locale);
    CHECK(52, SameLocale(&locale, 1, 3));
    /* With no locale given, the current one is used, which is French after step 51. */
    CHECK(53, OmLocaleToOverlayDBName("Memos", NULL, name) == 0 && Same(name, "Memos_frFR"));
    CHECK(54, OmLocaleToOverlayDBName("Memos", &german, name) == 0 && Same(name, "Memos_deDE"));
    CHECK(55, OmOverlayDBNameToLocale("Memos_deDE", &locale) == 0 && SameLocale(&locale, 2, 4) &&
                  OmOverlayDBNameToLocale("Memos", &locale) == omErrBadOverlayDBName);
    CHECK(56, OmGetIndexedLocale(0, &locale) == 0 && SameLocale(&locale, 0, 23) &&
                  OmGetIndexedLocale(count, &locale) == omErrBadLocaleIndex);
    UInt16 seen = 0;
    Err err = OmGetNextSystemLocale(true, &state, &locale);
    /* The cap of 100 stops the loop if the enumeration never reports its end. */
    while (err == 0 && seen < 100) {
        ++seen;
        err = OmGetNextSystemLocale(false, &state, &locale);
    }
    CHECK(57, seen == count && err == omErrNoMoreLocales);
    CHECK(58, OmSetSystemLocale(&english) == 0);
    return 0;
}

static UInt32 Floats(void) {
    FlpDouble r = Words(0, 0);
    char text[32];
    UInt32 mantissa = 0;
    Int16 exponent = 0, sign = 0;

    /* FlpAToF returns its first argument. */
    CHECK(60, FlpAToF(&r, "2.5") == &r && r.high == 0x40040000ul && r.low == 0);
    CHECK(61, FlpFToA(r, text) == 0 && Same(text, "2.5000000e+00"));
    /* 2.5 is reported as an eight-digit mantissa with a power of ten: 25000000 × 10^-7. */
    CHECK(62, FlpBase10Info(r, &mantissa, &exponent, &sign) == 0 && mantissa == 25000000ul && exponent == -7 && sign == 0);
    /* -1234.5 */
    CHECK(63, FlpBase10Info(Words(0xC0934A00ul, 0), &mantissa, &exponent, &sign) == 0 && mantissa == 12345000ul &&
                  exponent == -4 && sign == 1);
    /* 0xFFF00000:0 is negative infinity; it prints as "-INF" and is reported as out of range. */
    CHECK(64, FlpFToA(Words(0xFFF00000ul, 0), text) == flpErrOutOfRange && Same(text, "-INF"));
    /* 1 + 2 = 3; 3 - 1 = 2 */
    CHECK(65, FlpCorrectedAdd(&r, Words(0x3FF00000ul, 0), Words(0x40000000ul, 0), 48) == &r && r.high == 0x40080000ul &&
                  r.low == 0);
    CHECK(66, FlpCorrectedSub(&r, Words(0x40080000ul, 0), Words(0x3FF00000ul, 0), 48) == &r && r.high == 0x40000000ul &&
                  r.low == 0);
    /* 0.30000000000000004 - 0.3 leaves only rounding: corrected to 0. */
    FlpDouble a, b;
    FlpAToF(&a, "0.30000000000000004");
    FlpAToF(&b, "0.3");
    /* The two parsed values must differ in their low words, so the raw difference is nonzero and
       step 68 shows the correction clearing it. */
    CHECK(67, a.low != b.low);
    CHECK(68, FlpCorrectedSub(&r, a, b, 48) == &r && r.high == 0 && r.low == 0);
    return 0;
}

static UInt32 Streams(void) {
    InStream in;
    OutStream out;
    char name[32], value[64];
    Boolean quoted = false;
    UInt16 c;

    in.text = "TEL;TYPE=HOME;ENCODING=QUOTED-PRINTABLE:caf=E9=3B =\r\nok\r\nN";
    in.at = 0;
    /* c always holds the next unread character, and each reader takes it in and leaves the
       following one there. This loop skips "TEL" so reading starts at ';'. */
    c = GetChar(&in);
    while (c && c != ';') c = GetChar(&in);
    ImcReadPropertyParameter(&in, GetChar, &c, name, value);
    CHECK(70, Same(name, "TYPE") && Same(value, "HOME") && c == ';');
    /* Skips the remaining parameters, reports the last name and that it is quoted-printable, and
       leaves c on the first value byte after ':'. */
    ImcSkipAllPropertyParameters(&in, GetChar, &c, name, &quoted);
    CHECK(71, quoted && Same(name, "ENCODING") && c == 'c');
    /* =E9 and =3B are decoded and the soft break "=\r\n" is joined. The read stops at the next
       line end, leaving 'N'. */
    char* field = ImcReadFieldQuotablePrintable(&in, GetChar, &c, 0, true, 40);
    CHECK(72, field && Same(field, "caf\xE9; ok") && c == 'N');
    MemPtrFree(field);

    /* The backslash escapes the first semicolon, and the folded line, a line end followed by a
       space, is joined without them. */
    in.text = "Doe;John\\;Jr\r\n Smith\r\nX";
    in.at = 0;
    c = GetChar(&in);
    field = ImcReadFieldNoSemicolon(&in, GetChar, &c, 40);
    CHECK(73, field && Same(field, "Doe") && c == ';');
    MemPtrFree(field);
    /* Steps past the ';' that ended the first field. */
    c = GetChar(&in);
    field = ImcReadFieldNoSemicolon(&in, GetChar, &c, 40);
    CHECK(74, field && Same(field, "John;JrSmith") && c == 'X');
    MemPtrFree(field);

    in.text = "HOME;WORK:";
    in.at = 0;
    c = GetChar(&in);
    /* A maximum of 3 cuts "HOME" to "HOM"; c is still expected to end on the ';'. */
    field = ImcReadFieldQuotablePrintable(&in, GetChar, &c, ';', false, 3);
    CHECK(75, field && Same(field, "HOM") && c == ';');
    MemPtrFree(field);

    in.text = " \t x";
    in.at = 0;
    c = GetChar(&in);
    ImcReadWhiteSpace(&in, GetChar, GetCharAttr(), &c);
    CHECK(76, c == 'x');

    out.text[0] = 0;
    out.calls = 0;
    /* The semicolon is written escaped with a backslash. */
    ImcWriteNoSemicolon(&out, PutString, "a;b");
    CHECK(77, Same(out.text, "a\\;b") && out.calls > 0);
    out.text[0] = 0;
    /* Offset 1 skips the 'x'. '=', ';' and the trailing space are encoded. */
    ImcWriteQuotedPrintable(&out, PutString, "xcaf\xE9=1;2 ", 1, 100, 0, true);
    CHECK(78, Same(out.text, "caf=E9=3D1=3B2=20"));
    out.text[0] = 0;
    /* Lines are broken so that each holds at most five characters, counting the '=' of its soft
       break. */
    ImcWriteQuotedPrintable(&out, PutString, "abcdefghij", 0, 10, 5, false);
    CHECK(79, Same(out.text, "abcd=\r\nefgh=\r\nij"));
    CHECK(80, ImcStringIsAscii("abc") && !ImcStringIsAscii("caf\xE9"));
    return 0;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    UInt32 failed;
    /* The check groups run in order, and the first nonzero answer is returned unchanged. */
    if ((failed = Characters()) != 0) return failed;
    if ((failed = Texts()) != 0) return failed;
    if ((failed = Locales()) != 0) return failed;
    if ((failed = Floats()) != 0) return failed;
    if ((failed = Streams()) != 0) return failed;
    return 0x7E570000ul;
}
