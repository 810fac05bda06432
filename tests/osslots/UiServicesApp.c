/* A 68K application that works the UI library's menus, command bar, insertion point, shift
   indicator and the find service's result lines, and the pen-input manager's and handwriting
   recognizer's states and macros, the colour table's saved copies and the colour picker (tapped
   through queued pen events, each tap queued once for each screen scale so that one of them lands
   whatever the screen's density; the rest are drained), as an application does between its
   dialogs: it
   answers 0x0E5E0000 when every step held, else 0x0E5E0000 plus the number of the first step that
   failed in bits 8-15. Where the menu bar's resource cannot be had (a run without resource
   translation) the menu item steps are skipped and bit 0 says so. */
#include "VantorApp.h"

#define CHECK(step, condition)                                     \
    do {                                                           \
        if (!(condition)) return 0x0E5E0000ul | ((UInt32)(step) << 8); \
    } while (0)

#define kMenuBar 1300
#define kAlertItem 1301
#define kQuietItem 1302
#define kBitmap 1200

/* A pen tap at (x, y) in UI units, queued for screens of 3, 2 and 1 pixels a unit: at any one of
   these scales only one of the three lands inside the picker. */
static void Tap(Int16 x, Int16 y) {
    EventType e;
    Int16 scale;
    for (scale = 3; scale >= 1; --scale) {
        MemSet(&e, sizeof e, 0);
        e.eType = penDownEvent;
        e.penDown = true;
        e.screenX = (Coord)(x * scale);
        e.screenY = (Coord)(y * scale);
        EvtAddEventToQueue(&e);
    }
}
static void Drain(void) {
    EventType e;
    Int16 n;
    for (n = 0; n < 32; ++n) {
        EvtGetEvent(&e, 0);
        if (e.eType == nilEvent) break;
    }
}
#define kPlus(row) Tap(142, (Int16)(80 + 12 * (row)))
#define kOk() Tap(10, 146)
#define kCancel() Tap(40, 146)

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    UInt16 bitmap = 0;
    UInt8 type = 9;
    UInt32 result = 0;
    char name[20];
    Int16 x = 0, y = 0;
    FindParamsType params;
    RectangleType r;
    UInt16 line;
    UInt32 skipped = 0;
    UInt32 flag = 9;
    PointType point = {3, 4}, size;
    UInt8 mode = 0, punctuation = 0, extended = 0;
    UInt16 shift = 0, count = 9;
    FormType* form;
    RGBColorType colour, original, red = {0, 255, 0, 0};
    UInt8 index = 0;
    char text[40];
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;

    /* Menus: nothing to add to without a bar; then items of the active bar by their IDs. */
    CHECK(1, MenuAddItem(kAlertItem, 1310, 'N', "Note") == 0x2601);
    MenuSetActiveMenuRscID(kMenuBar);
    switch (MenuAddItem(kAlertItem, 1310, 'N', "Note")) {
        case 0:
            CHECK(3, MenuAddItem(kQuietItem, 1310, 'N', "Note") == 0x2603);
            CHECK(4, MenuAddItem(4242, 1311, 'X', "None") == 0x2602);
            CHECK(5, MenuHideItem(1310) && MenuShowItem(1310) && MenuHideItem(kQuietItem) && !MenuHideItem(4242));
            break;
        case 0x2601:
            CHECK(5, !MenuHideItem(kQuietItem) && !MenuShowItem(kQuietItem));
            skipped = 1;
            break;
        default:
            CHECK(2, false);
    }

    /* The command bar: a key button, then a menu-item button put at the left end. */
    CHECK(6, MenuCmdBarAddButton(0xFF, kBitmap, 0, 'x', "Beam") == 0);
    CHECK(7, MenuCmdBarAddButton(0xFF, kBitmap, 1, kAlertItem, "Alert") == 0);
    CHECK(8, MenuCmdBarAddButton(9, kBitmap, 0, 'y', "Far") == 0x2602);
    CHECK(9, MenuCmdBarGetButtonData(2, &bitmap, &type, &result, name) && bitmap == kBitmap && type == 0 &&
                 result == 'x' && StrCompare(name, "Beam") == 0);
    CHECK(10, MenuCmdBarGetButtonData(1, &bitmap, &type, &result, name) && type == 1 && result == kAlertItem &&
                  StrCompare(name, "Alert") == 0);
    type = 9;
    CHECK(11, !MenuCmdBarGetButtonData(3, &bitmap, &type, &result, name) && type == 9);

    /* The insertion point keeps where it stands, its height and whether it is shown. */
    InsPtSetLocation(20, 30);
    InsPtGetLocation(&x, &y);
    CHECK(12, x == 20 && y == 30);
    InsPtSetHeight(9);
    CHECK(13, InsPtGetHeight() == 9);
    InsPtEnable(true);
    CHECK(14, InsPtEnabled());
    InsPtEnable(false);
    CHECK(15, !InsPtEnabled());

    /* The shift indicator. */
    GsiInitialize();
    GsiSetLocation(140, 148);
    GsiEnable(true);
    CHECK(16, GsiEnabled());
    GsiSetShiftState(2, 0);
    GsiEnable(false);
    CHECK(17, !GsiEnabled());

    /* Result lines: a header takes the first line, each match the line it is drawn on, until the
       box is full. */
    MemSet(&params, sizeof params, 0);
    CHECK(18, !FindDrawHeader(&params, "Notes") && params.lineNumber == 1);
    FindGetLineBounds(&params, &r);
    CHECK(19, r.topLeft.x == 2 && r.topLeft.y == 41 && r.extent.x == 156 && r.extent.y == 11);
    CHECK(20, !FindSaveMatch(&params, 5, 3, 1, 0x12345678ul, 0, 0) && params.numMatches == 1 && !params.more);
    for (line = 0; line < 20 && !FindSaveMatch(&params, line, 0, 0, 0, 0, 0); ++line) params.lineNumber++;
    CHECK(21, params.more && params.lineNumber == 9 && params.numMatches == 9);

    /* The pen-input manager keeps its states; values it does not know are refused. */
    CHECK(22, PinGetInputArea() == 0 && PinSetInputArea(1) == 0 && PinGetInputArea() == 1 &&
                  PinSetInputArea(9) == 0x0502 && PinGetInputArea() == 1 && PinSetInputArea(0) == 0);
    CHECK(23, PinSetInputTrigger(1) == 0 && PinGetInputTrigger() == 1 && PinSetInputTrigger(7) == 0x0502);
    CHECK(24, StatusBarShow() == 0 && StatusBarGetAttribute(0, &flag) == 0 && flag == 1 &&
                  StatusBarGetAttribute(1, &size) == 0 && size.x == 160 && size.y == 15);
    CHECK(25, StatusBarHide() == 0 && StatusBarGetAttribute(0, &flag) == 0 && flag == 0 &&
                  StatusBarGetAttribute(2, &flag) == 0x0502);
    CHECK(26, DisplaySetOrientation(4) == 0 && DisplayGetOrientation() == 4 && DisplaySetOrientation(9) == 0x0502 &&
                  DisplaySetOrientation(1) == 0);
    form = FrmNewForm(1900, "Policy", 0, 0, 160, 160, false, 0, 0, 0);
    CHECK(27, form && FrmGetInputAreaPolicy(form) == 0 && FrmSetInputAreaPolicy(form, 1) == 0 &&
                  FrmGetInputAreaPolicy(form) == 1 && FrmSetInputAreaPolicy(form, 5) == 0x0502);
    FrmDeleteForm(form);

    /* The recognizer's modes and the points of a stroke. */
    CHECK(28, ScvInitState() == 0 && ScvSetState(1, 2, 3, 0x0104) == 0 &&
                  ScvGetState(&mode, &punctuation, &extended, &shift) == 0 && mode == 1 && punctuation == 2 &&
                  extended == 3 && shift == 0x0104);
    CHECK(29, ScvAddPoint(&point) == 0 && (point.x = 5, ScvAddPoint(&point)) == 0 && ScvGetNumPoints(&count) == 0 &&
                  count == 2);
    CHECK(30, ScvGetPoint(0, &size) == 0 && size.x == 3 && size.y == 4 && ScvGetPoint(1, &size) == 0 && size.x == 5 &&
                  ScvGetPoint(2, &size) == 0x0502);
    CHECK(31, ScvFlushPoints() == 0 && ScvGetNumPoints(&count) == 0 && count == 0);

    /* Macros: a word of a macro's text that names another macro expands to that one's text. */
    CHECK(32, ScvAddMacro("sig", "Regards ds") == 0 && ScvAddMacro("ds", "D. S.") == 0 &&
                  ScvAddMacro("", "x") == 0x0502 && ScvAddMacro("a name too long", "x") == 0 &&
                  ScvAddMacro("a name far too long", "x") == 0x0502 && ScvDeleteMacro("a name too long") == 0);
    CHECK(33, ScvGetMacro("sig", text, sizeof text) == 0 && StrCompare(text, "Regards ds") == 0 &&
                  ScvGetAndExpandMacro("sig", text, sizeof text) == 0 && StrCompare(text, "Regards D. S.") == 0 &&
                  ScvGetMacro("sig", text, 5) == 0x0502 && ScvGetMacro("none", text, sizeof text) == 0x0505);
    CHECK(34, ScvGetMacroName(0, text, sizeof text) == 0 && StrCompare(text, "ds") == 0 &&
                  ScvGetMacroName(1, text, sizeof text) == 0 && StrCompare(text, "sig") == 0 &&
                  ScvGetMacroName(2, text, sizeof text) == 0x0505);
    CHECK(35, ScvDeleteMacro("ds") == 0 && ScvDeleteMacro("ds") == 0x0505 &&
                  ScvGetAndExpandMacro("sig", text, sizeof text) == 0 && StrCompare(text, "Regards ds") == 0 &&
                  ScvDeleteMacro("sig") == 0);

    /* The colour table saved, changed and brought back; a pop with nothing saved is refused. */
    UIColorGetTableEntryRGB(0, &original);
    CHECK(36, UIColorPushTable() == 0 && UIColorSetTableEntry(0, &red) == 0);
    UIColorGetTableEntryRGB(0, &colour);
    CHECK(37, colour.r == 255 && colour.g == 0 && UIColorPopTable() == 0);
    UIColorGetTableEntryRGB(0, &colour);
    CHECK(38, colour.r == original.r && colour.g == original.g && colour.b == original.b &&
                  UIColorPopTable() == 0x0502);

    /* The colour picker: the palette's next entry, then red stepped up by RGB, then a cancel. */
    kPlus(0);
    kOk();
    CHECK(39, UIPickColor(&index, &colour, 0, "Color", NULL) && index == 1 && colour.index == 1 &&
                  colour.r == 0 && colour.g == 0 && colour.b == 0);
    Drain();
    colour.r = 200;
    colour.g = colour.b = 10;
    kPlus(0);
    kOk();
    CHECK(40, UIPickColor(&index, &colour, 1, "Color", NULL) && colour.r == 201 && colour.g == 10 &&
                  colour.b == 10 && index == 1 && colour.index == 1);
    Drain();
    kPlus(0);
    kCancel();
    CHECK(41, !UIPickColor(&index, &colour, 1, "Color", NULL) && colour.r == 201);
    Drain();
    CHECK(42, !UIPickColor(NULL, NULL, 0, "Color", NULL));
    return 0x0E5E0000ul | skipped;
}
