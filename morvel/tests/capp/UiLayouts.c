/* The 68K records whose images the UI glue builds, as the 68K compiler lays them out: every offset
   the glue uses (morvel/traps/UiImageOffsets.h, which the form, field, table, list and control glue
   take their image offsets from) must be the compiler's. Compiled by the test
   morvel_ui_record_layouts; a wrong offset fails the compile. */
#include <stddef.h>

#include "morvel/traps/UiImageOffsets.h"

/* Widths as the 68K compiler has them, with unsigned long at 32 bits; every size and offset
   asserted below is computed from these. */
typedef unsigned char UInt8;
typedef unsigned short UInt16;
typedef short Int16;
typedef unsigned long UInt32;

typedef struct {
    Int16 x, y;
} PointType;
typedef struct {
    PointType topLeft, extent;
} RectangleType;

/* Only its total size is checked, since the form record embeds it as its first member. That size,
   40, holds only where pointers take 4 bytes and align to 2, as on the 68K: each pointer then
   directly follows the Int16 or rectangle before it, so bitmap sits at 26, right after
   clippingBounds. */
typedef struct {
    Int16 displayWidth, displayHeight;
    void* displayAddr;
    UInt16 windowFlags;
    RectangleType windowBounds;
    RectangleType clippingBounds;
    void* bitmap;
    UInt16 frameType;
    void* drawState;
    void* nextWindow;
} WindowType;
_Static_assert(sizeof(WindowType) == 40, "window record");

/* With the window taking the first 40 bytes, formId sits at 40 and the 32-bit attr right after it
   at 42. That puts handler at 50 and makes the whole record 68 bytes; the header's form constants
   must equal these. */
typedef struct {
    WindowType window;
    UInt16 formId;
    UInt32 attr;
    void* bitsBehindForm;
    void* handler;
    UInt16 focus;
    UInt16 defaultButton;
    UInt16 helpRscId;
    UInt16 menuRscId;
    UInt16 numObjects;
    void* objects;
} FormType;
_Static_assert(offsetof(FormType, formId) == MORVEL_FORM_IMAGE_FORM_ID, "form ID");
_Static_assert(offsetof(FormType, handler) == MORVEL_FORM_IMAGE_HANDLER, "form handler");
_Static_assert(offsetof(FormType, focus) == MORVEL_FORM_IMAGE_FOCUS, "form focus");
_Static_assert(offsetof(FormType, defaultButton) == MORVEL_FORM_IMAGE_DEFAULT_BUTTON, "default button");
_Static_assert(offsetof(FormType, helpRscId) == MORVEL_FORM_IMAGE_HELP, "help ID");
_Static_assert(offsetof(FormType, menuRscId) == MORVEL_FORM_IMAGE_MENU, "menu ID");
_Static_assert(offsetof(FormType, numObjects) == MORVEL_FORM_IMAGE_COUNT, "object count");
_Static_assert(sizeof(FormType) == MORVEL_FORM_IMAGE_BYTES, "form record");

/* Laid out from 0, rect covers bytes 2 to 9, attr is at 10, text at 12 and textLen at 24. The two
   UInt8 fields end the record at 40 bytes with no tail padding. */
typedef struct {
    UInt16 id;
    RectangleType rect;
    UInt16 attr;
    char* text;
    void* textHandle;
    void* lines;
    UInt16 textLen;
    UInt16 textBlockSize;
    UInt16 maxChars;
    UInt16 selFirstPos;
    UInt16 selLastPos;
    UInt16 insPtXPos;
    UInt16 insPtYPos;
    UInt8 fontID;
    UInt8 maxVisibleLines;
} FieldType;
_Static_assert(offsetof(FieldType, rect) == MORVEL_FIELD_IMAGE_BOUNDS, "field bounds");
_Static_assert(offsetof(FieldType, attr) == MORVEL_FIELD_IMAGE_ATTRIBUTES, "field attributes");
_Static_assert(offsetof(FieldType, text) == MORVEL_FIELD_IMAGE_TEXT, "field text");
_Static_assert(offsetof(FieldType, textLen) == MORVEL_FIELD_IMAGE_TEXT_LENGTH, "field text length");
_Static_assert(sizeof(FieldType) == MORVEL_FIELD_IMAGE_BYTES, "field record");

/* The table embeds a whole field record as its last member, so its size depends on FieldType's.
   Only the bounds, column, row and top-row offsets (2, 12, 14 and 20) are held to the header; no
   size is. */
typedef struct {
    UInt16 id;
    RectangleType bounds;
    UInt16 attributes;
    Int16 numColumns;
    Int16 numRows;
    Int16 currentRow;
    Int16 currentColumn;
    Int16 topRow;
    void* columnAttrs;
    void* rowAttrs;
    void* items;
    FieldType currentField;
} TableType;
_Static_assert(offsetof(TableType, bounds) == MORVEL_TABLE_IMAGE_BOUNDS, "table bounds");
_Static_assert(offsetof(TableType, numColumns) == MORVEL_TABLE_IMAGE_COLUMNS, "table columns");
_Static_assert(offsetof(TableType, numRows) == MORVEL_TABLE_IMAGE_ROWS, "table rows");
_Static_assert(offsetof(TableType, topRow) == MORVEL_TABLE_IMAGE_TOP_ROW, "table top row");

/* Unlike the field, table and list records, the gadget puts attr before the rectangle: attr is at
   2, data at 12 and handler at 16, 20 bytes in all. */
typedef struct {
    UInt16 id;
    UInt16 attr;
    RectangleType rect;
    const void* data;
    void* handler;
} FormGadgetType;
_Static_assert(offsetof(FormGadgetType, attr) == MORVEL_GADGET_IMAGE_ATTRIBUTES, "gadget attributes");
_Static_assert(offsetof(FormGadgetType, data) == MORVEL_GADGET_IMAGE_DATA, "gadget data");
_Static_assert(offsetof(FormGadgetType, handler) == MORVEL_GADGET_IMAGE_HANDLER, "gadget handler");
_Static_assert(sizeof(FormGadgetType) == MORVEL_GADGET_IMAGE_BYTES, "gadget record");

/* pos takes bytes 2 to 5, so attr is at 6, fontID at 8, and text at 10 after the reserved byte. */
typedef struct {
    UInt16 id;
    PointType pos;
    UInt16 attr;
    UInt8 fontID;
    UInt8 reserved;
    char* text;
} FormLabelType;
_Static_assert(offsetof(FormLabelType, pos) == MORVEL_LABEL_IMAGE_POSITION, "label position");
_Static_assert(offsetof(FormLabelType, attr) == MORVEL_LABEL_IMAGE_ATTRIBUTES, "label attributes");
_Static_assert(offsetof(FormLabelType, fontID) == MORVEL_LABEL_IMAGE_FONT, "label font");
_Static_assert(offsetof(FormLabelType, text) == MORVEL_LABEL_IMAGE_TEXT, "label text");

/* This record has no id: attr is at offset 0, pos at 2 and rscID at 6, 8 bytes in all. */
typedef struct {
    UInt16 attr;
    PointType pos;
    UInt16 rscID;
} FormBitmapType;
_Static_assert(offsetof(FormBitmapType, attr) == MORVEL_BITMAP_IMAGE_ATTRIBUTES, "bitmap attributes");
_Static_assert(offsetof(FormBitmapType, pos) == MORVEL_BITMAP_IMAGE_POSITION, "bitmap position");
_Static_assert(offsetof(FormBitmapType, rscID) == MORVEL_BITMAP_IMAGE_RESOURCE, "bitmap resource");
_Static_assert(sizeof(FormBitmapType) == MORVEL_BITMAP_IMAGE_BYTES, "bitmap record");

typedef struct {
    RectangleType rect;
    char* text;
} FormTitleType;
_Static_assert(offsetof(FormTitleType, text) == MORVEL_TITLE_IMAGE_TEXT, "title text");
_Static_assert(sizeof(FormTitleType) == MORVEL_TITLE_IMAGE_BYTES, "title record");

/* The rectangle comes first, putting id at 8 and attr at 10. The 16-bit fields after it bring the
   record to 24 bytes. */
typedef struct {
    RectangleType bounds;
    UInt16 id;
    UInt16 attr;
    Int16 value, minValue, maxValue, pageSize;
    Int16 penPosInCar, savePos;
} ScrollBarType;
_Static_assert(offsetof(ScrollBarType, id) == MORVEL_SCROLL_BAR_IMAGE_ID, "scroll-bar ID");
_Static_assert(offsetof(ScrollBarType, attr) == MORVEL_SCROLL_BAR_IMAGE_ATTRIBUTES, "scroll-bar attributes");
_Static_assert(sizeof(ScrollBarType) == MORVEL_SCROLL_BAR_IMAGE_BYTES, "scroll-bar record");

/* Item texts are at 12, the three Int16 counters at 16, 18 and 20, and font at 22. The reserved
   byte keeps the two pointers at 24 and 28. */
typedef struct {
    UInt16 id;
    RectangleType bounds;
    UInt16 attr;
    char** itemsText;
    Int16 numItems;
    Int16 currentItem;
    Int16 topItem;
    UInt8 font;
    UInt8 reserved;
    void* popupWin;
    void* drawItemsCallback;
} ListType;
_Static_assert(offsetof(ListType, bounds) == MORVEL_LIST_IMAGE_BOUNDS, "list bounds");
_Static_assert(offsetof(ListType, attr) == MORVEL_LIST_IMAGE_ATTRIBUTES, "list attributes");
_Static_assert(offsetof(ListType, itemsText) == MORVEL_LIST_IMAGE_ITEMS, "list items");
_Static_assert(offsetof(ListType, numItems) == MORVEL_LIST_IMAGE_COUNT, "list item count");
_Static_assert(offsetof(ListType, currentItem) == MORVEL_LIST_IMAGE_CURRENT, "list current item");
_Static_assert(offsetof(ListType, topItem) == MORVEL_LIST_IMAGE_TOP, "list top item");
_Static_assert(offsetof(ListType, font) == MORVEL_LIST_IMAGE_FONT, "list font");
_Static_assert(offsetof(ListType, popupWin) == MORVEL_LIST_IMAGE_POPUP, "list pop-up window");
_Static_assert(offsetof(ListType, drawItemsCallback) == MORVEL_LIST_IMAGE_DRAW, "list draw callback");
/* The size must be exactly 32 but may be less than the header's image size, so the glue's list
   image can be larger than the record it carries. */
_Static_assert(sizeof(ListType) == 32 && sizeof(ListType) <= MORVEL_LIST_IMAGE_BYTES, "list record in its image");

/* text follows the rectangle at 10 and attr is at 14. The four UInt8 fields fill bytes 16 to 19,
   giving the 20 bytes asserted below. */
typedef struct {
    UInt16 id;
    RectangleType bounds;
    char* text;
    UInt16 attr;
    UInt8 style;
    UInt8 font;
    UInt8 group;
    UInt8 reserved;
} ControlType;
_Static_assert(offsetof(ControlType, bounds) == MORVEL_CONTROL_IMAGE_BOUNDS, "control bounds");
_Static_assert(offsetof(ControlType, text) == MORVEL_CONTROL_IMAGE_LABEL, "control label");
_Static_assert(offsetof(ControlType, attr) == MORVEL_CONTROL_IMAGE_ATTRIBUTES, "control attributes");
_Static_assert(offsetof(ControlType, style) == MORVEL_CONTROL_IMAGE_STYLE, "control style");
_Static_assert(offsetof(ControlType, font) == MORVEL_CONTROL_IMAGE_FONT, "control font");
_Static_assert(sizeof(ControlType) == 20 && sizeof(ControlType) <= MORVEL_CONTROL_IMAGE_BYTES,
               "control record in its image");

/* A fixed header of 8 bytes (type, two pen bytes, screen point) comes first, so data starts at
   offset 8. */
typedef struct {
    UInt16 eType;
    UInt8 penDown;
    UInt8 tapCount;
    Int16 screenX, screenY;
    union {
        /* The eight words fix the union at 16 bytes whatever variant is used, which makes the
           whole record 24 bytes. */
        UInt16 words[8];
        struct {
            UInt16 controlID;
            void* pControl;
            UInt8 on;
            UInt8 reserved;
            UInt16 value;
        } ctlSelect;
    } data;
} EventType;
_Static_assert(sizeof(EventType) == MORVEL_EVENT_RECORD_BYTES, "event record");
/* controlID takes the first 2 bytes of data, so pControl is at 8 + 2 = 10. After the 4-byte
   pointer, on is at 14. */
_Static_assert(offsetof(EventType, data.ctlSelect.pControl) == 10, "control of a control-select event");
_Static_assert(offsetof(EventType, data.ctlSelect.on) == 14, "on state of a control-select event");
