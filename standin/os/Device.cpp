// The device's settings that the OS keeps for applications (system slots 292, 378, 379, 504, 534 and
// 535): the key repeat rates (handed to Kez's keyboard, which repeats keys), the pen calibration,
// the battery thresholds and the display's brightness and contrast; and the ROM's tokens (529) from
// Kez's device tokens. This device runs on its host's power: the battery reads as a full
// rechargeable one on external power.
#include <mutex>

#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "common/module/NativeUi.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint8_t kBatteryRechargeable = 4;  // the battery kinds' "rechargeable" (lithium ion)
constexpr uint16_t kFullBatteryCentivolts = 420;

struct Values {
    // Key repeat (native ticks) and whether keys are queued ahead.
    uint16_t initialDelay = 500, period = 100, doubleTapDelay = 400;
    uint8_t queueAhead = 0;
    // The digitizer's and the screen's corners of the last calibration; none is an identity.
    bool calibrated = false;
    NativePoint calibration[4] = {};
    // Battery thresholds: warning and critical (centivolts) and the warning's ticks.
    uint16_t warnThreshold = 360, criticalThreshold = 340, maxTicks = 12000;
    uint8_t brightness = 128, contrast = 128;
};

struct Settings : Values {
    std::mutex mutex;
};

Settings& S() {
    static Settings settings;
    return settings;
}

// Sets the repeat rates (each non-null value) or reads them.
uint16_t StandinKeyRates(uint8_t set, uint16_t* initialDelay, uint16_t* period, uint16_t* doubleTapDelay,
                         uint8_t* queueAhead) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    if (!set) {
        if (initialDelay) *initialDelay = s.initialDelay;
        if (period) *period = s.period;
        if (doubleTapDelay) *doubleTapDelay = s.doubleTapDelay;
        if (queueAhead) *queueAhead = s.queueAhead;
        return 0;
    }
    if (initialDelay) s.initialDelay = *initialDelay;
    if (period) s.period = *period;
    if (doubleTapDelay) s.doubleTapDelay = *doubleTapDelay;
    if (queueAhead) s.queueAhead = *queueAhead ? 1 : 0;
    if (ModuleProc* kez = KezTable())
        reinterpret_cast<kezsig::HALKeySetRate*>(kez[kezslot::HALKeySetRate])(s.initialDelay, s.period, s.queueAhead);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::KeyRates, StandinKeyRates)

// A calibration from the digitizer's top-left and bottom-right points and the screen's; corners
// that span no area are refused.
uint16_t StandinPenCalibrate(NativePoint* digitizerTopLeft, NativePoint* digitizerBottomRight,
                             NativePoint* screenTopLeft, NativePoint* screenBottomRight) {
    if (!digitizerTopLeft || !digitizerBottomRight || !screenTopLeft || !screenBottomRight) return sysErrParamErr;
    auto spans = [](const NativePoint& a, const NativePoint& b) { return a.x != b.x && a.y != b.y; };
    if (!spans(*digitizerTopLeft, *digitizerBottomRight) || !spans(*screenTopLeft, *screenBottomRight))
        return sysErrParamErr;
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.calibration[0] = *digitizerTopLeft;
    s.calibration[1] = *digitizerBottomRight;
    s.calibration[2] = *screenTopLeft;
    s.calibration[3] = *screenBottomRight;
    s.calibrated = true;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PenCalibrate, StandinPenCalibrate)

uint16_t StandinPenResetCalibration() {
    std::lock_guard lock(S().mutex);
    S().calibrated = false;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PenResetCalibration, StandinPenResetCalibration)

// Sets the thresholds (each non-null value) or reads them with the battery's kind, whether it is on
// external power and its charge; answers the voltage in hundredths of a volt.
uint16_t StandinSysBatteryInfo(uint8_t set, uint16_t* warnThreshold, uint16_t* criticalThreshold, uint16_t* maxTicks,
                               void* kindP, void* pluggedInP, void* percentP) {
    auto* kind = static_cast<uint8_t*>(kindP);
    auto* pluggedIn = static_cast<uint8_t*>(pluggedInP);
    auto* percent = static_cast<uint8_t*>(percentP);
    auto& s = S();
    {
        std::lock_guard lock(s.mutex);
        if (set) {
            if (warnThreshold) s.warnThreshold = *warnThreshold;
            if (criticalThreshold) s.criticalThreshold = *criticalThreshold;
            if (maxTicks) s.maxTicks = *maxTicks;
        } else {
            if (warnThreshold) *warnThreshold = s.warnThreshold;
            if (criticalThreshold) *criticalThreshold = s.criticalThreshold;
            if (maxTicks) *maxTicks = s.maxTicks;
        }
    }
    if (kind) *kind = kBatteryRechargeable;
    if (pluggedIn) *pluggedIn = 1;
    if (percent) *percent = 100;
    return kFullBatteryCentivolts;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysBatteryInfo, StandinSysBatteryInfo)

// A token of the device's ROM (card ignored): Kez's device tokens (the serial number 'snum'); the
// address of its data and its length, or 0xFFFF with none for a token the device lacks.
uint16_t StandinHwrGetROMToken(uint16_t, uint32_t token, uint32_t* data, uint16_t* size) {
    const void* found = nullptr;
    uint16_t length = 0, err = 0xFFFF;
    if (ModuleProc* kez = KezTable())
        err = reinterpret_cast<kezsig::HALGetDeviceToken*>(kez[kezslot::HALGetDeviceToken])(
            token, &found, &length);
    if (err || !found) {
        found = nullptr;
        length = 0;
        err = 0xFFFF;
    }
    if (data) *data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(found));
    if (size) *size = length;
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::HwrGetROMToken, StandinHwrGetROMToken)

// (set, level): sets the level when asked; answers the level in force.
uint8_t StandinSysLCDBrightness(uint8_t set, uint8_t level) {
    std::lock_guard lock(S().mutex);
    if (set) S().brightness = level;
    return S().brightness;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysLCDBrightness, StandinSysLCDBrightness)

uint8_t StandinSysLCDContrast(uint8_t set, uint8_t level) {
    std::lock_guard lock(S().mutex);
    if (set) S().contrast = level;
    return S().contrast;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysLCDContrast, StandinSysLCDContrast)

}  // namespace

void ResetDevice() {
    std::lock_guard lock(S().mutex);
    static_cast<Values&>(S()) = Values{};
}

}  // namespace vantor::os
