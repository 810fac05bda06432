/* A 68K application that uses the exchange registry as a receiving application does (registers
   the types it takes, is made default, lists the applications and types, finds the application a
   socket's object goes to), sends a database through its write procedure and receives it back
   through its read procedure, puts objects to itself on this device (asked, then launched to
   receive them), and defines a font of its own. It answers 0x0E8C0000 when every step
   held, else 0x0E8C0000 plus the number of the first step that failed. */
#include "VantorApp.h"

#define FOUR(a, b, c, d) (((UInt32)(a) << 24) | ((UInt32)(b) << 16) | ((UInt32)(c) << 8) | (UInt32)(d))
#define CHECK(step, condition)                                        \
    do {                                                              \
        if (!(condition)) return 0x0E8C0000ul | ((UInt32)(step) << 8); \
    } while (0)

/* The application's own creator, and features its launches leave for its normal run: how it was
   asked, what it received, what it previewed. Launches other than the normal one run without
   globals and use none. */
#define kMe FOUR('O', 's', 'E', 'a')
#define kNoApp FOUR('N', 'o', 'A', 'p')
enum { kFtrAsked = 1, kFtrReceived = 2, kFtrPreviewed = 3 };
/* What the socket's application data asks of the launches. */
enum { kAnswerDialog = 0, kAnswerOk = 1, kAnswerCancel = 2, kAnswerOkGoTo = 3 };

static const UInt32 kCards = FOUR('O', 's', 'X', '1'), kDates = FOUR('O', 's', 'X', '2');
static const char kName[] = "OS Exchange Test";

/* The database image travels through this buffer. */
static UInt8 image[600];
static UInt32 written, readAt;
static UInt16 deleteAsked;

static Err WriteImage(const void* data, UInt32* size, void* user) {
    if (user != image || written + *size > sizeof image) return 0x1509;
    MemMove(image + written, data, (Int32)*size);
    written += *size;
    return 0;
}

/* Hands the image out in pieces of at most 100 bytes. */
static Err ReadImage(void* data, UInt32* size, void* user) {
    if (user != image) return 0x1509;
    UInt32 n = written - readAt;
    if (n > *size) n = *size;
    if (n > 100) n = 100;
    MemMove(data, image + readAt, (Int32)n);
    readAt += n;
    *size = n;
    return 0;
}

static Boolean allowReplace;
static Boolean MayReplace(const char* name, UInt16 version, UInt16 cardNo, LocalID dbID, void* user) {
    ++deleteAsked;
    return user == image && StrCompare(name, kName) == 0 && version == 0 && cardNo == 0 && dbID != 0 && allowReplace;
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

static Boolean RecordIs(DmOpenRef db, UInt16 index, const char* text) {
    MemHandle h = DmQueryRecord(db, index);
    if (!h) return false;
    Boolean same = StrCompare((const char*)MemHandleLock(h), text) == 0;
    MemHandleUnlock(h);
    return same;
}

/* A font of one character 'A', 4 wide and 2 high. */
static struct {
    FontType header;
    UInt16 image[2];
    UInt16 locations[3];
} font = {{(Int16)0x9000, 'A', 'A', 4, 0, 0, 4, 2, 0, 2, 0, 0, 1}, {0xF000, 0x9000}, {0, 4, 4}};

/* The receive launch: accepts, receives everything, disconnects and leaves (length << 16) | (first
   byte << 8) | last byte, or 0xE0000000 plus the status of the accept or receive that failed. */
static void Receive(ExgSocketType* s) {
    char buffer[32];
    Err err = ExgAccept(s);
    if (err) {
        FtrSet(kMe, kFtrReceived, 0xE0000000ul | err);
        return;
    }
    UInt32 n = ExgReceive(s, buffer, sizeof buffer, &err);
    if (err || n == 0 || n != s->length || ExgReceive(s, buffer, sizeof buffer, &err) != 0 || err) {
        FtrSet(kMe, kFtrReceived, 0xE0000000ul | 0x100 | err);
        return;
    }
    ExgDisconnect(s, 0);
    if (s->appData == kAnswerOkGoTo) {
        s->goToCreator = kNoApp;
        s->goToParams.recordNum = 7;
    }
    FtrSet(kMe, kFtrReceived, (n << 16) | ((UInt32)(UInt8)buffer[0] << 8) | (UInt8)buffer[n - 1]);
}

static UInt32 Launched(UInt16 cmd, MemPtr params) {
    switch (cmd) {
        case sysAppLaunchCmdExgAskUser: {
            ExgAskParamType* ask = (ExgAskParamType*)params;
            FtrSet(kMe, kFtrAsked, ask->socketP->appData + 1);
            if (ask->socketP->appData == kAnswerOk || ask->socketP->appData == kAnswerOkGoTo) ask->result = exgAskOk;
            if (ask->socketP->appData == kAnswerCancel) ask->result = exgAskCancel;
            return 0;
        }
        case sysAppLaunchCmdExgReceiveData: Receive((ExgSocketType*)params); return 0;
        case sysAppLaunchCmdExgPreview:
            FtrSet(kMe, kFtrPreviewed, ((ExgPreviewInfoType*)params)->op + 1);
            return 0;
    }
    return 0;
}

static UInt32 Feature(UInt16 number) {
    UInt32 value = 0;
    return FtrGet(kMe, number, &value) == 0 ? value : 0;
}

/* Puts `text` to this device with the answer the launches are to give; the status of the
   disconnect, after which the features tell what the launches saw. */
static Err PutLocal(const char* name, UInt32 answer, UInt16 flags, const char* text) {
    ExgSocketType socket;
    MemSet(&socket, sizeof socket, 0);
    socket.name = (char*)name;
    socket.appData = answer;
    socket.flags = flags;
    FtrSet(kMe, kFtrAsked, 0);
    FtrSet(kMe, kFtrReceived, 0);
    Err err = ExgPut(&socket);
    if (err) return err;
    UInt32 length = StrLen(text);
    if (ExgSend(&socket, text, length, &err) != length || err) return 0xFFFF;
    return ExgDisconnect(&socket, 0);
}

#define RECEIVED(text, n) (((UInt32)(n) << 16) | ((UInt32)(UInt8)(text)[0] << 8) | (UInt8)(text)[(n) - 1])

static UInt32 Delivery(void) {
    static const char kText[] = "Meet at noon";
    const UInt32 n = sizeof kText - 1;
    CHECK(40, ExgRegisterData(kMe, exgRegExtensionID, "vnt") == 0);
    /* Asked and accepted: received whole. */
    CHECK(41, PutLocal("_local:note.vnt", kAnswerOk, 0, kText) == 0);
    CHECK(42, Feature(kFtrAsked) == kAnswerOk + 1 && Feature(kFtrReceived) == RECEIVED(kText, n));
    /* Refused, or left to a user this device does not have: not received. */
    CHECK(43, PutLocal("_local:note.vnt", kAnswerCancel, 0, kText) == 0x1502);
    CHECK(44, Feature(kFtrAsked) == kAnswerCancel + 1 && Feature(kFtrReceived) == 0);
    CHECK(45, PutLocal("_local:note.vnt", kAnswerDialog, 0, kText) == 0x150E && Feature(kFtrReceived) == 0);
    /* Received, then the go-to the receiver named: its application is missing, unless the socket
       says not to go to it. */
    CHECK(46, PutLocal("_local:note.vnt", kAnswerOkGoTo, 0, kText) == 0x1503 &&
                  Feature(kFtrReceived) == RECEIVED(kText, n));
    CHECK(47, PutLocal("_local:note.vnt", kAnswerOkGoTo, exgNoGoTo, kText) == 0 &&
                  Feature(kFtrReceived) == RECEIVED(kText, n));
    /* No application takes the object: the put fails and nothing is launched. */
    CHECK(48, PutLocal("_local:note.zzz", kAnswerOk, 0, kText) == 0x1503 && Feature(kFtrAsked) == 0);

    ExgSocketType socket;
    MemSet(&socket, sizeof socket, 0);
    Err err = 0;
    char buffer[4];
    /* Only a socket a receive launch was given is accepted and received from. */
    CHECK(49, ExgAccept(&socket) == 0x150D);
    socket.name = "_local:note.vnt";
    CHECK(50, ExgPut(&socket) == 0 && ExgAccept(&socket) == 0x150D);
    CHECK(51, ExgReceive(&socket, buffer, sizeof buffer, &err) == 0 && err == 0x150D);
    CHECK(52, ExgDisconnect(&socket, 0x1509) == 0x1509 && Feature(kFtrAsked) == 0);
    /* The manager's receive of a socket it did not make: the application is asked and launched,
       and its accept fails. */
    MemSet(&socket, sizeof socket, 0);
    socket.target = kMe;
    socket.appData = kAnswerOk;
    FtrSet(kMe, kFtrReceived, 0);
    CHECK(53, ExgNotifyReceiveV35(&socket) == 0 && Feature(kFtrAsked) == kAnswerOk + 1 &&
                  Feature(kFtrReceived) == 0xE000150Dul);
    socket.appData = kAnswerCancel;
    CHECK(54, ExgNotifyReceive(&socket, 0) == 0x1502 && Feature(kFtrAsked) == kAnswerCancel + 1);
    socket.target = kNoApp;
    CHECK(55, ExgNotifyReceive(&socket, 0) == 0x1503);
    CHECK(56, ExgNotifyReceive(NULL, 0) == 0x150D);
    /* A go-to: none named is nothing to do; a missing application is no receiver. */
    CHECK(57, ExgNotifyGoto(&socket, 0) == 0);
    socket.goToCreator = kNoApp;
    CHECK(58, ExgNotifyGoto(&socket, 0) == 0x1503);
    /* The preview is made by the application that takes the object. */
    ExgPreviewInfoType preview;
    MemSet(&preview, sizeof preview, 0);
    socket.target = kMe;
    preview.socketP = &socket;
    preview.op = 2;
    FtrSet(kMe, kFtrPreviewed, 0);
    ExgNotifyPreview(&preview);
    CHECK(59, Feature(kFtrPreviewed) == 3);
    /* No user to ask, no two-way library, no controls: each says so. */
    ExgDialogInfoType info;
    MemSet(&info, sizeof info, 0);
    err = 0;
    CHECK(60, !ExgDoDialog(&socket, &info, &err) && err == 0x150E);
    CHECK(61, ExgConnect(&socket) == 0x150E && ExgRequest(&socket) == 0x150E);
    CHECK(62, ExgControl(&socket, 1, NULL, NULL) == 0x150D);
    return 0;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)launchFlags;
    if (cmd != launchCodeNormal) return Launched(cmd, cmdPBP);
    UInt32 creator = 0, failed;

    /* Two applications take "vcf": the first registered answers until the other is made default. */
    CHECK(1, ExgRegisterDatatype(kCards, exgRegExtensionID, "vcf\tVCS", "Business card\tCalendar", 0) == 0);
    CHECK(2, ExgRegisterData(kDates, exgRegExtensionID, "vcs") == 0);
    CHECK(3, ExgRegisterData(kDates, exgRegTypeID, "text/x-vCalendar") == 0);
    CHECK(4, ExgGetDefaultApplication(&creator, exgRegExtensionID, "VCS") == 0 && creator == kCards);
    CHECK(5, ExgSetDefaultApplication(kDates, exgRegExtensionID, "vcs") == 0);
    CHECK(6, ExgGetDefaultApplication(&creator, exgRegExtensionID, "vcs") == 0 && creator == kDates);
    CHECK(7, ExgGetDefaultApplication(&creator, exgRegExtensionID, "txt") == 0x150C);

    /* The applications of a type, the default first, with names and descriptions. */
    UInt32* creators = NULL;
    UInt32 count = 0;
    char *names = NULL, *descriptions = NULL;
    CHECK(8, ExgGetRegisteredApplications(&creators, &count, &names, &descriptions, exgRegExtensionID, "vcs") == 0);
    CHECK(9, count == 2 && creators[0] == kDates && creators[1] == kCards);
    CHECK(10, StrCompare(names, "OsX2\tOsX1") == 0 && StrCompare(descriptions, "\tCalendar") == 0);
    MemPtrFree(creators);
    MemPtrFree(names);
    MemPtrFree(descriptions);
    CHECK(11, ExgGetRegisteredApplications(&creators, &count, NULL, NULL, exgRegExtensionID, "txt") == 0 && count == 0 &&
                  creators == NULL);

    /* The types of a kind, once each; registering again replaces the application's types. */
    char* types = NULL;
    UInt32 size = 0;
    CHECK(12, ExgGetRegisteredTypes(&types, &size, exgRegExtensionID) == 0 && StrCompare(types, "vcf\tvcs") == 0 &&
                  size == 8);
    MemPtrFree(types);
    CHECK(13, ExgRegisterData(kCards, exgRegExtensionID, "ics") == 0);
    CHECK(14, ExgGetRegisteredApplications(NULL, &count, NULL, NULL, exgRegExtensionID, "vcf") == 0 && count == 0);

    /* A creator-code registration. */
    UInt32 code = FOUR('a', 'b', 'c', 'd');
    CHECK(15, ExgRegisterData(kCards, exgRegCreatorID, (const char*)&code) == 0);
    CHECK(16, ExgGetDefaultApplication(&creator, exgRegCreatorID, (const char*)&code) == 0 && creator == kCards);

    /* Where a socket's object goes: its target, else its type's application, else its extension's. */
    ExgSocketType socket;
    MemSet(&socket, sizeof socket, 0);
    char description[32];
    socket.name = "meeting.ics";
    CHECK(17, ExgGetTargetApplication(&socket, false, &creator, description, sizeof description) == 0 &&
                  creator == kCards);
    socket.type = "TEXT/X-VCALENDAR";
    CHECK(18, ExgGetTargetApplication(&socket, false, &creator, description, sizeof description) == 0 &&
                  creator == kDates && description[0] == 0);
    socket.target = FOUR('T', 'r', 'g', 't');
    CHECK(19, ExgGetTargetApplication(&socket, false, &creator, NULL, 0) == 0 && creator == FOUR('T', 'r', 'g', 't'));
    socket.target = 0;
    socket.type = NULL;
    socket.name = "notes.txt";
    CHECK(20, ExgGetTargetApplication(&socket, false, &creator, NULL, 0) == 0x1503);

    /* A database sent through the write procedure and received back through the read procedure. */
    CHECK(21, DmCreateDatabase(0, kName, kCards, FOUR('D', 'A', 'T', 'A'), false) == 0);
    LocalID id = DmFindDatabase(0, kName);
    DmOpenRef db = DmOpenDatabase(0, id, dmModeReadWrite);
    CHECK(22, db != NULL && AddRecord(db, "alpha") && AddRecord(db, "beta") && DmCloseDatabase(db) == 0);
    CHECK(23, ExgDBWrite(WriteImage, image, NULL, id, 0) == 0 && written > 78 && StrCompare((char*)image, kName) == 0);
    /* Without a procedure nothing is sent or received. */
    LocalID none = 0;
    CHECK(38, ExgDBWrite(NULL, image, NULL, id, 0) == 0x150D &&
                  ExgDBRead(NULL, NULL, image, &none, 0, NULL, true) == 0x150D && none == 0);
    UInt32 first = written;
    CHECK(24, ExgDBWrite(WriteImage, image, kName, 0, 0) == 0 && written == 2 * first);
    written = first;
    LocalID received = 0;
    Boolean reset = false;
    CHECK(25, ExgDBRead(ReadImage, MayReplace, image, &received, 0, &reset, true) == 0x0219 && deleteAsked == 1);
    allowReplace = true;
    readAt = 0;
    CHECK(26, ExgDBRead(ReadImage, MayReplace, image, &received, 0, &reset, true) == 0 && received != 0 &&
                  deleteAsked == 2 && !reset && readAt == written);
    CHECK(27, DmFindDatabase(0, kName) != id);
    db = DmOpenDatabase(0, received, dmModeReadOnly);
    CHECK(28, db != NULL && DmNumRecords(db) == 2 && RecordIs(db, 0, "alpha") && RecordIs(db, 1, "beta"));
    CHECK(29, DmCloseDatabase(db) == 0 && DmDeleteDatabase(0, received) == 0);
    readAt = 0;
    CHECK(30, ExgDBRead(ReadImage, NULL, image, &received, 0, NULL, false) == 0 && DmFindDatabase(0, kName) != 0);
    UInt32 created = 0;
    CHECK(31, DmDatabaseInfo(0, DmFindDatabase(0, kName), NULL, NULL, NULL, &created, NULL, NULL, NULL, NULL, NULL,
                             NULL, NULL) == 0 &&
                  created != 0);
    CHECK(32, DmDeleteDatabase(0, DmFindDatabase(0, kName)) == 0);

    /* A font of the application's own, current while its id is set; the one font otherwise. */
    FontID before = FntSetFont(200);
    CHECK(33, FntDefineFont(200, &font.header) == 0);
    FontType* current = FntGetFontPtr();
    /* The header comes as a copy whose last field marks it as the system's copy. */
    CHECK(34, current && current->firstChar == 'A' && current->fRectWidth == 4 && current->fRectHeight == 2 &&
                  current->ascent == 2 && current->rowWords == -1);
    FntSetFont(before);
    current = FntGetFontPtr();
    CHECK(35, current && current->fRectHeight > 2 && current->maxWidth > 4 && current->lastChar > current->firstChar);
    CHECK(36, FntDefineFont(200, NULL) == 0);
    FntSetFont(200);
    current = FntGetFontPtr();
    CHECK(37, current && current->fRectHeight > 2);
    FntSetFont(before);
    if ((failed = Delivery()) != 0) return failed;
    return 0x0E8C0000ul;
}
