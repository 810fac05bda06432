/* The sequence search's 68K application: from a seed it makes objects (chunks, handles, databases
   and their records, forms with a field, a check box, a list and a gadget, a form with a table
   from a resource, windows, bitmaps) and runs a random sequence of calls on them, among them calls
   that delete objects indirectly (FrmCloseAllForms, FrmReturnToForm, a gadget or table callback
   that closes every form while the OS draws or deletes, deleting a database, deleting the window
   that owns a bitmap or draws into one, an instance of the application launched from it that ends,
   a reset) followed by use of what it still holds. It keeps a model of what each call must leave
   and compares.

   Its parameters are the trap sweep's (resource 'swep' 1, written by the driver): 'SWP1', seed,
   first step, number of steps, options (the kOpt* bits), number of listed steps (0: the steps
   first..first+count-1 of the seed), then the listed steps, each an operation (16 bits) and an
   argument seed (32 bits). Step i of a seed runs operation OpOf(StepSeed(seed, i)) with argument
   seed StepSeed(seed, i), whatever the steps before it left: a run may start at any step.

   Before each step it traces "seq STEP OP ARGSEED NAME"; a difference from the model is traced as
   "seq mismatch STEP NAME: WHAT expected X got Y" and ends the run; after the last step, and the
   check of every object the model holds, "seq end". */
#include "VantorApp.h"

/* GCC 12's straight-line strength reduction fails (an internal error) on the indexing of the
   model's tables with 16-bit ints. */
#pragma GCC optimize("no-tree-slsr")

enum {
    kOptKez = 1 << 0,   /* the host runs Kez (kez-host): it translates 68K form resources and draws */
    kOptNoEnds = 1 << 1 /* no step that may end the application or the OS (StaleUse, AppEnd, Reset) */
};

enum { kMaxListed = 256 };
enum { kChildLaunch = 0x8A11 };
#define kChildDone 0x5EC0DE01UL
#define kCreator 0x4D765371UL  /* 'MvSq' */
#define kDataType 0x44415441UL /* 'DATA' */

/* ---- randomness and tracing ---- */

static UInt32 gR; /* the step's own random state */

static UInt32 Next32(void) {
    UInt32 x = gR;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    gR = x;
    return x;
}
static UInt16 Below(UInt16 n) {
    return n ? (UInt16)(Next32() % n) : 0;
}

/* From a slot drawn at random on, the first of `count` slots of `size` bytes at `table` that `fits`
   accepts; 0 when none does. */
typedef Boolean (*Fits)(const void* slot);
static void* Pick(void* table, UInt16 count, UInt16 size, Fits fits) {
    UInt16 i, n = Below(count);
    for (i = 0; i < count; ++i, n = (UInt16)((n + 1) % count))
        if (fits((UInt8*)table + (UInt32)n * size)) return (UInt8*)table + (UInt32)n * size;
    return 0;
}

/* The argument seed of a step: a mix of the seed and the step's number (never 0). */
static UInt32 StepSeed(UInt32 seed, UInt32 step) {
    UInt32 x = seed * 0x9E3779B1UL + step * 0x85EBCA77UL + 0x165667B1UL;
    x ^= x >> 15;
    x *= 0x2C1B3C6DUL;
    x ^= x >> 12;
    x *= 0x297A2D39UL;
    x ^= x >> 15;
    return x ? x : 1;
}

static UInt32 gStep;
static const char* gName;
static Boolean gFailed;
static UInt32 gOptions;

static void Trace(const char* text) {
    HostTraceLine(0, text, 0);
}

/* A difference from the model: traced once; the run ends after the step. */
static void Fail(const char* what, Int32 expected, Int32 got) {
    char line[160];
    if (gFailed) return;
    gFailed = true;
    StrPrintF(line, "seq mismatch %lu %s: %s", gStep, gName, what);
    StrPrintF(line + StrLen(line), " expected %ld got %ld", expected, got);
    Trace(line);
}
static void Expect(const char* what, Int32 expected, Int32 got) {
    if (expected != got) Fail(what, expected, got);
}

/* ---- the model ---- */

enum {
    kChunks = 3,
    kHandles = 3,
    kDatabases = 2,
    kRecords = 6,
    kRecordBytes = 48,
    kForms = 3,
    kFieldMax = 24,
    kWindows = 3,
    kBitmaps = 2,
    kStale = 24,
    kOpen = 8
};

typedef struct {
    UInt8* p;
    UInt32 size;
    UInt8 fill;
} Chunk;

typedef struct {
    MemHandle h;
    UInt32 size;
    UInt8 fill;
    UInt16 locks;
    UInt8* p; /* while locked */
} Handle;

typedef struct {
    Boolean exists;
    LocalID id;
    DmOpenRef ref; /* 0 while closed */
    UInt16 count;
    MemHandle rec[kRecords];
    UInt16 size[kRecords];
    UInt8 bytes[kRecords][kRecordBytes];
} Database;

/* A form the application made: FrmNewForm with a field, a check box, a list and a gadget, or the
   table form of its resource. */
typedef struct {
    FormType* form; /* 0: none */
    Boolean table;  /* the resource's form: a field and a table */
    UInt16 id, objects;
    FieldType* field;
    ControlType* box;
    ListType* list;
    FormGadgetType* gadget;
    TableType* tbl;
    UInt16 fieldIndex, boxIndex, listIndex, gadgetIndex;
    char text[kFieldMax + 1];
    UInt16 len, ins, maxChars;
    char undo[kFieldMax + 1];
    UInt16 undoLen;
    Boolean canUndo;
    MemHandle textHandle; /* the application's handle the field shows, or 0 */
    Int16 value;
    const char* label;
    Int16 items, selection;
    Boolean handler; /* the gadget has the application's handler */
    UInt16 draws, deletes;
    Int16 cells[3][2];
    Boolean died; /* deleted during the step */
} Form;

/* The forms the UI library holds open, the newest last: the application's and those an instance it
   launched left (whose shadows it shares). FrmReturnToForm makes the newest active. */
typedef struct {
    FormType* form;
    Form* own;     /* 0 for another instance's form */
    UInt16 serial; /* the order the forms, and their shadows, were made in */
} OpenForm;

enum { kWinDisplay = 1, kWinOffscreen, kWinBitmap, kWinSaved };
typedef struct {
    WinHandle w; /* 0: none */
    UInt8 kind;
    Coord width, height;
    BitmapType* bitmap; /* an off-screen window's own bitmap, once asked for */
    UInt16 drawsInto;   /* a bitmap window: the index of the application's bitmap it draws into */
} Window;

typedef struct {
    BitmapType* b; /* 0: none */
    Coord width, height;
    UInt8 fill;
} Bitmap;

enum {
    kStaleForm = 1,
    kStaleField,
    kStaleList,
    kStaleControl,
    kStaleTable,
    kStaleWindow,
    kStaleBitmap,
    kStaleDbRef,
    kStaleHandle
};
typedef struct {
    UInt8 kind;
    void* p;
} Stale;

/* Where the draw window is: the display, one of the application's windows, or a form's window. */
enum { kDrawDisplay = 0, kDrawWindow, kDrawForm };

static Chunk gChunks[kChunks];
static Handle gHandles[kHandles];
static Database gDbs[kDatabases];
static Form gForms[kForms];
static OpenForm gOpen[kOpen];
static UInt16 gOpenCount;
static FormType* gActive; /* the active form, 0: none */
static Window gWindows[kWindows];
static Bitmap gBitmaps[kBitmaps];
static Stale gStale[kStale];
static UInt16 gStaleCount;
static UInt8 gDrawKind;
static Int16 gDrawIndex;
static WinHandle gDisplay;
static UInt8 gHostile;  /* 1: a gadget or table drawing closes every form; 2: a gadget's deletion does */
static UInt16 gClosing; /* nested closes of every form in progress */
static UInt16 gSerial;

static const char* const kItems[] = {"Red", "Green", "Blue", "Cyan", "Amber", "Violet"};
static char* gItemArray[6];
static const char* const kLabels[] = {"Box", "Tick", "Mark", "Check"};
static const char* const kDbNames[kDatabases] = {"Seq Data 0", "Seq Data 1"};
static const char kAppName[] = "Morvel Sequence";

static void AddStale(UInt8 kind, void* p) {
    UInt16 i;
    if (!p) return;
    if (gStaleCount == kStale) {
        for (i = 1; i < kStale; ++i) gStale[i - 1] = gStale[i];
        --gStaleCount;
    }
    gStale[gStaleCount].kind = kind;
    gStale[gStaleCount].p = p;
    ++gStaleCount;
}

/* A stale value that is live again (a reopened database's reference) leaves the pool. */
static void Revive(void* p) {
    UInt16 i, j = 0;
    for (i = 0; i < gStaleCount; ++i)
        if (gStale[i].p != p) gStale[j++] = gStale[i];
    gStaleCount = j;
}

/* Whether [p - 16, p + 64) meets [start, start + size). */
static Boolean Near(const void* p, const void* start, UInt32 size) {
    const UInt8* a = (const UInt8*)p;
    const UInt8* b = (const UInt8*)start;
    return start && a + 64 > b && a < b + size + 16;
}
static Boolean NearHandle(const void* p, MemHandle h) {
    UInt8* at;
    if (!h) return false;
    at = (UInt8*)MemHandleLock(h);
    MemHandleUnlock(h);
    return Near(p, at, MemHandleSize(h));
}

/* Whether a stale pointer is live again: one of the application's objects, or near memory of its
   own (a chunk, a handle, a bitmap), which a call on a pointer to no object of the OS's takes for
   a record of the application's and may write. Such a pointer is not used. */
static Boolean Live(const void* p) {
    UInt16 i, k;
    for (i = 0; i < kChunks; ++i)
        if (Near(p, gChunks[i].p, gChunks[i].size)) return true;
    for (i = 0; i < kHandles; ++i)
        if (gHandles[i].h == (MemHandle)p || NearHandle(p, gHandles[i].h)) return true;
    for (i = 0; i < kBitmaps; ++i)
        if (gBitmaps[i].b && Near(p, gBitmaps[i].b, BmpSize(gBitmaps[i].b))) return true;
    for (i = 0; i < kForms; ++i)
        if (NearHandle(p, gForms[i].textHandle)) return true;
    for (i = 0; i < kDatabases; ++i) {
        if (gDbs[i].ref == (DmOpenRef)p && p) return true;
        for (k = 0; k < gDbs[i].count; ++k)
            if (gDbs[i].rec[k] == (MemHandle)p) return true;
    }
    for (i = 0; i < kForms; ++i) {
        const Form* f = &gForms[i];
        if (!f->form) continue;
        if (p == f->form || p == f->field || p == f->box || p == f->list || p == f->gadget || p == f->tbl ||
            p == f->textHandle)
            return true;
    }
    for (i = 0; i < kWindows; ++i)
        if (gWindows[i].w && (p == gWindows[i].w || p == gWindows[i].bitmap)) return true;
    for (i = 0; i < kBitmaps; ++i)
        if (gBitmaps[i].b == p) return true;
    return p == gDisplay;
}

/* ---- chunks and handles ---- */

static Boolean Filled(const UInt8* p, UInt32 size, UInt8 fill) {
    UInt32 i;
    for (i = 0; i < size; ++i)
        if (p[i] != fill) return false;
    return true;
}

static void ChunkNew(void) {
    Chunk* c = &gChunks[Below(kChunks)];
    if (c->p) MemPtrFree(c->p);
    c->size = 1 + Below(200);
    c->fill = (UInt8)Next32();
    c->p = (UInt8*)MemPtrNew(c->size);
    if (!c->p) return Fail("MemPtrNew", 1, 0);
    MemSet(c->p, c->size, c->fill);
}

static void ChunkCheck(Chunk* c) {
    Expect("MemPtrSize", (Int32)c->size, (Int32)MemPtrSize(c->p));
    if (!Filled(c->p, c->size, c->fill)) Fail("chunk bytes", c->fill, 0);
}

/* Shrinking always holds; growing holds where free space follows (a pointer does not move). */
static void ChunkResize(Chunk* c) {
    UInt32 size = 1 + Below(240);
    Err err = MemPtrResize(c->p, size);
    if (err && size <= c->size) return Fail("MemPtrResize (shrink)", 0, err);
    if (err) {
        ChunkCheck(c);
        return;
    }
    if (!Filled(c->p, size < c->size ? size : c->size, c->fill))
        Fail("bytes kept by MemPtrResize", c->fill, 0);
    c->size = size;
    c->fill = (UInt8)Next32();
    MemSet(c->p, size, c->fill);
}

static void ChunkFree(Chunk* c) {
    Expect("MemPtrFree", 0, MemPtrFree(c->p));
    c->p = 0;
}

static void HandleNew(void) {
    Handle* h = &gHandles[Below(kHandles)];
    UInt8* p;
    if (h->h) {
        while (h->locks) MemHandleUnlock(h->h), --h->locks;
        MemHandleFree(h->h);
    }
    h->size = 1 + Below(120);
    h->fill = (UInt8)Next32();
    h->locks = 0;
    h->h = MemHandleNew(h->size);
    if (!h->h) return Fail("MemHandleNew", 1, 0);
    p = (UInt8*)MemHandleLock(h->h);
    MemSet(p, h->size, h->fill);
    MemHandleUnlock(h->h);
}

static void HandleCheck(Handle* h) {
    UInt8* p;
    Expect("MemHandleSize", (Int32)h->size, (Int32)MemHandleSize(h->h));
    Expect("MemHandleLockCount", h->locks, MemHandleLockCount(h->h));
    p = (UInt8*)MemHandleLock(h->h);
    if (!p) return Fail("MemHandleLock", 1, 0);
    if (h->locks && p != h->p) Fail("a locked handle's chunk moved", (Int32)h->p, (Int32)p);
    if (!Filled(p, h->size, h->fill)) Fail("handle bytes", h->fill, 0);
    MemHandleUnlock(h->h);
}

static void HandleLock(Handle* h) {
    UInt8* p;
    if (h->locks == 3) {
        Expect("MemHandleUnlock", 0, MemHandleUnlock(h->h));
        --h->locks;
        return;
    }
    p = (UInt8*)MemHandleLock(h->h);
    if (!p) return Fail("MemHandleLock", 1, 0);
    if (h->locks && p != h->p) Fail("a locked handle's chunk moved", (Int32)h->p, (Int32)p);
    h->p = p;
    ++h->locks;
    Expect("MemHandleLockCount", h->locks, MemHandleLockCount(h->h));
}

/* An unlocked handle grows wherever there is room; a locked one as a pointer does. */
static void HandleResize(Handle* h) {
    UInt32 size = 1 + Below(200);
    Err err = MemHandleResize(h->h, size);
    UInt8* p;
    if (err && (size <= h->size || !h->locks)) return Fail("MemHandleResize", 0, err);
    if (err) return HandleCheck(h);
    p = (UInt8*)MemHandleLock(h->h);
    if (h->locks && p != h->p) Fail("a locked handle's chunk moved", (Int32)h->p, (Int32)p);
    if (!Filled(p, size < h->size ? size : h->size, h->fill))
        Fail("bytes kept by MemHandleResize", h->fill, 0);
    h->size = size;
    h->fill = (UInt8)Next32();
    MemSet(p, size, h->fill);
    MemHandleUnlock(h->h);
}

static void HandleFree(Handle* h) {
    while (h->locks) MemHandleUnlock(h->h), --h->locks;
    Expect("MemHandleFree", 0, MemHandleFree(h->h));
    AddStale(kStaleHandle, h->h);
    h->h = 0;
}

/* ---- databases and records ---- */

static void DbForget(Database* d) {
    UInt16 i;
    for (i = 0; i < d->count; ++i) AddStale(kStaleHandle, d->rec[i]);
    d->count = 0;
    d->exists = false;
    d->ref = 0;
    d->id = 0;
}

static void DbCreate(UInt16 n) {
    Database* d = &gDbs[n];
    Err err = DmCreateDatabase(0, kDbNames[n], kCreator, kDataType, false);
    if (err) return Fail("DmCreateDatabase", 0, err);
    d->id = DmFindDatabase(0, kDbNames[n]);
    if (!d->id) return Fail("DmFindDatabase", 1, 0);
    d->ref = DmOpenDatabase(0, d->id, dmModeReadWrite);
    if (!d->ref) return Fail("DmOpenDatabase", 1, 0);
    d->exists = true;
    d->count = 0;
}

static void RecordCheck(Database* d, UInt16 i, MemHandle h) {
    const UInt8* want = d->bytes[i];
    UInt8* p;
    UInt16 k, size = d->size[i];
    Expect("record size", size, (Int32)MemHandleSize(h));
    p = (UInt8*)MemHandleLock(h);
    if (!p) return Fail("MemHandleLock of a record", 1, 0);
    for (k = 0; k < size; ++k)
        if (p[k] != want[k]) {
            Fail("record byte", want[k], p[k]);
            break;
        }
    MemHandleUnlock(h);
}

/* Every record as the model holds it; a closed database's records through their handles. */
static void DbCheck(Database* d) {
    UInt16 i;
    if (d->ref) Expect("DmNumRecords", d->count, DmNumRecords(d->ref));
    for (i = 0; i < d->count && !gFailed; ++i) {
        if (d->ref) {
            MemHandle h = DmQueryRecord(d->ref, i);
            if (h != d->rec[i]) return Fail("DmQueryRecord", (Int32)d->rec[i], (Int32)h);
        }
        RecordCheck(d, i, d->rec[i]);
    }
}

static void RecordNew(Database* d) {
    UInt16 at = Below(d->count + 1), size = 1 + Below(kRecordBytes), want = at, k;
    MemHandle h;
    UInt8* p;
    if (d->count == kRecords) return;
    h = DmNewRecord(d->ref, &at, size);
    if (!h) return Fail("DmNewRecord", 1, 0);
    Expect("DmNewRecord's index", want, at);
    for (k = d->count; k > at; --k) {
        d->rec[k] = d->rec[k - 1];
        d->size[k] = d->size[k - 1];
        MemMove(d->bytes[k], d->bytes[k - 1], kRecordBytes);
    }
    ++d->count;
    d->rec[at] = h;
    d->size[at] = size;
    for (k = 0; k < size; ++k) d->bytes[at][k] = (UInt8)Next32();
    p = (UInt8*)MemHandleLock(h);
    Expect("DmWrite of a new record", 0, DmWrite(p, 0, d->bytes[at], size));
    MemHandleUnlock(h);
    Expect("DmReleaseRecord", 0, DmReleaseRecord(d->ref, at, true));
}

/* A write or a fill of part of a record; a range past its end (for a fill, a huge count among them)
   is refused with dmErrWriteOutOfBounds and changes nothing. */
static void RecordWrite(Database* d, Boolean fill) {
    static const UInt32 kHuge[] = {0x7FFFFFFFUL, 0xFFFFFFF0UL, 0x80000000UL, 0xFFFFFFFFUL, 0x10000UL};
    UInt16 i = Below(d->count), size = d->size[i], k;
    UInt32 offset = Below(size), bytes = Below(size - (UInt16)offset + 1);
    Boolean outside = Below(4) == 0;
    UInt8 source[kRecordBytes + 1], value = (UInt8)Next32();
    MemHandle h;
    UInt8* p;
    Err err;
    if (outside) {
        if (fill && Below(2)) {
            bytes = kHuge[Below(5)];
        } else if (Below(2)) {
            bytes = size - offset + 1;
        } else {
            offset = Below(2) ? 0xFFFFFFF0UL : size + 1UL;
            bytes = 1 + Below(4);
        }
    }
    for (k = 0; k < sizeof source; ++k) source[k] = (UInt8)Next32();
    h = DmGetRecord(d->ref, i);
    if (h != d->rec[i]) return Fail("DmGetRecord", (Int32)d->rec[i], (Int32)h);
    p = (UInt8*)MemHandleLock(h);
    Expect("DmWriteCheck", outside ? 0x0206 : 0, DmWriteCheck(p, offset, bytes));
    err = fill ? DmSet(p, offset, bytes, value) : DmWrite(p, offset, source, bytes);
    MemHandleUnlock(h);
    Expect("DmReleaseRecord", 0, DmReleaseRecord(d->ref, i, true));
    Expect(fill ? "DmSet" : "DmWrite", outside ? 0x0206 : 0, err);
    if (!outside)
        for (k = 0; k < bytes; ++k) d->bytes[i][offset + k] = fill ? value : source[k];
    RecordCheck(d, i, h);
}

static void RecordResize(Database* d) {
    UInt16 i = Below(d->count), size = 1 + Below(kRecordBytes), k;
    MemHandle h = DmResizeRecord(d->ref, i, size);
    UInt8* p;
    if (!h) return Fail("DmResizeRecord", 1, 0);
    if (h != d->rec[i]) AddStale(kStaleHandle, d->rec[i]);
    d->rec[i] = h;
    if (size > d->size[i]) {
        UInt8 value = (UInt8)Next32();
        h = DmGetRecord(d->ref, i);
        p = (UInt8*)MemHandleLock(h);
        Expect("DmSet of the new bytes", 0, DmSet(p, d->size[i], size - d->size[i], value));
        MemHandleUnlock(h);
        DmReleaseRecord(d->ref, i, true);
        for (k = d->size[i]; k < size; ++k) d->bytes[i][k] = value;
    }
    d->size[i] = size;
    RecordCheck(d, i, d->rec[i]);
}

static void RecordRemove(Database* d) {
    UInt16 i = Below(d->count), k;
    Expect("DmRemoveRecord", 0, DmRemoveRecord(d->ref, i));
    AddStale(kStaleHandle, d->rec[i]);
    for (k = i; k + 1 < d->count; ++k) {
        d->rec[k] = d->rec[k + 1];
        d->size[k] = d->size[k + 1];
        MemMove(d->bytes[k], d->bytes[k + 1], kRecordBytes);
    }
    --d->count;
}

static void DbClose(Database* d) {
    Expect("DmCloseDatabase", 0, DmCloseDatabase(d->ref));
    AddStale(kStaleDbRef, d->ref);
    d->ref = 0;
}

static void DbOpen(Database* d) {
    d->ref = DmOpenDatabase(0, d->id, dmModeReadWrite);
    if (!d->ref) return Fail("DmOpenDatabase", 1, 0);
    Revive(d->ref);
    DbCheck(d);
}

/* An open database is not deleted; a closed one goes with its records. */
static void DbDelete(Database* d) {
    Err err = DmDeleteDatabase(0, d->id);
    if (d->ref) {
        if (!err) return Fail("DmDeleteDatabase of an open database", 0x0205, 0);
        return DbCheck(d);
    }
    Expect("DmDeleteDatabase", 0, err);
    Expect("DmFindDatabase after the deletion", 0, (Int32)DmFindDatabase(0, kDbNames[d - gDbs]));
    DbForget(d);
}

/* ---- forms ---- */

static Form* FormOfGadget(const void* gadget) {
    UInt16 i;
    for (i = 0; i < kForms; ++i)
        if (gForms[i].form && gForms[i].gadget == gadget) return &gForms[i];
    return 0;
}

static void OpenRemove(FormType* form) {
    UInt16 i, j = 0;
    for (i = 0; i < gOpenCount; ++i)
        if (gOpen[i].form != form) gOpen[j++] = gOpen[i];
    gOpenCount = j;
}

static OpenForm* OpenFind(const FormType* form) {
    UInt16 i;
    for (i = 0; i < gOpenCount; ++i)
        if (gOpen[i].form == form) return &gOpen[i];
    return 0;
}

/* Another instance's form, when every entry is taken, goes first (the model cannot tell its draws). */
static void OpenAdd(FormType* form, Form* own) {
    UInt16 i;
    for (i = 0; gOpenCount == kOpen && i < kOpen; ++i)
        if (!gOpen[i].own && gOpen[i].form != gActive) OpenRemove(gOpen[i].form);
    if (gOpenCount == kOpen) return;
    gOpen[gOpenCount].form = form;
    gOpen[gOpenCount].own = own;
    gOpen[gOpenCount].serial = ++gSerial;
    ++gOpenCount;
}

/* The model's side of a form's deletion, whatever call deleted it: its objects are stale, the
   application keeps its text handle back, and the draw window leaves the form's window. */
static void FormDied(Form* f) {
    if (!f->form) return;
    AddStale(kStaleForm, f->form);
    AddStale(kStaleField, f->field);
    AddStale(kStaleControl, f->box);
    AddStale(kStaleList, f->list);
    AddStale(kStaleTable, f->tbl);
    OpenRemove(f->form);
    if (gActive == f->form) gActive = 0;
    if (gDrawKind == kDrawForm && gDrawIndex == f - gForms) gDrawKind = kDrawDisplay;
    if (f->textHandle) MemHandleFree(f->textHandle);
    f->textHandle = 0;
    f->died = true;
    f->form = 0;
}

/* Every form the UI library holds is deleted (FrmCloseAllForms, in a step or in a callback). */
static void AllFormsDied(void) {
    UInt16 i;
    for (i = 0; i < kForms; ++i) FormDied(&gForms[i]);
    for (i = 0; i < gOpenCount; ++i) AddStale(kStaleForm, gOpen[i].form);
    gOpenCount = 0;
    gActive = 0;
}

static void CloseAllForms(void) {
    ++gClosing;
    FrmCloseAllForms();
    --gClosing;
    AllFormsDied();
}

/* What an instance launched from this one is asked to do, and what it leaves. A launch of the same
   application shares the launcher's form shadows: the gadget handlers of the launcher's forms run
   in the launched instance, with its globals, which tell the launcher what they heard. */
typedef struct {
    UInt16 mode;
    FormType* parentForm;
    FormType* form;
    void* field;
    void* list;
    WinHandle window;
    struct {
        const void* gadget;
        UInt16 draws, deletes;
    } heard[kForms];
} ChildBlock;
static ChildBlock* gChild; /* in a launched instance: its block */

static void ChildHeard(const void* gadget, UInt16 cmd) {
    UInt16 i;
    for (i = 0; i < kForms; ++i)
        if (gChild->heard[i].gadget == gadget || !gChild->heard[i].gadget) break;
    if (i == kForms) return;
    gChild->heard[i].gadget = gadget;
    if (cmd == formGadgetDrawCmd) ++gChild->heard[i].draws;
    if (cmd == formGadgetDeleteCmd) ++gChild->heard[i].deletes;
}

static Boolean GadgetHandler(FormGadgetType* gadget, UInt16 cmd, void* param) {
    Form* f = FormOfGadget(gadget);
    (void)param;
    if (gChild) {
        ChildHeard(gadget, cmd);
        return cmd == formGadgetDrawCmd;
    }
    if (!f) {
        Fail("a gadget command for no gadget of the application's", 0, (Int32)gadget);
        return false;
    }
    if (cmd == formGadgetDrawCmd) {
        ++f->draws;
        if (gHostile == 1 && !gClosing) CloseAllForms();
        return true;
    }
    if (cmd == formGadgetDeleteCmd) {
        ++f->deletes;
        if (gHostile == 2 && !gClosing) CloseAllForms();
    }
    return false;
}

static void CellDrawer(void* table, Int16 row, Int16 column, RectangleType* bounds) {
    (void)table, (void)row, (void)column, (void)bounds;
    if (gHostile == 1 && !gClosing) CloseAllForms();
}

static Boolean NoForm(const void* f) {
    return !((const Form*)f)->form;
}
static Form* FreeForm(void) {
    return (Form*)Pick(gForms, kForms, sizeof(Form), NoForm);
}

static void FormNew(void) {
    Form* f = FreeForm();
    void* form;
    if (!f) return;
    MemSet(f, sizeof *f, 0);
    f->id = (UInt16)(4000 + (f - gForms) * 10);
    f->form = FrmNewForm(f->id, "Sequence", 0, 0, 160, 160, false, 0, 0, 0);
    if (!f->form) return Fail("FrmNewForm", 1, 0);
    form = f->form;
    f->maxChars = 4 + Below(kFieldMax - 3);
    f->field = FldNewField(&form, f->id + 1, 4, 20, 150, 12, 0, f->maxChars, true, true, true, false, 0,
                           false, false, false);
    f->box = CtlNewControl(&form, f->id + 2, checkboxCtl, kLabels[0], 4, 40, 60, 12, 0, 0, false);
    Expect("LstNewList", 0, LstNewList(&form, f->id + 3, 4, 60, 60, 40, 0, 3, 0));
    f->gadget = FrmNewGadget((FormType**)&form, f->id + 4, 100, 60, 20, 20);
    Expect("the form pointer after new objects", (Int32)f->form, (Int32)form);
    f->fieldIndex = FrmGetObjectIndex(f->form, f->id + 1);
    f->boxIndex = FrmGetObjectIndex(f->form, f->id + 2);
    f->listIndex = FrmGetObjectIndex(f->form, f->id + 3);
    f->gadgetIndex = FrmGetObjectIndex(f->form, f->id + 4);
    f->list = (ListType*)FrmGetObjectPtr(f->form, f->listIndex);
    if (!f->field || !f->box || !f->list || !f->gadget) Fail("a new form object", 1, 0);
    f->objects = 5; /* the title, then the four */
    f->label = kLabels[0];
    f->selection = -1;
    if (Below(3)) {
        FrmSetGadgetHandler(f->form, f->gadgetIndex, GadgetHandler);
        f->handler = true;
    }
    OpenAdd(f->form, f);
}

/* The form of the resource: a title, a label, a field, a button and a table of three rows and two
   columns (the form test application's). */
enum { kTableForm = 1000, kTableFormField = 1001, kTableFormTable = 1004 };

static void FormFromResource(void) {
    Form* f = FreeForm();
    UInt16 r;
    if (!f) return;
    MemSet(f, sizeof *f, 0);
    f->form = FrmInitForm(kTableForm);
    if (!(gOptions & kOptKez)) {
        Expect("FrmInitForm without the host's translation", 0, (Int32)f->form);
        f->form = 0;
        return;
    }
    if (!f->form) return Fail("FrmInitForm", 1, 0);
    f->table = true;
    f->id = kTableForm;
    f->objects = 5;
    f->maxChars = 20;
    f->fieldIndex = FrmGetObjectIndex(f->form, kTableFormField);
    f->field = (FieldType*)FrmGetObjectPtr(f->form, f->fieldIndex);
    f->tbl = (TableType*)FrmGetObjectPtr(f->form, FrmGetObjectIndex(f->form, kTableFormTable));
    if (!f->field || !f->tbl) Fail("the resource form's objects", 1, 0);
    f->box = 0, f->list = 0, f->gadget = 0;
    for (r = 0; r < 3; ++r) {
        TblSetItemStyle(f->tbl, r, 1, customTableItem);
        f->cells[r][0] = f->cells[r][1] = 0;
    }
    TblSetCustomDrawProcedure(f->tbl, 1, CellDrawer);
    OpenAdd(f->form, f);
}

static Boolean FormCheckObject(Form* f, const char* what, UInt16 index, const void* p) {
    void* got = FrmGetObjectPtr(f->form, index);
    if (got != p) Fail(what, (Int32)p, (Int32)got);
    return got == p;
}

static void FieldCheck(Form* f) {
    const char* p = FldGetTextPtr(f->field);
    UInt16 k;
    Expect("FldGetTextLength", f->len, FldGetTextLength(f->field));
    Expect("FldGetInsPtPosition", f->ins, FldGetInsPtPosition(f->field));
    if (f->textHandle) Expect("FldGetTextHandle", (Int32)f->textHandle, (Int32)FldGetTextHandle(f->field));
    if (!f->len && !f->textHandle) {
        Expect("FldGetTextPtr of an empty field", 0, (Int32)p);
        return;
    }
    if (!p) return Fail("FldGetTextPtr", 1, 0);
    for (k = 0; k <= f->len; ++k)
        if (p[k] != f->text[k]) return Fail("field text", f->text[k], p[k]);
}

static void FormCheck(Form* f) {
    UInt16 r;
    Expect("FrmGetNumberOfObjects", f->objects, FrmGetNumberOfObjects(f->form));
    Expect("FrmGetFormId", f->id, FrmGetFormId(f->form));
    Expect("FrmGetWindowHandle", (Int32)f->form, (Int32)FrmGetWindowHandle(f->form));
    FormCheckObject(f, "FrmGetObjectPtr (field)", f->fieldIndex, f->field);
    FieldCheck(f);
    if (f->table) {
        for (r = 0; r < 3; ++r) Expect("TblGetItemInt", f->cells[r][0], TblGetItemInt(f->tbl, r, 0));
        return;
    }
    FormCheckObject(f, "FrmGetObjectPtr (check box)", f->boxIndex, f->box);
    FormCheckObject(f, "FrmGetObjectPtr (list)", f->listIndex, f->list);
    FormCheckObject(f, "FrmGetObjectPtr (gadget)", f->gadgetIndex, f->gadget);
    Expect("CtlGetValue", f->value, CtlGetValue(f->box));
    if (StrCompare(CtlGetLabel(f->box), f->label) != 0) Fail("CtlGetLabel", 0, 1);
    Expect("LstGetNumberOfItems", f->items, LstGetNumberOfItems(f->list));
    Expect("LstGetSelection", f->selection, LstGetSelection(f->list));
}

static void CheckActive(void) {
    Expect("FrmGetActiveForm", (Int32)gActive, (Int32)FrmGetActiveForm());
}

/* Whether drawing the form runs its gadget's handler: the environment looks for the gadget among the
   shadows of the active form and of those made after it. */
static Boolean GadgetDrawn(const Form* f) {
    const OpenForm* active = OpenFind(gActive);
    const OpenForm* own = OpenFind(f->form);
    return f->handler && active && own && own->serial >= active->serial;
}

/* Drawing the form: the gadget's handler draws it, once. */
static void FormDraw(Form* f) {
    UInt16 before = f->draws;
    Boolean drawn = GadgetDrawn(f);
    FrmDrawForm(f->form);
    if (gHostile != 1) Expect("gadget draws in FrmDrawForm", before + drawn, f->draws);
}

/* (A gadget handler may close every form meanwhile: the model hears it there.) */
static void FormDelete(Form* f) {
    FrmDeleteForm(f->form);
    FormDied(f);
}

/* FrmReturnToForm(0): the active form goes, the newest open one becomes active. */
static void FormReturn(void) {
    OpenForm* gone = OpenFind(gActive);
    FrmReturnToForm(0);
    if (gone && gone->own) {
        FormDied(gone->own);
    } else if (gone) {
        AddStale(kStaleForm, gone->form);
        OpenRemove(gone->form);
    }
    gActive = gOpenCount ? gOpen[gOpenCount - 1].form : 0;
    CheckActive();
}

static void RandomText(char* out, UInt16 n) {
    UInt16 k;
    for (k = 0; k < n; ++k) out[k] = (char)('a' + Below(26));
    out[n] = 0;
}

static void KeepUndo(Form* f) {
    MemMove(f->undo, f->text, f->len + 1);
    f->undoLen = f->len;
    f->canUndo = true;
}

/* Inserts at the insertion point what fits under the field's maximum; false when nothing does. */
static void FieldInsert(Form* f) {
    char text[8];
    UInt16 n = Below(7), room = f->maxChars > f->len ? f->maxChars - f->len : 0, fit = n < room ? n : room;
    Boolean done;
    RandomText(text, n);
    done = FldInsert(f->field, text, n);
    Expect("FldInsert", fit > 0, done);
    if (!fit) return FieldCheck(f);
    KeepUndo(f);
    MemMove(f->text + f->ins + fit, f->text + f->ins, f->len - f->ins + 1);
    MemMove(f->text + f->ins, text, fit);
    f->len += fit;
    f->ins += fit;
    FieldCheck(f);
}

static void FieldDelete(Form* f) {
    UInt16 start = Below(f->len + 2), end = Below(f->len + 3);
    FldDelete(f->field, start, end);
    if (start > f->len) start = f->len;
    if (end > f->len) end = f->len;
    if (end > start) {
        KeepUndo(f);
        MemMove(f->text + start, f->text + end, f->len - end + 1);
        f->len -= end - start;
        f->ins = start;
    }
    FieldCheck(f);
}

static void FieldUndo(Form* f) {
    FldUndo(f->field);
    if (f->canUndo) {
        MemMove(f->text, f->undo, f->undoLen + 1);
        f->len = f->undoLen;
        if (f->ins > f->len) f->ins = f->len;
        f->canUndo = false;
    }
    FieldCheck(f);
}

/* The field shows a handle of the application's (a short text in a chunk just its size, so that
   an insertion must move it), or its own text again; the handle it showed before comes back. */
static void FieldSetHandle(Form* f) {
    MemHandle previous = f->textHandle, h = 0;
    UInt16 n = Below(kFieldMax / 2);
    if (Below(4)) {
        char* p;
        h = MemHandleNew(n + 1);
        if (!h) return Fail("MemHandleNew", 1, 0);
        p = (char*)MemHandleLock(h);
        RandomText(p, n);
        MemMove(f->text, p, n + 1);
        MemHandleUnlock(h);
        f->len = f->ins = n;
    } else {
        f->len = f->ins = 0;
        f->text[0] = 0;
    }
    FldSetTextHandle(f->field, h);
    f->textHandle = h;
    f->canUndo = false;
    if (previous) Expect("MemHandleFree of the field's former text", 0, MemHandleFree(previous));
    FieldCheck(f);
}

static void ListChoices(Form* f) {
    Int16 n = (Int16)Below(7);
    LstSetListChoices(f->list, gItemArray, n);
    f->items = n;
    f->selection = n ? 0 : -1;
    Expect("LstGetNumberOfItems", f->items, LstGetNumberOfItems(f->list));
    Expect("LstGetSelection", f->selection, LstGetSelection(f->list));
}

static void ListSelect(Form* f) {
    Int16 item = (Int16)Below(f->items + 1) - 1;
    LstSetSelection(f->list, item);
    f->selection = item;
    Expect("LstGetSelection", f->selection, LstGetSelection(f->list));
    if (Below(2)) LstDrawList(f->list);
}

static void ControlChange(Form* f) {
    if (Below(2)) {
        f->value = (Int16)Below(2);
        CtlSetValue(f->box, f->value);
    } else {
        f->label = kLabels[Below(4)];
        CtlSetLabel(f->box, f->label);
    }
    Expect("CtlGetValue", f->value, CtlGetValue(f->box));
    if (StrCompare(CtlGetLabel(f->box), f->label) != 0) Fail("CtlGetLabel", 0, 1);
}

static void TableChange(Form* f) {
    UInt16 r = Below(3);
    Int16 v = (Int16)Next32();
    TblSetItemInt(f->tbl, r, 0, v);
    f->cells[r][0] = v;
    if (Below(2)) TblDrawTable(f->tbl);
    if (f->form) Expect("TblGetItemInt", f->cells[r][0], TblGetItemInt(f->tbl, r, 0));
}

/* ---- windows and bitmaps ---- */

static WinHandle DrawHandle(void) {
    if (gDrawKind == kDrawWindow) return gWindows[gDrawIndex].w;
    if (gDrawKind == kDrawForm) return (WinHandle)gForms[gDrawIndex].form;
    return gDisplay;
}

static void CheckDraw(void) {
    Expect("WinGetDrawWindow", (Int32)DrawHandle(), (Int32)WinGetDrawWindow());
}

static Boolean NoWindow(const void* w) {
    return !((const Window*)w)->w;
}
static Window* FreeWindow(void) {
    return (Window*)Pick(gWindows, kWindows, sizeof(Window), NoWindow);
}

static void WindowNew(void) {
    Window* w = FreeWindow();
    UInt16 err = 0xFFFF, kind = Below(3);
    RectangleType r;
    if (!w) return;
    MemSet(w, sizeof *w, 0);
    w->width = (Coord)(8 + Below(40));
    w->height = (Coord)(8 + Below(40));
    if (kind == 0) {
        r.topLeft.x = (Coord)Below(100), r.topLeft.y = (Coord)Below(100);
        r.extent.x = w->width, r.extent.y = w->height;
        w->w = WinCreateWindow(&r, simpleFrame, false, false, &err);
        w->kind = kWinDisplay;
    } else if (kind == 1 || !gBitmaps[0].b) {
        w->w = WinCreateOffscreenWindow(w->width, w->height, screenFormat, &err);
        w->kind = kWinOffscreen;
    } else {
        UInt16 b = gBitmaps[1].b && Below(2) ? 1 : 0;
        w->w = WinCreateBitmapWindow(gBitmaps[b].b, &err);
        w->kind = kWinBitmap;
        w->drawsInto = b;
        w->width = gBitmaps[b].width, w->height = gBitmaps[b].height;
    }
    Expect("a new window's error", 0, err);
    if (!w->w) Fail("a new window", 1, 0);
}

static void WindowDelete(Window* w) {
    if (w->kind == kWinSaved) {
        WinRestoreBits(w->w, (Coord)Below(100), (Coord)Below(100));
    } else {
        WinDeleteWindow(w->w, Below(2));
    }
    AddStale(kStaleWindow, w->w);
    AddStale(kStaleBitmap, w->bitmap);
    if (gDrawKind == kDrawWindow && gDrawIndex == w - gWindows) gDrawKind = kDrawDisplay;
    w->w = 0;
    CheckDraw();
}

static void WindowSave(void) {
    Window* w = FreeWindow();
    RectangleType r;
    UInt16 err = 0xFFFF;
    if (!w) return;
    MemSet(w, sizeof *w, 0);
    r.topLeft.x = (Coord)Below(100), r.topLeft.y = (Coord)Below(100);
    r.extent.x = w->width = (Coord)(1 + Below(40));
    r.extent.y = w->height = (Coord)(1 + Below(40));
    w->w = WinSaveBits(&r, &err);
    w->kind = kWinSaved;
    Expect("WinSaveBits's error", 0, err);
    if (!w->w) Fail("WinSaveBits", 1, 0);
}

/* The draw window: the display, a window of the application's or a form's window. */
static void WindowSetDraw(void) {
    UInt16 pick = Below(3), n = Below(kWindows);
    WinHandle target = gDisplay, previous;
    UInt8 kind = kDrawDisplay;
    Int16 index = 0;
    if (pick == 1 && gWindows[n].w && gWindows[n].kind != kWinSaved) {
        target = gWindows[n].w, kind = kDrawWindow, index = (Int16)n;
    } else if (pick == 2) {
        n = Below(kForms);
        if (gForms[n].form) {
            target = FrmGetWindowHandle(gForms[n].form), kind = kDrawForm, index = (Int16)n;
            Expect("FrmGetWindowHandle", (Int32)gForms[n].form, (Int32)target);
        }
    }
    previous = WinSetDrawWindow(target);
    Expect("WinSetDrawWindow's previous window", (Int32)DrawHandle(), (Int32)previous);
    gDrawKind = kind;
    gDrawIndex = index;
    CheckDraw();
}

/* Drawing in the draw window; in an off-screen window of the application's the pixel is read back. */
static void WindowDraw(void) {
    Coord x = (Coord)Below(8), y = (Coord)Below(8);
    Window* w = gDrawKind == kDrawWindow ? &gWindows[gDrawIndex] : 0;
    switch (Below(3)) {
        case 0:
            WinDrawLine(x, y, (Coord)Below(60), (Coord)Below(60));
            break;
        case 1:
            WinEraseWindow();
            break;
        default: {
            UInt8 before;
            WinEraseWindow();
            before = WinGetPixel(x, y);
            WinDrawPixel(x, y);
            if ((gOptions & kOptKez) && w && w->kind == kWinOffscreen && WinGetPixel(x, y) == before)
                Fail("WinDrawPixel's pixel", 1, 0);
        }
    }
    CheckDraw();
}

static void WindowBitmap(Window* w) {
    Coord width = 0, height = 0;
    UInt16 rowBytes = 0;
    if (w->kind != kWinOffscreen) return;
    w->bitmap = WinGetBitmap(w->w);
    if (!w->bitmap) return Fail("WinGetBitmap", 1, 0);
    BmpGetDimensions(w->bitmap, &width, &height, &rowBytes);
    Expect("the window bitmap's width", w->width, width);
    Expect("the window bitmap's height", w->height, height);
    if (Below(4) == 0) Expect("BmpDelete of a window's own bitmap", 0x0502, BmpDelete(w->bitmap));
}

static void BitmapCheck(Bitmap* b) {
    Coord width = 0, height = 0;
    UInt16 rowBytes = 0;
    UInt8* bits;
    BmpGetDimensions(b->b, &width, &height, &rowBytes);
    Expect("BmpGetDimensions's width", b->width, width);
    Expect("BmpGetDimensions's height", b->height, height);
    bits = (UInt8*)BmpGetBits(b->b);
    if (!bits) return Fail("BmpGetBits", 1, 0);
    if (!Filled(bits, (UInt32)rowBytes * height, b->fill)) Fail("bitmap bits", b->fill, bits[0]);
}

static void BitmapRefill(Bitmap* b) {
    Coord width, height;
    UInt16 rowBytes;
    b->fill = (UInt8)Next32();
    BmpGetDimensions(b->b, &width, &height, &rowBytes);
    MemSet(BmpGetBits(b->b), (UInt32)rowBytes * height, b->fill);
}

static void BitmapNew(void) {
    Bitmap* b = &gBitmaps[Below(kBitmaps)];
    UInt16 err = 0xFFFF;
    if (b->b) return;
    b->width = (Coord)(1 + Below(40));
    b->height = (Coord)(1 + Below(40));
    b->b = BmpCreate(b->width, b->height, 1, 0, &err);
    Expect("BmpCreate's error", 0, err);
    if (!b->b) return Fail("BmpCreate", 1, 0);
    BitmapRefill(b);
    BitmapCheck(b);
}

/* A bitmap a window draws into is not deleted while the window stands. */
static void BitmapDelete(Bitmap* b) {
    UInt16 i;
    for (i = 0; i < kWindows; ++i)
        if (gWindows[i].w && gWindows[i].kind == kWinBitmap &&
            gWindows[i].drawsInto == (UInt16)(b - gBitmaps)) {
            Expect("BmpDelete of a bitmap a window draws into", 0x0502, BmpDelete(b->b));
            return BitmapCheck(b);
        }
    Expect("BmpDelete", 0, BmpDelete(b->b));
    AddStale(kStaleBitmap, b->b);
    b->b = 0;
}

/* Drawing into a bitmap window changes its bitmap's bits. */
static void BitmapWindowDraw(Window* w) {
    WinHandle previous;
    Bitmap* b;
    if (w->kind != kWinBitmap) return;
    previous = WinSetDrawWindow(w->w);
    Expect("WinSetDrawWindow's previous window", (Int32)DrawHandle(), (Int32)previous);
    WinDrawLine(0, 0, (Coord)Below(40), (Coord)Below(40));
    WinSetDrawWindow(previous);
    b = &gBitmaps[w->drawsInto];
    BitmapRefill(b);
    BitmapCheck(b);
}

/* After a step, the bitmap of a bitmap window that is the draw window holds what the step drew
   there (a line, an erase, a restored area): it takes a fill the model knows again. */
static void DrawnIntoBitmap(void) {
    const Window* w = gDrawKind == kDrawWindow ? &gWindows[gDrawIndex] : 0;
    if (w && w->w && w->kind == kWinBitmap && gBitmaps[w->drawsInto].b) BitmapRefill(&gBitmaps[w->drawsInto]);
}

/* ---- use of what the application still holds ---- */

/* Calls on a pointer whose object is gone. A form pointer without its shadow is answered with
   nothing; other objects may end the application with a report, but never the OS. A list pointer
   that no shadow holds is taken for a list record of the application's, whose draw callback is
   whatever its memory holds now: drawn, it may run anything as the application's own code, which
   may write over what the model holds. The run ends after such a use (false). */
static Boolean StaleUse(void) {
    Stale* s;
    UInt16 tries;
    for (tries = 0; tries < 4; ++tries) {
        if (!gStaleCount) return true;
        s = &gStale[Below(gStaleCount)];
        if (!Live(s->p)) break;
    }
    if (tries == 4) return true;
    {
        char line[40];
        StrPrintF(line, "seq stale %u %lx", s->kind, (UInt32)s->p);
        Trace(line);
    }
    switch (s->kind) {
        case kStaleForm:
            /* A form image of another instance's form, made again at that address, is no stale pointer. */
            if (FrmGetFormId((FormType*)s->p)) break;
            FrmDrawForm((FormType*)s->p);
            Expect("FrmGetNumberOfObjects of a deleted form", 0, FrmGetNumberOfObjects((FormType*)s->p));
            Expect("FrmGetObjectPtr of a deleted form", 0, (Int32)FrmGetObjectPtr((FormType*)s->p, 1));
            FrmSetActiveForm((FormType*)s->p);
            CheckActive();
            break;
        case kStaleList:
            switch (Below(4)) {
                case 0:
                    LstDrawList((ListType*)s->p);
                    break;
                case 1:
                    LstSetSelection((ListType*)s->p, 1);
                    break;
                case 2:
                    LstSetListChoices((ListType*)s->p, gItemArray, 3);
                    break;
                default:
                    LstGetNumberOfItems((ListType*)s->p);
            }
            return false;
        case kStaleField:
            if (Below(2))
                FldInsert((FieldType*)s->p, "x", 1);
            else
                FldGetTextLength((FieldType*)s->p);
            break;
        case kStaleControl:
            CtlSetValue((ControlType*)s->p, 1);
            break;
        case kStaleTable:
            TblDrawTable((TableType*)s->p);
            break;
        case kStaleWindow:
            /* No shadow holds the handle: the call reaches the OS with no window, and the display is
               the draw window then. */
            if (Below(2)) {
                WinSetDrawWindow((WinHandle)s->p);
                gDrawKind = kDrawDisplay;
            } else {
                WinDeleteWindow((WinHandle)s->p, false);
            }
            CheckDraw();
            break;
        case kStaleBitmap: {
            Coord width, height;
            UInt16 rowBytes;
            BmpGetDimensions((BitmapType*)s->p, &width, &height, &rowBytes);
            break;
        }
        case kStaleDbRef:
            Expect("DmNumRecords of a closed database", 0, DmNumRecords((DmOpenRef)s->p));
            if (!DmCloseDatabase((DmOpenRef)s->p)) Fail("DmCloseDatabase of a closed database", 1, 0);
            break;
        default:
            MemHandleSize((MemHandle)s->p);
    }
    return true;
}

/* ---- another instance of the application, launched from this one ---- */

/* What the launched instance does: makes a form and a window and ends, leaving them to the
   launcher (mode 0); closes every form, its launcher's too (1); deletes the launcher's form (2);
   draws it (3). */
static UInt32 Child(ChildBlock* block) {
    RectangleType r = {{10, 10}, {20, 20}};
    UInt16 err;
    void* form;
    gChild = block;
    switch (block->mode) {
        case 0:
            block->form = FrmNewForm(4900, "Child", 0, 0, 160, 160, false, 0, 0, 0);
            form = block->form;
            block->field = FldNewField(&form, 4901, 4, 20, 100, 12, 0, 20, true, true, true, false, 0, false,
                                       false, false);
            LstNewList(&form, 4902, 4, 60, 60, 40, 0, 3, 0);
            block->list = FrmGetObjectPtr(block->form, FrmGetObjectIndex(block->form, 4902));
            FldInsert((FieldType*)block->field, "child", 5);
            block->window = WinCreateWindow(&r, simpleFrame, false, false, &err);
            break;
        case 1:
            FrmCloseAllForms();
            break;
        case 2:
            FrmDeleteForm(block->parentForm);
            break;
        default:
            FrmDrawForm(block->parentForm);
    }
    return kChildDone;
}

static void SubLaunch(void) {
    ChildBlock* block = (ChildBlock*)MemPtrNew(sizeof(ChildBlock));
    Form* target = 0;
    UInt32 result = 0;
    UInt16 i, draws = 0;
    Boolean drawn = false;
    Err err;
    if (!block) return Fail("MemPtrNew", 1, 0);
    MemSet(block, sizeof(ChildBlock), 0);
    block->mode = Below(4);
    for (i = 0; i < kForms && !target; ++i)
        if (gForms[i].form) target = &gForms[i];
    if (block->mode >= 2 && !target) block->mode = 0;
    if (target) block->parentForm = target->form, draws = target->draws, drawn = GadgetDrawn(target);
    err = SysAppLaunch(0, DmFindDatabase(0, kAppName), launchFlagNewGlobals, kChildLaunch, block, &result);
    Expect("SysAppLaunch", 0, err);
    Expect("the launched instance's answer", (Int32)kChildDone, (Int32)result);
    /* What the gadget handlers heard in the instance, before the model lets the forms go. */
    for (i = 0; i < kForms && block->heard[i].gadget; ++i) {
        Form* f = FormOfGadget(block->heard[i].gadget);
        if (!f) {
            Fail("an instance told a gadget of no form", 0, (Int32)block->heard[i].gadget);
            continue;
        }
        f->draws += block->heard[i].draws;
        f->deletes += block->heard[i].deletes;
    }
    switch (block->mode) {
        case 0:
            /* The instance shared this one's shadows: its form and window stay, shadows and all, and
               the form is the newest open one. */
            if (!block->form || !block->field || !block->list || !block->window)
                Fail("the instance's objects", 1, 0);
            OpenAdd(block->form, 0);
            break;
        case 1:
            AllFormsDied();
            break;
        case 2:
            FormDied(target);
            break;
        default:
            Expect("gadget draws in the instance's FrmDrawForm", draws + drawn, target->draws);
    }
    MemPtrFree(block);
}

/* ---- the steps ---- */

enum {
    kOpChunkNew,
    kOpChunkResize,
    kOpChunkFree,
    kOpChunkCheck,
    kOpHandleNew,
    kOpHandleLock,
    kOpHandleResize,
    kOpHandleFree,
    kOpHandleCheck,
    kOpDbCreate,
    kOpDbOpenClose,
    kOpDbDelete,
    kOpRecordNew,
    kOpRecordWrite,
    kOpRecordSet,
    kOpRecordResize,
    kOpRecordRemove,
    kOpDbCheck,
    kOpFormNew,
    kOpFormResource,
    kOpFormDelete,
    kOpFormCloseAll,
    kOpFormReturn,
    kOpFormDraw,
    kOpFormActive,
    kOpFormCheck,
    kOpFieldInsert,
    kOpFieldDelete,
    kOpFieldInsPt,
    kOpFieldUndo,
    kOpFieldHandle,
    kOpControl,
    kOpListChoices,
    kOpListSelect,
    kOpTable,
    kOpHostile,
    kOpWindowNew,
    kOpWindowSave,
    kOpWindowDelete,
    kOpWindowSetDraw,
    kOpWindowDraw,
    kOpWindowBitmap,
    kOpBitmapNew,
    kOpBitmapDelete,
    kOpBitmapWindowDraw,
    kOpBitmapCheck,
    kOpSubLaunch,
    kOpEvents,
    kOpStaleUse,
    kOpAppEnd,
    kOpReset,
    kOpCount
};

static const char* const kOpNames[kOpCount] = {
    "ChunkNew",     "ChunkResize",  "ChunkFree",   "ChunkCheck",   "HandleNew",
    "HandleLock",   "HandleResize", "HandleFree",  "HandleCheck",  "DbCreate",
    "DbOpenClose",  "DbDelete",     "RecordNew",   "RecordWrite",  "RecordSet",
    "RecordResize", "RecordRemove", "DbCheck",     "FormNew",      "FormResource",
    "FormDelete",   "FormCloseAll", "FormReturn",  "FormDraw",     "FormActive",
    "FormCheck",    "FieldInsert",  "FieldDelete", "FieldInsPt",   "FieldUndo",
    "FieldHandle",  "Control",      "ListChoices", "ListSelect",   "Table",
    "Hostile",      "WindowNew",    "WindowSave",  "WindowDelete", "WindowSetDraw",
    "WindowDraw",   "WindowBitmap", "BitmapNew",   "BitmapDelete", "BitmapWindowDraw",
    "BitmapCheck",  "SubLaunch",    "Events",      "StaleUse",     "AppEnd",
    "Reset"};

/* How often each operation comes, out of the sum. */
static const UInt8 kWeights[kOpCount] = {4, 3, 2, 3, 4, 3, 3, 2, 3, 3, 3, 2, 5, 5, 5, 3, 3,
                                         3, 6, 3, 3, 3, 3, 4, 3, 4, 7, 5, 3, 3, 4, 4, 4, 4,
                                         3, 2, 3, 2, 3, 4, 4, 2, 3, 2, 2, 2, 2, 2, 5, 1, 1};

static UInt16 OpOf(UInt32 argSeed) {
    UInt16 total = 0, op, at;
    for (op = 0; op < kOpCount; ++op) total += kWeights[op];
    at = (UInt16)((argSeed >> 8) % total);
    for (op = 0; op < kOpCount; ++op) {
        if (at < kWeights[op]) break;
        at -= kWeights[op];
    }
    return op;
}

static Boolean ChunkUsed(const void* c) {
    return ((const Chunk*)c)->p != 0;
}
static Boolean HandleUsed(const void* h) {
    return ((const Handle*)h)->h != 0;
}
static Boolean DbExists(const void* d) {
    return ((const Database*)d)->exists;
}
static Boolean DbOpened(const void* d) {
    return ((const Database*)d)->ref != 0;
}
static Boolean DbHasRecords(const void* d) {
    return DbOpened(d) && ((const Database*)d)->count;
}
static Boolean FormUsed(const void* f) {
    return !NoForm(f);
}
static Boolean FormMade(const void* f) {
    return FormUsed(f) && !((const Form*)f)->table;
}
static Boolean FormTable(const void* f) {
    return FormUsed(f) && ((const Form*)f)->table;
}
static Boolean WindowUsed(const void* w) {
    return !NoWindow(w);
}
static Boolean BitmapUsed(const void* b) {
    return ((const Bitmap*)b)->b != 0;
}

static Chunk* SomeChunk(void) {
    return (Chunk*)Pick(gChunks, kChunks, sizeof(Chunk), ChunkUsed);
}
static Handle* SomeHandle(void) {
    return (Handle*)Pick(gHandles, kHandles, sizeof(Handle), HandleUsed);
}
static Database* SomeDb(Fits fits) {
    return (Database*)Pick(gDbs, kDatabases, sizeof(Database), fits);
}
static Form* SomeForm(Fits fits) {
    return (Form*)Pick(gForms, kForms, sizeof(Form), fits);
}
static Window* SomeWindow(void) {
    return (Window*)Pick(gWindows, kWindows, sizeof(Window), WindowUsed);
}
static Bitmap* SomeBitmap(void) {
    return (Bitmap*)Pick(gBitmaps, kBitmaps, sizeof(Bitmap), BitmapUsed);
}
static Database* FreeDb(void) {
    UInt16 i;
    for (i = 0; i < kDatabases; ++i)
        if (!gDbs[i].exists) return &gDbs[i];
    return 0;
}

/* Answers false when the step ends the run (it asks the application to end). */
static Boolean Run(UInt16 op) {
    Chunk* c;
    Handle* h;
    Database* d;
    Form* f;
    Window* w;
    Bitmap* b;
    UInt16 i;
    switch (op) {
        case kOpChunkNew:
            ChunkNew();
            break;
        case kOpChunkResize:
            if ((c = SomeChunk()))
                ChunkResize(c);
            else
                ChunkNew();
            break;
        case kOpChunkFree:
            if ((c = SomeChunk())) ChunkFree(c);
            break;
        case kOpChunkCheck:
            if ((c = SomeChunk())) ChunkCheck(c);
            break;
        case kOpHandleNew:
            HandleNew();
            break;
        case kOpHandleLock:
            if ((h = SomeHandle())) {
                if (h->locks && Below(2)) {
                    Expect("MemHandleUnlock", 0, MemHandleUnlock(h->h));
                    --h->locks;
                } else {
                    HandleLock(h);
                }
            }
            break;
        case kOpHandleResize:
            if ((h = SomeHandle()))
                HandleResize(h);
            else
                HandleNew();
            break;
        case kOpHandleFree:
            if ((h = SomeHandle())) HandleFree(h);
            break;
        case kOpHandleCheck:
            if ((h = SomeHandle())) HandleCheck(h);
            break;
        case kOpDbCreate:
            if ((d = FreeDb())) DbCreate((UInt16)(d - gDbs));
            break;
        case kOpDbOpenClose:
            if ((d = SomeDb(DbExists))) {
                if (d->ref)
                    DbClose(d);
                else
                    DbOpen(d);
            }
            break;
        case kOpDbDelete:
            if ((d = SomeDb(DbExists))) DbDelete(d);
            break;
        case kOpRecordNew:
            if ((d = SomeDb(DbOpened)))
                RecordNew(d);
            else if ((d = FreeDb()))
                DbCreate((UInt16)(d - gDbs));
            break;
        case kOpRecordWrite:
        case kOpRecordSet:
            if ((d = SomeDb(DbHasRecords)))
                RecordWrite(d, op == kOpRecordSet);
            else if ((d = SomeDb(DbOpened)))
                RecordNew(d);
            break;
        case kOpRecordResize:
            if ((d = SomeDb(DbHasRecords))) RecordResize(d);
            break;
        case kOpRecordRemove:
            if ((d = SomeDb(DbHasRecords))) RecordRemove(d);
            break;
        case kOpDbCheck:
            if ((d = SomeDb(DbExists))) DbCheck(d);
            break;
        case kOpFormNew:
            FormNew();
            break;
        case kOpFormResource:
            FormFromResource();
            break;
        case kOpFormDelete:
            if ((f = SomeForm(FormUsed))) FormDelete(f);
            break;
        case kOpFormCloseAll:
            CloseAllForms();
            break;
        case kOpFormReturn:
            FormReturn();
            break;
        case kOpFormDraw:
            if ((f = SomeForm(FormUsed))) FormDraw(f);
            break;
        case kOpFormActive:
            if ((f = SomeForm(FormUsed))) {
                FrmSetActiveForm(f->form);
                gActive = f->form;
                CheckActive();
            }
            break;
        case kOpFormCheck:
            if ((f = SomeForm(FormUsed))) FormCheck(f);
            CheckActive();
            break;
        case kOpFieldInsert:
            if ((f = SomeForm(FormUsed)))
                FieldInsert(f);
            else
                FormNew();
            break;
        case kOpFieldDelete:
            if ((f = SomeForm(FormUsed))) FieldDelete(f);
            break;
        case kOpFieldInsPt:
            if ((f = SomeForm(FormUsed))) {
                UInt16 at = Below(f->len + 3);
                FldSetInsPtPosition(f->field, at);
                f->ins = at < f->len ? at : f->len;
                FieldCheck(f);
            }
            break;
        case kOpFieldUndo:
            if ((f = SomeForm(FormUsed))) FieldUndo(f);
            break;
        case kOpFieldHandle:
            if ((f = SomeForm(FormUsed))) FieldSetHandle(f);
            break;
        case kOpControl:
            if ((f = SomeForm(FormMade))) ControlChange(f);
            break;
        case kOpListChoices:
            if ((f = SomeForm(FormMade))) ListChoices(f);
            break;
        case kOpListSelect:
            if ((f = SomeForm(FormMade))) ListSelect(f);
            break;
        case kOpTable:
            if ((f = SomeForm(FormTable)))
                TableChange(f);
            else
                FormFromResource();
            break;
        case kOpHostile:
            gHostile = (UInt8)Below(3);
            break;
        case kOpWindowNew:
            WindowNew();
            break;
        case kOpWindowSave:
            WindowSave();
            break;
        case kOpWindowDelete:
            if ((w = SomeWindow())) WindowDelete(w);
            break;
        case kOpWindowSetDraw:
            WindowSetDraw();
            break;
        case kOpWindowDraw:
            WindowDraw();
            break;
        case kOpWindowBitmap:
            if ((w = SomeWindow())) WindowBitmap(w);
            break;
        case kOpBitmapNew:
            BitmapNew();
            break;
        case kOpBitmapDelete:
            if ((b = SomeBitmap())) BitmapDelete(b);
            break;
        case kOpBitmapWindowDraw:
            if ((w = SomeWindow())) BitmapWindowDraw(w);
            break;
        case kOpBitmapCheck:
            if ((b = SomeBitmap())) BitmapCheck(b);
            break;
        case kOpSubLaunch:
            SubLaunch();
            break;
        case kOpEvents: {
            EventType event;
            for (i = 0; i < 32; ++i) {
                EvtGetEvent(&event, 0);
                if (event.eType == nilEvent) break;
                if (event.eType == appStopEvent) return false;
            }
            break;
        }
        case kOpStaleUse:
            return StaleUse();
        case kOpAppEnd:
            return false;
        default:
            SysReset();
            return false;
    }
    return true;
}

/* After each step: a form deleted during it had its gadget's handler told once; one alive, never. */
static void CheckDeletes(void) {
    UInt16 i;
    for (i = 0; i < kForms; ++i) {
        Form* f = &gForms[i];
        if (f->form)
            Expect("gadget deletes of a live form", 0, f->deletes);
        else if (f->died && f->handler)
            Expect("gadget deletes of a deleted form", 1, f->deletes);
        f->died = false;
    }
}

/* The end of a run: every object the model holds, as it holds it. */
static void CheckAll(void) {
    UInt16 i;
    for (i = 0; i < kChunks; ++i)
        if (gChunks[i].p) ChunkCheck(&gChunks[i]);
    for (i = 0; i < kHandles; ++i)
        if (gHandles[i].h) HandleCheck(&gHandles[i]);
    for (i = 0; i < kDatabases; ++i)
        if (gDbs[i].exists) DbCheck(&gDbs[i]);
    for (i = 0; i < kForms; ++i)
        if (gForms[i].form) FormCheck(&gForms[i]);
    for (i = 0; i < kBitmaps; ++i)
        if (gBitmaps[i].b) BitmapCheck(&gBitmaps[i]);
    CheckActive();
    CheckDraw();
}

static UInt32 Get32(const UInt8* p) {
    return ((UInt32)p[0] << 24) | ((UInt32)p[1] << 16) | ((UInt32)p[2] << 8) | p[3];
}

/* Traces the step and runs it; false when the run ends here. */
static Boolean Step(UInt32 step, UInt16 op, UInt32 argSeed) {
    char line[80];
    Boolean goOn;
    op = (UInt16)(op % kOpCount);
    if ((gOptions & kOptNoEnds) && (op == kOpStaleUse || op == kOpAppEnd || op == kOpReset))
        op = kOpFormCheck;
    gStep = step;
    gName = kOpNames[op];
    gR = argSeed;
    StrPrintF(line, "seq %lu %u %lu %s", step, op, argSeed, gName);
    Trace(line);
    goOn = Run(op);
    DrawnIntoBitmap();
    CheckDeletes();
    return goOn && !gFailed;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    MemHandle resource;
    const UInt8* params;
    UInt32 seed, first, count, step;
    UInt16 listed, i;
    if (cmd == kChildLaunch && (launchFlags & launchFlagNewGlobals) && cmdPBP)
        return Child((ChildBlock*)cmdPBP);
    /* Only a launch of its own runs steps: any other (a broadcast, a sub-launch) answers at once. */
    if (cmd != launchCodeNormal || !(launchFlags & launchFlagNewGlobals)) return 0;
    resource = DmGetResource(0x73776570UL /* 'swep' */, 1);
    params = resource ? (const UInt8*)MemHandleLock(resource) : 0;
    if (!params || Get32(params) != 0x53575031UL /* 'SWP1' */) {
        Trace("seq: no parameters");
        return 1;
    }
    seed = Get32(params + 4), first = Get32(params + 8), count = Get32(params + 12);
    gOptions = Get32(params + 16);
    listed = (UInt16)((params[20] << 8) | params[21]);
    for (i = 0; i < 6; ++i) gItemArray[i] = (char*)kItems[i];
    gDisplay = WinGetDisplayWindow();
    CheckDraw();
    gActive = FrmGetActiveForm();
    for (i = 0; i < kDatabases; ++i) {
        LocalID old = DmFindDatabase(0, kDbNames[i]);
        if (old) DmDeleteDatabase(0, old);
    }
    Trace("seq start");
    if (listed) {
        /* The list is copied first: a step may release the resource. */
        static UInt8 list[kMaxListed * 6];
        if (listed > kMaxListed) listed = kMaxListed;
        MemMove(list, params + 22, listed * 6L);
        for (i = 0; i < listed; ++i)
            if (!Step(i, (UInt16)((list[i * 6] << 8) | list[i * 6 + 1]), Get32(list + i * 6 + 2))) return 2;
    } else {
        for (step = first; step < first + count; ++step) {
            UInt32 argSeed = StepSeed(seed, step);
            if (!Step(step, OpOf(argSeed), argSeed)) return 2;
        }
    }
    gName = "final check";
    CheckAll();
    if (gFailed) return 2;
    Trace("seq end");
    return 0;
}
