// The system and UI library slots that modules call and this OS does not offer, each with whether
// it answers a status (used where the slot's signature is not known). Written by
// tools/declined-slots.py; a slot given behaviour leaves this list.
#pragma once

// X(name, answersStatus)
#define VANTOR_DECLINED_SYSTEM_SLOTS(X) \
    X(DlkControl, 1) \
    X(DlkSetLogEntry, 0) \
    X(DmDatabaseInfo, 1) \
    X(ExgDisconnect, 1) \
    X(ExgGet, 0) \
    X(ExgPut, 1) \
    X(ExgReceive, 0) \
    X(ExgSend, 0) \
    X(MdmDial, 1) \
    X(MdmHangUp, 1) \
    X(SndDoCmd, 1) \
    X(SndPlaySmf, 1) \
    X(VantorPrivate4, 0) \
    X(VantorPrivate1, 0) \
    X(VantorPrivate2, 0) \
    X(SysTaskDelay, 1) \
    X(UdaSel0, 0) \
    X(UdaSel11, 0) \
    X(UdaSel12, 0) \
    X(UdaSel1, 0) \
    X(UdaWrapObject, 0) \
    X(UdaWrapObjectPointer, 0) \
    X(UdaWrapObjectValue, 0) \
    X(SndStreamCreate, 1) \
    X(SndStreamDelete, 1) \
    X(SndStreamStart, 1) \
    X(SndStreamPause, 1) \
    X(SndStreamStop, 1) \
    X(SndStreamSetVolume, 1) \
    X(SndStreamGetVolume, 0) \
    X(SndStreamSetPan, 1) \
    X(SndStreamGetPan, 0) \
    X(SndStreamCreateExtended, 1) \
    X(SndStreamDeviceControl, 1) \
    X(ScvFieldChange, 1) \
    X(ScvFilterPoints, 1) \
    X(ScvFindBranch, 1) \
    X(ScvGetGlyphMapping, 1) \
    X(ScvMatch, 1) \
    X(ScvMatchGlyph, 1) \
    X(ScvProcessStroke, 1) \
    X(SysScrivelReferenceDialog, 0) \
    X(PINSel23, 0) \
    X(PINSel24, 0)
#define VANTOR_DECLINED_UI_SLOTS(X) \
    X(CategoryFind, 1) \
    X(CategoryGetName, 0) \
    X(CategoryGetNext, 0) \
    X(CategorySetName, 0) \
    X(CategorySetTriggerLabel, 0) \
    X(CategoryTruncateName, 0) \
    X(CtlNewControl, 0) \
    X(FontSelect, 0) \
    X(LstNewList, 0) \
    X(SecSelectViewStatus, 0) \
    X(SecVerifyPW, 0) \
    X(SysAppLauncherDialog, 0) \
    X(UIBrightnessAdjust, 0) \
    X(UIContrastAdjust, 0)
