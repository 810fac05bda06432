/* Sound streams across a soft reset. The first launch makes an output stream (not started),
   keeps its id in a feature (features outlive a soft reset) and resets the OS; the launch after
   the reset finds the feature and the stream table empty: the old id names no stream (its stop
   answers 0x080B) and a new stream takes the first id again. Result after the reset: the stop's
   answer in the high 16 bits, 1 in the low ones when the new stream has the old one's id (0xFFFF
   when it could not be made). */
#include "VantorApp.h"

#define kMe 0x446B5372UL /* 'DkSr' */

static Err Fill(void* userData, UInt32 stream, void* buffer, UInt32 frames) {
    (void)userData;
    (void)stream;
    MemSet(buffer, frames * 2, 0);
    return 0;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    UInt32 old = 0, stream = 0;
    Err stopped, err;
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != launchCodeNormal) return 0;
    if (FtrGet(kMe, 0, &old) != 0) {
        /* output, 22050 Hz, 16-bit little-endian, mono, 1024 frames a buffer */
        err = SndStreamCreate(&stream, 1, 22050, 0x12, 0, Fill, 0, 1024, 0);
        if (err) return 0xEEEE0000ul | err;
        FtrSet(kMe, 0, stream);
        SysReset();
        return 0xDDDD0000ul;  /* the reset ends this launch before it returns */
    }
    stopped = SndStreamStop(old);
    err = SndStreamCreate(&stream, 1, 22050, 0x12, 0, Fill, 0, 1024, 0);
    if (!err) SndStreamDelete(stream);
    return (UInt32)stopped << 16 | (err ? 0xFFFF : stream == old);
}
