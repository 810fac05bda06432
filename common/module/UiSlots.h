// Slot numbers of the OS UI library ('rsrc'/'zuim', version 1, 365 entries) that the modules call,
// each with the OS call's name where one is known; UiEntry<n> is entry n otherwise.
#pragma once

#include <cstdint>

#include "common/module/ModuleInterface.h"

// Each row is X(slot number, name), in ascending slot order and with gaps wherever a slot is not
// called (2, 6 to 10 and 14 are absent, for instance). The list is used by passing a one-row macro
// to VANTOR_UI_SLOTS. Each name becomes a constant in one namespace, so a repeated name fails to
// compile, while a repeated number would go unnoticed. The last row has no trailing backslash, so
// a row added after it needs one put on the row before. Slot numbers stay below kUiSlotCount.
#define VANTOR_UI_SLOTS(X) \
    X(0, UiEntry0)                           \
    X(1, AttnAllowClose)                     \
    X(3, AttnDoSpecialEffects)               \
    X(4, UiEntry4)                           \
    X(5, AttnEnableNotification)             \
    X(11, AttnListOpen)                      \
    X(12, AttnIndicatorAllow)                \
    X(13, AttnIndicatorAllowed)              \
    X(15, AttnIndicatorEnable)               \
    X(16, AttnIndicatorEnabled)              \
    X(17, AttnIndicatorGetBlinkPattern)      \
    X(18, AttnIndicatorSetBlinkPattern)      \
    X(20, AttnReopen)                        \
    X(22, UiEntry22)                         \
    X(24, UiEntry24)                         \
    X(27, CategoryFind)                      \
    X(28, UiEntry28)                         \
    X(30, CategoryGetName)                   \
    X(31, CategoryGetNext)                   \
    X(32, CategoryInitialize)                \
    X(33, UiEntry33)                         \
    X(35, CategorySetName)                   \
    X(36, CategorySetTriggerLabel)           \
    X(37, CategoryTruncateName)              \
    X(38, UiEntry38)                         \
    X(39, ClipboardAppendItem)               \
    X(40, ClipboardGetItem)                  \
    X(41, CtlDrawControl)                    \
    X(42, CtlEnabled)                        \
    X(43, CtlEraseControl)                   \
    X(44, CtlGetLabel)                       \
    X(45, CtlGetSliderValues)                \
    X(46, CtlGetValue)                       \
    X(47, CtlHandleEvent)                    \
    X(48, CtlHideControl)                    \
    X(49, CtlHitControl)                     \
    X(50, CtlNewControl)                     \
    X(51, CtlNewGraphicControl)              \
    X(52, CtlNewSliderControl)               \
    X(53, CtlSetEnabled)                     \
    X(54, CtlSetGraphics)                    \
    X(55, CtlSetLabel)                       \
    X(56, CtlSetSliderValues)                \
    X(57, CtlSetUsable)                      \
    X(58, CtlSetValue)                       \
    X(59, CtlShowControl)                    \
    X(64, Find)                              \
    X(65, FindDrawHeader)                    \
    X(66, FindGetLineBounds)                 \
    X(68, FindStrInStr)                      \
    X(69, FldCalcFieldHeight)                \
    X(70, FldCompactText)                    \
    X(71, FldCopy)                           \
    X(72, FldCut)                            \
    X(73, FldDelete)                         \
    X(74, FldDirty)                          \
    X(75, FldDrawField)                      \
    X(76, FldEraseField)                     \
    X(77, FldFreeMemory)                     \
    X(78, FldGetAttributes)                  \
    X(79, FldGetBounds)                      \
    X(80, FldGetFont)                        \
    X(81, FldGetInsPtPosition)               \
    X(82, FldGetMaxChars)                    \
    X(83, FldGetNumberOfBlankLines)          \
    X(84, FldGetScrollPosition)              \
    X(85, FldGetScrollValues)                \
    X(86, FldGetSelection)                   \
    X(87, FldGetTextAllocatedSize)           \
    X(88, FldGetTextHandle)                  \
    X(89, FldGetTextHeight)                  \
    X(90, FldGetTextLength)                  \
    X(91, FldGetTextPtr)                     \
    X(92, FldGetVisibleLines)                \
    X(93, FldGrabFocus)                      \
    X(94, FldHandleEvent)                    \
    X(95, FldInsert)                         \
    X(96, FldMakeFullyVisible)               \
    X(97, FldNewField)                       \
    X(98, FldPaste)                          \
    X(99, FldRecalculateField)               \
    X(100, FldReleaseFocus)                  \
    X(101, FldScrollable)                    \
    X(102, FldScrollField)                   \
    X(103, FldSendChangeNotification)        \
    X(104, FldSendHeightChangeNotification)  \
    X(105, FldSetAttributes)                 \
    X(106, FldSetBounds)                     \
    X(107, FldSetDirty)                      \
    X(108, FldSetFont)                       \
    X(109, FldSetInsertionPoint)             \
    X(110, FldSetInsPtPosition)              \
    X(111, FldSetMaxChars)                   \
    X(112, FldSetMaxVisibleLines)            \
    X(113, FldSetScrollPosition)             \
    X(114, FldSetSelection)                  \
    X(115, FldSetText)                       \
    X(116, FldSetTextAllocatedSize)          \
    X(117, FldSetTextHandle)                 \
    X(118, FldSetTextPtr)                    \
    X(119, FldSetUsable)                     \
    X(120, FldUndo)                          \
    X(121, FldWordWrap)                      \
    X(122, FontSelect)                       \
    X(123, UiEntry123)                       \
    X(125, UiEntry125)                       \
    X(126, FrmCloseAllForms)                 \
    X(127, UiEntry127)                       \
    X(128, FrmCopyTitle)                     \
    X(129, UiEntry129)                       \
    X(130, UiEntry130)                       \
    X(131, FrmDeleteForm)                    \
    X(132, UiEntry132)                       \
    X(133, FrmDoDialog)                      \
    X(134, FrmDrawForm)                      \
    X(135, FrmEraseForm)                     \
    X(136, UiEntry136)                       \
    X(137, FrmGetActiveForm)                 \
    X(138, FrmGetActiveFormID)               \
    X(139, FrmGetControlGroupSelection)      \
    X(140, FrmGetControlValue)               \
    X(141, FrmGetFirstForm)                  \
    X(142, FrmGetFocus)                      \
    X(143, FrmGetFormBounds)                 \
    X(144, FrmGetFormId)                     \
    X(145, FrmGetFormPtr)                    \
    X(146, FrmGetGadgetData)                 \
    X(147, FrmGetLabel)                      \
    X(148, FrmGetNumberOfObjects)            \
    X(149, FrmGetObjectBounds)               \
    X(150, FrmGetObjectId)                   \
    X(151, FrmGetObjectIndex)                \
    X(152, FrmGetObjectIndexFromPtr)         \
    X(153, FrmGetObjectPosition)             \
    X(154, UiEntry154)                       \
    X(155, FrmGetObjectType)                 \
    X(156, FrmGetTitle)                      \
    X(157, FrmGetUserModifiedState)          \
    X(158, FrmGetWindowHandle)               \
    X(159, FrmGotoForm)                      \
    X(160, UiEntry160)                       \
    X(161, FrmHelp)                          \
    X(162, FrmShowObject)                    \
    X(163, FrmInitForm)                      \
    X(164, FrmNewBitmap)                     \
    X(165, UiEntry165)                       \
    X(166, FrmNewGadget)                     \
    X(167, FrmNewGsi)                        \
    X(168, UiEntry168)                       \
    X(169, FrmPointInTitle)                  \
    X(170, FrmPopupForm)                     \
    X(171, UiEntry171)                       \
    X(172, FrmReturnToForm)                  \
    X(173, FrmSaveAllForms)                  \
    X(174, FrmSetActiveForm)                 \
    X(175, FrmSetCategoryLabel)              \
    X(176, FrmSetControlGroupSelection)      \
    X(177, FrmSetControlValue)               \
    X(178, FrmSetEventHandler)               \
    X(179, FrmSetFocus)                      \
    X(180, FrmSetGadgetData)                 \
    X(181, UiEntry181)                       \
    X(182, UiEntry182)                       \
    X(183, FrmSetNotUserModified)            \
    X(184, FrmSetObjectBounds)               \
    X(185, FrmSetObjectPosition)             \
    X(186, FrmSetTitle)                      \
    X(188, FrmUpdateForm)                    \
    X(189, FrmUpdateScrollers)               \
    X(190, FrmValidatePtr)                   \
    X(191, FrmVisible)                       \
    X(192, GsiEnable)                        \
    X(193, GsiEnabled)                       \
    X(194, GsiInitialize)                    \
    X(195, GsiSetLocation)                   \
    X(196, GsiSetShiftState)                 \
    X(198, InsPtEnable)                      \
    X(199, InsPtEnabled)                     \
    X(200, InsPtGetHeight)                   \
    X(201, InsPtGetLocation)                 \
    X(203, InsPtSetHeight)                   \
    X(204, InsPtSetLocation)                 \
    X(205, KbdDraw)                          \
    X(206, KbdErase)                         \
    X(207, KbdGetLayout)                     \
    X(208, KbdGetPosition)                   \
    X(209, KbdGetShiftState)                 \
    X(210, UiEntry210)                       \
    X(211, KbdSetLayout)                     \
    X(212, KbdSetPosition)                   \
    X(213, KbdSetShiftState)                 \
    X(214, KeyboardStatusFree)               \
    X(215, KeyboardStatusNew)                \
    X(216, LstDrawList)                      \
    X(217, LstEraseList)                     \
    X(218, LstGetNumberOfItems)              \
    X(219, LstGetSelection)                  \
    X(220, LstGetSelectionText)              \
    X(221, LstGetTopItem)                    \
    X(222, LstGetVisibleItems)               \
    X(223, LstHandleEvent)                   \
    X(224, LstMakeItemVisible)               \
    X(225, LstNewList)                       \
    X(226, LstPopupList)                     \
    X(227, LstScrollList)                    \
    X(228, LstSetDrawFunction)               \
    X(229, LstSetHeight)                     \
    X(230, LstSetListChoices)                \
    X(231, LstSetPosition)                   \
    X(232, LstSetSelection)                  \
    X(233, LstSetTopItem)                    \
    X(234, MenuAddItem)                      \
    X(235, UiEntry235)                       \
    X(236, MenuCmdBarDisplay)                \
    X(237, MenuCmdBarGetButtonData)          \
    X(238, MenuDispose)                      \
    X(239, MenuDrawMenu)                     \
    X(241, MenuEraseStatus)                  \
    X(242, MenuGetActiveMenu)                \
    X(243, UiEntry243)                       \
    X(244, MenuHideItem)                     \
    X(245, UiEntry245)                       \
    X(246, UiEntry246)                       \
    X(247, UiEntry247)                       \
    X(248, MenuShowItem)                     \
    X(249, PhoneNumberLookup)                \
    X(250, PhoneNumberLookupCustom)          \
    X(251, UiEntry251)                       \
    X(252, UiEntry252)                       \
    X(254, PrgStopDialog)                    \
    X(255, PrgUpdateDialog)                  \
    X(256, UiEntry256)                       \
    X(259, SclDrawScrollBar)                 \
    X(260, SclGetScrollBar)                  \
    X(261, UiEntry261)                       \
    X(262, SclSetScrollBar)                  \
    X(263, SecSelectViewStatus)              \
    X(264, SecVerifyPW)                      \
    X(265, SelectDay)                        \
    X(267, SelectOneTime)                    \
    X(268, SelectTime)                       \
    X(270, SelectTimeZone)                   \
    X(271, SysAppLauncherDialog)             \
    X(273, SysFatalAlert)                    \
    X(275, SysKeyboardDialogV10)             \
    X(277, TblDrawTable)                     \
    X(278, TblEditing)                       \
    X(279, TblEraseTable)                    \
    X(280, TblFindRowData)                   \
    X(281, TblFindRowID)                     \
    X(282, TblGetBounds)                     \
    X(283, TblGetColumnSpacing)              \
    X(284, TblGetColumnWidth)                \
    X(285, TblGetCurrentField)               \
    X(286, TblGetItemBounds)                 \
    X(287, TblGetItemFont)                   \
    X(288, TblGetItemInt)                    \
    X(289, TblGetItemPtr)                    \
    X(290, TblGetLastUsableRow)              \
    X(291, TblGetNumberOfRows)               \
    X(292, TblGetNumberOfColumns)            \
    X(293, TblGetRowData)                    \
    X(294, TblGetRowHeight)                  \
    X(295, TblGetRowID)                      \
    X(296, TblGetSelection)                  \
    X(297, TblGetTopRow)                     \
    X(298, TblGrabFocus)                     \
    X(299, TblHandleEvent)                   \
    X(300, TblHasScrollBar)                  \
    X(301, TblInsertRow)                     \
    X(302, TblMarkRowInvalid)                \
    X(303, TblMarkTableInvalid)              \
    X(304, TblRedrawTable)                   \
    X(305, TblReleaseFocus)                  \
    X(306, TblRemoveRow)                     \
    X(307, TblRowInvalid)                    \
    X(308, TblRowMasked)                     \
    X(309, TblRowSelectable)                 \
    X(310, TblRowUsable)                     \
    X(311, TblSelectItem)                    \
    X(312, TblSetBounds)                     \
    X(313, TblSetColumnEditIndicator)        \
    X(314, TblSetColumnMasked)               \
    X(315, TblSetColumnSpacing)              \
    X(316, TblSetColumnUsable)               \
    X(317, TblSetColumnWidth)                \
    X(318, TblSetCustomDrawProcedure)        \
    X(319, TblSetItemFont)                   \
    X(320, TblSetItemInt)                    \
    X(321, TblSetItemPtr)                    \
    X(322, TblSetItemStyle)                  \
    X(323, TblSetLoadDataProcedure)          \
    X(324, TblSetRowData)                    \
    X(325, TblSetRowHeight)                  \
    X(326, TblSetRowID)                      \
    X(327, TblSetRowMasked)                  \
    X(328, TblSetRowSelectable)              \
    X(329, TblSetRowStaticHeight)            \
    X(330, TblSetRowUsable)                  \
    X(331, TblSetSaveDataProcedure)          \
    X(332, TblSetSelection)                  \
    X(333, TblUnhighlightSelection)          \
    X(334, TimeZoneToAscii)                  \
    X(335, UIBrightnessAdjust)               \
    X(336, UIColorGetTableEntryIndex)        \
    X(337, UIColorGetTableEntryRGB)          \
    X(339, UIColorPopTable)                  \
    X(340, UIColorPushTable)                 \
    X(341, UIColorSetTableEntry)             \
    X(342, UIContrastAdjust)                 \
    X(344, UIPickColor)                      \
    X(348, UiEntry348)                       \
    X(349, UiEntry349)                      

namespace vantor::uislot {

// Turns one row into a 16-bit constant named by the row and holding its slot number. For example,
// X(115, FldSetText) expands to constexpr uint16_t FldSetText = 115;. Callers can then write
// uislot::FldSetText rather than a bare number.
#define VANTOR_SLOT_CONSTANT(number, name) constexpr uint16_t name = number;
// Expanding the whole list here gives one constant per row in vantor::uislot. The helper macro is
// undefined at once, so its name is free again for other expansions of the list.
VANTOR_UI_SLOTS(VANTOR_SLOT_CONSTANT)
#undef VANTOR_SLOT_CONSTANT

}  // namespace vantor::uislot

// The UI library's own records of its objects, which callers hold only by pointer: the library's
// entries take these pointer types, and callers call them through the same types.
namespace vantor::os::ui {
// These records are only declared, never defined here, so they stay incomplete types. A caller can
// pass and store pointers to them but cannot size, copy or dereference them, which keeps every
// read of their contents on the library's side of a call.
struct Form;
struct Field;
struct Control;
struct Table;
struct ScrollBar;
// Rect stays incomplete like the others. A table draw callback that gets a const Rect* must
// therefore read the rectangle's fields through some other type with the same layout, not through
// this one.
struct Rect;
}  // namespace vantor::os::ui

namespace vantor {
// Declared in vantor itself rather than in os::ui, and only by name. FormEventHandler takes it by
// pointer alone, and it is given no kOpaqueRecord mark in this file.
struct SysEventType;
// This is a specialisation of the kOpaqueRecord variable template, so the primary template must
// already be declared before this point; the include of ModuleInterface.h comes first for that
// reason. A specialisation also has to be visible before any code reads kOpaqueRecord for the same
// type, so this header should be included ahead of such uses. Each record type declared above gets
// its own mark in this block.
template <>
inline constexpr bool kOpaqueRecord<os::ui::Form> = true;
// The same mark for Field. A new record added to os::ui would need both a forward declaration
// above and a specialisation like these.
template <>
inline constexpr bool kOpaqueRecord<os::ui::Field> = true;
// The mark for Control, set to true like the rest of this block.
template <>
inline constexpr bool kOpaqueRecord<os::ui::Control> = true;
// The mark for Table. Table is the record whose pointer the table callbacks below would naturally
// receive, although those callbacks are typed to take void* instead.
template <>
inline constexpr bool kOpaqueRecord<os::ui::Table> = true;
// The mark for ScrollBar, set to true as for the other records.
template <>
inline constexpr bool kOpaqueRecord<os::ui::ScrollBar> = true;
// Rect is marked as well, even though it is a plain rectangle, so it is treated the same way as
// the records that have identity.
template <>
inline constexpr bool kOpaqueRecord<os::ui::Rect> = true;
}  // namespace vantor

namespace vantor::uislot {

using Form = os::ui::Form;
using Field = os::ui::Field;
using Control = os::ui::Control;
using Table = os::ui::Table;
using ScrollBar = os::ui::ScrollBar;
using Rect = os::ui::Rect;
// A form's event handler, and a table's callbacks (the rectangle is the UI's {x, y, width,
// height}, laid out as NativeUiRect).
using FormEventHandler = uint8_t (*)(SysEventType* event);
using TableDrawProc = void (*)(void* table, int16_t row, int16_t column, const os::ui::Rect* bounds);
using TableLoadProc = uint16_t (*)(void* table, int16_t row, int16_t column, uint8_t editable, void** handle,
                                   int16_t* offset, int16_t* size, void* field);
using TableSaveProc = uint8_t (*)(void* table, int16_t row, int16_t column);

}  // namespace vantor::uislot

namespace vantor {

// This is the number of entries in the library's table, not the number of rows listed above. Valid
// slot numbers run from 0 to 364, and the highest listed one is 349. So a slot such as 2 or 360
// lies within the table but has no name in VANTOR_UI_SLOTS.
constexpr uint16_t kUiSlotCount = 365;

// The name of a slot listed above, or null.
const char* UiSlotName(uint16_t slot);

}  // namespace vantor
