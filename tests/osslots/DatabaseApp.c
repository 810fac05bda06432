/* A 68K application that keeps data as the system's applications do: it makes a record database,
   writes records into it, closes it, opens it again and reads them back, removes one, and keeps
   application preferences. It answers 0x0D0B0000 when every step held, else 0x0D0B0000 plus the
   number of the first step that failed (and the database error in the low byte). */
#include "VantorApp.h"

#define FOUR(a, b, c, d) (((UInt32)(a) << 24) | ((UInt32)(b) << 16) | ((UInt32)(c) << 8) | (UInt32)(d))

static const char kName[] = "OS Records Test";
static const char* const kTexts[] = {"second", "third", "fourth"};

#define CHECK(step, condition)                                            \
    do {                                                                  \
        if (!(condition)) return 0x0D0B0000ul | ((UInt32)(step) << 8) | (DmGetLastErr() & 0xFF); \
    } while (0)

/* A new record holding `text`, at `at` (dmMaxRecordIndex: appended), released dirty. */
static Boolean AddRecord(DmOpenRef db, UInt16 at, const char* text) {
    UInt16 size = StrLen(text) + 1;
    MemHandle h = DmNewRecord(db, &at, size);
    if (!h) return false;
    MemPtr p = MemHandleLock(h);
    Err err = DmWrite(p, 0, text, size);
    MemHandleUnlock(h);
    return err == 0 && DmReleaseRecord(db, at, true) == 0;
}

static Boolean RecordIs(DmOpenRef db, UInt16 index, const char* text) {
    MemHandle h = DmQueryRecord(db, index);
    if (!h || MemHandleSize(h) != (UInt32)StrLen(text) + 1) return false;
    Boolean same = StrCompare((const char*)MemHandleLock(h), text) == 0;
    MemHandleUnlock(h);
    return same;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    const UInt32 creator = FOUR('O', 's', 'R', 'd'), type = FOUR('D', 'A', 'T', 'A');

    CHECK(1, DmCreateDatabase(0, kName, creator, type, false) == 0);
    CHECK(2, DmCreateDatabase(0, kName, creator, type, false) == 0x0219);
    LocalID id = DmFindDatabase(0, kName);
    CHECK(3, id != 0);
    DmOpenRef db = DmOpenDatabase(0, id, dmModeReadWrite);
    CHECK(4, db != NULL);
    for (UInt16 i = 0; i < 3; ++i) CHECK(5, AddRecord(db, dmMaxRecordIndex, kTexts[i]));
    CHECK(6, AddRecord(db, 0, "first"));
    CHECK(7, DmCloseDatabase(db) == 0);

    db = DmOpenDatabase(0, id, dmModeReadWrite);
    CHECK(8, db != NULL);
    CHECK(9, DmNumRecords(db) == 4);
    CHECK(10, RecordIs(db, 0, "first"));
    for (UInt16 i = 0; i < 3; ++i) CHECK(11, RecordIs(db, i + 1, kTexts[i]));
    UInt32 uniqueIDs[4];
    for (UInt16 i = 0; i < 4; ++i) {
        UInt16 attributes = 0;
        LocalID chunk = 0;
        CHECK(12, DmRecordInfo(db, i, &attributes, &uniqueIDs[i], &chunk) == 0);
        CHECK(13, (attributes & (dmRecAttrDirty | dmRecAttrBusy | dmRecAttrDelete)) == dmRecAttrDirty && chunk != 0);
        for (UInt16 j = 0; j < i; ++j) CHECK(14, uniqueIDs[j] != uniqueIDs[i]);
    }
    CHECK(15, DmRecordInfo(db, 4, NULL, NULL, NULL) == 0x0202);

    /* A record taken for changing is busy until it is released. */
    CHECK(16, DmGetRecord(db, 2) != NULL);
    CHECK(17, DmGetRecord(db, 2) == NULL && DmGetLastErr() == 0x020F);
    CHECK(18, DmReleaseRecord(db, 2, false) == 0 && DmGetRecord(db, 2) != NULL);
    CHECK(19, DmReleaseRecord(db, 2, false) == 0);

    CHECK(20, DmRemoveRecord(db, 1) == 0 && DmNumRecords(db) == 3);
    CHECK(21, RecordIs(db, 1, "third"));
    UInt32 next = 0;
    CHECK(22, DmRecordInfo(db, 1, NULL, &next, NULL) == 0 && next == uniqueIDs[2]);
    CHECK(23, DmCloseDatabase(db) == 0);

    /* The database's information counts the changes. */
    UInt32 modified = 0, modNum = 0, gotType = 0;
    char name[32];
    CHECK(24, DmDatabaseInfo(0, id, name, NULL, NULL, NULL, &modified, NULL, &modNum, NULL, NULL, &gotType, NULL) == 0);
    CHECK(25, StrCompare(name, kName) == 0 && gotType == type && modified != 0 && modNum >= 6);

    /* Preferences: written, asked for their size, read back; none for another id. */
    static const char kPrefs[] = "prefs";
    PrefSetAppPreferences(creator, 1, 3, kPrefs, sizeof kPrefs, true);
    UInt16 size = 0;
    CHECK(26, PrefGetAppPreferences(creator, 1, NULL, &size, true) == 3 && size == sizeof kPrefs);
    char buffer[16];
    size = sizeof buffer;
    CHECK(27, PrefGetAppPreferences(creator, 1, buffer, &size, true) == 3 && size == sizeof kPrefs &&
                  StrCompare(buffer, kPrefs) == 0);
    size = sizeof buffer;
    CHECK(28, PrefGetAppPreferences(creator, 2, buffer, &size, true) == noPreferenceFound);
    CHECK(29, PrefGetAppPreferences(creator, 1, buffer, &size, false) == noPreferenceFound);

    CHECK(30, DmDeleteDatabase(0, id) == 0 && DmFindDatabase(0, kName) == 0);
    return 0x0D0B0000ul;
}
