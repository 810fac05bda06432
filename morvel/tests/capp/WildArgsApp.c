/* A 68K application in C that hands the OS addresses no application owns where the trap takes a
   text or a record as a plain 32-bit word, or where a record holds pointers: each call must report
   the address ("Invalid ptr: %lx"), answer the parameter error 0x0502 and leave the OS running.
   WILD_CASE (a define of the build) picks the case; 0 runs them all. Each case answers 0x100 times
   its number plus the count of its calls that answered the error; case 0 answers the sum of the
   counts.
   1  TxtNameToEncoding with a name at 0xFFFFFFF0;
   2  TxtGetWordWrapOffset with a text at 0x7FFFFFF0;
   3  ScvAddMacro, ScvGetMacro, ScvDeleteMacro and ScvGetAndExpandMacro with a name at 0xFFFFFF00;
   4  SysUIAppSwitch to itself with launch code 2 and its block at 0xDEADBEEF;
   5  SysNotifyBroadcastDeferred of a record made of code bytes (0x4E75 over and over), 16 bytes
      of details;
   6  ExgGet of a socket made of the same code bytes;
   7  SysAppLaunch of itself and SysBroadcastActionCode with launch code 2 and the block at
      0xDEADBEEF;
   8  SysUIAppSwitch to itself with launch code 27, whose block points to a socket at 0xFFFFFF80;
   9  the same kinds of calls with good texts and records, which must not be refused: the count is
      of the calls that answered as the OS does;
   10 the OS's own record in the heap the application shares: the 16 bytes in front of a window's
      image (the links of the window's shadow) given to MemSet, MemMove (both ways), StrCopy and
      MemChunkFree, and a chunk of the application's given to MemSet and MemMove over more bytes
      than it holds (each refused); after a broadcast that runs the application again as a
      sub-call, the window still draws and is deleted, and the
      application's chunk and the byte after it are unchanged;
   11 texts the OS keeps and hands out, handed back (not refused): a new form's label and a new
      control's label, measured and copied with StrLen and StrCopy;
   12 a broadcast of a launch code on which the application broadcasts it again, for ever: the
      nesting of launches ends with a report where the host stack runs short, and the broadcast
      answers;
   13 a chunk of the application's of 16 bytes whose header is marked as the OS's own bitmap of
      version 3, a record of 24 bytes, given to BmpSetTransparentValue: it is no bitmap (the
      report of a bad transparent value), and the chunk after it is unchanged. */
#include "VantorApp.h"

static const UInt16 kParamErr = 0x0502;
/* A launch code of this application's: it broadcasts the code again. (A constant of the code, not
   of the globals, which a sub-launch does not get.) */
enum { kRebroadcast = 0x8123 };

/* A record filled with RTS instructions: every pointer in it reads 0x4E754E75. */
static void CodeBytes(void* record, UInt16 bytes) {
    UInt16* words = (UInt16*)record;
    UInt16 i;
    for (i = 0; i < bytes / 2; ++i) words[i] = 0x4E75;
}

static UInt16 RunCase(UInt16 n) {
    UInt16 answered = 0;
    switch (n) {
        case 1:
            if (TxtNameToEncoding((const char*)0xFFFFFFF0ul) == (UInt8)kParamErr) ++answered;
            break;
        case 2:
            if (TxtGetWordWrapOffset((const char*)0x7FFFFFF0ul, 5) == kParamErr) ++answered;
            break;
        case 3: {
            char buffer[32];
            const char* wild = (const char*)0xFFFFFF00ul;
            if (ScvAddMacro(wild, "text") == kParamErr) ++answered;
            if (ScvGetMacro(wild, buffer, sizeof buffer) == kParamErr) ++answered;
            if (ScvDeleteMacro(wild) == kParamErr) ++answered;
            if (ScvGetAndExpandMacro(wild, buffer, sizeof buffer) == kParamErr) ++answered;
            break;
        }
        case 4: {
            UInt16 card = 0;
            UInt32 self = 0;
            SysCurAppDatabase(&card, &self);
            if (SysUIAppSwitch(1, self, sysAppLaunchCmdGoTo, (MemPtr)0xDEADBEEFul) == kParamErr) ++answered;
            break;
        }
        case 5: {
            SysNotifyParamType notify;
            CodeBytes(&notify, sizeof notify);
            if (SysNotifyBroadcastDeferred(&notify, 16) == kParamErr) ++answered;
            break;
        }
        case 6: {
            ExgSocketType socket;
            CodeBytes(&socket, sizeof socket);
            if (ExgGet(&socket) == kParamErr) ++answered;
            break;
        }
        case 7: {
            UInt16 card = 0;
            UInt32 self = 0, result = 0;
            SysCurAppDatabase(&card, &self);
            if (SysAppLaunch(0, self, 0, sysAppLaunchCmdGoTo, (MemPtr)0xDEADBEEFul, &result) == kParamErr)
                ++answered;
            if (SysBroadcastActionCode(sysAppLaunchCmdGoTo, (MemPtr)0xDEADBEEFul) == kParamErr) ++answered;
            break;
        }
        case 8: {
            UInt16 card = 0;
            UInt32 self = 0;
            ExgAskParamType ask;
            SysCurAppDatabase(&card, &self);
            MemSet(&ask, sizeof ask, 0);
            ask.socketP = (ExgSocketType*)0xFFFFFF80ul;
            if (SysUIAppSwitch(0, self, sysAppLaunchCmdExgAskUser, &ask) == kParamErr) ++answered;
            break;
        }
        case 9: {
            char buffer[16];
            SysNotifyParamType notify;
            UInt32 details = 0x12345678ul;
            if (TxtNameToEncoding("utf-8") == 6) ++answered;
            if (TxtGetWordWrapOffset("ab cd", 4) == 3) ++answered;
            if (ScvAddMacro("wa", "wild args") == 0 && ScvGetMacro("wa", buffer, sizeof buffer) == 0 &&
                StrCompare(buffer, "wild args") == 0 && ScvDeleteMacro("wa") == 0)
                ++answered;
            MemSet(&notify, sizeof notify, 0);
            notify.notifyType = 0x77696C64ul;
            notify.notifyDetailsP = &details;
            if (SysNotifyBroadcastDeferred(&notify, sizeof details) == 0) ++answered;
            break;
        }
        case 10: {
            UInt16 error = 0, refused = 0;
            UInt8 copy[16];
            WinHandle window = WinCreateOffscreenWindow(16, 16, nativeFormat, &error);
            UInt8* links = (UInt8*)window - 16;
            UInt8* mine = (UInt8*)MemPtrNew(8);
            UInt8* after = (UInt8*)MemPtrNew(8);
            UInt8* reuse;
            if (!window || error || !mine || !after) break;
            MemSet(mine, 8, 0x11);
            MemSet(after, 8, 0x22);
            if (MemSet(links, 16, 0) == kParamErr) ++refused;
            if (MemMove(links, copy, 16) == kParamErr) ++refused;
            if (StrCopy((char*)links, "x") == NULL) ++refused;
            if (MemChunkFree(links) == kParamErr) ++refused;
            if (MemMove(copy, links, 16) == kParamErr) ++refused;
            if (MemSet(mine, 4096, 0) == kParamErr) ++refused;
            if (MemMove(mine, copy, 16) == kParamErr) ++refused;
            /* A broadcast runs this application again as a sub-call, which shares the window
               shadows: they stay when its context goes. The window is still the OS's to use and
               delete; nothing was written. */
            SysBroadcastActionCode(0x8000, NULL);
            reuse = (UInt8*)MemPtrNew(64);
            if (reuse) MemSet(reuse, 64, 0x5A);
            WinSetDrawWindow(window);
            WinDrawLine(0, 0, 15, 15);
            WinSetDrawWindow(WinGetDisplayWindow());
            WinDeleteWindow(window, false);
            if (mine[0] == 0x11 && mine[7] == 0x11 && after[0] == 0x22) answered = refused;
            MemPtrFree(mine);
            MemPtrFree(after);
            if (reuse) MemPtrFree(reuse);
            break;
        }
        case 12:
            if (SysBroadcastActionCode(kRebroadcast, NULL) == 0) ++answered;
            break;
        case 13: {
            UInt8* mine = (UInt8*)MemPtrNew(16);
            UInt8* after = (UInt8*)MemPtrNew(16);
            UInt16 i;
            Boolean kept = true;
            if (mine && after) {
                MemSet(mine, 16, 0);
                MemSet(after, 16, 0x22);
                mine[1] = 4, mine[3] = 4, mine[5] = 4, mine[8] = 8, mine[9] = 0x83;
                BmpSetTransparentValue((BitmapType*)mine, 0x11111111UL);
                for (i = 0; i < 16; ++i) kept = kept && after[i] == 0x22;
                if (kept && MemPtrFree(after) == 0) ++answered;
                after = 0;
            }
            if (after) MemPtrFree(after);
            if (mine) MemPtrFree(mine);
            break;
        }
        case 11: {
            char copy[16];
            FormType* form = FrmNewForm(7000, "Wild", 0, 0, 160, 160, false, 0, 0, 0);
            ControlType* control;
            const char* label;
            if (!form) break;
            control = CtlNewControl((void**)&form, 7001, 0, "Press", 10, 30, 40, 12, 0, 0, 0);
            label = control ? CtlGetLabel(control) : NULL;
            if (label && StrLen(label) == 5) ++answered;
            if (label && StrCopy(copy, label) == copy && StrCompare(copy, "Press") == 0) ++answered;
            FrmDeleteForm(form);
            break;
        }
    }
    return answered;
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    UInt16 n, total = 0;
    (void)cmdPBP, (void)launchFlags;
    if (cmd == kRebroadcast) return SysBroadcastActionCode(kRebroadcast, NULL);
    if (cmd != 0) return 0;
    if (WILD_CASE != 0) return 0x100u * WILD_CASE + RunCase(WILD_CASE);
    for (n = 1; n <= 13; ++n) total += RunCase(n);
    return total;
}
