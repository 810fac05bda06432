/* A 68K application in C that pushes the environment where ordinary applications do not go. What
   it does is chosen by kHoldsMode, which a one-line source beside it defines:
   0  throws a 32-bit error and catches it, and sorts with compare functions that sort again, 50
      deep: answers 0x0050007 + (1 << 24 when every sort came out right);
   1, 2  recursion whose frames hold 12,000 and 30,000 bytes: ends with the stack-overflow report;
   3  compare functions that sort again, 2,000 deep: ends with the report of native nesting;
   4, 5, 6  FldSetTextPtr, FldInsert and MemMove given wild pointers: each reports the pointer, and
      the application goes on to answer its mode;
   7  a wild text, record, buffer with its length and array handed to four managers: each reports
      its pointer and answers the parameter error, and the application goes on to answer 0x700 plus
      the count of those answers;
   8  compare functions that sort again, 600 deep: answers 600 + (1 << 24 when every sort came out
      right);
   9  FrmCopyLabel of a text three times as long as a button's label: answers 0x900 + 1 when the
      button's label is the text cut to the old label's length;
   10 StrPrintF formats into a buffer as long as its text, is given a wild text and a wild
      destination: the last two report their pointer and answer the parameter error: answers 0xA00
      plus the count of those that held. */
#include "VantorApp.h"

extern const UInt16 kHoldsMode;

static Int32 Caught(Int32 error) {
    ErrExceptionType node;
    ErrExceptionType** list = ErrExceptionList();
    volatile Int32 caught = 0;
    node.next = *list;
    node.err = 0;
    *list = &node;
    if (ErrSetJump(node.state) == 0) {
        ErrThrow(error);
    } else {
        caught = node.err;
    }
    *list = node.next;
    return caught;
}

/* The first compare of each level sorts a small array of its own again, one level deeper, until
   the limit. */
static UInt16 gDeepest, gLimit;
static Boolean gSortedWell = true;

static Int16 Compare(void* a, void* b, Int32 other);
static void SortAt(UInt16 depth) {
    Int16 values[3];
    values[0] = 3, values[1] = 1, values[2] = 2;
    gDeepest = depth;
    SysQSort(values, 3, sizeof values[0], Compare, depth);
    if (values[0] != 1 || values[1] != 2 || values[2] != 3) gSortedWell = false;
}
static Int16 Compare(void* a, void* b, Int32 other) {
    if (other == gDeepest && other < gLimit) SortAt((UInt16)(other + 1));
    return (Int16)(*(Int16*)a - *(Int16*)b);
}
static void SortNested(UInt16 limit) {
    gLimit = limit;
    SortAt(1);
}

/* Recursion whose every level holds a frame of `bytes`. */
static Int32 Frames12000(Int16 n) {
    volatile char big[12000];
    big[0] = (char)n;
    big[sizeof big - 1] = (char)n;
    return n > 0 ? Frames12000((Int16)(n + 1)) + big[0] + big[sizeof big - 1] : 0;
}
static Int32 Frames30000(Int16 n) {
    volatile char big[30000];
    big[0] = (char)n;
    big[sizeof big - 1] = (char)n;
    return n > 0 ? Frames30000((Int16)(n + 1)) + big[0] + big[sizeof big - 1] : 0;
}

static FieldType* NewField(void) {
    FormType* form = FrmNewForm(1000, "Holds", 0, 0, 160, 160, false, 0, 0, 0);
    FrmSetActiveForm(form);
    return FldNewField((void**)&form, 1001, 10, 20, 100, 12, 0, 200, true, true, true, false, 0, false, false,
                       false);
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    char buffer[8];
    (void)cmdPBP, (void)launchFlags;
    if (cmd != 0) return 0;
    switch (kHoldsMode) {
        case 0: {
            Int32 caught = Caught(0x00050007l);
            SortNested(50);
            return (UInt32)caught + (gSortedWell && gDeepest == 50 ? 0x01000000ul : 0);
        }
        case 1: return (UInt32)Frames12000(1);
        case 2: return (UInt32)Frames30000(1);
        case 3: SortNested(2000); return gDeepest;
        case 4: FldSetTextPtr(NewField(), (char*)0xFFFFFFF0ul); return 4;
        case 5: FldInsert(NewField(), (const char*)0xFFFFFF00ul, 200); return 5;
        case 6: MemMove(buffer, (const void*)0x10, sizeof buffer); return 6;
        case 7: {
            UInt16 answered = 0;
            if (DmCreateDatabase(0, (const char*)0xFFFFFFF0ul, 0x4D764837ul, 0x64617461ul, false) == 0x0502) ++answered;
            if (ExgConnect((ExgSocketType*)0x20ul) == 0x0502) ++answered;
            if (DmWrite(buffer, 0, (const void*)0xFFFFFF80ul, 256) == 0x0502) ++answered;
            if (WinPalette(0, 0, 16, (RGBColorType*)0xFFFFFFC0ul) == 0x0502) ++answered;
            return 0x700u + answered;
        }
        case 8:
            SortNested(600);
            return gDeepest + (gSortedWell ? 0x01000000ul : 0);
        case 9: {
            static const char kLong[] = "A text three times as long as the label the button got";
            FormType* form = FrmNewForm(1000, "Holds", 0, 0, 160, 160, false, 0, 0, 0);
            ControlType* button;
            const char* label;
            UInt16 i;
            FrmSetActiveForm(form);
            button = CtlNewControl((void**)&form, 1002, 0, "A twenty-byte label", 10, 40, 120, 12, 0, 0, false);
            FrmCopyLabel(form, 1002, kLong);
            label = CtlGetLabel(button);
            for (i = 0; i < 19 && label && label[i] == kLong[i]; ++i) {}
            return 0x900u + (i == 19 && label[19] == 0 ? 1 : 0);
        }
        case 10: {
            UInt16 held = 0;
            char exact[8];
            if (StrPrintF(exact, "%d|%s|%c", 42, "ab", 'x') == 7 && StrCompare(exact, "42|ab|x") == 0) ++held;
            if (StrPrintF(buffer, "%s", (const char*)0xFFFFFF00ul) == 0x0502) ++held;
            if (StrPrintF((char*)0xFFFFFFF8ul, "%ld", 123456789l) == 0x0502) ++held;
            return 0xA00u + held;
        }
    }
    return 0;
}
