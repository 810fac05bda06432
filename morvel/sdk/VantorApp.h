/* The system as a 68K application in C sees it: its types, the records it shares with the system
   and the traps it calls. Compile with m68k-linux-gnu-gcc -m68000 -mshort -msep-data (int is
   16 bits wide, as the system's calling convention wants; A5 is the base of the globals) and
   link with Start.S, Traps.S, Runtime.c and App.ld; morvel-pack makes the .vrx. The application
   provides VantorMain. */
#ifndef VANTOR_APP_H
#define VANTOR_APP_H

typedef unsigned char UInt8;
typedef signed char Int8;
typedef unsigned short UInt16;
typedef short Int16;
typedef unsigned long UInt32;
typedef long Int32;
typedef unsigned char Boolean;
typedef UInt16 Err;
typedef Int16 Coord;
typedef void* MemPtr;
typedef struct MemHandleOpaque* MemHandle;
typedef struct FormOpaque FormType;
typedef struct FieldOpaque FieldType;
typedef struct ListOpaque ListType;
typedef struct ControlOpaque ControlType;
typedef struct BitmapOpaque BitmapType;

#define true 1
#define false 0
#define NULL ((void*)0)

typedef struct {
    Coord x, y;
} PointType;

typedef struct {
    PointType topLeft, extent;
} RectangleType;

/* The 24-byte event record; the data of the events applications read most. */
typedef struct {
    UInt16 eType;
    Boolean penDown;
    UInt8 tapCount;
    Coord screenX, screenY;
    union {
        UInt16 words[8];
        struct { UInt16 chr, keyCode, modifiers; } keyDown;
        struct { UInt16 formID; } frmLoad, frmOpen;
        struct { UInt16 controlID; ControlType* pControl; Boolean on; UInt8 reserved; UInt16 value; } ctlSelect;
        struct { UInt16 controlID; ControlType* pControl; UInt32 time; UInt16 value; } ctlRepeat;
        struct { UInt16 listID; ListType* pList; Int16 selection; } lstSelect;
        struct {
            UInt16 controlID;
            ControlType* controlP;
            UInt16 listID;
            ListType* listP;
            Int16 selection, priorSelection;
        } popSelect;
        struct { UInt16 gadgetID; struct FormGadgetOpaque* gadgetP; } gadgetEnter;
        struct { UInt16 scrollBarID; struct ScrollBarOpaque* pScrollBar; Int16 value, newValue; Int32 time; } sclRepeat;
        struct { UInt16 scrollBarID; struct ScrollBarOpaque* pScrollBar; Int16 value, newValue; } sclExit;
    } data;
} EventType;

typedef Boolean (*FormEventHandlerType)(EventType* event);

enum {
    nilEvent = 0,
    penDownEvent = 1,
    penUpEvent = 2,
    keyDownEvent = 4,
    ctlSelectEvent = 9,
    ctlRepeatEvent = 10,
    lstSelectEvent = 12,
    popSelectEvent = 14,
    appStopEvent = 22,
    frmLoadEvent = 23,
    frmOpenEvent = 24,
    frmSaveEvent = 27,
};

/* Launch codes and flags VantorMain receives. */
enum { launchCodeNormal = 0 };
enum { launchFlagNewGlobals = 0x04, launchFlagUIApp = 0x08 };

#define evtWaitForever (-1L)

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags);

/* Events, memory, strings. */
void EvtGetEvent(EventType* event, Int32 timeout);
void EvtAddEventToQueue(const EventType* event);
MemPtr MemPtrNew(UInt32 size);
Err MemChunkFree(MemPtr chunk);
#define MemPtrFree(p) MemChunkFree(p)
MemHandle MemHandleNew(UInt32 size);
MemPtr MemHandleLock(MemHandle h);
Err MemHandleUnlock(MemHandle h);
Err MemHandleFree(MemHandle h);
Err MemMove(void* dst, const void* src, Int32 bytes);
Err __VtMemSet(void* dst, Int32 bytes, UInt16 valueInFirstByte);
#define MemSet(dst, bytes, value) __VtMemSet((dst), (bytes), (UInt16)((UInt8)(value) << 8))
UInt16 StrLen(const char* s);
char* StrCopy(char* dst, const char* src);
char* StrCat(char* dst, const char* src);
Int16 StrCompare(const char* a, const char* b);
char* StrIToA(char* s, Int32 value);
/* Formats into s: flags, a width (digits, or '*' taking an Int16), the size letters h and l, and
   the conversions d i u o x X c s and %%; there is no precision ('.' ends the conversion). Every
   value the format takes is passed, however many. */
Int16 StrPrintF(char* s, const char* format, ...);
Err SysLibFind(const char* name, UInt16* refNum);

/* Forms and their objects. */
FormType* FrmInitForm(UInt16 formID);
void FrmDeleteForm(FormType* form);
void FrmDrawForm(FormType* form);
FormType* FrmGetActiveForm(void);
void FrmSetActiveForm(FormType* form);
UInt16 FrmGetFormId(const FormType* form);
Boolean FrmHandleEvent(FormType* form, EventType* event);
Boolean FrmDispatchEvent(EventType* event);
void FrmSetEventHandler(FormType* form, FormEventHandlerType handler);
void FrmGotoForm(UInt16 formID);
void FrmCloseAllForms(void);
void FrmSaveAllForms(void);
UInt16 FrmGetObjectIndex(const FormType* form, UInt16 objID);
void* FrmGetObjectPtr(const FormType* form, UInt16 objIndex);
void FrmSetFocus(FormType* form, UInt16 fieldIndex);
void FrmCopyLabel(FormType* form, UInt16 labelID, const char* newLabel);
/* Help shows the text resource ('tSTR') until its Done button is tapped. A custom-response alert
   shows an entry line; the checker is given the tapped button and the entry, and the alert stays
   while it answers false. */
void FrmHelp(UInt16 helpMsgId);
typedef Boolean (*FormCheckResponseFuncType)(Int16 button, char* attempt);
UInt16 FrmCustomResponseAlert(UInt16 alertId, const char* s1, const char* s2, const char* s3, char* entryStringBuf,
                              Int16 entryStringBufLength, FormCheckResponseFuncType callback);
char* FldGetTextPtr(const FieldType* field);
void FldSetTextPtr(FieldType* field, char* text);
void FldSetTextHandle(FieldType* field, MemHandle text);
MemHandle FldGetTextHandle(const FieldType* field);
void FldDrawField(FieldType* field);
Boolean FldInsert(FieldType* field, const char* text, UInt16 length);
void LstSetListChoices(ListType* list, char** items, Int16 count);
void LstDrawList(ListType* list);
Int16 LstGetSelection(const ListType* list);
void LstSetSelection(ListType* list, Int16 item);

UInt16 FrmGetObjectId(const FormType* form, UInt16 objIndex);
void FldSetSelection(FieldType* field, UInt16 startPosition, UInt16 endPosition);
UInt16 FldGetTextLength(const FieldType* field);
void LstSetHeight(ListType* list, Int16 visibleItems);

/* Forms and objects built at run time. The new-object calls take the address of the caller's form
   pointer; FrmRemoveObject moves the later objects down one index. */
typedef struct FormLabelOpaque FormLabelType;
typedef struct FormBitmapOpaque FormBitmapType;
typedef struct FormGadgetOpaque FormGadgetType;
typedef Boolean (*FormGadgetHandlerType)(FormGadgetType* gadget, UInt16 cmd, void* param);
enum { formGadgetDrawCmd = 0, formGadgetEraseCmd = 1, formGadgetHandleEventCmd = 2, formGadgetDeleteCmd = 3 };
enum { frmGadgetEnterEvent = 0x0803 };
#define frmInvalidObjectId 0xFFFF
FormType* __VtFrmNewForm(UInt16 formID, const char* title, Coord x, Coord y, Coord width, Coord height,
                         UInt16 modalInFirstByte, UInt16 defaultButton, UInt16 helpRscID, UInt16 menuRscID);
#define FrmNewForm(id, title, x, y, w, h, modal, defaultButton, help, menu) \
    __VtFrmNewForm((id), (title), (x), (y), (w), (h), (UInt16)((UInt8)(modal) << 8), (defaultButton), (help), (menu))
FormLabelType* __VtFrmNewLabel(FormType** form, UInt16 id, const char* text, Coord x, Coord y, UInt16 fontInFirstByte);
#define FrmNewLabel(form, id, text, x, y, font) \
    __VtFrmNewLabel((form), (id), (text), (x), (y), (UInt16)((UInt8)(font) << 8))
FormBitmapType* FrmNewBitmap(FormType** form, UInt16 id, UInt16 rscID, Coord x, Coord y);
FormGadgetType* FrmNewGadget(FormType** form, UInt16 id, Coord x, Coord y, Coord width, Coord height);
Err FrmRemoveObject(FormType** form, UInt16 objIndex);
FieldType* __VtFldNewField(void** form, UInt16 id, Coord x, Coord y, Coord width, Coord height, UInt16 font,
                           UInt32 maxChars, UInt16 editable, UInt16 underlined, UInt16 singleLine,
                           UInt16 dynamicSize, UInt16 justification, UInt16 autoShift, UInt16 hasScrollBar,
                           UInt16 numeric);
#define __VT_B(v) ((UInt16)((UInt8)(v) << 8))
#define FldNewField(form, id, x, y, w, h, font, maxChars, editable, underlined, singleLine, dynamicSize, \
                    justification, autoShift, hasScrollBar, numeric) \
    __VtFldNewField((form), (id), (x), (y), (w), (h), __VT_B(font), (maxChars), __VT_B(editable), \
                    __VT_B(underlined), __VT_B(singleLine), __VT_B(dynamicSize), __VT_B(justification), \
                    __VT_B(autoShift), __VT_B(hasScrollBar), __VT_B(numeric))
void FrmSetGadgetHandler(FormType* form, UInt16 objIndex, FormGadgetHandlerType handler);

/* Controls made at run time. A graphic control shows a bitmap resource ('Tbmp'), and its selected
   bitmap while it is on; a slider's thumb and background are bitmap resources too (0: the OS's
   own). A held repeating button brings a ctlRepeatEvent again and again while the handler leaves
   it (answers false); a slider brings a ctlSelectEvent with its value when the pen leaves it, a
   feedback slider a ctlRepeatEvent for each change of value on the way. */
enum { buttonCtl = 0, pushButtonCtl = 1, checkboxCtl = 2, popupTriggerCtl = 3, selectorTriggerCtl = 4,
       repeatingButtonCtl = 5, sliderCtl = 6, feedbackSliderCtl = 7 };
ControlType* __VtCtlNewControl(void** form, UInt16 id, UInt16 styleInFirstByte, const char* text, Coord x, Coord y,
                               Coord width, Coord height, UInt16 fontInFirstByte, UInt16 groupInFirstByte,
                               UInt16 leftAnchorInFirstByte);
#define CtlNewControl(form, id, style, text, x, y, w, h, font, group, leftAnchor) \
    __VtCtlNewControl((form), (id), __VT_B(style), (text), (x), (y), (w), (h), __VT_B(font), __VT_B(group), \
                      __VT_B(leftAnchor))
ControlType* __VtCtlNewGraphicControl(void** form, UInt16 id, UInt16 styleInFirstByte, UInt16 bitmapID,
                                      UInt16 selectedBitmapID, Coord x, Coord y, Coord width, Coord height,
                                      UInt16 groupInFirstByte, UInt16 leftAnchorInFirstByte);
#define CtlNewGraphicControl(form, id, style, bitmapID, selectedBitmapID, x, y, w, h, group, leftAnchor) \
    __VtCtlNewGraphicControl((form), (id), __VT_B(style), (bitmapID), (selectedBitmapID), (x), (y), (w), (h), \
                             __VT_B(group), __VT_B(leftAnchor))
ControlType* __VtCtlNewSliderControl(void** form, UInt16 id, UInt16 styleInFirstByte, UInt16 thumbID,
                                     UInt16 backgroundID, Coord x, Coord y, Coord width, Coord height,
                                     UInt16 minValue, UInt16 maxValue, UInt16 pageSize, UInt16 value);
#define CtlNewSliderControl(form, id, style, thumbID, backgroundID, x, y, w, h, min, max, page, value) \
    __VtCtlNewSliderControl((form), (id), __VT_B(style), (thumbID), (backgroundID), (x), (y), (w), (h), (min), \
                            (max), (page), (value))
void CtlSetGraphics(ControlType* control, UInt16 newBitmapID, UInt16 newSelectedBitmapID);
void CtlGetSliderValues(const ControlType* control, UInt16* minValue, UInt16* maxValue, UInt16* pageSize,
                        UInt16* value);
void CtlSetSliderValues(ControlType* control, const UInt16* minValue, const UInt16* maxValue,
                        const UInt16* pageSize, const UInt16* value);
Int16 CtlGetValue(const ControlType* control);
const char* CtlGetLabel(const ControlType* control);
void CtlSetValue(ControlType* control, Int16 newValue);
Int16 FrmGetControlValue(const FormType* form, UInt16 objIndex);
/* A list made at run time; one with a trigger ID is the trigger's pop-up list: selecting the trigger
   pops it up, and an item chosen there comes as a popSelectEvent, whose text the form then shows
   as the trigger's label. */
Err __VtLstNewList(void** form, UInt16 id, Coord x, Coord y, Coord width, Coord height, UInt16 fontInFirstByte,
                   Int16 visibleItems, Int16 triggerId);
#define LstNewList(form, id, x, y, w, h, font, visibleItems, triggerId) \
    __VtLstNewList((form), (id), (x), (y), (w), (h), __VT_B(font), (visibleItems), (triggerId))
UInt16 FrmGetNumberOfObjects(const FormType* form);

/* Scroll bars, form objects of their own (FrmGetObjectPtr). A pen on one brings a sclEnterEvent, a
   sclRepeatEvent for each change of its value (the value before and after) and a sclExitEvent when
   the pen leaves it (the value the pen found and the one it left). FrmObjectUsable tells whether a
   form object is usable; FrmHideObject and FrmShowObject change that. */
typedef struct ScrollBarOpaque ScrollBarType;
enum { sclEnterEvent = 32, sclExitEvent = 33, sclRepeatEvent = 34 };
void SclGetScrollBar(const ScrollBarType* bar, Int16* value, Int16* min, Int16* max, Int16* pageSize);
void SclSetScrollBar(ScrollBarType* bar, Int16 value, Int16 min, Int16 max, Int16 pageSize);
void SclDrawScrollBar(ScrollBarType* bar);
Boolean SclHandleEvent(ScrollBarType* bar, const EventType* event);
Boolean FrmObjectUsable(const void* object);
void FrmHideObject(FormType* form, UInt16 objIndex);
void FrmShowObject(FormType* form, UInt16 objIndex);

/* The clipboard keeps one item per format; the item got is the clipboard's own handle, to be
   locked for reading. A bitmap item is one whole bitmap (header, colour table, bits), which the
   application can draw as it is. */
enum { clipboardText = 0, clipboardInk = 1, clipboardBitmap = 2 };
void __VtClipboardAddItem(UInt16 formatInFirstByte, const void* data, UInt16 length);
#define ClipboardAddItem(format, data, length) __VtClipboardAddItem((UInt16)((UInt8)(format) << 8), (data), (length))
MemHandle __VtClipboardGetItem(UInt16 formatInFirstByte, UInt16* length);
#define ClipboardGetItem(format, length) __VtClipboardGetItem((UInt16)((UInt8)(format) << 8), (length))
void FldPaste(FieldType* field);
Err SysTaskDelay(Int32 ticks);
/* Resets the OS: the calling application does not come back. */
void SysReset(void);

/* Sound: a command (1 frequency-duration-amplitude, 2 note on, 3 frequency on, 4 quiet), standard
   MIDI files and sampled streams, whose callback fills each buffer the OS asks for. */
typedef struct {
    UInt8 cmd;
    UInt8 reserved;
    Int32 param1;
    UInt16 param2;
    UInt16 param3;
} SndCommandType;
Err __VtSndDoCmd(void* channel, SndCommandType* command, UInt16 noWaitInFirstByte);
#define SndDoCmd(channel, command, noWait) __VtSndDoCmd((channel), (command), (UInt16)((UInt8)(noWait) << 8))
Err __VtSndPlaySmf(void* channel, UInt16 cmdInFirstByte, UInt8* data, void* options, void* range, void* callbacks,
                   UInt16 noWaitInFirstByte);
#define SndPlaySmf(channel, cmd, data, options, range, callbacks, noWait)                                    \
    __VtSndPlaySmf((channel), (UInt16)((UInt8)(cmd) << 8), (data), (options), (range), (callbacks),          \
                   (UInt16)((UInt8)(noWait) << 8))
typedef Err (*SndStreamBufferCallback)(void* userData, UInt32 stream, void* buffer, UInt32 frames);
Err __VtSndStreamCreate(UInt32* stream, UInt16 modeInFirstByte, UInt32 rate, UInt16 type, UInt16 widthInFirstByte,
                        SndStreamBufferCallback callback, void* userData, UInt32 frames, UInt16 nativeInFirstByte);
#define SndStreamCreate(stream, mode, rate, type, width, callback, userData, frames, native)                 \
    __VtSndStreamCreate((stream), (UInt16)((UInt8)(mode) << 8), (rate), (type), (UInt16)((UInt8)(width) << 8), \
                        (callback), (userData), (frames), (UInt16)((UInt8)(native) << 8))
Err SndStreamDelete(UInt32 stream);
Err SndStreamStart(UInt32 stream);
Err SndStreamStop(UInt32 stream);

/* Exchange: the 60-byte socket; beaming puts an object, sends its bytes and disconnects; getting
   an object gives its length in the socket, then its bytes are received. A receiving application
   is launched to be asked (its answer in the block), then to receive: it accepts the socket,
   receives and disconnects, and may name a record to go to in the socket. */
typedef struct {
    UInt16 dbCardNo;
    UInt32 dbID;
    UInt16 recordNum;
    UInt32 uniqueID;
    UInt32 matchCustom;
} ExgGoToType;
typedef struct {
    UInt16 libraryRef;
    UInt32 socketRef;
    UInt32 target;
    UInt32 count;
    UInt32 length;
    UInt32 time;
    UInt32 appData;
    UInt32 goToCreator;
    ExgGoToType goToParams;
    UInt16 flags; /* 0x2000: no go-to after the receive */
    char* description;
    char* type;
    char* name;
} ExgSocketType;
Err ExgPut(ExgSocketType* socket);
UInt32 ExgSend(ExgSocketType* socket, const void* buffer, UInt32 size, Err* error);
Err ExgDisconnect(ExgSocketType* socket, Err error);
Err ExgGet(ExgSocketType* socket);
UInt32 ExgReceive(ExgSocketType* socket, void* buffer, UInt32 size, Err* error);
enum { exgNoGoTo = 0x2000 };
enum { sysAppLaunchCmdGoTo = 2, sysAppLaunchCmdExgReceiveData = 26, sysAppLaunchCmdExgAskUser = 27,
       sysAppLaunchCmdExgPreview = 57 };
enum { exgAskDialog = 0, exgAskOk = 1, exgAskCancel = 2 };
typedef struct {
    ExgSocketType* socketP;
    UInt8 result; /* exgAskDialog, exgAskOk or exgAskCancel */
    UInt8 unused[3];
    UInt8 reserved;
} ExgAskParamType;
typedef struct {
    Int16 searchStrLen;
    UInt16 dbCardNo;
    UInt32 dbID;
    UInt16 recordNum, matchPos, matchFieldNum;
    UInt32 matchCustom;
} GoToParamsType;
typedef struct {
    UInt16 version;
    UInt32 db;
    UInt16 categoryIndex;
} ExgDialogInfoType;
Err ExgAccept(ExgSocketType* socket);
Err ExgConnect(ExgSocketType* socket);
Err ExgRequest(ExgSocketType* socket);
Err ExgControl(ExgSocketType* socket, UInt16 op, void* valueP, UInt16* valueLenP);
Err ExgNotifyReceiveV35(ExgSocketType* socket);
Err ExgNotifyReceive(ExgSocketType* socket, UInt16 flags);
Err ExgNotifyGoto(ExgSocketType* socket, UInt16 flags);
Boolean ExgDoDialog(ExgSocketType* socket, ExgDialogInfoType* info, Err* error);
/* A preview of an object, made by the application that would receive it (launch code 57): the
   record's version, socket and operation lead it; the rest is the operation's. */
typedef struct {
    UInt16 version;
    ExgSocketType* socketP;
    UInt16 op;
    UInt8 rest[20];
} ExgPreviewInfoType;
void ExgNotifyPreview(ExgPreviewInfoType* info);

/* Bitmaps the OS makes: BmpGetBits answers where their bits lie, row after row. */
BitmapType* __VtBmpCreate(Coord width, Coord height, UInt16 depthInFirstByte, void* colorTable, UInt16* error);
#define BmpCreate(width, height, depth, colorTable, error) \
    __VtBmpCreate((width), (height), (UInt16)((UInt8)(depth) << 8), (colorTable), (error))
Err BmpDelete(BitmapType* bitmap);
void* BmpGetBits(BitmapType* bitmap);
UInt32 BmpSize(const BitmapType* bitmap);
UInt32 BmpBitsSize(const BitmapType* bitmap);
UInt16 __VtBmpGetBitDepth(const BitmapType* bitmap);
#define BmpGetBitDepth(bitmap) ((UInt8)__VtBmpGetBitDepth(bitmap))
UInt16 BmpColortableSize(const BitmapType* bitmap);
BitmapType* BmpGetNextBitmap(BitmapType* bitmap);
BitmapType* BmpGetNextBitmapAnyDensity(BitmapType* bitmap);
Err __VtBmpCompress(BitmapType* bitmap, UInt16 type);
#define BmpCompress(bitmap, type) __VtBmpCompress((bitmap), (UInt16)((UInt8)(type) << 8))
UInt16 BmpGetDensity(const BitmapType* bitmap);
Err BmpSetDensity(BitmapType* bitmap, UInt16 density);
Boolean BmpGetTransparentValue(const BitmapType* bitmap, UInt32* value);
Err BmpSetTransparentValue(BitmapType* bitmap, UInt32 value);
BitmapType* BmpCreateVersion3(const BitmapType* bitmap, UInt16 density, const void* bits, const void* colorTable);

/* The system's own handling of an event (the debugger and console keys among them) and the menu
   bar's; both answer true when they took the event. */
Boolean SysHandleEvent(EventType* event);
Boolean MenuHandleEvent(void* menu, EventType* event, UInt16* error);

/* Sockra.lib, the network library, found with SysLibFind. Time-outs are in ticks (100 a
   second); a call that fails answers -1 and stores its error through the last argument. */
#define sockraLibName "Sockra.lib"
enum { sockraAddrINET = 2, sockraSocketTypeStream = 1 };
enum { sockraErrAlreadyOpen = 0x1201 };
typedef UInt32 SockraIPAddr;
typedef struct {
    Int16 family;  /* sockraAddrINET */
    UInt16 port;   /* network byte order, as the 68K stores it */
    SockraIPAddr addr;
} SockraSocketAddrINType;
Err SockraOpen(UInt16 refNum, UInt16* interfaceErrors);
Err SockraClose(UInt16 refNum, UInt16 immediately);
SockraIPAddr SockraAddrAToIN(UInt16 refNum, const char* text);
Int16 __VtSockraSocketOpen(UInt16 refNum, UInt16 domainInFirstByte, UInt16 typeInFirstByte, Int16 protocol,
                           Int32 timeout, Err* error);
#define SockraSocketOpen(ref, domain, type, protocol, timeout, error) \
    __VtSockraSocketOpen((ref), (UInt16)((UInt8)(domain) << 8), (UInt16)((UInt8)(type) << 8), (protocol), \
                         (timeout), (error))
Int16 SockraSocketClose(UInt16 refNum, Int16 socket, Int32 timeout, Err* error);
Int16 SockraSocketConnect(UInt16 refNum, Int16 socket, void* address, Int16 addressLength, Int32 timeout,
                          Err* error);
Int16 SockraReceive(UInt16 refNum, Int16 socket, void* buffer, UInt16 length, UInt16 flags, void* from,
                    UInt16* fromLength, Int32 timeout, Err* error);

/* The virtual file system: volumes of the expansion manager and the files on them. */
typedef UInt32 FileRef;
enum {
    vfsModeRead = 0x0002,
    vfsModeWrite = 0x0005,
    vfsModeReadWrite = 0x0007,
};
/* The dates of a file (seconds since 1904): which one VFSFileGetDate and VFSFileSetDate take. */
enum { vfsFileDateCreated = 1, vfsFileDateModified = 2, vfsFileDateAccessed = 3 };
#define vfsIteratorStart 0L
#define vfsIteratorStop 0xFFFFFFFFL
typedef struct {
    UInt32 attributes;
    char* nameP;
    UInt16 nameBufLen;
} FileInfoType;
Err VFSVolumeEnumerate(UInt16* volRefNum, UInt32* volIterator);
Err VFSFileCreate(UInt16 volRefNum, const char* path);
Err VFSFileOpen(UInt16 volRefNum, const char* path, UInt16 openMode, FileRef* fileRef);
Err VFSFileClose(FileRef fileRef);
Err VFSFileRead(FileRef fileRef, UInt32 numBytes, void* buffer, UInt32* numBytesRead);
Err VFSFileWrite(FileRef fileRef, UInt32 numBytes, const void* data, UInt32* numBytesWritten);
Err VFSFileGetDate(FileRef fileRef, UInt16 whichDate, UInt32* dateP);
Err VFSFileSetDate(FileRef fileRef, UInt16 whichDate, UInt32 date);
Err VFSDirEntryEnumerate(FileRef dirRef, UInt32* dirEntryIterator, FileInfoType* info);

/* Tables: their cells' items and the procedures that draw a column's cells. */
typedef struct TableOpaque TableType;
typedef void (*TableDrawItemFuncType)(void* table, Int16 row, Int16 column, RectangleType* bounds);
enum { customTableItem = 1, labelTableItem = 3, numericTableItem = 4 };
void TblSetCustomDrawProcedure(TableType* table, Int16 column, TableDrawItemFuncType drawCallback);
void __VtTblSetItemStyle(TableType* table, Int16 row, Int16 column, UInt16 typeInFirstByte);
#define TblSetItemStyle(table, row, column, type) __VtTblSetItemStyle((table), (row), (column), (UInt16)((UInt8)(type) << 8))
void TblSetItemInt(TableType* table, Int16 row, Int16 column, Int16 value);
Int16 TblGetNumberOfRows(const TableType* table);

/* Drawing in the current window. */
void WinDrawChars(const char* chars, Int16 length, Coord x, Coord y);
void WinEraseRectangle(const RectangleType* r, UInt16 cornerDiam);
void WinDrawBitmap(BitmapType* bitmap, Coord x, Coord y);
void WinDrawLine(Coord x1, Coord y1, Coord x2, Coord y2);

/* Windows: on the display, off-screen (their own bitmap, or the caller's), and saved areas.
   Colours by the palette's index and by RGB; patterns of eight rows; the clip of the draw window;
   coordinate systems (72, 108 or 144 units an inch) and the screen's density. */
typedef struct WindowOpaque* WinHandle;
typedef struct {
    UInt8 index, r, g, b;
} RGBColorType;
typedef UInt8 CustomPatternType[8];
enum { simpleFrame = 0x0001, roundFrame = 0x0701, boldRoundFrame = 0x0702 };
enum { screenFormat = 0, genericFormat = 1, nativeFormat = 2 };
enum { winPaint = 0, winErase, winMask, winInvert, winOverlay, winPaintInverse, winSwap };
enum { winUp = 0, winDown, winLeft, winRight };
enum { blackPattern = 0, whitePattern, grayPattern, customPattern };
enum { winPaletteGet = 0, winPaletteSet, winPaletteSetToDefault };
enum { winLockCopy = 0, winLockErase, winLockDontCare };
WinHandle __VtWinCreateWindow(const RectangleType* bounds, UInt16 frame, UInt16 modal, UInt16 focusable, UInt16* error);
#define WinCreateWindow(bounds, frame, modal, focusable, error) \
    __VtWinCreateWindow((bounds), (frame), (UInt16)((UInt8)(modal) << 8), (UInt16)((UInt8)(focusable) << 8), (error))
WinHandle __VtWinCreateOffscreenWindow(Coord width, Coord height, UInt16 format, UInt16* error);
#define WinCreateOffscreenWindow(width, height, format, error) \
    __VtWinCreateOffscreenWindow((width), (height), (UInt16)((UInt8)(format) << 8), (error))
void __VtWinDeleteWindow(WinHandle window, UInt16 erase);
#define WinDeleteWindow(window, erase) __VtWinDeleteWindow((window), (UInt16)((UInt8)(erase) << 8))
/* The screen's mode: get (0) and get the default (1) answer width, height, depth and whether it
   shows colour; get the supported depths (4) answers a mask with bit depth - 1 set for each. */
enum { winScreenModeGetDefaults = 0, winScreenModeGet, winScreenModeSetToDefaults, winScreenModeSet,
       winScreenModeGetSupportedDepths, winScreenModeGetSupportsColor };
Err __VtWinScreenMode(UInt16 operationInFirstByte, UInt32* width, UInt32* height, UInt32* depth, Boolean* color);
#define WinScreenMode(operation, width, height, depth, color) \
    __VtWinScreenMode((UInt16)((UInt8)(operation) << 8), (width), (height), (depth), (color))
WinHandle WinSaveBits(const RectangleType* source, UInt16* error);
void WinRestoreBits(WinHandle window, Coord x, Coord y);
WinHandle WinSetDrawWindow(WinHandle window);
WinHandle WinGetDrawWindow(void);
WinHandle WinGetDisplayWindow(void);
void WinGetWindowFrameRect(WinHandle window, RectangleType* r);
void WinDrawWindowFrame(void);
void WinEraseWindow(void);
void __VtWinCopyRectangle(WinHandle from, WinHandle to, const RectangleType* r, Coord x, Coord y, UInt16 mode);
#define WinCopyRectangle(from, to, r, x, y, mode) \
    __VtWinCopyRectangle((from), (to), (r), (x), (y), (UInt16)((UInt8)(mode) << 8))
void __VtWinScrollRectangle(const RectangleType* r, UInt16 direction, Coord distance, RectangleType* vacated);
#define WinScrollRectangle(r, direction, distance, vacated) \
    __VtWinScrollRectangle((r), (UInt16)((UInt8)(direction) << 8), (distance), (vacated))
void WinDisplayToWindowPt(Coord* x, Coord* y);
void WinWindowToDisplayPt(Coord* x, Coord* y);
void WinGetClip(RectangleType* r);
void WinSetClip(const RectangleType* r);
void WinResetClip(void);
void WinClipRectangle(RectangleType* r);
Boolean WinModal(WinHandle window);
void WinSetBounds(WinHandle window, const RectangleType* r);
BitmapType* WinGetBitmap(WinHandle window);
WinHandle WinCreateBitmapWindow(BitmapType* bitmap, UInt16* error);
UInt8 WinGetPixel(Coord x, Coord y);
Err WinGetPixelRGB(Coord x, Coord y, RGBColorType* rgb);
void WinDrawPixel(Coord x, Coord y);
void WinInvertPixel(Coord x, Coord y);
void WinDrawGrayLine(Coord x1, Coord y1, Coord x2, Coord y2);
void WinInvertLine(Coord x1, Coord y1, Coord x2, Coord y2);
void WinFillLine(Coord x1, Coord y1, Coord x2, Coord y2);
void WinDrawRectangle(const RectangleType* r, UInt16 cornerDiam);
void WinInvertRectangle(const RectangleType* r, UInt16 cornerDiam);
void WinFillRectangle(const RectangleType* r, UInt16 cornerDiam);
void WinDrawRectangleFrame(UInt16 frame, const RectangleType* r);
void WinDrawGrayRectangleFrame(UInt16 frame, const RectangleType* r);
void WinInvertRectangleFrame(UInt16 frame, const RectangleType* r);
void WinGetFramesRectangle(UInt16 frame, const RectangleType* r, RectangleType* framed);
UInt8 __VtWinSetUnderlineMode(UInt16 mode);
#define WinSetUnderlineMode(mode) __VtWinSetUnderlineMode((UInt16)((UInt8)(mode) << 8))
UInt8 __VtWinSetForeColor(UInt16 index);
#define WinSetForeColor(index) __VtWinSetForeColor((UInt16)((UInt8)(index) << 8))
UInt8 __VtWinSetBackColor(UInt16 index);
#define WinSetBackColor(index) __VtWinSetBackColor((UInt16)((UInt8)(index) << 8))
void WinSetColors(const RGBColorType* fore, RGBColorType* oldFore, const RGBColorType* back, RGBColorType* oldBack);
void WinSetForeColorRGB(const RGBColorType* rgb, RGBColorType* previous);
void WinSetBackColorRGB(const RGBColorType* rgb, RGBColorType* previous);
void WinSetTextColorRGB(const RGBColorType* rgb, RGBColorType* previous);
void WinGetPattern(CustomPatternType* pattern);
void WinSetPattern(const CustomPatternType* pattern);
UInt8 WinGetPatternType(void);
void __VtWinSetPatternType(UInt16 type);
#define WinSetPatternType(type) __VtWinSetPatternType((UInt16)((UInt8)(type) << 8))
Err __VtWinPalette(UInt16 operation, Int16 start, UInt16 count, RGBColorType* table);
#define WinPalette(operation, start, count, table) \
    __VtWinPalette((UInt16)((UInt8)(operation) << 8), (start), (count), (table))
UInt8 WinRGBToIndex(const RGBColorType* rgb);
void __VtWinIndexToRGB(UInt16 index, RGBColorType* rgb);
#define WinIndexToRGB(index, rgb) __VtWinIndexToRGB((UInt16)((UInt8)(index) << 8), (rgb))
UInt8* __VtWinScreenLock(UInt16 mode);
#define WinScreenLock(mode) __VtWinScreenLock((UInt16)((UInt8)(mode) << 8))
void WinScreenUnlock(void);
UInt16 WinSetCoordinateSystem(UInt16 coordinates);
UInt16 WinGetCoordinateSystem(void);
void __VtWinScalePoint(PointType* point, UInt16 ceiling);
#define WinScalePoint(point, ceiling) __VtWinScalePoint((point), (UInt16)((UInt8)(ceiling) << 8))
void __VtWinUnscalePoint(PointType* point, UInt16 ceiling);
#define WinUnscalePoint(point, ceiling) __VtWinUnscalePoint((point), (UInt16)((UInt8)(ceiling) << 8))
void WinScaleRectangle(RectangleType* r);
void WinUnscaleRectangle(RectangleType* r);
void WinPaintTiledBitmap(BitmapType* bitmap, const RectangleType* r);
Err WinGetSupportedDensity(UInt16* density);
Coord __VtWinScaleCoord(Coord value, UInt16 ceiling);
#define WinScaleCoord(value, ceiling) __VtWinScaleCoord((value), (UInt16)((UInt8)(ceiling) << 8))
Coord __VtWinUnscaleCoord(Coord value, UInt16 ceiling);
#define WinUnscaleCoord(value, ceiling) __VtWinUnscaleCoord((value), (UInt16)((UInt8)(ceiling) << 8))
void WinPaintRoundedRectangleFrame(const RectangleType* r, Coord width, Coord cornerRadius, Coord shadowWidth);
UInt32 WinSetScalingMode(UInt32 mode);
UInt32 WinGetScalingMode(void);

/* The colours the UI draws its objects in (frames, fills, text of objects, menus, fields...). */
UInt8 __VtUIColorGetTableEntryIndex(UInt16 which);
#define UIColorGetTableEntryIndex(which) __VtUIColorGetTableEntryIndex((UInt16)((UInt8)(which) << 8))
void __VtUIColorGetTableEntryRGB(UInt16 which, RGBColorType* rgb);
#define UIColorGetTableEntryRGB(which, rgb) __VtUIColorGetTableEntryRGB((UInt16)((UInt8)(which) << 8), (rgb))
Err __VtUIColorSetTableEntry(UInt16 which, const RGBColorType* rgb);
#define UIColorSetTableEntry(which, rgb) __VtUIColorSetTableEntry((UInt16)((UInt8)(which) << 8), (rgb))
/* The colour table saved and brought back; a modal colour picker (start 0 the palette, 1 RGB). */
Err UIColorPushTable(void);
Err UIColorPopTable(void);
Boolean UIPickColor(UInt8* index, RGBColorType* rgb, UInt16 start, const char* title, const char* tip);

/* Menu bars and alerts. A menu event names the item chosen in its first data word; a form update
   asks the application to draw its form again (after a menu or an alert covered it). */
typedef struct MenuBarOpaque MenuBarType;
enum { menuEvent = 21, frmUpdateEvent = 26 };
MenuBarType* MenuInit(UInt16 resourceID);
MenuBarType* MenuSetActiveMenu(MenuBarType* menu);
/* The bar of a resource becomes the active one; items are added to it (after the item
   positionID), hidden and shown by their IDs. The command bar holds up to eight buttons (where:
   0xFF the left end, else the position from 1), each giving a key (result type 0) or a menu item
   (1) when tapped. */
void MenuSetActiveMenuRscID(UInt16 resourceID);
Err __VtMenuAddItem(UInt16 positionID, UInt16 id, UInt16 commandInFirstByte, const char* text);
#define MenuAddItem(positionID, id, command, text) \
    __VtMenuAddItem((positionID), (id), (UInt16)((UInt8)(command) << 8), (text))
Boolean MenuHideItem(UInt16 id);
Boolean MenuShowItem(UInt16 id);
Err __VtMenuCmdBarAddButton(UInt16 whereInFirstByte, UInt16 bitmapID, UInt16 resultTypeInFirstByte, UInt32 result,
                            char* name);
#define MenuCmdBarAddButton(where, bitmapID, resultType, result, name) \
    __VtMenuCmdBarAddButton((UInt16)((UInt8)(where) << 8), (bitmapID), (UInt16)((UInt8)(resultType) << 8), \
                            (result), (name))
Boolean MenuCmdBarGetButtonData(Int16 index, UInt16* bitmapID, UInt8* resultType, UInt32* result, char* name);
UInt16 FrmAlert(UInt16 alertID);

/* Category lists: a list filled with the category names of a database. */
#define dmAllCategories 0xFFFF
void __VtCategoryCreateList(void* db, ListType* list, UInt16 currentCategory, UInt16 showAllInFirstByte,
                            UInt16 showUneditablesInFirstByte, UInt16 numUneditableInFirstByte, UInt32 editingStrID,
                            UInt16 resizeInFirstByte);
#define CategoryCreateList(db, list, current, showAll, showUneditables, numUneditable, editingStrID, resize) \
    __VtCategoryCreateList((db), (list), (current), (UInt16)((UInt8)(showAll) << 8), \
                           (UInt16)((UInt8)(showUneditables) << 8), (UInt16)((UInt8)(numUneditable) << 8), \
                           (editingStrID), (UInt16)((UInt8)(resize) << 8))
void __VtCategoryFreeList(void* db, ListType* list, UInt16 showAllInFirstByte, UInt32 editingStrID);
#define CategoryFreeList(db, list, showAll, editingStrID) \
    __VtCategoryFreeList((db), (list), (UInt16)((UInt8)(showAll) << 8), (editingStrID))
/* CategorySelect pops the form's list up over the trigger, filled with the database's categories
   ("All" first for a title trigger); the category chosen becomes *category, its name goes into the
   16-byte buffer and onto the trigger. True when the category changed. CategoryInitialize gives an
   application-info block (renamed word, 16 names of 16 bytes, 16 unique IDs, the last ID) the
   names of an app-info strings resource ('tAIS'). */
Boolean __VtCategorySelect(void* db, const FormType* form, UInt16 ctlID, UInt16 lstID, UInt16 titleInFirstByte,
                           UInt16* category, char* categoryName, UInt16 numUneditableInFirstByte,
                           UInt32 editingStrID);
#define CategorySelect(db, form, ctlID, lstID, title, category, name, numUneditable, editingStrID) \
    __VtCategorySelect((db), (form), (ctlID), (lstID), (UInt16)((UInt8)(title) << 8), (category), (name), \
                       (UInt16)((UInt8)(numUneditable) << 8), (editingStrID))
void CategoryGetName(void* db, UInt16 index, char* name);
void CategorySetTriggerLabel(ControlType* control, char* name);
void CategoryInitialize(void* appInfo, UInt16 localizedAppInfoStrID);

/* Progress dialogs: the text callback writes the text of the current stage into textP (textLen
   bytes) and answers true; PrgUserCancel tells whether the user tapped Cancel. */
typedef struct {
    UInt16 stage;
    char* textP;
    UInt16 textLen;
    char* message;
    Err error;
    UInt16 bitmapId;
    UInt16 canceled : 1, showDetails : 1, textChanged : 1, timedOut : 1, reserved1 : 12;
    UInt32 timeout;
    UInt32 barMaxValue, barCurValue;
    char* barMessage;
    UInt16 barFlags;
    UInt16 delay : 1, reserved2 : 15;
    void* userDataP;
} PrgCallbackData;
typedef Boolean (*PrgCallbackFunc)(PrgCallbackData* data);
typedef struct ProgressOpaque ProgressType;
#define PrgUserCancel(p) ((((const UInt8*)(p))[8] & 0x40) != 0)
ProgressType* PrgStartDialog(const char* title, PrgCallbackFunc textCallback, void* userDataP);
Boolean PrgHandleEvent(ProgressType* progress, EventType* event);
void __VtPrgStopDialog(ProgressType* progress, UInt16 forceInFirstByte);
#define PrgStopDialog(p, force) __VtPrgStopDialog((p), (UInt16)((UInt8)(force) << 8))
void __VtPrgUpdateDialog(ProgressType* progress, Err error, UInt16 stage, const char* message,
                         UInt16 updateNowInFirstByte);
#define PrgUpdateDialog(p, error, stage, message, now) \
    __VtPrgUpdateDialog((p), (error), (stage), (message), (UInt16)((UInt8)(now) << 8))

/* The attention manager: an attention's callback draws its details (command 1) or its row of the
   list (command 2), hears when the user dismissed it (command 6) and takes AttnIterate's value
   (command 8). While attentions are pending the indicator blinks in the title bar; a tap on it
   opens the list. */
enum { kAttnCommandDrawDetail = 1, kAttnCommandDrawList = 2, kAttnCommandGotIt = 6, kAttnCommandIterate = 8 };
enum { kAttnLevelInsistent = 0, kAttnLevelSubtle = 1 };
typedef union {
    struct { RectangleType bounds; Boolean firstTime; UInt32 flags; } drawDetail;
    struct { RectangleType bounds; Boolean firstTime; UInt32 flags; Boolean selected; } drawList;
    struct { Boolean dismissedUser; } gotIt;
    struct { UInt32 iterationData; } iterate;
} AttnCommandArgsType;
typedef Err (*AttnCallbackProc)(UInt16 command, UInt32 userData, AttnCommandArgsType* args);
Err AttnGetAttention(UInt16 cardNo, UInt32 dbID, UInt32 userData, AttnCallbackProc callback, UInt16 level,
                     UInt32 flags, UInt16 nagRateInSeconds, UInt16 nagRepeatLimit);
Boolean AttnUpdate(UInt16 cardNo, UInt32 dbID, UInt32 userData, AttnCallbackProc callback, UInt32* flagsP,
                   UInt16* nagRateInSecondsP, UInt16* nagRepeatLimitP);
Boolean AttnForgetIt(UInt16 cardNo, UInt32 dbID, UInt32 userData);
UInt16 AttnGetCounts(UInt16 cardNo, UInt32 dbID, UInt16* insistentCountP, UInt16* subtleCountP);
void AttnIterate(UInt16 cardNo, UInt32 dbID, UInt32 iterationData);
void AttnListOpen(void);
Boolean AttnIndicatorAllowed(void);
Boolean AttnIndicatorEnabled(void);
UInt16 AttnIndicatorGetBlinkPattern(void);
void AttnIndicatorSetBlinkPattern(UInt16 pattern);

/* Databases: an open reference, found by the database's type and creator. */
typedef void* DmOpenRef;
enum { dmModeReadOnly = 0x0001 };
DmOpenRef DmOpenDatabaseByTypeCreator(UInt32 type, UInt32 creator, UInt16 mode);
Err DmCloseDatabase(DmOpenRef db);

/* Record databases: made, found by name, opened by id; records made, written, read and removed. */
typedef UInt32 LocalID;
LocalID MemHandleToLocalID(MemHandle h);
enum { dmModeReadWrite = 0x0003, dmMaxRecordIndex = 0xFFFF };
enum { dmRecAttrDelete = 0x80, dmRecAttrDirty = 0x40, dmRecAttrBusy = 0x20 };
Err __VtDmCreateDatabase(UInt16 cardNo, const char* name, UInt32 creator, UInt32 type, UInt16 resDBInFirstByte);
#define DmCreateDatabase(cardNo, name, creator, type, resDB) \
    __VtDmCreateDatabase((cardNo), (name), (creator), (type), (UInt16)((resDB) ? 0x100 : 0))
Err DmDeleteDatabase(UInt16 cardNo, LocalID dbID);
LocalID DmFindDatabase(UInt16 cardNo, const char* name);
Err DmDatabaseInfo(UInt16 cardNo, LocalID dbID, char* name, UInt16* attributes, UInt16* version, UInt32* created,
                   UInt32* modified, UInt32* backedUp, UInt32* modNum, LocalID* appInfoID, LocalID* sortInfoID,
                   UInt32* type, UInt32* creator);
DmOpenRef DmOpenDatabase(UInt16 cardNo, LocalID dbID, UInt16 mode);
Err DmGetLastErr(void);
UInt16 DmNumRecords(DmOpenRef db);
Err DmRecordInfo(DmOpenRef db, UInt16 index, UInt16* attributes, UInt32* uniqueID, LocalID* chunkID);
MemHandle DmNewRecord(DmOpenRef db, UInt16* at, UInt32 size);
Err DmRemoveRecord(DmOpenRef db, UInt16 index);
MemHandle DmQueryRecord(DmOpenRef db, UInt16 index);
MemHandle DmGetRecord(DmOpenRef db, UInt16 index);
Err __VtDmReleaseRecord(DmOpenRef db, UInt16 index, UInt16 dirtyInFirstByte);
#define DmReleaseRecord(db, index, dirty) __VtDmReleaseRecord((db), (index), (UInt16)((dirty) ? 0x100 : 0))
Err DmWrite(void* record, UInt32 offset, const void* source, UInt32 bytes);
UInt32 MemHandleSize(MemHandle h);
Err MemHandleResize(MemHandle h, UInt32 newSize);
/* The memory semaphore: write access excludes every other task, read access only writers. */
Err __VtMemSemaphoreReserve(UInt16 writeAccess);
Err __VtMemSemaphoreRelease(UInt16 writeAccess);
#define MemSemaphoreReserve(writeAccess) __VtMemSemaphoreReserve(__VT_B(writeAccess))
#define MemSemaphoreRelease(writeAccess) __VtMemSemaphoreRelease(__VT_B(writeAccess))

/* Record order: sorts and the sort position with the application's compare function (negative
   when rec1 comes first), the database that holds a record, categories moved or deleted. */
typedef Int16 (*DmComparF)(void* rec1, void* rec2, Int16 other, void* rec1SortInfo, void* rec2SortInfo,
                           MemHandle appInfoH);
enum { dmRecAttrSecret = 0x10, dmRecAttrCategoryMask = 0x0F };
Err DmQuickSort(DmOpenRef db, DmComparF compar, Int16 other);
Err DmInsertionSort(DmOpenRef db, DmComparF compar, Int16 other);
UInt16 DmFindSortPosition(DmOpenRef db, void* newRecord, void* newRecordInfo, DmComparF compar, Int16 other);
UInt16 DmSearchRecord(MemHandle recH, DmOpenRef* dbP);
Err DmSetRecordInfo(DmOpenRef db, UInt16 index, UInt16* attributes, UInt32* uniqueID);
Err DmDeleteCategory(DmOpenRef db, UInt16 categoryNum);
Err __VtDmMoveCategory(DmOpenRef db, UInt16 toCategory, UInt16 fromCategory, UInt16 dirtyInFirstByte);
#define DmMoveCategory(db, to, from, dirty) __VtDmMoveCategory((db), (to), (from), (UInt16)((dirty) ? 0x100 : 0))

/* Databases walked by type and creator (the search state is the OS's), listed, protected, made from
   an image, and the lock state of their records. */
typedef struct {
    UInt32 info[8];
} DmSearchStateType;
Err __VtDmGetNextDatabaseByTypeCreator(UInt16 newSearchInFirstByte, DmSearchStateType* state, UInt32 type,
                                       UInt32 creator, UInt16 onlyLatestInFirstByte, UInt16* cardNo, LocalID* dbID);
#define DmGetNextDatabaseByTypeCreator(newSearch, state, type, creator, onlyLatest, cardNo, dbID)            \
    __VtDmGetNextDatabaseByTypeCreator((UInt16)((newSearch) ? 0x100 : 0), (state), (type), (creator),        \
                                       (UInt16)((onlyLatest) ? 0x100 : 0), (cardNo), (dbID))
void DmGetDatabaseLockState(DmOpenRef db, UInt8* highest, UInt32* count, UInt32* busy);
Err __VtDmDatabaseProtect(UInt16 cardNo, LocalID dbID, UInt16 protectInFirstByte);
#define DmDatabaseProtect(cardNo, dbID, protect) __VtDmDatabaseProtect((cardNo), (dbID), (UInt16)((protect) ? 0x100 : 0))
Err DmCreateDatabaseFromImage(MemPtr image);
DmOpenRef DmOpenDBNoOverlay(UInt16 cardNo, LocalID dbID, UInt16 mode);
typedef struct {
    char name[32];
    UInt32 creator;
    UInt32 type;
    UInt16 version;
    LocalID dbID;
    UInt16 zero;
    void* iconP;
} SysDBListItemType;
Boolean __VtSysCreateDataBaseList(UInt32 type, UInt32 creator, UInt16* count, MemHandle* list,
                                  UInt16 lookupNameInFirstByte);
#define SysCreateDataBaseList(type, creator, count, list, lookupName) \
    __VtSysCreateDataBaseList((type), (creator), (count), (list), (UInt16)((lookupName) ? 0x100 : 0))

/* Resources: made, found, read, attached to a database, detached and renamed. */
DmOpenRef DmNextOpenResDatabase(DmOpenRef db);
MemHandle DmNewResource(DmOpenRef db, UInt32 type, UInt16 id, UInt32 size);
MemHandle DmGetResource(UInt32 type, UInt16 id);
Err DmReleaseResource(MemHandle h);
UInt16 DmNumResources(DmOpenRef db);
UInt16 DmFindResource(DmOpenRef db, UInt32 type, UInt16 id, MemHandle h);
Err DmResourceInfo(DmOpenRef db, UInt16 index, UInt32* type, UInt16* id, LocalID* chunkID);
Err DmSetResourceInfo(DmOpenRef db, UInt16 index, UInt32* type, UInt16* id);
Err DmAttachResource(DmOpenRef db, MemHandle h, UInt32 type, UInt16 id);
/* A handle of the storage heap, where a database keeps its records and resources (for DmAttach*). */
MemHandle DmNewHandle(DmOpenRef db, UInt32 size);
Err DmDetachResource(DmOpenRef db, UInt16 index, MemHandle* oldH);

/* File streams: databases read and written as streams of bytes. */
typedef void* FileHand;
#define fileModeReadOnly 0x80000000ul
#define fileModeReadWrite 0x40000000ul
#define fileModeUpdate 0x20000000ul
#define fileModeAppend 0x10000000ul
#define fileModeDontOverwrite 0x00800000ul
#define fileModeExclusive 0x00040000ul
#define fileModeAnyTypeCreator 0x00020000ul
#define fileModeTemporary 0x00010000ul
enum { fileOriginBeginning = 1, fileOriginCurrent, fileOriginEnd };
enum {
    fileOpDestructiveReadMode = 1,
    fileOpGetEOFStatus,
    fileOpGetLastError,
    fileOpClearError,
    fileOpGetIOErrorStatus,
    fileOpGetCreatedStatus,
    fileOpGetOpenDbRef,
    fileOpFlush
};
FileHand FileOpen(UInt16 cardNo, const char* name, UInt32 type, UInt32 creator, UInt32 openMode, Err* errP);
Err FileClose(FileHand stream);
Err FileDelete(UInt16 cardNo, const char* name);
Int32 __VtFileReadLow(FileHand stream, void* baseP, Int32 offset, UInt16 dataStoreBasedInFirstByte, Int32 objSize,
                      Int32 numObj, Err* errP);
#define FileRead(stream, bufP, objSize, numObj, errP) __VtFileReadLow((stream), (bufP), 0, 0, (objSize), (numObj), (errP))
#define FileDmRead(stream, startOfDmChunkP, destOffset, objSize, numObj, errP) \
    __VtFileReadLow((stream), (startOfDmChunkP), (destOffset), 0x100, (objSize), (numObj), (errP))
Int32 FileWrite(FileHand stream, const void* dataP, Int32 objSize, Int32 numObj, Err* errP);
Err __VtFileSeek(FileHand stream, Int32 offset, UInt16 originInFirstByte);
#define FileSeek(stream, offset, origin) __VtFileSeek((stream), (offset), (UInt16)((UInt8)(origin) << 8))
Int32 FileTell(FileHand stream, Int32* fileSizeP, Err* errP);
Err FileTruncate(FileHand stream, Int32 newSize);
Err __VtFileControl(UInt16 opInFirstByte, FileHand stream, void* valueP, Int32* valueLenP);
#define FileControl(op, stream, valueP, valueLenP) __VtFileControl((UInt16)((UInt8)(op) << 8), (stream), (valueP), (valueLenP))

/* The exchange registry: which applications take which data; databases sent or received
   through the application's procedures. */
enum { exgRegCreatorID = 0xFFFB, exgRegSchemeID = 0xFFFC, exgRegDescriptionID = 0xFFFD, exgRegTypeID = 0xFFFE,
       exgRegExtensionID = 0xFFFF };
Err ExgRegisterData(UInt32 creatorID, UInt16 id, const char* dataTypesP);
Err ExgRegisterDatatype(UInt32 creatorID, UInt16 id, const char* dataTypesP, const char* descriptionsP, UInt16 flags);
Err ExgSetDefaultApplication(UInt32 creatorID, UInt16 id, const char* dataTypeP);
Err ExgGetDefaultApplication(UInt32* creatorIDP, UInt16 id, const char* dataTypeP);
Err __VtExgGetTargetApplication(ExgSocketType* socketP, UInt16 unwrapInFirstByte, UInt32* creatorIDP,
                                char* descriptionP, UInt32 descriptionSize);
#define ExgGetTargetApplication(socketP, unwrap, creatorIDP, descriptionP, descriptionSize)                    \
    __VtExgGetTargetApplication((socketP), (UInt16)((unwrap) ? 0x100 : 0), (creatorIDP), (descriptionP), \
                                (descriptionSize))
Err ExgGetRegisteredApplications(UInt32** creatorIDsP, UInt32* numAppsP, char** namesP, char** descriptionsP,
                                 UInt16 id, const char* dataTypeP);
Err ExgGetRegisteredTypes(char** dataTypesP, UInt32* sizeP, UInt16 id);
typedef Err (*ExgDBReadProcPtr)(void* dataP, UInt32* sizeP, void* userDataP);
typedef Boolean (*ExgDBDeleteProcPtr)(const char* nameP, UInt16 version, UInt16 cardNo, LocalID dbID,
                                      void* userDataP);
typedef Err (*ExgDBWriteProcPtr)(const void* dataP, UInt32* sizeP, void* userDataP);
Err __VtExgDBRead(ExgDBReadProcPtr readProcP, ExgDBDeleteProcPtr deleteProcP, void* userDataP, LocalID* dbIDP,
                  UInt16 cardNo, Boolean* needResetP, UInt16 keepDatesInFirstByte);
#define ExgDBRead(readProcP, deleteProcP, userDataP, dbIDP, cardNo, needResetP, keepDates) \
    __VtExgDBRead((readProcP), (deleteProcP), (userDataP), (dbIDP), (cardNo), (needResetP), (UInt16)((keepDates) ? 0x100 : 0))
Err ExgDBWrite(ExgDBWriteProcPtr writeProcP, void* userDataP, const char* nameP, LocalID dbID, UInt16 cardNo);

/* Fonts: the current font, fonts an application defines, and the current font's record. */
typedef UInt8 FontID;
typedef struct {
    Int16 fontType, firstChar, lastChar, maxWidth, kernMax, nDescent, fRectWidth, fRectHeight, owTLoc, ascent,
        descent, leading, rowWords;
} FontType;
FontID __VtFntSetFont(UInt16 fontInFirstByte);
#define FntSetFont(font) __VtFntSetFont((UInt16)((UInt8)(font) << 8))
FontID FntGetFont(void);
Err __VtFntDefineFont(UInt16 fontInFirstByte, FontType* fontP);
#define FntDefineFont(font, fontP) __VtFntDefineFont((UInt16)((UInt8)(font) << 8), (fontP))
FontType* FntGetFontPtr(void);

/* Application preferences: the saved or unsaved ones of a creator and id, with a version. */
enum { noPreferenceFound = -1 };
Int16 __VtPrefGetAppPreferences(UInt32 creator, UInt16 id, void* prefs, UInt16* size, UInt16 savedInFirstByte);
#define PrefGetAppPreferences(creator, id, prefs, size, saved) \
    __VtPrefGetAppPreferences((creator), (id), (prefs), (size), (UInt16)((saved) ? 0x100 : 0))
void __VtPrefSetAppPreferences(UInt32 creator, UInt16 id, Int16 version, const void* prefs, UInt16 size,
                               UInt16 savedInFirstByte);
#define PrefSetAppPreferences(creator, id, version, prefs, size, saved) \
    __VtPrefSetAppPreferences((creator), (id), (version), (prefs), (size), (UInt16)((saved) ? 0x100 : 0))

/* Rectangles. */
void RctSetRectangle(RectangleType* r, Coord left, Coord top, Coord width, Coord height);
void RctCopyRectangle(const RectangleType* source, RectangleType* destination);
void RctInsetRectangle(RectangleType* r, Coord insetAmount);
void RctOffsetRectangle(RectangleType* r, Coord deltaX, Coord deltaY);
Boolean RctPtInRectangle(Coord x, Coord y, const RectangleType* r);
void RctGetIntersection(const RectangleType* a, const RectangleType* b, RectangleType* result);

/* The clock (seconds since 1904-01-01 00:00, local time), date-time records, packed dates
   ((year - 1904) << 9 | month << 5 | day) and weekdays from Sunday (0); dates and times as text. */
typedef struct {
    Int16 second, minute, hour, day, month, year, weekDay;
} DateTimeType;
typedef UInt16 DateType;
typedef struct {
    UInt16 language, country;
} LmLocaleType;
UInt32 TimGetSeconds(void);
void TimSetSeconds(UInt32 seconds);
void TimSecondsToDateTime(UInt32 seconds, DateTimeType* dateTime);
UInt32 TimDateTimeToSeconds(const DateTimeType* dateTime);
void TimAdjust(DateTimeType* dateTime, Int32 adjustment);
UInt32 TimTimeZoneToUTC(UInt32 seconds, Int16 timeZone, Int16 daylightSavingAdjustment);
UInt32 TimUTCToTimeZone(UInt32 seconds, Int16 timeZone, Int16 daylightSavingAdjustment);
void __VtTimeToAscii(UInt16 hoursInFirstByte, UInt16 minutesInFirstByte, UInt16 formatInFirstByte, char* text);
#define TimeToAscii(hours, minutes, format, text) \
    __VtTimeToAscii((UInt16)((UInt8)(hours) << 8), (UInt16)((UInt8)(minutes) << 8), (UInt16)((UInt8)(format) << 8), (text))
Int16 DaysInMonth(Int16 month, Int16 year);
Int16 DayOfWeek(Int16 month, Int16 day, Int16 year);
Int16 DayOfMonth(Int16 month, Int16 day, Int16 year);
void DateSecondsToDate(UInt32 seconds, DateType* date);
void DateDaysToDate(UInt32 days, DateType* date);
UInt32 DateToDays(DateType date);
void DateAdjust(DateType* date, Int32 adjustment);
void __VtDateToAscii(UInt16 monthInFirstByte, UInt16 dayInFirstByte, UInt16 year, UInt16 formatInFirstByte, char* text);
#define DateToAscii(month, day, year, format, text) \
    __VtDateToAscii((UInt16)((UInt8)(month) << 8), (UInt16)((UInt8)(day) << 8), (year), (UInt16)((UInt8)(format) << 8), (text))
void __VtDateToDOWDMFormat(UInt16 monthInFirstByte, UInt16 dayInFirstByte, UInt16 year, UInt16 formatInFirstByte,
                           char* text);
#define DateToDOWDMFormat(month, day, year, format, text)                                                   \
    __VtDateToDOWDMFormat((UInt16)((UInt8)(month) << 8), (UInt16)((UInt8)(day) << 8), (year), (UInt16)((UInt8)(format) << 8), \
                          (text))
UInt16 __VtDateTemplateToAscii(const char* templateP, UInt16 monthInFirstByte, UInt16 dayInFirstByte, UInt16 year,
                               char* text, Int16 textSize);
#define DateTemplateToAscii(templateP, month, day, year, text, textSize)                                         \
    __VtDateTemplateToAscii((templateP), (UInt16)((UInt8)(month) << 8), (UInt16)((UInt8)(day) << 8), (year), (text), \
                            (textSize))
void TimeZoneToAscii(Int16 timeZone, const LmLocaleType* locale, char* text);
void __VtLocGetNumberSeparators(UInt16 formatInFirstByte, char* thousandSeparator, char* decimalSeparator);
#define LocGetNumberSeparators(format, thousands, decimal) \
    __VtLocGetNumberSeparators((UInt16)((UInt8)(format) << 8), (thousands), (decimal))

/* Sorting and searching with a compare function (below, at or above 0), random numbers (0-0x7FFF;
   a non-zero seed starts a new sequence), the CRC-16 of the serial link, digests and DES. */
typedef Int16 (*CmpFuncPtr)(void* a, void* b, Int32 other);
Int16 SysRandom(Int32 newSeed);
void SysQSort(void* base, UInt16 count, UInt16 width, CmpFuncPtr compare, Int32 other);

/* The error manager's try and throw: a node of the exception list holds a jump buffer and the
   error thrown. To try: link a node at the head of the list (ErrExceptionList), then call
   ErrSetJump on its buffer: it answers 0 at once, and again, with the node's error set, when
   ErrThrow or ErrLongJump reaches it; unlink the node afterwards. ErrSetJump is made inline, in
   the caller's own frame: the jump comes back to the instruction after its trap with A7 as it was
   there, and a stub's frame below the caller would be gone by then. Keep locals that change
   between the two returns volatile. */
typedef Int32 ErrJumpBuf[12];
typedef struct ErrExceptionType {
    struct ErrExceptionType* next;
    ErrJumpBuf state;
    Int32 err;
} ErrExceptionType;
static inline __attribute__((always_inline)) Int16 ErrSetJump(ErrJumpBuf buffer) {
    register Int16 result __asm__("d0");
    __asm__ volatile("move.l %1,-(%%sp)\n\ttrap #15\n\t.short 0xA085\n\taddq.l #4,%%sp"
                     : "=d"(result)
                     : "a"(buffer)
                     : "d1", "d2", "a0", "a1", "memory", "cc");
    return result;
}
void ErrLongJump(ErrJumpBuf buffer, Int16 result);
void ErrThrow(Int32 err);
ErrExceptionType** ErrExceptionList(void);
void SysInsertionSort(void* base, UInt16 count, UInt16 width, CmpFuncPtr compare, Int32 other);
Boolean __VtSysBinarySearch(const void* base, UInt16 count, UInt16 width, CmpFuncPtr compare, const void* key,
                            Int32 other, Int32* position, UInt16 findFirstInFirstByte);
#define SysBinarySearch(base, count, width, compare, key, other, position, findFirst) \
    __VtSysBinarySearch((base), (count), (width), (compare), (key), (other), (position), (UInt16)((findFirst) ? 0x100 : 0))
UInt16 Crc16CalcBlock(const void* data, UInt16 count, UInt16 crc);
Err EncDigestMD5(const void* data, UInt32 length, UInt8* digest);
Err EncDigestMD4(const void* data, UInt32 length, UInt8* digest);
Err __VtEncDES(const UInt8* source, const UInt8* key, UInt8* destination, UInt16 encryptInFirstByte);
#define EncDES(source, key, destination, encrypt) \
    __VtEncDES((source), (key), (destination), (UInt16)((encrypt) ? 0x100 : 0))

/* Host-control traces (the host-control trap with its selector first): a format with a pointer to
   its values (as they lie in a C call's argument list) as a whole trace line or as the start of
   one, and bytes. */
UInt32 __VtHostControl(UInt16 selector, UInt16 module, const void* pointer, UInt32 value);
#define HostTraceLine(module, format, values) __VtHostControl(2308, (module), (format), (UInt32)(values))
#define HostTracePart(module, format, values) __VtHostControl(2309, (module), (format), (UInt32)(values))
#define HostTraceBytes(module, data, length) __VtHostControl(2310, (module), (data), (length))

/* The serial manager: ports opened by number (0x8002 is the host link), sending, receiving with a
   time-out in ticks, the line's state; the serial link's sockets on a port. */
typedef struct {
    UInt32 baud;
    UInt32 function;
    MemPtr drvrDataP;
    UInt16 drvrDataSize;
    UInt32 sysReserved1, sysReserved2;
} SrmOpenConfigType;
typedef struct {
    UInt32 serDevCreator, serDevFtrInfo, serDevMaxBaudRate, serDevHandshakeBaud;
    char* serDevPortInfoStr;
    UInt8 reserved[8];
} DeviceInfoType;
Err SrmOpen(UInt32 port, UInt32 baud, UInt16* newPortIdP);
Err SrmOpenBackground(UInt32 port, UInt32 baud, UInt16* newPortIdP);
Err SrmExtOpen(UInt32 port, SrmOpenConfigType* configP, UInt16 configSize, UInt16* newPortIdP);
Err SrmExtOpenBackground(UInt32 port, SrmOpenConfigType* configP, UInt16 configSize, UInt16* newPortIdP);
Err SrmClose(UInt16 portId);
Err SrmGetDeviceCount(UInt16* numOfDevicesP);
Err SrmGetDeviceInfo(UInt32 deviceId, DeviceInfoType* deviceInfoP);
Err SrmGetStatus(UInt16 portId, UInt32* statusFieldP, UInt16* lineErrsP);
UInt32 SrmSend(UInt16 portId, const void* bufP, UInt32 count, Err* errP);
Err SrmSendWait(UInt16 portId);
Err SrmSendCheck(UInt16 portId, UInt32* numBytesP);
Err SrmSendFlush(UInt16 portId);
UInt32 SrmReceive(UInt16 portId, void* rcvBufP, UInt32 count, Int32 timeout, Err* errP);
Err SrmReceiveWait(UInt16 portId, UInt32 bytes, Int32 timeout);
Err SrmReceiveCheck(UInt16 portId, UInt32* numBytesP);
Err SrmSetReceiveBuffer(UInt16 portId, void* bufP, UInt16 bufSize);
Err SrmReceiveWindowOpen(UInt16 portId, UInt8** bufPP, UInt32* sizeP);
Err SrmReceiveWindowClose(UInt16 portId, UInt32 bytesPulled);
typedef void (*WakeupHandlerProcPtr)(UInt32 refCon);
Err SrmSetWakeupHandler(UInt16 portId, WakeupHandlerProcPtr procP, UInt32 refCon);
Err SrmPrimeWakeupHandler(UInt16 portId, UInt16 minBytes);
Err SrmCustomControl(UInt16 portId, UInt16 opCode, UInt32 creator, void* valueP, UInt16* valueLenP);
/* The connection manager. Profiles by name: strings of 64 bytes at most, names of 32. */
Err CncGetProfileList(char*** nameListPPP, UInt16* countP);
Err CncGetProfileInfo(const char* name, UInt32* portP, UInt32* baudP, UInt16* volumeP, UInt16* handshakeP,
                      char* initString, char* resetString, Boolean* isModemP, Boolean* isPulseP);
Err __VtCncAddProfile(const char* name, UInt32 port, UInt32 baud, UInt16 volume, UInt16 handshake,
                      const char* initString, const char* resetString, UInt16 isModemInFirstByte,
                      UInt16 isPulseInFirstByte);
#define CncAddProfile(name, port, baud, volume, handshake, init, reset, isModem, isPulse)                 \
    __VtCncAddProfile((name), (port), (baud), (volume), (handshake), (init), (reset),                      \
                      (UInt16)((isModem) ? 0x100 : 0), (UInt16)((isPulse) ? 0x100 : 0))
Err CncDeleteProfile(const char* name);
/* Profiles by id and their settings: a parameter id's bits 0x7800 give its kind (0x1800 UInt32,
   0x1000 UInt16, 0 Boolean), bit 0x4000 asks for the bytes as stored; 0x2001 is the profile's name. */
Err CncMgrStart(void);
Err CncProfileSettingGet(UInt32 profileId, UInt16 paramId, void* paramBufferP, UInt16* paramBufferSizeP);
Err CncProfileSettingSet(UInt32 profileId, UInt16 paramId, const void* paramBufferP, UInt16 paramBufferSize);
Err CncProfileCreate(UInt32* profileIdP);
Err CncProfileDelete(UInt32 profileId);
Err CncProfileLocate(const char* name, UInt32* profileIdP);
Err CncProfileGetCurrent(UInt32* profileIdP);
Err CncProfileSetCurrent(UInt32 profileId);
Err CncProfileGetIDFromIndex(UInt16 index, UInt32* profileIdP);
Err CncProfileGetIndex(UInt32 profileId, UInt16* indexP);
Err CncProfileCount(UInt16* countP);
Err CncProfileOpenStore(void);
Err CncProfileCloseStore(void);
Err CncProfileCheck(UInt32 profileId);
Err CncProfileCopy(UInt32 profileId, UInt32* newProfileIdP);
void CncMgrRestoreDefaults(void);
void CncMgrSave(void);
Err SlkOpen(void);
Err SlkClose(void);
Err __VtSlkOpenSocket(UInt16 portId, UInt16* socketP, UInt16 staticSocketInFirstByte);
#define SlkOpenSocket(portId, socketP, staticSocket) \
    __VtSlkOpenSocket((portId), (socketP), (UInt16)((staticSocket) ? 0x100 : 0))
Err SlkCloseSocket(UInt16 socket);
Err SlkSocketSetTimeout(UInt16 socket, Int32 timeout);
/* Events beside the queue: an event added once by type and id, the pen, the pen point queue (strokes
   ended by the point (-1, -1)), a stroke of the input area, the nil event at a tick, waking without
   one, and the auto-off timer. */
enum { firstUserEvent = 0x6000 };
enum { evtErrParamErr = 0x0701, evtErrQueueFull = 0x0702, evtErrQueueEmpty = 0x0703 };
enum { SetAtLeast = 0, SetExactly, SetAtMost, SetDefault, ResetTimer };
void __VtEvtAddUniqueEventToQueue(const EventType* event, UInt32 id, UInt16 inPlaceInFirstByte);
#define EvtAddUniqueEventToQueue(event, id, inPlace) \
    __VtEvtAddUniqueEventToQueue((event), (id), (UInt16)((inPlace) ? 0x100 : 0))
void EvtGetPen(Int16* x, Int16* y, Boolean* penDown);
Err EvtEnqueuePenPoint(PointType* point);
Err EvtDequeuePenStrokeInfo(PointType* start, PointType* end);
Err EvtDequeuePenPoint(PointType* point);
Err EvtFlushNextPenStroke(void);
Err EvtProcessSoftKeyStroke(PointType* start, PointType* end);
Boolean EvtSetNullEventTick(UInt32 tick);
Err EvtWakeupWithoutNilEvent(void);
Err __VtEvtSetAutoOffTimer(UInt16 cmdInFirstByte, UInt16 seconds);
#define EvtSetAutoOffTimer(cmd, seconds) __VtEvtSetAutoOffTimer((UInt16)((UInt8)(cmd) << 8), (seconds))
UInt16 SysSetAutoOffTime(UInt16 seconds);
UInt32 TimGetTicks(void);

/* Notifications: a callback or (without one) a launch with sysAppLaunchCmdNotify. */
typedef struct {
    UInt32 notifyType;
    UInt32 broadcaster;
    void* notifyDetailsP;
    void* userDataP;
    Boolean handled;
    UInt8 reserved2;
} SysNotifyParamType;
typedef Err (*SysNotifyProcPtr)(SysNotifyParamType* notifyParamsP);
enum { sysNotifyErrEntryNotFound = 0x0510, sysNotifyErrDuplicateEntry = 0x0511 };
Err __VtSysNotifyRegister(UInt16 cardNo, UInt32 dbID, UInt32 notifyType, SysNotifyProcPtr callback,
                          UInt16 priorityInFirstByte, void* userData);
#define SysNotifyRegister(cardNo, dbID, type, callback, priority, userData) \
    __VtSysNotifyRegister((cardNo), (dbID), (type), (callback), (UInt16)((UInt8)(priority) << 8), (userData))
Err __VtSysNotifyUnregister(UInt16 cardNo, UInt32 dbID, UInt32 notifyType, UInt16 priorityInFirstByte);
#define SysNotifyUnregister(cardNo, dbID, type, priority) \
    __VtSysNotifyUnregister((cardNo), (dbID), (type), (UInt16)((UInt8)(priority) << 8))
Err SysNotifyBroadcast(SysNotifyParamType* notify);
Err SysNotifyBroadcastDeferred(SysNotifyParamType* notify, Int16 paramSize);

/* Launches: a sub-launch, a switch to another application, a code to every application; the
   busy count of the user interface; features. */
enum { sysAppLaunchCmdAlarmTriggered = 6, sysAppLaunchCmdDisplayAlarm = 7, sysAppLaunchCmdNotify = 51 };
Err SysCurAppDatabase(UInt16* cardNo, UInt32* dbID);
Err SysAppLaunch(UInt16 cardNo, UInt32 dbID, UInt16 launchFlags, UInt16 cmd, MemPtr cmdPBP, UInt32* resultP);
Err SysUIAppSwitch(UInt16 cardNo, UInt32 dbID, UInt16 cmd, MemPtr cmdPBP);
Err SysBroadcastActionCode(UInt16 cmd, MemPtr cmdPBP);
UInt16 __VtSysUIBusy(UInt16 setInFirstByte, UInt16 valueInFirstByte);
#define SysUIBusy(set, value) __VtSysUIBusy((UInt16)((set) ? 0x100 : 0), (UInt16)((value) ? 0x100 : 0))
Err FtrGet(UInt32 creator, UInt16 featureNum, UInt32* valueP);
Err FtrSet(UInt32 creator, UInt16 featureNum, UInt32 newValue);

/* Alarms: one per application database, or (card 0x8000) per procedure, whose dbID is the
   procedure. The application is launched with the alarm codes and these parameters. */
typedef struct {
    UInt32 ref;
    UInt32 alarmSeconds;
    Boolean purgeAlarm;
    UInt8 padding;
} SysAlarmTriggeredParamType;
typedef void (*AlmAlarmProcPtr)(UInt16 almProcCmd, SysAlarmTriggeredParamType* paramP);
enum { almProcCardNo = 0x8000 };
Err __VtAlmSetAlarm(UInt16 cardNo, UInt32 dbID, UInt32 ref, UInt32 alarmSeconds, UInt16 quietInFirstByte);
#define AlmSetAlarm(cardNo, dbID, ref, seconds, quiet) \
    __VtAlmSetAlarm((cardNo), (dbID), (ref), (seconds), (UInt16)((quiet) ? 0x100 : 0))
UInt32 AlmGetAlarm(UInt16 cardNo, UInt32 dbID, UInt32* refP);
void __VtAlmEnableNotification(UInt16 enableInFirstByte);
#define AlmEnableNotification(enable) __VtAlmEnableNotification((UInt16)((enable) ? 0x100 : 0))

/* Device settings: the battery (its thresholds settable), the display's brightness and contrast,
   the key repeat rates, the pen calibration, the ROM's tokens. */
UInt16 __VtSysBatteryInfo(UInt16 setInFirstByte, UInt16* warnThresholdP, UInt16* criticalThresholdP,
                          UInt16* maxTicksP, UInt8* kindP, Boolean* pluggedInP, UInt8* percentP);
#define SysBatteryInfo(set, warn, critical, maxTicks, kind, pluggedIn, percent) \
    __VtSysBatteryInfo((UInt16)((set) ? 0x100 : 0), (warn), (critical), (maxTicks), (kind), (pluggedIn), (percent))
UInt8 __VtSysLCDBrightness(UInt16 setInFirstByte, UInt16 levelInFirstByte);
#define SysLCDBrightness(set, level) __VtSysLCDBrightness((UInt16)((set) ? 0x100 : 0), (UInt16)((UInt8)(level) << 8))
UInt8 __VtSysLCDContrast(UInt16 setInFirstByte, UInt16 levelInFirstByte);
#define SysLCDContrast(set, level) __VtSysLCDContrast((UInt16)((set) ? 0x100 : 0), (UInt16)((UInt8)(level) << 8))
Err __VtKeyRates(UInt16 setInFirstByte, UInt16* initDelayP, UInt16* periodP, UInt16* doubleTapDelayP,
                 Boolean* queueAheadP);
#define KeyRates(set, initDelay, period, doubleTapDelay, queueAhead) \
    __VtKeyRates((UInt16)((set) ? 0x100 : 0), (initDelay), (period), (doubleTapDelay), (queueAhead))
Err PenCalibrate(PointType* digTopLeftP, PointType* digBotRightP, PointType* scrTopLeftP, PointType* scrBotRightP);
Err PenResetCalibration(void);
/* A token of the ROM ('snum': the serial number): the address of its data and its length. */
Err HwrGetROMToken(UInt16 cardNo, UInt32 token, UInt8** dataP, UInt16* sizeP);
/* The LED's and the vibrator's attributes (0-9), got (set false) or set; each value has its own
   size: 0 and 3 are UInt32, 1 a UInt8, the others UInt16. */
Err __VtHwrLEDAttributes(UInt16 setInFirstByte, UInt32 attribute, void* value);
#define HwrLEDAttributes(set, attribute, value) \
    __VtHwrLEDAttributes((UInt16)((UInt8)(set) << 8), (attribute), (value))
Err __VtHwrVibrateAttributes(UInt16 setInFirstByte, UInt32 attribute, void* value);
#define HwrVibrateAttributes(set, attribute, value) \
    __VtHwrVibrateAttributes((UInt16)((UInt8)(set) << 8), (attribute), (value))

/* The system password (only its digest is kept) and its hint. */
Boolean PwdExists(void);
Boolean PwdVerify(const char* string);
void PwdSet(const char* oldPassword, const char* newPassword);
void PwdRemove(void);
Err SecGetPwdHint(char* hint, UInt16 size);
Err SecSetPwdHint(const char* hint);

/* Sound: the default volumes, the MIDI records of 'smfr' databases, a MIDI resource, a sampled
   sound (a RIFF file of PCM samples) at a volume of the unity gain 1024. */
enum { sndMaxAmp = 64, sndUnityGain = 1024, sndFlagSync = 0, sndFlagAsync = 1 };
enum { sndErrBadParam = 0x0801 };
void SndSetDefaultVolume(UInt16* alarmAmpP, UInt16* sysAmpP, UInt16* masterAmpP);
void SndGetDefaultVolume(UInt16* alarmAmpP, UInt16* sysAmpP, UInt16* masterAmpP);
Boolean __VtSndCreateMidiList(UInt32 creator, UInt16 multipleDBsInFirstByte, UInt16* wCountP, MemHandle* entHP);
#define SndCreateMidiList(creator, multipleDBs, countP, handleP) \
    __VtSndCreateMidiList((creator), (UInt16)((multipleDBs) ? 0x100 : 0), (countP), (handleP))
Err __VtSndPlaySmfResource(UInt32 resType, Int16 resID, UInt16 volumeSelectorInFirstByte);
#define SndPlaySmfResource(type, id, selector) __VtSndPlaySmfResource((type), (id), (UInt16)((UInt8)(selector) << 8))
Err SndPlayResource(void* soundP, Int32 volume, UInt32 flags);

/* The attention icon drawn in a rectangle (or cleared). */
void __VtAttnGetAttentionWithIcon(RectangleType* bounds, UInt16 onInFirstByte);
#define AttnGetAttentionWithIcon(bounds, on) __VtAttnGetAttentionWithIcon((bounds), (UInt16)((on) ? 0x100 : 0))
/* Characters and text in the device's encoding (Latin-1, one byte a character). The attribute
   table has a 16-bit word per byte value; the sort and caseless tables a byte (equal caseless
   values compare equal without regard to case). */
typedef UInt16 WChar;
enum {
    charAttrHexDigit = 0x0001, charAttrUpper = 0x0002, charAttrSpace = 0x0004, charAttrPunctuation = 0x0008,
    charAttrLower = 0x0010, charAttrDigit = 0x0020, charAttrControlSpace = 0x0040, charAttrControl = 0x0080,
    charAttrExtraSpace = 0x0100, charAttrExtraAlpha = 0x0200
};
enum { charXAttrWord = 0x0001, charXAttrBreakAfter = 0x0002, charXAttrAccented = 0x0004 };
enum { charEncodingUnknown = 0, charEncodingAscii = 1, charEncodingLatin1 = 3, charEncodingUTF8 = 6 };
enum { translitOpUpperCase = 0, translitOpLowerCase = 1, translitOpPreprocess = 0x8000 };
enum { txtErrUnknownTranslitOp = 0x3A03, txtErrTranslitOverrun = 0x3A04 };
const UInt16* GetCharAttr(void);
const UInt8* GetCharSortValue(void);
const UInt8* GetCharCaselessValue(void);
UInt16 TxtCharAttr(WChar c);
UInt16 TxtCharXAttr(WChar c);
UInt16 TxtCharSize(WChar c);
Boolean TxtCharIsValid(WChar c);
UInt8 TxtCharEncoding(WChar c);
UInt8 TxtStrEncoding(const char* text);
const char* __VtTxtEncodingName(UInt16 encodingInFirstByte);
#define TxtEncodingName(encoding) __VtTxtEncodingName((UInt16)((UInt8)(encoding) << 8))
UInt8 __VtTxtMaxEncoding(UInt16 aInFirstByte, UInt16 bInFirstByte);
#define TxtMaxEncoding(a, b) __VtTxtMaxEncoding((UInt16)((UInt8)(a) << 8), (UInt16)((UInt8)(b) << 8))
UInt8 TxtNameToEncoding(const char* name);
/* The size of the character before / at the offset (0 at the text's start / end), and it. */
UInt16 TxtGetPreviousChar(const char* text, UInt32 offset, WChar* c);
UInt16 TxtGetNextChar(const char* text, UInt32 offset, WChar* c);
WChar TxtGetChar(const char* text, UInt32 offset);
UInt16 TxtSetNextChar(char* text, UInt32 offset, WChar c);
UInt32 TxtGetTruncationOffset(const char* text, UInt32 offset);
UInt32 TxtGetWordWrapOffset(const char* text, UInt32 offset);
Boolean TxtWordBounds(const char* text, UInt32 length, UInt32 offset, UInt32* start, UInt32* end);
/* Compare by sort values: negative, 0 or positive; the match lengths get the bytes alike. */
Int16 TxtCompare(const char* a, UInt16 aLength, UInt16* aMatch, const char* b, UInt16 bLength, UInt16* bMatch);
Int16 TxtCaselessCompare(const char* a, UInt16 aLength, UInt16* aMatch, const char* b, UInt16 bLength,
                         UInt16* bMatch);
/* Find a prepared text at the start of a word, without regard to case. */
Err TxtPrepFindString(const char* source, UInt16 length, char* destination, UInt16 size);
Boolean TxtFindString(const char* source, const char* target, UInt32* position, UInt16* length);
/* "^n" replaced by the parameter within maxLength characters; "^0"-"^3" in a new chunk. */
UInt16 TxtReplaceStr(char* text, UInt16 maxLength, const char* parameter, UInt16 number);
char* TxtParamString(const char* text, const char* p0, const char* p1, const char* p2, const char* p3);
Err TxtTransliterate(const char* source, UInt16 length, char* destination, UInt16* destinationLength, UInt16 op);
Boolean __VtIntlStrictChecks(UInt16 onInFirstByte);
#define IntlStrictChecks(on) __VtIntlStrictChecks((UInt16)((on) ? 0x100 : 0))

/* Text services: no input method is installed, so the mode stays off and only "" can be chosen
   (any other answers tsmErrNoInputMethod). A code is a string of four characters (another
   length answers 0x050A). */
enum { tsmErrNoInputMethod = 0x1901 };
UInt16 TsmGetFepMode(void* reserved);
UInt16 TsmSetFepMode(void* reserved, UInt16 mode);
Boolean TsmGetSystemFep(char* code);
Err TsmSetSystemFep(const char* code);
Boolean TsmGetCurrentFep(char* code);
Err TsmSetCurrentFep(const char* code);

/* Locales, their settings and overlay databases. A setting's value is a string, a 16-bit value or
   a locale, as its choice says. */
/* LmLocaleType (language and country) is declared with the dates above. */
enum { lmAnyLanguage = 0xFFFF, lmAnyCountry = 0xFFFF };
enum {
    lmChoiceLocale = 1, lmChoiceLanguageName, lmChoiceCountryName, lmChoiceDateFormat, lmChoiceLongDateFormat,
    lmChoiceTimeFormat, lmChoiceWeekStartDay, lmChoiceTimeZone, lmChoiceNumberFormat, lmChoiceCurrencyName,
    lmChoiceCurrencySymbol, lmChoiceCurrencyDecimalPlaces, lmChoiceMeasurementSystem
};
enum {
    lmErrUnknownLocale = 0x2B01, lmErrBadLocaleIndex = 0x2B02, lmErrBadLocaleSettingChoice = 0x2B03,
    lmErrSettingDataOverflow = 0x2B04
};
enum { omErrUnknownLocale = 0x2501, omErrBadLocaleIndex = 0x2502, omErrBadOverlayDBName = 0x2503,
       omErrNoMoreLocales = 0x2504 };
typedef struct {
    UInt32 words[8];
} OmSearchStateType;
UInt16 LmGetNumLocales(void);
Err LmLocaleToIndex(const LmLocaleType* locale, UInt16* index);
Err LmGetLocaleSetting(UInt16 index, UInt16 choice, void* value, UInt16 size);
Err OmLocaleToOverlayDBName(const char* baseName, const LmLocaleType* locale, char* overlayName);
Err OmOverlayDBNameToLocale(const char* overlayName, LmLocaleType* locale);
void OmGetCurrentLocale(LmLocaleType* locale);
Err OmGetIndexedLocale(UInt16 index, LmLocaleType* locale);
void OmGetSystemLocale(LmLocaleType* locale);
Err OmSetSystemLocale(const LmLocaleType* locale);
Err __VtOmGetNextSystemLocale(UInt16 newSearchInFirstByte, OmSearchStateType* state, LmLocaleType* locale);
#define OmGetNextSystemLocale(newSearch, state, locale) \
    __VtOmGetNextSystemLocale((UInt16)((newSearch) ? 0x100 : 0), (state), (locale))

/* The float manager's library calls. A double is held as its two big-endian words (no float
   arithmetic in the application); results come back through a result record. */
typedef struct {
    UInt32 high, low;
} FlpDouble;
enum { flpErrOutOfRange = 0x0681 };
Err FlpBase10Info(FlpDouble value, UInt32* mantissa, Int16* exponent, Int16* sign);
Err FlpFToA(FlpDouble value, char* text);
FlpDouble* FlpAToF(FlpDouble* result, const char* text);
FlpDouble* FlpCorrectedAdd(FlpDouble* result, FlpDouble a, FlpDouble b, Int16 accuracy);
FlpDouble* FlpCorrectedSub(FlpDouble* result, FlpDouble a, FlpDouble b, Int16 accuracy);

/* Streams of exchanged cards and events. A reader gets characters from `get` (0 ends the stream)
   and keeps the character it read ahead in *c: on entry the first one to look at, on return the
   first one it did not use. A writer hands its text to `put`. Fields come back in new chunks
   (MemPtrFree them); a parameter's name takes 32 bytes, its value 64. */
typedef UInt16 (*ImcGetCharF)(const void* stream);
typedef void (*ImcPutStringF)(void* stream, const char* text);
char* ImcReadFieldNoSemicolon(void* stream, ImcGetCharF get, UInt16* c, UInt16 maxChars);
char* __VtImcReadFieldQuotablePrintable(void* stream, ImcGetCharF get, UInt16* c, UInt16 stopAtInFirstByte,
                                        UInt16 quotedPrintableInFirstByte, UInt16 maxChars);
#define ImcReadFieldQuotablePrintable(stream, get, c, stopAt, quotedPrintable, maxChars)            \
    __VtImcReadFieldQuotablePrintable((stream), (get), (c), (UInt16)((UInt8)(stopAt) << 8),           \
                                      (UInt16)((quotedPrintable) ? 0x100 : 0), (maxChars))
void ImcReadPropertyParameter(void* stream, ImcGetCharF get, UInt16* c, char* name, char* value);
void ImcSkipAllPropertyParameters(void* stream, ImcGetCharF get, UInt16* c, char* identifier,
                                  Boolean* quotedPrintable);
void ImcReadWhiteSpace(void* stream, ImcGetCharF get, const UInt16* charAttributes, UInt16* c);
void __VtImcWriteQuotedPrintable(void* stream, ImcPutStringF put, const char* text, UInt16 start, UInt16 end,
                                 UInt16 lineLength, UInt16 noSemicolonsInFirstByte);
#define ImcWriteQuotedPrintable(stream, put, text, start, end, lineLength, noSemicolons) \
    __VtImcWriteQuotedPrintable((stream), (put), (text), (start), (end), (lineLength),    \
                                (UInt16)((noSemicolons) ? 0x100 : 0))
void ImcWriteNoSemicolon(void* stream, ImcPutStringF put, const char* text);
Boolean ImcStringIsAscii(const char* text);
/* The insertion point (where, how tall, whether shown) and the shift indicator. */
void __VtInsPtEnable(UInt16 onInFirstByte);
#define InsPtEnable(on) __VtInsPtEnable((UInt16)((on) ? 0x100 : 0))
Boolean InsPtEnabled(void);
void InsPtSetHeight(Int16 height);
Int16 InsPtGetHeight(void);
void InsPtSetLocation(Int16 x, Int16 y);
void InsPtGetLocation(Int16* x, Int16* y);
void GsiInitialize(void);
void GsiSetLocation(Int16 x, Int16 y);
void __VtGsiEnable(UInt16 onInFirstByte);
#define GsiEnable(on) __VtGsiEnable((UInt16)((on) ? 0x100 : 0))
Boolean GsiEnabled(void);
void GsiSetShiftState(UInt16 lockFlags, UInt16 tempShift);

/* The find service's record (308 bytes) as an application sent the find launch code gets it: it
   draws a header, then for each match saves it and draws it at the line's bounds, counting the
   line. */
typedef struct {
    UInt16 dbAccesMode;
    UInt16 recordNum;
    Boolean more;
    char strAsTyped[17];
    char strToFind[17];
    UInt8 reserved1;
    UInt16 numMatches;
    UInt16 lineNumber;
    Boolean continuation;
    Boolean searchedCaller;
    LocalID callerAppDbID;
    UInt16 callerAppCardNo;
    LocalID appDbID;
    UInt16 appCardNo;
    Boolean newSearch;
    UInt8 reserved2;
    UInt8 searchState[32];
    UInt8 match[216];
} FindParamsType;
Boolean FindSaveMatch(FindParamsType* params, UInt16 recordNum, UInt16 pos, UInt16 fieldNum, UInt32 appCustom,
                      UInt16 cardNo, LocalID dbID);
void FindGetLineBounds(const FindParamsType* params, RectangleType* r);
Boolean FindDrawHeader(FindParamsType* params, const char* title);

/* The category editor: the database's categories named, renamed and deleted in a dialog (the
   first numUneditable ones stay); true when any changed. A deleted category's records, and the
   caller's category if it was that one, go to category 0. */
Boolean __VtCategoryEdit(void* db, UInt16* category, UInt32 titleStrID, UInt16 numUneditableInFirstByte);
#define CategoryEdit(db, category, titleStrID, numUneditable) \
    __VtCategoryEdit((db), (category), (titleStrID), (UInt16)((UInt8)(numUneditable) << 8))
void CategorySetName(void* db, UInt16 index, const char* name);
/* Pickers: true when the user tapped OK (the values stored), false for Cancel. */
Boolean __VtSelectDay(UInt16 kindInFirstByte, Int16* month, Int16* day, Int16* year, const char* title);
#define SelectDay(kind, month, day, year, title) \
    __VtSelectDay((UInt16)((UInt8)(kind) << 8), (month), (day), (year), (title))
Boolean SelectOneTime(Int16* hour, Int16* minute, const char* title);
/* The list popped up until the pen goes down: the item tapped, or -1 for a tap beside it. */
Int16 LstPopupList(ListType* list);

/* The pen-input manager: the input area (0 open, 1 closed) and its trigger (0 enabled, 1
   disabled), a form's input-area policy (0 stays, 1 the form's own), the status bar (attribute 0:
   a UInt32 shown flag; 1: its size as a point) and the display's orientation (1-4). */
Err PinSetInputArea(UInt16 state);
UInt16 PinGetInputArea(void);
Err PinSetInputTrigger(UInt16 state);
UInt16 PinGetInputTrigger(void);
Err FrmSetInputAreaPolicy(FormType* form, UInt16 policy);
UInt16 FrmGetInputAreaPolicy(FormType* form);
Err StatusBarHide(void);
Err StatusBarShow(void);
Err StatusBarGetAttribute(UInt16 kind, void* value);
UInt16 DisplayGetOrientation(void);
Err DisplaySetOrientation(UInt16 orientation);
/* The handwriting recognizer's modes and the points of the stroke under way. */
Err ScvGetState(UInt8* mode, UInt8* punctuation, UInt8* extended, UInt16* shift);
Err __VtScvSetState(UInt16 modeInFirstByte, UInt16 punctuationInFirstByte, UInt16 extendedInFirstByte, UInt16 shift);
#define ScvSetState(mode, punctuation, extended, shift) \
    __VtScvSetState((UInt16)((UInt8)(mode) << 8), (UInt16)((UInt8)(punctuation) << 8), \
                    (UInt16)((UInt8)(extended) << 8), (shift))
Err ScvFlushPoints(void);
Err ScvAddPoint(PointType* point);
Err ScvInitState(void);
Err ScvGetNumPoints(UInt16* count);
Err ScvGetPoint(UInt16 index, PointType* point);
/* Editing, scrolling and resizing a field. FldGetLineInfo answers where a line the field shows
   starts in its text and how many characters it holds (its line end included), counted from the
   first line shown; false, with 0 and 0, for a line the field does not show or a field that has no
   lines laid out (after FldFreeMemory, until it changes or is drawn again). */
void FldDelete(FieldType* field, UInt16 start, UInt16 end);
void FldUndo(FieldType* field);
void FldFreeMemory(FieldType* field);
void FldSetInsPtPosition(FieldType* field, UInt16 position);
void __VtFldScrollField(FieldType* field, UInt16 lines, UInt16 directionInFirstByte);
#define FldScrollField(field, lines, direction) __VtFldScrollField((field), (lines), __VT_B(direction))
void FldSetBounds(FieldType* field, const RectangleType* bounds);
Boolean FldGetLineInfo(const FieldType* field, Int16 line, UInt16* start, UInt16* length);
/* The recognizer's macros: a name (1-15 characters) standing for a text (1-255). */
Err ScvAddMacro(const char* name, const char* text);
Err ScvDeleteMacro(const char* name);
Err ScvGetMacro(const char* name, char* buffer, UInt32 size);
Err ScvGetMacroName(UInt32 index, char* buffer, UInt32 size);
Err ScvGetAndExpandMacro(const char* name, char* buffer, UInt32 size);

/* Chunk sizes, resizing and lock counts. A locked chunk grows only where free space follows it. */
UInt32 MemPtrSize(MemPtr p);
Err MemPtrResize(MemPtr p, UInt32 newSize);
UInt16 MemHandleLockCount(MemHandle h);
/* A record's new size (its handle may change), a fill of bytes of a record with one value, and the
   check that a write would stay inside the record. */
MemHandle DmResizeRecord(DmOpenRef db, UInt16 index, UInt32 newSize);
Err __VtDmSet(void* record, UInt32 offset, UInt32 bytes, UInt16 valueInFirstByte);
#define DmSet(record, offset, bytes, value) \
    __VtDmSet((record), (offset), (bytes), (UInt16)((UInt8)(value) << 8))
Err DmWriteCheck(void* record, UInt32 offset, UInt32 bytes);
/* A list's item count; a form's window (its handle is the form's own pointer); erasing a form; back
   from a popped-up form (the active form is deleted, the form of that ID, 0 the newest open one,
   becomes active); a field's insertion point; a control's label (the control keeps the pointer);
   a table's items and drawing; a bitmap's dimensions. */
Int16 LstGetNumberOfItems(const ListType* list);
WinHandle FrmGetWindowHandle(const FormType* form);
void FrmEraseForm(FormType* form);
void FrmReturnToForm(UInt16 formID);
UInt16 FldGetInsPtPosition(const FieldType* field);
void CtlSetLabel(ControlType* control, const char* label);
Int16 TblGetItemInt(const TableType* table, Int16 row, Int16 column);
void TblDrawTable(TableType* table);
void BmpGetDimensions(const BitmapType* bitmap, Coord* width, Coord* height, UInt16* rowBytes);

#endif
