/* A 68K application that keeps records in a database of the OS's storage and checks them, so that
   a test can end the OS at any moment and see what the next start finds.

   At its start it reads every record of its database "Storage Test" and traces each one
   ("storage-app: have ID VERSION SIZE OK"), each database of the store with its version and
   records, how many records it holds, and whether every database can be opened and its entries
   read. It removes the records that are not whole (a write that a kill cut short), then it
   changes the database, one operation at a
   time, each traced before ("doing") and after ("did") it returns: a new record appended, a
   record written anew at another size (its version counts up), or a record removed. A record
   holds its id, its version and its size, then bytes that follow from them. STORAGE_OPS
   operations are made, then it waits for events; without it, it goes on until it is stopped.
   The operations follow from the ids the database holds, so a run that starts from the same
   records makes the same ones.

   Built with STORAGE_FILL=N, it fills the storage instead, N times over: it appends records of
   16 KB until a new one is refused, then of 256 bytes until one is refused, grows each record by
   1 KB until its growth is refused, and removes the first record. Built with STORAGE_BIG, its records are up to 48 KB and a new record
   or a growth may be refused, so that a small storage goes full and back. A change the OS
   refuses is traced "refused" after its "doing" and must leave the record as it was; a removal
   is never refused. */
#include "VantorApp.h"

#define kDbName "Storage Test"
#define kCreator 0x53745473ul /* 'StTs' */
#define kType 0x44415441ul    /* 'DATA' */
#define kHead 12
#ifdef STORAGE_BIG
#define kLargest 49152ul
#else
#define kLargest 600ul
#endif

static void Trace(const char* format, UInt32 a, UInt32 b, UInt32 c, UInt32 d) {
    UInt32 values[4];
    values[0] = a;
    values[1] = b;
    values[2] = c;
    values[3] = d;
    HostTraceLine(0, format, values);
}

#ifdef STORAGE_BIG
/* Large records are filled with one byte (DmSet), so that a small storage fills in few changes. */
static UInt8 PatternByte(UInt32 id, UInt32 version, UInt32 at) {
    (void)at;
    return (UInt8)(id * 31 + version * 17 + 1);
}
#else
static UInt8 PatternByte(UInt32 id, UInt32 version, UInt32 at) {
    return (UInt8)(id * 31 + version * 17 + at * 7 + (at >> 8));
}
#endif

static UInt32 Get32(const UInt8* p) {
    return ((UInt32)p[0] << 24) | ((UInt32)p[1] << 16) | ((UInt32)p[2] << 8) | p[3];
}

static void Put32(UInt8* p, UInt32 v) {
    p[0] = (UInt8)(v >> 24);
    p[1] = (UInt8)(v >> 16);
    p[2] = (UInt8)(v >> 8);
    p[3] = (UInt8)v;
}

/* Whether a record holds what its head says. */
static Boolean Whole(MemHandle h, UInt32* id, UInt32* version) {
    const UInt8 *p, *q;
    UInt32 size = MemHandleSize(h), at;
    Boolean ok = true;
    *id = *version = 0;
    if (size < kHead) return false;
    p = (const UInt8*)MemHandleLock(h);
    if (!p) return false;
    *id = Get32(p);
    *version = Get32(p + 4);
    if (Get32(p + 8) != size) ok = false;
    /* A walking pointer: with 16-bit ints an index past 32 KB does not reach its byte. */
    for (at = kHead, q = p + kHead; ok && at < size; ++at, ++q)
        if (*q != PatternByte(*id, *version, at)) ok = false;
    MemHandleUnlock(h);
    return ok;
}

/* Writes a record's whole contents for its id and version. */
static Err Fill(MemHandle h, UInt32 id, UInt32 version) {
    static UInt8 block[256];
    UInt32 size = MemHandleSize(h), at, n, k;
    void* p = MemHandleLock(h);
    Err err = 0;
    if (!p) return 1;
    for (at = 0; at < size && !err; at += n) {
        n = size - at < sizeof block ? size - at : sizeof block;
        for (k = 0; k < n; ++k) block[k] = PatternByte(id, version, at + k);
        if (at == 0) {
            Put32(block, id);
            Put32(block + 4, version);
            Put32(block + 8, size);
        }
        err = DmWrite(p, at, block, n);
#ifdef STORAGE_BIG
        if (!err && size > n) err = DmSet(p, n, size - n, PatternByte(id, version, 0));
        break;
#endif
    }
    MemHandleUnlock(h);
    return err;
}

/* Opens every database of the store and reads its entries: the number that could not be. */
static UInt32 UnreadableDatabases(UInt32* count) {
    DmSearchStateType state;
    UInt16 card;
    LocalID id;
    UInt32 bad = 0;
    Boolean first = true;
    *count = 0;
    while (DmGetNextDatabaseByTypeCreator(first, &state, 0, 0, false, &card, &id) == 0) {
        DmOpenRef db = DmOpenDatabase(card, id, dmModeReadOnly);
        static char name[32];
        UInt16 i, n, version = 0;
        first = false;
        ++*count;
        if (!db) {
            ++bad;
            continue;
        }
        n = DmNumRecords(db);
        name[0] = 0;
        DmDatabaseInfo(card, id, name, NULL, &version, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
        Trace("storage-app: database %s version %lu records %lu", (UInt32)name, version, n, 0);
        for (i = 0; i < n; ++i) {
            MemHandle h = DmQueryRecord(db, i);
            if (h && !MemHandleLock(h)) ++bad;
            if (h) MemHandleUnlock(h);
        }
        DmCloseDatabase(db);
    }
    return bad;
}

static UInt32 gRandom;
static UInt32 Next(UInt32 range) {
    gRandom = gRandom * 1103515245ul + 12345ul;
    return (gRandom >> 8) % range;
}

static Boolean Stopped(void) {
    EventType event;
    EvtGetEvent(&event, 0);
    return event.eType == appStopEvent;
}

#ifdef STORAGE_FILL
#define kFillSize 16384ul
#define kSmallFill 256ul

/* Ballast in the code: an image of the application larger than the room a boot finds on the full
   storage (what the last run's 68K environment held), so that the autoload cannot import it
   over itself there. */
static const UInt8 kBallast[8192] = {1};
#define kGrowth 1024ul

/* The fill's rounds: false when a change that must be kept was refused, or a refused change
   changed the record. */
static Boolean FillStorage(DmOpenRef db, UInt32* nextID, Boolean* stopped) {
    int round;
    UInt16 i, count;
    UInt32 id, version, size;
    Err err;
    if (*(const volatile UInt8*)kBallast != 1) return false;
    for (round = 0; round < STORAGE_FILL; ++round) {
        /* Large records until one is refused, then small ones, so that no room is left. */
        for (size = kFillSize; size >= kSmallFill;) {
            UInt16 at = dmMaxRecordIndex;
            MemHandle h;
            if ((*stopped = Stopped())) return true;
            Trace("storage-app: doing append %lu 0 %lu", *nextID, size, 0, 0);
            h = DmNewRecord(db, &at, size);
            if (!h) {
                Trace("storage-app: refused append %lu (0x%lx)", *nextID, DmGetLastErr(), 0, 0);
                size = size == kFillSize ? kSmallFill : 0;
                continue;
            }
            if (Fill(h, *nextID, 0) != 0) return false;
            DmReleaseRecord(db, at, true);
            Trace("storage-app: did append %lu 0 %lu", *nextID, size, 0, 0);
            ++*nextID;
        }
        count = DmNumRecords(db);
        for (i = 0; i < count; ++i) {
            for (;;) {
                MemHandle h = DmGetRecord(db, i);
                if ((*stopped = Stopped())) return true;
                if (!h || !Whole(h, &id, &version)) {
                    Trace("storage-app: record %lu is not whole", i, 0, 0, 0);
                    return false;
                }
                size = MemHandleSize(h) + kGrowth;
                Trace("storage-app: doing rewrite %lu %lu %lu", id, version + 1, size, 0);
                err = MemHandleResize(h, size);
                if (err) {
                    DmReleaseRecord(db, i, false);
                    Trace("storage-app: refused rewrite %lu (0x%lx)", id, err, 0, 0);
                    if (!Whole(h, &id, &version)) return false;
                    break;
                }
                if (Fill(h, id, version + 1) != 0) return false;
                DmReleaseRecord(db, i, true);
                Trace("storage-app: did rewrite %lu %lu %lu", id, version + 1, size, 0);
            }
        }
        if (DmNumRecords(db) == 0) continue;
        if (!Whole(DmQueryRecord(db, 0), &id, &version)) return false;
        Trace("storage-app: doing remove %lu", id, 0, 0, 0);
        if ((err = DmRemoveRecord(db, 0)) != 0) {
            Trace("storage-app: remove failed (0x%lx)", err, 0, 0, 0);
            return false;
        }
        Trace("storage-app: did remove %lu", id, 0, 0, 0);
    }
    return true;
}
#endif

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    LocalID dbID;
    DmOpenRef db;
    UInt16 i, n;
    UInt32 id, version, nextID = 1, databases, unreadable;
    long op;
    Boolean stopped = false;
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != launchCodeNormal) return 0;
    dbID = DmFindDatabase(0, kDbName);
    if (!dbID && DmCreateDatabase(0, kDbName, kCreator, kType, false) == 0) dbID = DmFindDatabase(0, kDbName);
    db = dbID ? DmOpenDatabase(0, dbID, dmModeReadWrite) : NULL;
    if (!db) {
        Trace("storage-app: cannot open its database", 0, 0, 0, 0);
        return 1;
    }
    n = DmNumRecords(db);
    for (i = 0; i < n; ++i) {
        MemHandle h = DmQueryRecord(db, i);
        Boolean ok;
        id = version = 0;
        ok = h && Whole(h, &id, &version);
        Trace("storage-app: have %lu %lu %lu %lu", id, version, h ? MemHandleSize(h) : 0, ok);
        if (id >= nextID) nextID = id + 1;
    }
    unreadable = UnreadableDatabases(&databases);
    Trace("storage-app: holds %lu records; %lu databases, %lu unreadable", n, databases, unreadable, 0);
    for (i = n; i-- > 0;) {
        MemHandle h = DmQueryRecord(db, i);
        id = 0;
        if (h && Whole(h, &id, &version)) continue;
        Trace("storage-app: doing remove %lu", id, 0, 0, 0);
        DmRemoveRecord(db, i);
        Trace("storage-app: did remove %lu", id, 0, 0, 0);
    }
    gRandom = nextID * 2654435761ul + n;
#ifdef STORAGE_FILL
    if (!FillStorage(db, &nextID, &stopped)) Trace("storage-app: the fill failed", 0, 0, 0, 0);
    for (op = 0; op < 0; ++op) { /* the fill makes no other changes */
#elif defined STORAGE_OPS
    for (op = 0; op < STORAGE_OPS; ++op) {
#else
    for (op = 0;; ++op) {
#endif
        UInt32 choice = Next(100), size = kHead + Next(kLargest);
        Err resized;
        UInt16 count = DmNumRecords(db);
        if (Stopped()) {
            stopped = true;
            break;
        }
        if (count == 0 || choice < 55) {
            UInt16 at = dmMaxRecordIndex;
            MemHandle h;
            Trace("storage-app: doing append %lu 0 %lu", nextID, size, 0, 0);
            h = DmNewRecord(db, &at, size);
#ifdef STORAGE_BIG
            if (!h) {
                Trace("storage-app: refused append %lu (0x%lx)", nextID, DmGetLastErr(), 0, 0);
                continue;
            }
#endif
            if (!h || Fill(h, nextID, 0) != 0) {
                Trace("storage-app: append failed", 0, 0, 0, 0);
                break;
            }
            DmReleaseRecord(db, at, true);
            Trace("storage-app: did append %lu 0 %lu", nextID, size, 0, 0);
            ++nextID;
        } else if (choice < 85) {
            UInt16 at = (UInt16)Next(count);
            MemHandle h = DmGetRecord(db, at);
            if (!h || !Whole(h, &id, &version)) {
                Trace("storage-app: record %lu is not whole", at, 0, 0, 0);
                break;
            }
            Trace("storage-app: doing rewrite %lu %lu %lu", id, version + 1, size, 0);
            resized = MemHandleResize(h, size);
#ifdef STORAGE_BIG
            if (resized != 0) {
                DmReleaseRecord(db, at, false);
                Trace("storage-app: refused rewrite %lu (0x%lx)", id, resized, 0, 0);
                if (Whole(h, &id, &version)) continue;
                Trace("storage-app: record %lu is not whole", at, 0, 0, 0);
                break;
            }
#endif
            if (resized != 0 || Fill(h, id, version + 1) != 0) {
                Trace("storage-app: rewrite failed", 0, 0, 0, 0);
                break;
            }
            DmReleaseRecord(db, at, true);
            Trace("storage-app: did rewrite %lu %lu %lu", id, version + 1, size, 0);
        } else {
            UInt16 at = (UInt16)Next(count);
            MemHandle h = DmQueryRecord(db, at);
            if (!h || !Whole(h, &id, &version)) {
                Trace("storage-app: record %lu is not whole", at, 0, 0, 0);
                break;
            }
            Trace("storage-app: doing remove %lu", id, 0, 0, 0);
            if ((resized = DmRemoveRecord(db, at)) != 0) {
                Trace("storage-app: remove failed (0x%lx)", resized, 0, 0, 0);
                break;
            }
            Trace("storage-app: did remove %lu", id, 0, 0, 0);
        }
    }
    Trace("storage-app: waiting", 0, 0, 0, 0);
    DmCloseDatabase(db);
    while (!stopped) {
        EventType event;
        EvtGetEvent(&event, evtWaitForever);
        stopped = event.eType == appStopEvent;
    }
    return 0;
}
