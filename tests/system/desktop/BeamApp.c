/* Beams one object: puts "_beam:note.txt" described as "A note", sends its text in two parts and
   disconnects. Result: the error of the put in the top 16 bits, the bytes sent in the low ones
   (0xFFFF after a failed send or disconnect). */
#include "VantorApp.h"

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    static char name[] = "_beam:note.txt";
    static char description[] = "A note";
    static char first[] = "Beamed from ";
    static char second[] = "a 68K application";
    ExgSocketType socket;
    Err err, sendErr = 0;
    UInt32 sent = 0;
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    MemSet(&socket, sizeof socket, 0);
    socket.name = name;
    socket.description = description;
    socket.count = 1;
    err = ExgPut(&socket);
    if (err) return (UInt32)err << 16;
    sent = ExgSend(&socket, first, StrLen(first), &sendErr);
    if (!sendErr) sent += ExgSend(&socket, second, StrLen(second), &sendErr);
    if (ExgDisconnect(&socket, sendErr) || sendErr) return 0xFFFF;
    return sent;
}
