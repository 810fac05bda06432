/* PIM exchange: puts the text "Call Ann at noon" as a new record of PIM application 4242, then
   gets record 0 of that application and receives its text. Result: the put's error in the top
   byte (0xFF when its send or disconnect failed), the received text's length in the next (0xFF
   when the get failed) and the sum of its characters in the low 16 bits. */
#include "VantorApp.h"

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    static char putName[] = "_pim:4242";
    static char getName[] = "_pim:4242:0";
    static char record[] = "Call Ann at noon";
    static char text[200];
    ExgSocketType socket;
    Err err, transferErr = 0;
    UInt32 putResult, length, i, sum = 0;
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    MemSet(&socket, sizeof socket, 0);
    socket.name = putName;
    err = ExgPut(&socket);
    putResult = err & 0xFF;
    if (!err) {
        ExgSend(&socket, record, StrLen(record), &transferErr);
        if (ExgDisconnect(&socket, transferErr) || transferErr) putResult = 0xFF;
    }
    MemSet(&socket, sizeof socket, 0);
    socket.name = getName;
    if (ExgGet(&socket)) return putResult << 24 | 0xFF0000ul;
    length = ExgReceive(&socket, text, sizeof text, &transferErr);
    ExgDisconnect(&socket, 0);
    if (transferErr || length != socket.length) return putResult << 24;
    for (i = 0; i < length; i++) sum += (UInt8)text[i];
    return (putResult << 24) | (length << 16) | (sum & 0xFFFF);
}
