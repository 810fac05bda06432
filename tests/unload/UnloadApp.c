/* A 68K application that makes each loaded module do its work and then leaves it in the middle:
   it writes a file on the card volume (the host file-system library), opens the network library
   and a socket in it, starts a sound stream whose callback counts the buffers it fills, and takes
   events (the 68K environment's gate opens to the stream's thread meanwhile). On the first boots
   it then asks for a soft reset, with the stream running and the network library open; on the
   last one it takes events until the OS ends. It counts the boots in databases of its own, which
   the storage keeps through a soft reset, and traces "unload-app: ..." at each step. */
#include "VantorApp.h"

#ifndef UNLOAD_BOOTS
#define UNLOAD_BOOTS 3
#endif
#define kCreator (((UInt32)'U' << 24) | ((UInt32)'n' << 16) | ((UInt32)'l' << 8) | (UInt32)'d')
#define kType (((UInt32)'D' << 24) | ((UInt32)'A' << 16) | ((UInt32)'T' << 8) | (UInt32)'A')

static void Trace(const char* text) { HostTraceLine(0, text, 0); }

/* "unload-app: <text> 0x<value>" */
static void TraceValue(const char* text, UInt32 value) {
    char line[96];
    StrPrintF(line, "unload-app: %s 0x%lx", text, value);
    Trace(line);
}

/* This boot's number: one database "Unload Boot N" for each boot so far. */
static UInt32 Boot(void) {
    char name[32];
    UInt32 boot = 1;
    for (;;) {
        StrPrintF(name, "Unload Boot %lu", boot);
        if (!DmFindDatabase(0, name)) break;
        ++boot;
    }
    DmCreateDatabase(0, name, kCreator, kType, false);
    return boot;
}

static void WriteCardFile(void) {
    UInt16 volume = 0;
    UInt32 iterator = vfsIteratorStart;
    FileRef file = 0;
    UInt32 written = 0;
    Err err = VFSVolumeEnumerate(&volume, &iterator);
    if (!err) {
        VFSFileCreate(volume, "/unload.txt");
        err = VFSFileOpen(volume, "/unload.txt", vfsModeWrite, &file);
    }
    if (!err) {
        err = VFSFileWrite(file, 6, "unload", &written);
        VFSFileClose(file);
    }
    TraceValue("card file written", err);
}

static void OpenNetwork(void) {
    UInt16 ref = 0, interfaceErrors = 0;
    Err err = SysLibFind(sockraLibName, &ref);
    if (!err) err = SockraOpen(ref, &interfaceErrors);
    if (!err || err == sockraErrAlreadyOpen) {
        Err socketErr = 0;
        Int16 socket = SockraSocketOpen(ref, sockraAddrINET, sockraSocketTypeStream, 0, 100, &socketErr);
        if (socket >= 0) SockraSocketClose(ref, socket, 100, &socketErr);
        err = socketErr;
    }
    TraceValue("network library open, socket", err);
}

static volatile UInt32 gBuffers;

static Err Fill(void* userData, UInt32 stream, void* buffer, UInt32 frames) {
    (void)userData;
    (void)stream;
    MemSet(buffer, (Int32)(frames * 2), 0);
    gBuffers++;
    return 0;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    UInt32 boot, stream = 0, start;
    EventType event;
    Err err;
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != 0) return 0;
    boot = Boot();
    TraceValue("boot", boot);
    WriteCardFile();
    OpenNetwork();
    /* output, 22050 Hz, 16-bit little-endian, mono, 512 frames a buffer */
    err = SndStreamCreate(&stream, 1, 22050, 0x12, 0, Fill, 0, 512, 0);
    if (!err) err = SndStreamStart(stream);
    start = TimGetTicks();
    while (!err && gBuffers < 3 && TimGetTicks() - start < 6000) EvtGetEvent(&event, 10);
    TraceValue("stream runs, buffers at least 3", !err && gBuffers >= 3);
    if (boot < UNLOAD_BOOTS) {
        Trace("unload-app: resets");
        SysReset();
    }
    Trace("unload-app: takes events until the end");
    for (;;) EvtGetEvent(&event, evtWaitForever);
    return 0;
}
