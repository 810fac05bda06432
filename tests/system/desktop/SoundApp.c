/* Sound from a 68K application: a 1000 Hz tone of the sound command (waited for), a second later a
   sampled stream of 441 Hz square waves (44100 Hz, mono, 16-bit) that its callback fills, and the MIDI
   check of a player with a channel (refused) and without one (handed to the host's player).
   Result: the stream's buffers in the low byte, the two MIDI answers' low bytes above it, and the
   tone's error in the top byte. */
#include "VantorApp.h"

static volatile UInt32 gBuffers;
static UInt16 gPhase;

/* 100 samples a period: 50 high, then 50 low. */
static Err Fill(void* userData, UInt32 stream, void* buffer, UInt32 frames) {
    Int16* samples = (Int16*)buffer;
    UInt32 i;
    (void)userData;
    (void)stream;
    for (i = 0; i < frames; i++) {
        samples[i] = gPhase < 50 ? 12000 : -12000;
        /* the host's own order: little-endian */
        samples[i] = (Int16)(((UInt16)samples[i] >> 8) | ((UInt16)samples[i] << 8));
        if (++gPhase == 100) gPhase = 0;
    }
    gBuffers++;
    return 0;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    static UInt8 smf[] = "MThd";
    SndCommandType tone;
    UInt32 stream = 0, waited = 0;
    Err toneErr, refused, handed, err;
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    tone.cmd = 1;
    tone.reserved = 0;
    tone.param1 = 1000;
    tone.param2 = 400;
    tone.param3 = 64;
    toneErr = SndDoCmd(0, &tone, 0);
    refused = SndPlaySmf((void*)smf, 1, smf, 0, 0, 0, 1);
    handed = SndPlaySmf(0, 1, smf, 0, 0, 0, 1);
    /* a second of quiet, so that the tone has left the mixer however slowly it ran */
    SysTaskDelay(100);
    /* output, 44100 Hz, 16-bit little-endian, mono, 2205 frames (50 ms) a buffer */
    err = SndStreamCreate(&stream, 1, 44100, 0x12, 0, Fill, 0, 2205, 0);
    if (!err) err = SndStreamStart(stream);
    /* 20 buffers: one second of sound; a 68K tick is 10 ms, the wait at most a minute */
    while (!err && gBuffers < 20 && waited < 6000) {
        SysTaskDelay(10);
        waited += 10;
    }
    if (stream) {
        SndStreamStop(stream);
        SndStreamDelete(stream);
    }
    return ((UInt32)(toneErr & 0xFF) << 24) | ((UInt32)(refused & 0xFF) << 16) | ((UInt32)(handed & 0xFF) << 8) |
           (err ? 0xFF : (gBuffers & 0xFF));
}
