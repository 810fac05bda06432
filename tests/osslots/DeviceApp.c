/* A 68K application that uses the settings the system keeps for it: the battery's thresholds, the
   display's brightness and contrast, the key repeat rates, the pen calibration, the ROM's tokens,
   the system password and its hint, the default sound volumes, the list of MIDI records and the attention icon; and it
   plays a sampled sound of half a second (a square wave of 40 samples a period at 44100 Hz). It
   answers 0x5D000000 plus the sampled sound's status when every step held, else 0x5E000000 plus the
   number of the first step that failed (and the low byte of what it saw). */
#include "VantorApp.h"

#define FOUR(a, b, c, d) (((UInt32)(a) << 24) | ((UInt32)(b) << 16) | ((UInt32)(c) << 8) | (UInt32)(d))

static UInt32 gSeen;
#define CHECK(step, condition)                                                 \
    do {                                                                       \
        if (!(condition)) return 0x5E000000ul | ((UInt32)(step) << 8) | (gSeen & 0xFF); \
    } while (0)

static UInt32 Be32(const UInt8* p) {
    UInt32 v = 0;
    for (UInt16 i = 0; i < 4; ++i) v = (v << 8) | p[i];
    return v;
}

static void Le16(UInt8* p, UInt16 v) {
    p[0] = (UInt8)v;
    p[1] = (UInt8)(v >> 8);
}
static void Le32(UInt8* p, UInt32 v) {
    Le16(p, (UInt16)v);
    Le16(p + 2, (UInt16)(v >> 16));
}

/* A RIFF file of `frames` 16-bit mono samples at 44100 Hz; the data chunk claims `claimed` bytes. */
static UInt8* NewSound(UInt16 frames, UInt32 claimed) {
    UInt8* p = (UInt8*)MemPtrNew(44 + (UInt32)frames * 2);
    if (!p) return NULL;
    MemMove(p, "RIFF", 4);
    Le32(p + 4, 36 + claimed);
    MemMove(p + 8, "WAVEfmt ", 8);
    Le32(p + 16, 16);
    Le16(p + 20, 1);
    Le16(p + 22, 1);
    Le32(p + 24, 44100);
    Le32(p + 28, 88200);
    Le16(p + 32, 2);
    Le16(p + 34, 16);
    MemMove(p + 36, "data", 4);
    Le32(p + 40, claimed);
    UInt8* sample = p + 44;
    for (UInt16 i = 0; i < frames; ++i, sample += 2) Le16(sample, ((i / 20) & 1) ? (UInt16)-8000 : 8000);
    return p;
}

static UInt32 Settings(void) {
    UInt16 warn = 0, critical = 0, ticks = 0;
    UInt8 kind = 0, percent = 0;
    Boolean plugged = false;
    UInt16 volts = SysBatteryInfo(false, &warn, &critical, &ticks, &kind, &plugged, &percent);
    gSeen = percent;
    CHECK(1, volts > 0 && plugged && percent == 100 && warn > critical);
    warn = 350;
    SysBatteryInfo(true, &warn, NULL, NULL, NULL, NULL, NULL);
    warn = 0;
    SysBatteryInfo(false, &warn, &critical, NULL, NULL, NULL, NULL);
    gSeen = warn;
    CHECK(2, warn == 350 && critical > 0);

    CHECK(3, SysLCDBrightness(true, 77) == 77 && SysLCDBrightness(false, 0) == 77);
    CHECK(4, SysLCDContrast(true, 99) == 99 && SysLCDContrast(false, 0) == 99 && SysLCDBrightness(false, 0) == 77);

    UInt16 delay = 30, period = 6, doubleTap = 20;
    Boolean ahead = true;
    CHECK(5, KeyRates(true, &delay, &period, &doubleTap, &ahead) == 0);
    delay = period = doubleTap = 0;
    ahead = false;
    CHECK(6, KeyRates(false, &delay, &period, &doubleTap, &ahead) == 0);
    gSeen = delay;
    CHECK(7, delay == 30 && period == 6 && doubleTap == 20 && ahead);

    PointType digitizerTopLeft = {100, 120}, digitizerBottomRight = {3900, 3800}, screenTopLeft = {10, 10},
              screenBottomRight = {150, 150};
    CHECK(8, PenCalibrate(&digitizerTopLeft, &digitizerBottomRight, &screenTopLeft, &screenBottomRight) == 0);
    CHECK(9, PenCalibrate(&digitizerTopLeft, &digitizerTopLeft, &screenTopLeft, &screenBottomRight) == 0x0502);
    CHECK(10, PenResetCalibration() == 0);

    /* A token the device lacks; the serial number, when the device has one, is 12 characters. */
    UInt8* data = (UInt8*)1;
    UInt16 size = 1;
    CHECK(11, HwrGetROMToken(0, FOUR('z', 'z', 'z', 'z'), &data, &size) == 0xFFFF && data == NULL && size == 0);
    if (HwrGetROMToken(0, FOUR('s', 'n', 'u', 'm'), &data, &size) == 0) CHECK(12, data != NULL && size == 12);
    return 0;
}

static UInt32 Passwords(void) {
    char hint[32];
    PwdRemove();
    CHECK(20, !PwdExists() && PwdVerify("anything"));
    PwdSet(NULL, "secret");
    CHECK(21, PwdExists() && PwdVerify("secret") && !PwdVerify("Secret") && !PwdVerify(NULL));
    /* The wrong old password changes nothing. */
    PwdSet("wrong", "other");
    CHECK(22, PwdVerify("secret") && !PwdVerify("other"));
    CHECK(23, SecSetPwdHint("a red door") == 0 && SecGetPwdHint(hint, sizeof hint) == 0 &&
                  StrCompare(hint, "a red door") == 0);
    CHECK(24, SecGetPwdHint(hint, 4) == 0 && StrCompare(hint, "a r") == 0);
    /* The right old password and an empty new one remove it. */
    PwdSet("secret", "");
    CHECK(25, !PwdExists() && PwdVerify("secret"));
    PwdRemove();
    CHECK(26, SecGetPwdHint(hint, sizeof hint) == 0 && hint[0] == 0);
    return 0;
}

static UInt32 Sound(UInt32* playStatus) {
    UInt16 alarm = 10, system = 0, master = 20;
    SndSetDefaultVolume(&alarm, NULL, &master);
    alarm = system = master = 0;
    SndGetDefaultVolume(&alarm, &system, &master);
    gSeen = alarm;
    CHECK(30, alarm == 10 && system == sndMaxAmp && master == 20);
    master = 1000;
    SndSetDefaultVolume(NULL, NULL, &master);
    SndGetDefaultVolume(NULL, NULL, &master);
    CHECK(31, master == sndMaxAmp);

    /* A MIDI record of an 'smfr' database of this creator: listed with its name and database. */
    const UInt32 creator = FOUR('O', 's', 'D', 'v');
    static const char kName[] = "OS Device Tunes";
    CHECK(32, DmCreateDatabase(0, kName, creator, FOUR('s', 'm', 'f', 'r'), false) == 0);
    LocalID id = DmFindDatabase(0, kName);
    DmOpenRef db = DmOpenDatabase(0, id, dmModeReadWrite);
    CHECK(33, db != NULL);
    static const UInt8 kRecord[] = {'P', 'M', 'r', 'c', 11, 0, 'T', 'u', 'n', 'e', 0, 'M', 'T', 'h', 'd'};
    UInt16 at = dmMaxRecordIndex;
    MemHandle record = DmNewRecord(db, &at, sizeof kRecord);
    CHECK(34, record != NULL);
    DmWrite(MemHandleLock(record), 0, kRecord, sizeof kRecord);
    MemHandleUnlock(record);
    DmReleaseRecord(db, at, true);
    UInt32 uniqueID = 0;
    DmRecordInfo(db, at, NULL, &uniqueID, NULL);
    DmCloseDatabase(db);
    UInt16 count = 0;
    MemHandle list = NULL;
    CHECK(35, SndCreateMidiList(creator, false, &count, &list) && count == 1 && list != NULL);
    const UInt8* entry = (const UInt8*)MemHandleLock(list);
    const UInt32 listedID = Be32(entry + 32), listedDb = Be32(entry + 36);
    gSeen = entry[0];
    CHECK(36, StrCompare((const char*)entry, "Tune") == 0);
    gSeen = listedID;
    gSeen = listedID;
    CHECK(44, listedID == uniqueID);
    gSeen = listedDb;
    CHECK(45, listedDb == id);
    MemHandleUnlock(list);
    MemHandleFree(list);
    CHECK(37, !SndCreateMidiList(FOUR('O', 's', 'Z', 'z'), true, &count, &list));
    CHECK(38, DmDeleteDatabase(0, id) == 0);
    CHECK(39, SndPlaySmfResource(FOUR('O', 's', 'N', 'o'), 1, 0) == sndErrBadParam);

    /* Sampled sounds: none, not a RIFF file, a data chunk past the end; then one played. */
    CHECK(40, SndPlayResource(NULL, sndUnityGain, sndFlagSync) == sndErrBadParam);
    UInt8* sound = NewSound(22050, 44100);
    CHECK(41, sound != NULL);
    sound[0] = 'X';
    CHECK(42, SndPlayResource(sound, sndUnityGain, sndFlagSync) == sndErrBadParam);
    sound[0] = 'R';
    Le32(sound + 40, 0x00100000ul);
    CHECK(43, SndPlayResource(sound, sndUnityGain, sndFlagSync) == sndErrBadParam);
    Le32(sound + 40, 44100);
    *playStatus = SndPlayResource(sound, sndUnityGain, sndFlagSync);
    MemPtrFree(sound);
    return 0;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != launchCodeNormal) return 0;
    UInt32 failed, playStatus = 0xFFFF;
    if ((failed = Settings()) != 0) return failed;
    if ((failed = Passwords()) != 0) return failed;
    if ((failed = Sound(&playStatus)) != 0) return failed;
    RectangleType icon = {{10, 40}, {9, 9}};
    AttnGetAttentionWithIcon(&icon, true);
    AttnGetAttentionWithIcon(NULL, false);
    return 0x5D000000ul | playStatus;
}
