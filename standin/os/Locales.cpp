// The locales of this OS and the managers that read them: the locale manager (system slots 294-296
// and the kind of a setting, 902), the overlay manager (slots 371-377: the system locale, the
// locales one can choose, the names of overlay databases) and the text-services manager (slots 599,
// 600, 601, 604-606: the input method and its mode). No input method is installed here, so its
// mode stays off and only "none" can be chosen.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

using Locale = SysLocale;

constexpr uint16_t kAnyLanguage = 0xFFFF, kAnyCountry = 0xFFFF;

// The locale manager's errors.
constexpr uint16_t lmErrUnknownLocale = 0x2B01, lmErrBadLocaleIndex = 0x2B02, lmErrBadLocaleSettingChoice = 0x2B03,
                   lmErrSettingDataOverflow = 0x2B04;
// The overlay manager's errors.
constexpr uint16_t omErrUnknownLocale = 0x2501, omErrBadLocaleIndex = 0x2502, omErrBadOverlayDBName = 0x2503,
                   omErrNoMoreLocales = 0x2504;
// The text-services manager's error for an input method that is not installed.
constexpr uint16_t tsmErrNoInputMethod = 0x1901;

// The kinds of a setting's value: text, a 16-bit value, a locale record; 0 for no such setting.
constexpr uint16_t kKindNone = 0, kKindText = 1, kKindWord = 2, kKindLocale = 4;

// Setting numbers.
enum Setting : uint16_t {
    kSettingLocale = 1,
    kSettingLanguageName,
    kSettingCountryName,
    kSettingDateFormat,
    kSettingLongDateFormat,
    kSettingTimeFormat,
    kSettingWeekStartDay,
    kSettingTimeZone,
    kSettingNumberFormat,
    kSettingCurrencyName,
    kSettingCurrencySymbol,
    kSettingCurrencyDecimalPlaces,
    kSettingMeasurementSystem,
    kSettingCount
};

struct LocaleInfo {
    Locale locale;
    const char* code;  // language and country letters, as overlay database names carry them
    const char* languageName;
    const char* countryName;
    uint16_t dateFormat, longDateFormat, timeFormat, weekStartDay;
    int16_t timeZone;  // minutes east of UTC
    uint16_t numberFormat;
    const char* currencyName;
    const char* currencySymbol;
    uint16_t currencyDecimalPlaces, measurementSystem;  // 0 metric, 1 imperial
};

// Date formats 0 m/d/y, 1 d/m/y, 2 d.m.y, 3 y-m-d; long ones 0 "month d, year", 1 "d month year";
// time formats 0 12-hour, 1 24-hour; number formats 0 "1,000.0", 1 "1.000,0", 2 "1 000,0".
constexpr LocaleInfo kLocales[] = {
    {{0, 23}, "enUS", "English", "United States", 0, 0, 0, 0, -300, 0, "Dollar", "$", 2, 1},
    {{0, 22}, "enGB", "English", "United Kingdom", 1, 1, 1, 1, 0, 0, "Pound", "\xA3", 2, 0},
    {{1, 3}, "frFR", "Fran\xE7" "ais", "France", 1, 1, 1, 1, 60, 2, "Euro", "EUR", 2, 0},
    {{2, 4}, "deDE", "Deutsch", "Deutschland", 2, 1, 1, 1, 60, 1, "Euro", "EUR", 2, 0},
    {{3, 10}, "itIT", "Italiano", "Italia", 1, 1, 1, 1, 60, 1, "Euro", "EUR", 2, 0},
    {{4, 18}, "esES", "Espa\xF1ol", "Espa\xF1" "a", 1, 1, 1, 1, 60, 1, "Euro", "EUR", 2, 0},
};
constexpr uint16_t kLocaleCount = sizeof kLocales / sizeof kLocales[0];

bool Matches(const Locale& wanted, const Locale& have) {
    return (wanted.language == kAnyLanguage || wanted.language == have.language) &&
           (wanted.country == kAnyCountry || wanted.country == have.country);
}
int IndexOf(const Locale& wanted) {
    for (uint16_t i = 0; i < kLocaleCount; ++i)
        if (Matches(wanted, kLocales[i].locale)) return i;
    return -1;
}

// ---- the locale manager ----

uint16_t StandinLmGetNumLocales() { return kLocaleCount; }

uint16_t StandinLmLocaleToIndex(const Locale* locale, uint16_t* index) {
    if (!locale || !index) return sysErrParamErr;
    const int i = IndexOf(*locale);
    if (i < 0) return lmErrUnknownLocale;
    *index = static_cast<uint16_t>(i);
    return 0;
}

uint16_t KindOf(uint16_t setting) {
    switch (setting) {
    case kSettingLocale: return kKindLocale;
    case kSettingLanguageName:
    case kSettingCountryName:
    case kSettingCurrencyName:
    case kSettingCurrencySymbol: return kKindText;
    default: return setting > 0 && setting < kSettingCount ? kKindWord : kKindNone;
    }
}

uint16_t StandinLmSettingKind(uint16_t index, uint16_t setting) {
    return index < kLocaleCount ? KindOf(setting) : kKindNone;
}

uint16_t StandinLmGetLocaleSetting(uint16_t index, uint16_t setting, void* value, uint16_t size) {
    if (!value) return sysErrParamErr;
    if (index >= kLocaleCount) return lmErrBadLocaleIndex;
    const LocaleInfo& l = kLocales[index];
    const uint16_t kind = KindOf(setting);
    if (kind == kKindNone) return lmErrBadLocaleSettingChoice;
    if (kind == kKindLocale) {
        if (size < sizeof(Locale)) return lmErrSettingDataOverflow;
        std::memcpy(value, &l.locale, sizeof(Locale));
        return 0;
    }
    if (kind == kKindText) {
        const char* text = setting == kSettingLanguageName   ? l.languageName
                           : setting == kSettingCountryName  ? l.countryName
                           : setting == kSettingCurrencyName ? l.currencyName
                                                             : l.currencySymbol;
        const size_t bytes = std::strlen(text) + 1;
        if (size < bytes) return lmErrSettingDataOverflow;
        std::memcpy(value, text, bytes);
        return 0;
    }
    if (size < 2) return lmErrSettingDataOverflow;
    uint16_t word = 0;
    switch (setting) {
    case kSettingDateFormat: word = l.dateFormat; break;
    case kSettingLongDateFormat: word = l.longDateFormat; break;
    case kSettingTimeFormat: word = l.timeFormat; break;
    case kSettingWeekStartDay: word = l.weekStartDay; break;
    case kSettingTimeZone: word = static_cast<uint16_t>(l.timeZone); break;
    case kSettingNumberFormat: word = l.numberFormat; break;
    case kSettingCurrencyDecimalPlaces: word = l.currencyDecimalPlaces; break;
    default: word = l.measurementSystem; break;
    }
    std::memcpy(value, &word, 2);
    return 0;
}

// ---- the overlay manager ----

std::mutex gLocaleMutex;
uint16_t gSystemLocale = 0;  // index into kLocales

void StandinOmGetCurrentLocale(Locale* locale) {
    if (!locale) return;
    std::lock_guard lock(gLocaleMutex);
    *locale = kLocales[gSystemLocale].locale;
}

// The system's locale is the current one: a change takes effect at once.
void StandinOmGetSystemLocale(Locale* locale) { StandinOmGetCurrentLocale(locale); }

uint16_t StandinOmGetIndexedLocale(uint16_t index, Locale* locale) {
    if (!locale) return sysErrParamErr;
    if (index >= kLocaleCount) return omErrBadLocaleIndex;
    *locale = kLocales[index].locale;
    return 0;
}

// The locale the system uses; setting it changes the locale of the running system too.
uint16_t StandinOmSetSystemLocale(const Locale* locale) {
    if (!locale) return sysErrParamErr;
    const int i = IndexOf(*locale);
    if (i < 0 || locale->language == kAnyLanguage || locale->country == kAnyCountry) return omErrUnknownLocale;
    std::lock_guard lock(gLocaleMutex);
    gSystemLocale = static_cast<uint16_t>(i);
    return 0;
}

// The next locale of a search whose state (32 bytes, opaque to the caller) starts with the index
// of the next locale to answer.
uint16_t StandinOmGetNextSystemLocale(uint8_t newSearch, void* state, Locale* locale) {
    if (!state || !locale) return sysErrParamErr;
    uint32_t next = 0;
    if (!newSearch) std::memcpy(&next, state, sizeof next);
    if (next >= kLocaleCount) return omErrNoMoreLocales;
    *locale = kLocales[next].locale;
    ++next;
    std::memcpy(state, &next, sizeof next);
    return 0;
}

// An overlay database's name: the base name, "_", then the locale's letters ("Memos_deDE"), the
// base cut so that the whole fits the 32 bytes of a database name. A null locale is the current one.
uint16_t StandinOmLocaleToOverlayDBName(const char* base, const Locale* locale, char* name) {
    if (!base || !name) return sysErrParamErr;
    Locale current;
    if (!locale) {
        StandinOmGetCurrentLocale(&current);
        locale = &current;
    }
    const int i = IndexOf(*locale);
    if (i < 0) return omErrUnknownLocale;
    std::snprintf(name, 32, "%.26s_%s", base, kLocales[i].code);
    return 0;
}

uint16_t StandinOmOverlayDBNameToLocale(const char* name, Locale* locale) {
    if (!name || !locale) return sysErrParamErr;
    const size_t length = strnlen(name, 32);
    if (length < 6 || length == 32 || name[length - 5] != '_') return omErrBadOverlayDBName;
    for (const auto& l : kLocales) {
        if (std::memcmp(name + length - 4, l.code, 4) == 0) {
            *locale = l.locale;
            return 0;
        }
    }
    return omErrUnknownLocale;
}

// ---- the text-services manager ----

// The input method's mode: always off, for there is none; the previous mode is answered.
uint16_t StandinTsmGetFepMode(void*) { return 0; }
uint16_t StandinTsmSetFepMode(void*, uint16_t) { return 0; }

// The system's and the current input method: none (false, no code).
uint8_t NoInputMethod(uint32_t* code) {
    if (code) *code = 0;
    return 0;
}
uint8_t StandinTsmGetSystemFep(uint32_t* code) { return NoInputMethod(code); }
uint8_t StandinTsmGetCurrentFep(uint32_t* code) { return NoInputMethod(code); }
// Choosing none succeeds; any other input method is not installed.
uint16_t StandinTsmSetSystemFep(uint32_t code) { return code == 0 ? 0 : tsmErrNoInputMethod; }
uint16_t StandinTsmSetCurrentFep(uint32_t code) { return code == 0 ? 0 : tsmErrNoInputMethod; }

}  // namespace

VANTOR_OS_LIBRARY_SLOT(System, sysslot::LmSel1, StandinLmGetNumLocales)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::LmSel2, StandinLmLocaleToIndex)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::LmSel3, StandinLmGetLocaleSetting)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::LmSel3Kind, StandinLmSettingKind)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::OmSel2, StandinOmLocaleToOverlayDBName)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::OmSel3, StandinOmOverlayDBNameToLocale)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::OmSel4, StandinOmGetCurrentLocale)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::OmSel5, StandinOmGetIndexedLocale)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::OmSel6, StandinOmGetSystemLocale)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::OmSel7, StandinOmSetSystemLocale)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::OmSel9, StandinOmGetNextSystemLocale)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TxtSel0, StandinTsmGetFepMode)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TxtSel1, StandinTsmSetFepMode)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TxtSel5, StandinTsmGetSystemFep)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TxtSel6, StandinTsmSetSystemFep)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TxtSel7, StandinTsmGetCurrentFep)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::TxtSel8, StandinTsmSetCurrentFep)

}  // namespace vantor::os
