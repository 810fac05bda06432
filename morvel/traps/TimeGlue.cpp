/*
 * Trap handlers for alarms, time, dates and the date and time pickers. Each one reads its
 * big-endian arguments at A7 + offset, calls the OS through SysCall or the UI library through
 * UiImport, and puts the result in D0. Values behind 68K pointers are copied into native copies
 * and written back afterwards. Alarms whose card is kProcAlarmCard name a 68K procedure. They are
 * kept as ProcAlarm records in the context RegistrationOwner gives and are registered with the OS
 * with AlmProcBridge as the callback. That bridge finds the record, drops it and calls the
 * procedure; ProcAlarmsFree cancels whatever is left. TimeGlueInstall puts every handler into the
 * trap table.
 */
#include "morvel/traps/TimeGlue.h"

#include <mutex>

#include "common/module/ModuleGlue.h"
#include "common/module/NativeTime.h"
#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/glue/ContextGate.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/traps/IntlGlue.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {
namespace {

using namespace trapglue;

namespace ui = vantor::uislot;

constexpr uint16_t kProcAlarmCard = 0x8000;  // AlmSetAlarm / AlmGetAlarm: dbID is a 68K procedure
// Returned in D0.W when no ProcAlarm record can be allocated. The OS is not called in that case.
constexpr uint16_t kErrAlarmNoMemory = 0x0901;

// The date-time record: seven signed 16-bit fields, second to weekday, in both worlds.
using DateTime = vantor::NativeDateTime;
// The order of the 68K layout: field i sits at byte 2 * i, so the record takes 14 bytes. For
// example, year is the sixth entry and sits at byte 10.
constexpr int16_t DateTime::*kDateTimeFields[] = {&DateTime::second, &DateTime::minute, &DateTime::hour,
                                                  &DateTime::day,    &DateTime::month,  &DateTime::year,
                                                  &DateTime::weekday};
// The texts the OS writes, with their terminators: a time, a short and a long date, the weekday
// in front of a date, a time zone.
constexpr uint32_t kTimeBytes = 9, kDateBytes = 9, kLongDateBytes = 15, kWeekdayBytes = 4, kTimeZoneBytes = 10;

using ProcBridge = void (*)(uint16_t command, void* parameters);

// One procedure alarm of a context: keyed by its 68K procedure, fires once.
struct ProcAlarm {
    // Newest record first: TrapAlmSetAlarm links new records at the head.
    ProcAlarm* next;
    // The dbID given to AlmSetAlarm, which is also the value handed to AlmSetProcAlarm and later
    // looked up by AlmProcBridge.
    uint32_t key;
    // The 68K address called when the alarm fires. TrapAlmSetAlarm sets it to the same dbID as the
    // key.
    uint32_t procedure;
    uint32_t reference;
    // The alarm time as the 68K caller passed it; AlmGetAlarm answers it back unchanged.
    uint32_t seconds;
};

// Procedure alarms live in the context that owns the application's registrations.
ProcAlarm*& Alarms(EmulState* s) { return *reinterpret_cast<ProcAlarm**>(&s->procAlarms); }
// At most one record per key, because TrapAlmSetAlarm updates an existing record instead of adding
// another.
ProcAlarm* FindAlarm(EmulState* s, uint32_t key) {
    for (ProcAlarm* a = Alarms(s); a; a = a->next)
        if (a->key == key) return a;
    return nullptr;
}
// Unlinks by pointer identity and frees the record. A pointer that is not in the list is left
// alone and nothing is freed.
void DropAlarm(EmulState* s, ProcAlarm* alarm) {
    for (ProcAlarm** link = &Alarms(s); *link; link = &(*link)->next) {
        if (*link == alarm) {
            *link = alarm->next;
            PrivateFree(alarm);
            return;
        }
    }
}

// A null 68K pointer reads as a zeroed date and takes no write.
void ReadDateTime(DateTime* native, uint32_t p) {
    if (!p) {
        *native = DateTime{};
        return;
    }
    uint32_t at = 0;
    // Each field is read as an unsigned word and cast to signed, so 0xFFFF arrives as -1.
    for (auto field : kDateTimeFields) native->*field = static_cast<int16_t>(Read68KUInt16(p, (at++) * 2));
}
void WriteDateTime(const DateTime* native, uint32_t p) {
    if (!p) return;
    uint32_t at = 0;
    for (auto field : kDateTimeFields) Write68KUInt16(p, (at++) * 2, static_cast<uint16_t>(native->*field));
}

// ---- the alarm manager ----

void TrapAlmSetAlarm(EmulState* s, uint16_t) {
    // Layout: card at 0, dbID at 2, reference at 6, seconds at 10, and a byte at 14 that only the
    // plain OS path uses.
    const uint16_t card = static_cast<uint16_t>(GetArgUInt16(s, 0));
    const uint32_t dbID = GetArgUInt32(s, 2), reference = GetArgUInt32(s, 6), seconds = GetArgUInt32(s, 10);
    // Any other card is a database alarm and goes straight to the OS. No ProcAlarm record is
    // involved.
    if (card != kProcAlarmCard) {
        SetResultD0UInt16(s, SysCall<uint16_t(uint16_t, uint32_t, uint32_t, uint32_t, uint8_t)>(
                                 slot::AlmSetAlarm, card, dbID, reference, seconds, GetArgInt8(s, 14)));
        return;
    }
    // The list lives in the registration owner, the same context that AlmProcBridge and
    // ProcAlarmsFree look in.
    EmulState* top = RegistrationOwner(s);
    ProcAlarm* alarm = FindAlarm(top, dbID);
    if (seconds) ContextGateClaim(s);  // the alarm may fire on another task
    // Seconds 0 cancels the alarm. The record is dropped here, and the OS call below still goes
    // out with 0 so that the OS forgets the alarm too.
    if (seconds == 0) {
        if (alarm) DropAlarm(top, alarm);
    } else {
        // Setting an alarm that is already set reuses its record, so the key stays unique.
        if (!alarm) {
            alarm = static_cast<ProcAlarm*>(PrivateNew(sizeof(ProcAlarm)));
            if (!alarm) {
                SetResultD0UInt16(s, kErrAlarmNoMemory);
                return;
            }
            sys::MemPtrSetOwner(alarm, 0);
            alarm->key = dbID;
            alarm->next = Alarms(top);
            Alarms(top) = alarm;
        }
        alarm->procedure = dbID;
        alarm->reference = reference;
        alarm->seconds = seconds;
    }
    // The OS gets dbID both as its key and as its reference, with AlmProcBridge as the procedure
    // to call.
    const uint16_t err = SysCall<uint16_t(uint32_t, uint32_t, uint32_t, uint8_t, ProcBridge)>(
        slot::AlmSetProcAlarm, dbID, dbID, seconds, 1, &AlmProcBridge);
    // The record is looked up again because alarm is null after a cancel. On an OS error the
    // record is removed, so the list holds only alarms that the OS accepted.
    if (err && (alarm = FindAlarm(top, dbID))) DropAlarm(top, alarm);
    SetResultD0UInt16(s, err);
}

void TrapAlmGetAlarm(EmulState* s, uint16_t) {
    const uint16_t card = static_cast<uint16_t>(GetArgUInt16(s, 0));
    const uint32_t dbID = GetArgUInt32(s, 2), referenceP = GetArgPtr(s, 6);
    uint32_t reference = 0, seconds = 0;
    // Procedure alarms are answered from the local list without an OS call. An unknown key gives
    // reference 0 and seconds 0.
    if (card == kProcAlarmCard) {
        if (const ProcAlarm* alarm = FindAlarm(RegistrationOwner(s), dbID)) {
            reference = alarm->reference;
            seconds = alarm->seconds;
        }
    } else {
        seconds = SysCall<uint32_t(uint16_t, uint32_t, uint32_t*)>(slot::AlmGetAlarm, card, dbID, &reference);
    }
    // The reference is written only when the caller passed a pointer. The seconds always go to D0.
    if (referenceP) Write68KUInt32(referenceP, 0, reference);
    SetResultD0UInt32(s, seconds);
}

void TrapAlmEnableNotification(EmulState* s, uint16_t) {
    SysCall<void(uint8_t)>(slot::AlmEnableNotification, static_cast<uint8_t>(GetArgInt8(s, 0)));
}

// ---- the time manager ----

// 68K programs count 100 ticks a second, the OS 1000 (the factor GetArgTicks applies to the
// time-outs they pass): the 68K tick count is the native one divided by ten, taken over a 64-bit
// count so that it runs on without a jump where the native 32-bit count wraps.
constexpr uint32_t kNativeTicksPer68KTick = 10;
constexpr uint16_t k68KTicksPerSecond = 100;

// The counter and the wrap count are static, shared by every context and guarded by the mutex. A
// wrap is seen when the native count is smaller than the last one seen. For example, if the last
// value is 0xFFFFFFF0 (4294967280, which gives 429496728) and the next is 0x10, wraps becomes 1
// and the result is (2^32 + 16) / 10 = 429496731.
uint32_t Ticks68K(uint32_t native) {
    static std::mutex lock;
    static uint32_t last = 0, wraps = 0;
    std::lock_guard<std::mutex> hold(lock);
    // This catches a wrap only if Ticks68K is called at least once between two native wraps.
    if (native < last) ++wraps;
    last = native;
    return static_cast<uint32_t>(((static_cast<uint64_t>(wraps) << 32) | native) / kNativeTicksPer68KTick);
}

void TrapSysTicksPerSecond(EmulState* s, uint16_t) { SetResultD0UInt16(s, k68KTicksPerSecond); }
void TrapTimGetSeconds(EmulState* s, uint16_t) { SetResultD0UInt32(s, SysCall<uint32_t()>(slot::TimGetSeconds)); }
void TrapTimSetSeconds(EmulState* s, uint16_t) { SysCall<void(uint32_t)>(slot::TimSetSeconds, GetArgUInt32(s, 0)); }
void TrapTimGetTicks(EmulState* s, uint16_t) { SetResultD0UInt32(s, Ticks68K(sys::TimGetTicks())); }

// With a null pointer the OS still runs, but nothing is written back.
void TrapTimSecondsToDateTime(EmulState* s, uint16_t) {
    DateTime native{};
    SysCall<void(uint32_t, DateTime*)>(slot::TimSecondsToDateTime, GetArgUInt32(s, 0), &native);
    if (uint32_t p = GetArgPtr(s, 4)) WriteDateTime(&native, p);
}
void TrapTimDateTimeToSeconds(EmulState* s, uint16_t) {
    DateTime native{};
    // A null pointer sends a zeroed date to the OS.
    ReadDateTime(&native, GetArgPtr(s, 0));
    SetResultD0UInt32(s, SysCall<uint32_t(const DateTime*)>(slot::TimDateTimeToSeconds, &native));
}
// Adjusts the caller's record in place. A null pointer reads as zero and is not written back.
void TrapTimAdjust(EmulState* s, uint16_t) {
    const uint32_t p = GetArgPtr(s, 0);
    DateTime native{};
    ReadDateTime(&native, p);
    SysCall<void(DateTime*, int32_t)>(slot::TimAdjust, &native, static_cast<int32_t>(GetArgUInt32(s, 4)));
    WriteDateTime(&native, p);
}
void TrapTimeToAscii(EmulState* s, uint16_t) {
    SysCall<void(uint8_t, uint8_t, uint8_t, char*)>(slot::TimeToAscii, static_cast<uint8_t>(GetArgInt8(s, 0)),
                                                    static_cast<uint8_t>(GetArgInt8(s, 2)),
                                                    static_cast<uint8_t>(GetArgInt8(s, 4)),
                                                    static_cast<char*>(BytesArg(s, 6, kTimeBytes, Access::kWrite)));
}
// Shared by both zone conversions: a 32-bit time at 0 and two signed words at 4 and 6; the 32-bit
// result goes in D0.
void TimeZoneCall(EmulState* s, uint16_t slotNumber) {
    SetResultD0UInt32(s, SysCall<uint32_t(uint32_t, int16_t, int16_t)>(
                             slotNumber, GetArgUInt32(s, 0), static_cast<int16_t>(GetArgUInt16(s, 4)),
                             static_cast<int16_t>(GetArgUInt16(s, 6))));
}
void TrapTimTimeZoneToUTC(EmulState* s, uint16_t) { TimeZoneCall(s, slot::TimTimeZoneToUTC); }
void TrapTimUTCToTimeZone(EmulState* s, uint16_t) { TimeZoneCall(s, slot::TimUTCToTimeZone); }

// ---- dates ----

int16_t Arg16(const EmulState* s, uint32_t offset) { return static_cast<int16_t>(GetArgUInt16(s, offset)); }
uint8_t Arg8(const EmulState* s, uint32_t offset) { return static_cast<uint8_t>(GetArgInt8(s, offset)); }

void TrapDaysInMonth(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, static_cast<uint16_t>(SysCall<int16_t(int16_t, int16_t)>(slot::DaysInMonth, Arg16(s, 0),
                                                                                    Arg16(s, 2))));
}
// DayOfWeek and DayOfMonth: (month, day, year).
void MonthDayYearCall(EmulState* s, uint16_t slotNumber) {
    // The signed 16-bit result reaches D0.W as its raw bits, so -1 becomes 0xFFFF.
    SetResultD0UInt16(s, static_cast<uint16_t>(SysCall<int16_t(int16_t, int16_t, int16_t)>(
                             slotNumber, Arg16(s, 0), Arg16(s, 2), Arg16(s, 4))));
}
void TrapDayOfWeek(EmulState* s, uint16_t) { MonthDayYearCall(s, slot::DayOfWeek); }
void TrapDayOfMonth(EmulState* s, uint16_t) { MonthDayYearCall(s, slot::DayOfMonth); }

void TrapDateSecondsToDate(EmulState* s, uint16_t) {
    DateTime native{};
    SysCall<void(uint32_t, DateTime*)>(slot::TimSecondsToDateTime, GetArgUInt32(s, 0), &native);
    // Packs the date into 7 bits of year since 1904, then 4 bits of month and 5 bits of day. For
    // example, 15 March 2000 gives (96 << 9) | (3 << 5) | 15 = 0xC06F. Only years 1904 to 2031 fit
    // in the 7 bits; the cast drops any higher bits.
    const uint16_t packed =
        static_cast<uint16_t>((native.year - 1904) << 9 | (native.month & 0xF) << 5 | (native.day & 0x1F));
    if (uint32_t p = GetArgPtr(s, 4)) Write68KUInt16(p, 0, packed);
}
void TrapDateDaysToDate(EmulState* s, uint16_t) {
    // The date word is read in, handed to the OS as a native word and written back. A null pointer
    // reaches the OS as null.
    InOut16 date(GetArgPtr(s, 4));
    SysCall<void(uint32_t, uint16_t*)>(slot::DateDaysToDate, GetArgUInt32(s, 0), date.Native());
    date.WriteBack();
}
void TrapDateToDays(EmulState* s, uint16_t) {
    SetResultD0UInt32(s, SysCall<uint32_t(uint16_t)>(slot::DateToDays, static_cast<uint16_t>(GetArgUInt16(s, 0))));
}
void TrapDateAdjust(EmulState* s, uint16_t) {
    // The date is adjusted in place by a signed day count read at offset 4.
    InOut16 date(GetArgPtr(s, 0));
    SysCall<void(uint16_t*, int32_t)>(slot::DateAdjust, date.Native(), static_cast<int32_t>(GetArgUInt32(s, 4)));
    date.WriteBack();
}
// DateToAscii and DateToDOWDMFormat: (month, day, year, format, string). Formats 7-15 spell the
// month out; the weekday form puts the day's name first.
void DateTextCall(EmulState* s, uint16_t slotNumber) {
    const uint8_t format = Arg8(s, 6);
    // The buffer range is checked for the longest text the chosen call and format can write. For
    // example, format 9 through DateToDOWDMFormat checks 15 + 4 = 19 bytes, and format 2 through
    // DateToAscii checks 9.
    const uint32_t bytes = (format >= 7 && format <= 15 ? kLongDateBytes : kDateBytes) +
                           (slotNumber == slot::DateToDOWDMFormat ? kWeekdayBytes : 0);
    SysCall<void(uint8_t, uint8_t, uint16_t, uint8_t, char*)>(slotNumber, Arg8(s, 0), Arg8(s, 2),
                                                              static_cast<uint16_t>(GetArgUInt16(s, 4)), format,
                                                              static_cast<char*>(BytesArg(s, 8, bytes, Access::kWrite)));
}
void TrapDateToAscii(EmulState* s, uint16_t) { DateTextCall(s, slot::DateToAscii); }
void TrapDateToDOWDMFormat(EmulState* s, uint16_t) { DateTextCall(s, slot::DateToDOWDMFormat); }
// The text goes to a buffer of the given size; without one only its length is answered.
void TrapDateTemplateToAscii(EmulState* s, uint16_t) {
    const int16_t size = Arg16(s, 14);
    const char* templ = TextArg(s, 0);
    // With a size of 0 or less no range is checked and the raw pointer goes through. The OS still
    // gets the same size.
    char* out = static_cast<char*>(size > 0 ? BytesArg(s, 10, static_cast<uint32_t>(size), Access::kWrite) : P(s, 10));
    SetResultD0UInt16(s, SysCall<uint16_t(const char*, uint8_t, uint8_t, uint16_t, char*, int16_t)>(
                             slot::DateTemplateToAscii, templ, Arg8(s, 4), Arg8(s, 6),
                             static_cast<uint16_t>(GetArgUInt16(s, 8)), out, size));
}

// ---- the pickers of the UI library ----

// SelectDay (selection kind first) and SelectDayV10 (kind 0): month, day and year in/out.
void SelectDayCall(EmulState* s, uint8_t kind, uint32_t at) {
    // SelectDay has its kind byte at 0, so its pointers start at 2; SelectDayV10 starts at 0 and
    // passes kind 0. The title text follows the three pointers.
    InOut16 month(GetArgPtr(s, at)), day(GetArgPtr(s, at + 4)), year(GetArgPtr(s, at + 8));
    const uint8_t chosen = UiImport().Call<uint8_t(uint8_t, int16_t*, int16_t*, int16_t*, const char*)>(
        ui::SelectDay, kind, month.Native<int16_t>(), day.Native<int16_t>(), year.Native<int16_t>(),
        TextArg(s, at + 12));
    // Written back after the picker returns, so that 68K code sees what the user chose. Null
    // pointers are neither read nor written.
    month.WriteBack();
    day.WriteBack();
    year.WriteBack();
    SetResultD0UInt8(s, chosen);
}
void TrapSelectDay(EmulState* s, uint16_t) { SelectDayCall(s, Arg8(s, 0), 2); }
void TrapSelectDayV10(EmulState* s, uint16_t) { SelectDayCall(s, 0, 0); }

// TrapSelectTimeV33 has no end-of-day argument. It passes -1 and uses the word at 14 for both the
// argument before endOfDay and startOfDisplay.
void SelectTimeCall(EmulState* s, int16_t endOfDay, int16_t startOfDisplay) {
    InOut16 start(GetArgPtr(s, 0)), end(GetArgPtr(s, 4));
    const uint8_t chosen =
        UiImport().Call<uint8_t(uint16_t*, uint16_t*, uint8_t, const char*, int16_t, int16_t, int16_t)>(
            ui::SelectTime, start.Native(), end.Native(), Arg8(s, 8), TextArg(s, 10), Arg16(s, 14), endOfDay,
            startOfDisplay);
    start.WriteBack();
    end.WriteBack();
    SetResultD0UInt8(s, chosen);
}
void TrapSelectTime(EmulState* s, uint16_t) { SelectTimeCall(s, Arg16(s, 16), Arg16(s, 18)); }
void TrapSelectTimeV33(EmulState* s, uint16_t) { SelectTimeCall(s, -1, Arg16(s, 14)); }

void TrapSelectOneTime(EmulState* s, uint16_t) {
    InOut16 hour(GetArgPtr(s, 0)), minute(GetArgPtr(s, 4));
    const uint8_t chosen = UiImport().Call<uint8_t(int16_t*, int16_t*, const char*)>(
        ui::SelectOneTime, hour.Native<int16_t>(), minute.Native<int16_t>(), TextArg(s, 8));
    hour.WriteBack();
    minute.WriteBack();
    SetResultD0UInt8(s, chosen);
}

void TrapSelectTimeZone(EmulState* s, uint16_t) {
    InOut16 zone(GetArgPtr(s, 0));
    const uint32_t localeP = GetArgPtr(s, 4);
    Locale locale{};
    // The picker works on a native copy of the locale, converted back afterwards. A null 68K
    // locale reaches the UI library as null.
    LocaleToNative(&locale, localeP);
    const uint8_t chosen = UiImport().Call<uint8_t(int16_t*, Locale*, const char*, uint8_t, uint8_t)>(
        ui::SelectTimeZone, zone.Native<int16_t>(), localeP ? &locale : nullptr, TextArg(s, 8), Arg8(s, 12),
        Arg8(s, 14));
    zone.WriteBack();
    LocaleTo68K(&locale, localeP);
    SetResultD0UInt8(s, chosen);
}
void TrapTimeZoneToAscii(EmulState* s, uint16_t) {
    const uint32_t localeP = GetArgPtr(s, 2);
    Locale locale{};
    LocaleToNative(&locale, localeP);
    UiImport().Call<void(int16_t, const void*, char*)>(ui::TimeZoneToAscii, Arg16(s, 0),
                                                         localeP ? &locale : nullptr,
                                                         static_cast<char*>(BytesArg(s, 6, kTimeZoneBytes, Access::kWrite)));
}

}  // namespace

void AlmProcBridge(uint16_t command, void* parameters) {
    // Runs as the OS callback, possibly on another task, so the context comes from that task.
    // Without a context or parameters nothing runs.
    EmulState* s = GetTaskContext();
    if (!s || !parameters) return;
    EmulState* top = RegistrationOwner(s);
    uint32_t key;
    // The first four parameter bytes are taken in native byte order and matched against the keys
    // registered with AlmSetProcAlarm. An unknown key runs nothing.
    __builtin_memcpy(&key, parameters, 4);
    ProcAlarm* alarm = FindAlarm(top, key);
    if (!alarm) return;
    // What the 68K procedure sees: reference, alarm seconds, then the purge flag and the byte after
    // it from the native parameters. A procedure alarm fires once.
    OsRecord buffer(10);
    // If the parameter record cannot be allocated, the alarm stays listed and the procedure is not
    // called.
    if (!buffer.Address()) return;
    Write68KUInt32(buffer.Address(), 0, alarm->reference);
    Write68KUInt32(buffer.Address(), 4, alarm->seconds);
    buffer.Data()[8] = static_cast<const uint8_t*>(parameters)[8];
    buffer.Data()[9] = static_cast<const uint8_t*>(parameters)[9];
    const uint32_t procedure = alarm->procedure;
    // The record is dropped before the 68K call. The procedure can then set a new alarm with the
    // same key without that record being freed afterwards.
    DropAlarm(top, alarm);
    // The arguments go just below A7, command lowest; the call takes A7 down over them.
    ContextGateHold hold(s);
    Write68KUInt16(s->A[7] - 6, 0, command);
    Write68KUInt32(s->A[7] - 4, 0, buffer.Address());
    Call68KCode(s, procedure, 6);
}

// Each pass cancels the head alarm with the OS using seconds 0, then frees it. Since DropAlarm
// always finds the head, the loop ends with an empty list.
void ProcAlarmsFree(EmulState* s) {
    while (ProcAlarm* alarm = Alarms(s)) {
        SysCall<uint16_t(uint32_t, uint32_t, uint32_t, uint8_t, ProcBridge)>(slot::AlmSetProcAlarm, alarm->key,
                                                                            alarm->key, 0, 1, &AlmProcBridge);
        DropAlarm(s, alarm);
    }
}

// Runs after the named defaults in TrapTableInit, so these entries replace any default at the same
// indexes.
void TimeGlueInstall(TrapHandler* t) {
    t[0x238] = TrapAlmSetAlarm;
    t[0x239] = TrapAlmGetAlarm;
    t[0x23B] = TrapAlmEnableNotification;
    t[0x2E9] = TrapSysTicksPerSecond;
    t[0x0F5] = TrapTimGetSeconds;
    t[0x0F6] = TrapTimSetSeconds;
    t[0x0F7] = TrapTimGetTicks;
    t[0x0FC] = TrapTimSecondsToDateTime;
    t[0x0FD] = TrapTimDateTimeToSeconds;
    t[0x0FE] = TrapTimAdjust;
    t[0x268] = TrapTimeToAscii;
    t[0x411] = TrapTimTimeZoneToUTC;
    t[0x412] = TrapTimUTCToTimeZone;
    t[0x260] = TrapDaysInMonth;
    t[0x25F] = TrapDayOfWeek;
    t[0x261] = TrapDayOfMonth;
    t[0x265] = TrapDateSecondsToDate;
    t[0x262] = TrapDateDaysToDate;
    t[0x263] = TrapDateToDays;
    t[0x264] = TrapDateAdjust;
    t[0x266] = TrapDateToAscii;
    t[0x267] = TrapDateToDOWDMFormat;
    t[0x3CD] = TrapDateTemplateToAscii;
    t[0x2D0] = TrapSelectDay;
    t[0x25A] = TrapSelectDayV10;
    t[0x3C6] = TrapSelectTime;
    t[0x25B] = TrapSelectTimeV33;
    t[0x34F] = TrapSelectOneTime;
    t[0x40E] = TrapSelectTimeZone;
    t[0x40F] = TrapTimeZoneToAscii;
}

}  // namespace morvel
