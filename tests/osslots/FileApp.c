/* A 68K application that keeps data in file streams: it makes a stream, writes text and numbers,
   seeks, reads them back, reaches the end, truncates, flushes into the database's records, opens
   the stream again read-only, to append and to update, reads into a record of another database,
   reads destructively, and deletes streams. It answers 0x0F1E0000 when every step held, else
   0x0F1E0000 plus the number of the first step that failed (and the low byte of the last stream
   error). */
#include "VantorApp.h"

#define FOUR(a, b, c, d) (((UInt32)(a) << 24) | ((UInt32)(b) << 16) | ((UInt32)(c) << 8) | (UInt32)(d))

static Err err;

#define CHECK(step, condition)                                                            \
    do {                                                                                  \
        if (!(condition)) return 0x0F1E0000ul | ((UInt32)(step) << 8) | (UInt8)err; \
    } while (0)

static const char kName[] = "OS Data Stream";
static const char kTemporaryName[] = "OS Data Scratch";
static const char kRecordsName[] = "OS Data Records";

/* A FileControl query: its value, with the width the stream answered it in. */
static UInt32 Query(FileHand stream, UInt16 op, Int32* width) {
    UInt32 value = 0;
    *width = 0;
    if (FileControl(op, stream, &value, width) != 0) return 0xFFFFFFFFul;
    if (*width == 1) return value >> 24;
    if (*width == 2) return value >> 16;
    return value;
}

static Boolean Same(const UInt8* a, const UInt8* b, UInt16 n) {
    for (UInt16 i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    const UInt32 creator = FOUR('O', 's', 'F', 'l'), type = FOUR('D', 'A', 'T', 'A');
    char text[16];
    Int32 size = 0, width = 0;

    CHECK(1, FileOpen(0, kName, type, creator, fileModeReadOnly, &err) == NULL && err == 0x1604);
    FileHand f = FileOpen(0, kName, type, creator, fileModeReadWrite, &err);
    CHECK(2, f != NULL && err == 0 && Query(f, fileOpGetCreatedStatus, &width) == 1 && width == 1);

    /* Objects written and read back whole. */
    static const UInt32 kNumbers[3] = {0x01020304ul, 0xA0B0C0D0ul, 42};
    CHECK(3, FileWrite(f, "hello world", 1, 11, &err) == 11 && err == 0);
    CHECK(4, FileWrite(f, kNumbers, sizeof kNumbers[0], 3, &err) == 3 && err == 0);
    CHECK(5, FileTell(f, &size, &err) == 23 && size == 23 && err == 0);
    CHECK(6, FileSeek(f, 6, fileOriginBeginning) == 0);
    MemSet(text, sizeof text, 0);
    CHECK(7, FileRead(f, text, 1, 5, &err) == 5 && err == 0 && StrCompare(text, "world") == 0);
    UInt32 numbers[4];
    CHECK(8, FileRead(f, numbers, sizeof numbers[0], 4, &err) == 3 && err == 0x1610 &&
                 Same((const UInt8*)numbers, (const UInt8*)kNumbers, sizeof kNumbers));
    CHECK(9, Query(f, fileOpGetEOFStatus, &width) == 1 && width == 1);
    CHECK(10, Query(f, fileOpGetLastError, &width) == 0x1610 && width == 2);
    CHECK(11, FileControl(fileOpClearError, f, NULL, NULL) == 0 && Query(f, fileOpGetEOFStatus, &width) == 0);
    CHECK(12, FileSeek(f, -4, fileOriginEnd) == 0 && FileRead(f, numbers, 4, 1, &err) == 1 && numbers[0] == 42);
    CHECK(13, FileSeek(f, -30, fileOriginCurrent) == 0x160D && FileSeek(f, 0, 9) == 0x1602);

    /* Cut to five bytes, then flushed into the database's records. */
    CHECK(14, FileTruncate(f, 5) == 0 && FileTell(f, &size, &err) == 5 && size == 5);
    CHECK(15, FileTruncate(f, 6) == 0x1602);
    DmOpenRef db = (DmOpenRef)Query(f, fileOpGetOpenDbRef, &width);
    CHECK(16, db != NULL && width == 4 && DmNumRecords(db) == 0);
    CHECK(17, FileControl(fileOpFlush, f, NULL, NULL) == 0 && DmNumRecords(db) == 1);
    MemHandle block = DmQueryRecord(db, 0);
    CHECK(18, block && MemHandleSize(block) == 5 && Same((const UInt8*)MemHandleLock(block), (const UInt8*)"hello", 5));
    MemHandleUnlock(block);
    CHECK(19, FileClose(f) == 0 && FileClose(f) == 0x160B);

    /* Read-only: what was kept, no writes, and no writer beside it. */
    f = FileOpen(0, kName, type, creator, fileModeReadOnly, &err);
    CHECK(20, f != NULL && Query(f, fileOpGetCreatedStatus, &width) == 0);
    MemSet(text, sizeof text, 0);
    CHECK(21, FileRead(f, text, 1, 10, &err) == 5 && err == 0x1610 && StrCompare(text, "hello") == 0);
    CHECK(22, FileWrite(f, "x", 1, 1, &err) == 0 && err == 0x160A && FileTruncate(f, 0) == 0x160A);
    CHECK(23, FileOpen(0, kName, type, creator, fileModeUpdate, &err) == NULL && err == 0x1609);
    CHECK(24, FileSeek(f, 50, fileOriginBeginning) == 0x1610 && FileTell(f, NULL, &err) == 5);
    CHECK(25, FileClose(f) == 0);

    /* Appending writes at the end wherever the position is; updating keeps the bytes. */
    f = FileOpen(0, kName, 0, 0, fileModeAppend, &err);
    CHECK(26, f != NULL && FileSeek(f, 0, fileOriginBeginning) == 0 && FileWrite(f, "!!", 1, 2, &err) == 2);
    CHECK(27, FileClose(f) == 0);
    f = FileOpen(0, kName, type, creator, fileModeUpdate, &err);
    MemSet(text, sizeof text, 0);
    CHECK(28, f != NULL && FileRead(f, text, 1, 7, &err) == 7 && StrCompare(text, "hello!!") == 0);
    /* Past the end, a writable stream grows. */
    CHECK(29, FileSeek(f, 10, fileOriginBeginning) == 0 && FileTell(f, &size, &err) == 10 && size == 10);
    CHECK(30, FileClose(f) == 0);

    /* Opening refused: an existing stream not to be overwritten, another type. */
    CHECK(31, FileOpen(0, kName, type, creator, fileModeReadWrite | fileModeDontOverwrite, &err) == NULL &&
                  err == 0x1606);
    CHECK(32, FileOpen(0, kName, FOUR('X', 'X', 'X', 'X'), creator, fileModeUpdate, &err) == NULL && err == 0x1605);
    CHECK(33, FileOpen(0, kName, 0, 0, fileModeUpdate | fileModeReadOnly, &err) == NULL && err == 0x1602);
    f = FileOpen(0, kName, FOUR('X', 'X', 'X', 'X'), creator, fileModeUpdate | fileModeAnyTypeCreator, &err);
    CHECK(34, f != NULL);

    /* A stream longer than a block, read into a record of another database at an offset. */
    static UInt8 big[10000];
    for (UInt16 i = 0; i < sizeof big; ++i) big[i] = (UInt8)(i * 7);
    CHECK(35, FileTruncate(f, 0) == 0 && FileWrite(f, big, 100, 100, &err) == 100);
    db = (DmOpenRef)Query(f, fileOpGetOpenDbRef, &width);
    CHECK(36, FileControl(fileOpFlush, f, NULL, NULL) == 0 && DmNumRecords(db) == 3);
    CHECK(37, DmCreateDatabase(0, kRecordsName, creator, type, false) == 0);
    LocalID recordsID = DmFindDatabase(0, kRecordsName);
    DmOpenRef records = DmOpenDatabase(0, recordsID, dmModeReadWrite);
    UInt16 at = 0;
    MemHandle record = DmNewRecord(records, &at, 8);
    CHECK(38, record != NULL);
    UInt8* stored = (UInt8*)MemHandleLock(record);
    CHECK(39, FileSeek(f, 4096, fileOriginBeginning) == 0 && FileDmRead(f, stored, 2, 3, 2, &err) == 2 && err == 0);
    CHECK(40, Same(stored + 2, big + 4096, 6) && stored[0] == 0 && stored[1] == 0);
    CHECK(41, FileDmRead(f, stored, 6, 3, 1, &err) == 0 && err != 0);
    MemHandleUnlock(record);
    CHECK(42, DmReleaseRecord(records, at, true) == 0 && DmCloseDatabase(records) == 0);

    /* Destructive reads take what they read out of the stream. */
    CHECK(43, FileSeek(f, 0, fileOriginBeginning) == 0 && FileControl(fileOpDestructiveReadMode, f, NULL, NULL) == 0);
    UInt8 first[10];
    CHECK(44, FileRead(f, first, 1, 10, &err) == 10 && Same(first, big, 10));
    CHECK(45, FileTell(f, &size, &err) == 0 && size == 9990 && FileRead(f, first, 1, 10, &err) == 10 &&
                  Same(first, big + 10, 10));

    /* Deleting: not while open, not a record database, not twice. */
    CHECK(46, FileDelete(0, kName) == 0x1609);
    CHECK(47, FileClose(f) == 0 && FileDelete(0, kName) == 0 && FileDelete(0, kName) == 0x1604);
    CHECK(48, FileDelete(0, kRecordsName) == 0x1611 &&
                  FileOpen(0, kRecordsName, 0, 0, fileModeReadOnly, &err) == NULL && err == 0x1611);
    CHECK(49, DmDeleteDatabase(0, recordsID) == 0);

    /* A temporary stream is gone once closed. */
    f = FileOpen(0, kTemporaryName, type, creator, fileModeReadWrite | fileModeTemporary, &err);
    CHECK(50, f != NULL && FileWrite(f, "gone", 1, 4, &err) == 4 && DmFindDatabase(0, kTemporaryName) != 0);
    CHECK(51, FileClose(f) == 0 && DmFindDatabase(0, kTemporaryName) == 0);
    return 0x0F1E0000ul;
}
