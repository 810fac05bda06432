/* A 68K application that builds its form at run time with a graphic push button (a hollow box, a
   solid one when selected), a feedback slider (0-10, a page of 2) whose thumb is the OS's, a
   repeating button with a strip beside it that grows by 4 units a repeat, a Done button and a
   check box that is on.
   When the form is drawn it reads the slider's values back, sets the value 4 and reads it again.
   A tap on the graphic control gives it the solid box as its bitmap too. Done ends it, answering:
   bits 24-31 the checks that held (bit 0 the slider's values read back as made; 1 the value set
   read back through the control and the form; 2 the graphic control's selection named it; 3 the
   slider's last selection carried the slider's value; 4 every repeat named the repeating button),
   bits 16-23 the slider's last selected value, bits 8-15 the repeats and bits 0-7 the feedback
   slider's changes on the way. */
#include "VantorApp.h"

#define kForm 1600
#define kGraphic 1601
#define kSlider 1602
#define kRepeat 1603
#define kDone 1604
#define kBox 1605
#define kHollow 1610
#define kSolid 1611

static FormType* form;
static ControlType *graphic, *slider, *repeat;
static UInt32 checks;
static UInt16 repeats, feedback, lastValue;
static Boolean done, repeatsNamed = true;

static void Check(UInt16 bit, Boolean holds) {
    if (holds) checks |= 1ul << bit;
}

static void DrawRepeats(void) {
    RectangleType strip = {{40, 82}, {100, 6}};
    Int16 y, length = (Int16)(repeats * 4 > 100 ? 100 : repeats * 4);
    WinEraseRectangle(&strip, 0);
    for (y = 82; length > 0 && y < 88; ++y) WinDrawLine(40, y, (Coord)(40 + length - 1), y);
}

static Boolean Handler(EventType* event) {
    UInt16 value;
    switch (event->eType) {
        case ctlSelectEvent:
            if (event->data.ctlSelect.controlID == kGraphic) {
                Check(2, event->data.ctlSelect.pControl == graphic);
                CtlSetGraphics(graphic, kSolid, 0);
                return true;
            }
            if (event->data.ctlSelect.controlID == kSlider) {
                lastValue = event->data.ctlSelect.value;
                CtlGetSliderValues(slider, NULL, NULL, NULL, &value);
                Check(3, value == lastValue && CtlGetValue(slider) == (Int16)value);
                return true;
            }
            if (event->data.ctlSelect.controlID == kDone) done = true;
            return event->data.ctlSelect.controlID == kDone;
        case ctlRepeatEvent:
            if (event->data.ctlRepeat.controlID == kSlider) {
                ++feedback;
                return true;
            }
            if (event->data.ctlRepeat.controlID != kRepeat) return false;
            if (event->data.ctlRepeat.pControl != repeat) repeatsNamed = false;
            ++repeats;
            DrawRepeats();
            return false; /* the button goes on repeating while it is held */
        default:
            return false;
    }
}

static void Build(void) {
    UInt16 min = 1, max = 1, page = 1, value = 1, four = 4;
    form = FrmNewForm(kForm, "Controls", 0, 0, 160, 160, false, 0, 0, 0);
    FrmSetActiveForm(form);
    graphic = CtlNewGraphicControl((void**)&form, kGraphic, pushButtonCtl, kHollow, kSolid, 10, 20, 16, 16, 0, false);
    slider = CtlNewSliderControl((void**)&form, kSlider, feedbackSliderCtl, 0, 0, 10, 50, 100, 10, 0, 10, 2, 0);
    repeat = CtlNewControl((void**)&form, kRepeat, repeatingButtonCtl, "+", 10, 80, 20, 12, 0, 0, false);
    CtlNewControl((void**)&form, kDone, buttonCtl, "Done", 60, 140, 40, 14, 0, 0, false);
    CtlSetValue(CtlNewControl((void**)&form, kBox, checkboxCtl, "Box", 100, 110, 50, 12, 0, 0, true), 1);
    FrmSetEventHandler(form, Handler);
    FrmDrawForm(form);
    CtlGetSliderValues(slider, &min, &max, &page, &value);
    Check(0, graphic && slider && repeat && min == 0 && max == 10 && page == 2 && value == 0);
    CtlSetSliderValues(slider, NULL, NULL, NULL, &four);
    CtlGetSliderValues(slider, &min, &max, &page, &value);
    Check(1, value == 4 && min == 0 && max == 10 && CtlGetValue(slider) == 4 &&
                 FrmGetControlValue(form, FrmGetObjectIndex(form, kSlider)) == 4);
    DrawRepeats();
}

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    EventType event;
    (void)cmdPBP;
    (void)launchFlags;
    if (cmd != launchCodeNormal) return 0;
    Build();
    do {
        EvtGetEvent(&event, evtWaitForever);
        FrmDispatchEvent(&event);
    } while (!done && event.eType != appStopEvent);
    FrmDeleteForm(form);
    Check(4, repeatsNamed && repeats > 0);
    return done ? (checks << 24) | ((UInt32)(lastValue & 0xFF) << 16) | ((UInt32)(repeats > 255 ? 255 : repeats) << 8) |
                      (feedback > 255 ? 255 : feedback)
                : 0xFFFFFFFFul;
}
