/* A 68K application that orders and walks databases as the system's applications do: it sorts
   records with its own compare functions, finds where a new record belongs and which database
   holds a record, moves and deletes categories, reads the lock state, walks and lists databases by
   type and creator, makes one from an image, protects one, and attaches, renames and detaches
   resources. It answers 0x0DA70000 when every step held, else 0x0DA70000 plus the number of the
   first step that failed (and the database error in the low byte). */
#include "VantorApp.h"

#define FOUR(a, b, c, d) (((UInt32)(a) << 24) | ((UInt32)(b) << 16) | ((UInt32)(c) << 8) | (UInt32)(d))

#define CHECK(step, condition)                                                                   \
    do {                                                                                         \
        if (!(condition)) return 0x0DA70000ul | ((UInt32)(step) << 8) | (DmGetLastErr() & 0xFF); \
    } while (0)

static const char kName[] = "OS Data Test";
static const char kSecondName[] = "OS Data Test 2";
static const char kImageName[] = "OS Data Image";
static const char kResourceName[] = "OS Data Resources";
static const char* const kFruits[] = {"pear", "apple", "fig", "date", "cherry"};

/* What the compare functions saw: the calls, and any call whose arguments were not as sent. */
static UInt16 compareCalls;
static Boolean badArguments;

/* Alphabetical, reversed when `other` is negative; the sort information holds the record's
   attribute byte (category in the low bits) and its 24-bit unique id, never 0 here. */
static Int16 ByText(void* rec1, void* rec2, Int16 other, void* info1, void* info2, MemHandle appInfoH) {
    ++compareCalls;
    const UInt8* i1 = (const UInt8*)info1;
    const UInt8* i2 = (const UInt8*)info2;
    if (!rec1 || !rec2 || !i1 || !i2 || appInfoH || (i1[1] | i1[2] | i1[3]) == 0 || (i2[1] | i2[2] | i2[3]) == 0)
        badArguments = true;
    Int16 order = StrCompare((const char*)rec1, (const char*)rec2);
    return other < 0 ? (Int16)-order : order;
}

/* By length alone: records of one length compare equal. */
static Int16 ByLength(void* rec1, void* rec2, Int16 other, void* info1, void* info2, MemHandle appInfoH) {
    (void)info1;
    (void)info2;
    (void)appInfoH;
    ++compareCalls;
    if (other != 7) badArguments = true;
    return (Int16)(StrLen((const char*)rec1) - StrLen((const char*)rec2));
}

static Boolean AddRecord(DmOpenRef db, const char* text) {
    UInt16 at = dmMaxRecordIndex;
    UInt16 size = StrLen(text) + 1;
    MemHandle h = DmNewRecord(db, &at, size);
    if (!h) return false;
    Err err = DmWrite(MemHandleLock(h), 0, text, size);
    MemHandleUnlock(h);
    return err == 0 && DmReleaseRecord(db, at, true) == 0;
}

/* The records' texts in order, joined by commas ("-" for a deleted one), in `out`. */
static void Texts(DmOpenRef db, char* out) {
    out[0] = 0;
    for (UInt16 i = 0; i < DmNumRecords(db); ++i) {
        if (i) StrCat(out, ",");
        MemHandle h = DmQueryRecord(db, i);
        if (!h) {
            StrCat(out, "-");
            continue;
        }
        StrCat(out, (const char*)MemHandleLock(h));
        MemHandleUnlock(h);
    }
}

static UInt16 CategoryOf(DmOpenRef db, UInt16 index) {
    UInt16 attributes = 0xFFFF;
    DmRecordInfo(db, index, &attributes, NULL, NULL);
    return attributes;
}

static void Put16(UInt8* p, UInt16 v) {
    p[0] = (UInt8)(v >> 8);
    p[1] = (UInt8)v;
}
static void Put32(UInt8* p, UInt32 v) {
    Put16(p, (UInt16)(v >> 16));
    Put16(p + 2, (UInt16)v);
}

/* A file image of a record database of that type and creator, version 3, with records "one" and
   "two", in a new handle. */
static MemHandle MakeImage(UInt32 type, UInt32 creator) {
    MemHandle h = MemHandleNew(104);
    if (!h) return NULL;
    UInt8* p = (UInt8*)MemHandleLock(h);
    MemSet(p, 104, 0);
    StrCopy((char*)p, kImageName);
    Put16(p + 34, 3);
    Put32(p + 60, type);
    Put32(p + 64, creator);
    Put16(p + 76, 2);
    /* The record list: {offset, attribute byte, 24-bit unique id} each. */
    Put32(p + 78, 96);
    Put32(p + 82, 0x00000501ul);
    Put32(p + 86, 100);
    Put32(p + 90, ((UInt32)(dmRecAttrDirty | 3) << 24) | 0x000502ul);
    StrCopy((char*)p + 96, "one");
    StrCopy((char*)p + 100, "two");
    MemHandleUnlock(h);
    return h;
}

static Boolean NameIs(LocalID id, const char* name) {
    char got[32];
    return DmDatabaseInfo(0, id, got, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == 0 &&
           StrCompare(got, name) == 0;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    const UInt32 creator = FOUR('O', 's', 'D', 't'), type = FOUR('D', 'A', 'T', 'A');
    char texts[64];

    CHECK(1, DmCreateDatabase(0, kName, creator, type, false) == 0);
    LocalID id = DmFindDatabase(0, kName);
    DmOpenRef db = DmOpenDatabase(0, id, dmModeReadWrite);
    CHECK(2, db != NULL);
    for (UInt16 i = 0; i < 5; ++i) CHECK(3, AddRecord(db, kFruits[i]));

    /* Sorts: the compare function's order, and `other` as the application passed it. */
    CHECK(4, DmQuickSort(db, ByText, 1) == 0);
    Texts(db, texts);
    CHECK(5, StrCompare(texts, "apple,cherry,date,fig,pear") == 0 && compareCalls > 0 && !badArguments);
    CHECK(6, DmQuickSort(db, ByText, -1) == 0);
    Texts(db, texts);
    CHECK(7, StrCompare(texts, "pear,fig,date,cherry,apple") == 0 && !badArguments);
    /* The insertion sort keeps records that compare equal in their order: pear before date. */
    CHECK(8, DmInsertionSort(db, ByLength, 7) == 0);
    Texts(db, texts);
    CHECK(9, StrCompare(texts, "fig,pear,date,apple,cherry") == 0 && !badArguments);
    /* Without a compare function every record compares equal: the order stays. */
    CHECK(65, DmQuickSort(db, NULL, 0) == 0 && DmInsertionSort(db, NULL, 0) == 0);
    Texts(db, texts);
    CHECK(66, StrCompare(texts, "fig,pear,date,apple,cherry") == 0);

    /* A new record of length 4 belongs after the last record of length 4. */
    UInt8 newInfo[4] = {0, 0, 0, 9};
    compareCalls = 0;
    CHECK(10, DmFindSortPosition(db, "kiwi", newInfo, ByLength, 7) == 3 && compareCalls > 0 && compareCalls <= 4);
    CHECK(11, DmFindSortPosition(db, "ab", newInfo, ByLength, 7) == 0);
    CHECK(12, DmFindSortPosition(db, "banana!", newInfo, ByLength, 7) == 5 && !badArguments);

    /* The database that holds a record, and none for a handle of no database. */
    DmOpenRef holder = NULL;
    CHECK(13, DmSearchRecord(DmQueryRecord(db, 2), &holder) == 2 && holder == db);
    MemHandle loose = MemHandleNew(4);
    CHECK(14, DmSearchRecord(loose, &holder) == 0xFFFF && holder == NULL);

    /* Categories: records 0 and 1 in category 2, record 2 in 3; category 2 moved to 5, then deleted. */
    for (UInt16 i = 0; i < 3; ++i) {
        UInt16 attributes = i < 2 ? 2 : 3;
        CHECK(15, DmSetRecordInfo(db, i, &attributes, NULL) == 0);
    }
    CHECK(16, DmMoveCategory(db, 5, 2, true) == 0);
    CHECK(17, (CategoryOf(db, 0) & 0x4F) == 0x45 && (CategoryOf(db, 1) & 0x4F) == 0x45 &&
                  (CategoryOf(db, 2) & 0x0F) == 3);
    CHECK(18, DmMoveCategory(db, 16, 5, false) == 0x0203 && DmDeleteCategory(db, 16) == 0x0203);
    CHECK(19, DmDeleteCategory(db, 5) == 0);
    Texts(db, texts);
    CHECK(20, StrCompare(texts, "-,-,date,apple,cherry") == 0 && (CategoryOf(db, 0) & dmRecAttrDelete) &&
                  (CategoryOf(db, 2) & dmRecAttrDelete) == 0);
    /* Deleted records go to the end of a sort. */
    CHECK(21, DmQuickSort(db, ByText, 1) == 0);
    Texts(db, texts);
    CHECK(22, StrCompare(texts, "apple,cherry,date,-,-") == 0 && !badArguments);

    /* Lock state: one record locked twice, one busy. */
    MemHandle locked = DmQueryRecord(db, 1);
    MemHandleLock(locked);
    MemHandleLock(locked);
    CHECK(23, DmGetRecord(db, 2) != NULL);
    UInt8 highest = 0;
    UInt32 atHighest = 0, busy = 0;
    DmGetDatabaseLockState(db, &highest, &atHighest, &busy);
    CHECK(24, highest == 2 && atHighest == 1 && busy == 1);
    MemHandleUnlock(locked);
    MemHandleUnlock(locked);
    CHECK(25, DmReleaseRecord(db, 2, false) == 0);
    CHECK(26, DmCloseDatabase(db) == 0);

    /* Opening without overlays opens the database itself. */
    db = DmOpenDBNoOverlay(0, id, dmModeReadOnly);
    CHECK(27, db != NULL && DmNumRecords(db) == 5 && DmCloseDatabase(db) == 0);

    /* A database made from an image in memory: once, not twice, and not from inside a chunk. */
    CHECK(28, DmCreateDatabase(0, kSecondName, creator, type, false) == 0);
    MemHandle image = MakeImage(type, creator);
    CHECK(29, image != NULL);
    UInt8* imageBytes = (UInt8*)MemHandleLock(image);
    CHECK(30, DmCreateDatabaseFromImage(imageBytes) == 0);
    CHECK(31, DmCreateDatabaseFromImage(imageBytes) == 0x0219);
    CHECK(32, DmCreateDatabaseFromImage(imageBytes + 2) == 0x0203);
    MemHandleUnlock(image);
    MemHandleFree(image);
    LocalID imageID = DmFindDatabase(0, kImageName);
    db = DmOpenDatabase(0, imageID, dmModeReadOnly);
    CHECK(33, db != NULL);
    Texts(db, texts);
    UInt32 uniqueID = 0;
    CHECK(34, StrCompare(texts, "one,two") == 0 && DmRecordInfo(db, 1, NULL, &uniqueID, NULL) == 0 &&
                  uniqueID == 0x000502ul && (CategoryOf(db, 1) & 0x0F) == 3);
    CHECK(35, DmCloseDatabase(db) == 0);

    /* Walking by type and creator: every one of them, then only the latest version (the image's 3). */
    DmSearchStateType state;
    UInt16 cardNo = 9;
    LocalID found[4];
    UInt16 count = 0;
    Err err = DmGetNextDatabaseByTypeCreator(true, &state, type, creator, false, &cardNo, &found[0]);
    while (err == 0 && count < 4) {
        CHECK(36, cardNo == 0);
        ++count;
        if (count < 4) err = DmGetNextDatabaseByTypeCreator(false, &state, type, creator, false, &cardNo, &found[count]);
    }
    CHECK(37, count == 3 && err == 0x0207);
    CHECK(38, NameIs(found[0], kName) && NameIs(found[1], kSecondName) && NameIs(found[2], kImageName));
    CHECK(39, DmGetNextDatabaseByTypeCreator(true, &state, 0, creator, true, &cardNo, &found[0]) == 0 &&
                  NameIs(found[0], kImageName));
    CHECK(40, DmGetNextDatabaseByTypeCreator(false, &state, 0, creator, true, &cardNo, &found[1]) == 0x0207);
    CHECK(41, DmGetNextDatabaseByTypeCreator(true, &state, FOUR('N', 'o', 'n', 'e'), 0, false, &cardNo, &found[0]) ==
                  0x0207);

    /* The list a launcher shows: the latest version of each type and creator, sorted by name. */
    MemHandle list = NULL;
    count = 9;
    CHECK(42, SysCreateDataBaseList(type, creator, &count, &list, false) && count == 1 && list != NULL);
    SysDBListItemType* item = (SysDBListItemType*)MemHandleLock(list);
    CHECK(43, StrCompare(item->name, kImageName) == 0 && item->creator == creator && item->type == type &&
                  item->version == 3 && NameIs(item->dbID, kImageName) && item->zero == 0 && item->iconP != NULL);
    MemHandleUnlock(list);
    MemHandleFree(list);
    CHECK(44, SysCreateDataBaseList(0, creator, &count, &list, false) && count == 1);
    MemHandleFree(list);
    list = loose;
    CHECK(45, !SysCreateDataBaseList(FOUR('N', 'o', 'n', 'e'), 0, &count, &list, true) && count == 0 && list == NULL);

    /* A protected database is not deleted until every protection is taken back. */
    LocalID second = DmFindDatabase(0, kSecondName);
    CHECK(46, DmDatabaseProtect(0, second, true) == 0 && DmDatabaseProtect(0, second, true) == 0);
    CHECK(47, DmDeleteDatabase(0, second) == 0x021C);
    CHECK(48, DmDatabaseProtect(0, second, false) == 0 && DmDeleteDatabase(0, second) == 0x021C);
    CHECK(49, DmDatabaseProtect(0, second, false) == 0 && DmDatabaseProtect(0, second, false) == 0x021D);
    CHECK(50, DmDeleteDatabase(0, second) == 0 && DmDatabaseProtect(0, second, true) == 0x0207);

    /* Resources: a handle attached, found, renamed, detached back to the application. */
    CHECK(51, DmCreateDatabase(0, kResourceName, creator, FOUR('r', 's', 'r', 'c'), true) == 0);
    LocalID resID = DmFindDatabase(0, kResourceName);
    DmOpenRef res = DmOpenDatabase(0, resID, dmModeReadWrite);
    CHECK(52, res != NULL && DmNewResource(res, FOUR('t', 'S', 'T', 'R'), 1, 4) != NULL);
    CHECK(53, DmNextOpenResDatabase(NULL) == res && DmNextOpenResDatabase(res) != res);
    /* A database keeps its resources in the storage heap: a handle of the dynamic heap is refused. */
    MemHandle dynamic = MemHandleNew(6);
    CHECK(67, DmAttachResource(res, dynamic, FOUR('t', 'S', 'T', 'R'), 2) == 0x0203);
    MemHandleFree(dynamic);
    MemHandle attached = DmNewHandle(res, 6);
    MemHandle other = DmNewHandle(res, 6);
    CHECK(54, DmAttachResource(res, attached, FOUR('t', 'S', 'T', 'R'), 2) == 0);
    CHECK(55, DmAttachResource(res, other, FOUR('t', 'S', 'T', 'R'), 2) == 0x0219);
    CHECK(56, DmAttachResource(res, attached, FOUR('t', 'S', 'T', 'R'), 3) == 0x0203);
    CHECK(57, DmNumResources(res) == 2 && DmFindResource(res, 0, 0, attached) == 1 &&
                  DmGetResource(FOUR('t', 'S', 'T', 'R'), 2) == attached);
    UInt32 resType = FOUR('t', 'S', 'T', 'R');
    UInt16 resourceID = 1;
    CHECK(58, DmSetResourceInfo(res, 1, &resType, &resourceID) == 0x0219);
    resourceID = 7;
    CHECK(59, DmSetResourceInfo(res, 1, NULL, &resourceID) == 0);
    resType = 0;
    resourceID = 0;
    LocalID chunk = 0;
    CHECK(60, DmResourceInfo(res, 1, &resType, &resourceID, &chunk) == 0 && resType == FOUR('t', 'S', 'T', 'R') &&
                  resourceID == 7 && (chunk & 1) && chunk == MemHandleToLocalID(attached));
    MemHandle detached = NULL;
    CHECK(61, DmDetachResource(res, 1, &detached) == 0 && detached == attached && DmNumResources(res) == 1);
    CHECK(62, DmDetachResource(res, 5, &detached) == 0x0202 && DmGetResource(FOUR('t', 'S', 'T', 'R'), 7) == NULL);
    MemHandleFree(detached);
    MemHandleFree(other);
    MemHandleFree(loose);
    CHECK(63, DmCloseDatabase(res) == 0 && DmDeleteDatabase(0, resID) == 0);

    CHECK(64, DmDeleteDatabase(0, id) == 0 && DmDeleteDatabase(0, imageID) == 0);
    return 0x0DA70000ul;
}
