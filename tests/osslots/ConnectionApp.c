/* A 68K application that keeps connection profiles: it adds two by name, reads one back, lists
   them, replaces and deletes one; then by id it creates a profile, names it, sets and gets settings
   of each kind (a 32-bit, a 16-bit and a Boolean value, bytes as stored), finds it by name and
   index, makes it current, copies it, checks ids, and restores the empty store. It answers
   0xC0CC0000 when every step held, else 0xC0CC0000 plus the number of the first step that failed. */
#include "VantorApp.h"

#define CHECK(step, condition)                                   \
    do {                                                         \
        if (!(condition)) return 0xC0CC0000ul | (UInt32)(step);  \
    } while (0)

#define NOT_FOUND 0x1F02

UInt32 VantorMain(UInt16 cmd, MemPtr cmdPBP, UInt16 launchFlags) {
    (void)cmd;
    (void)cmdPBP;
    (void)launchFlags;
    UInt32 port = 0, baud = 0, id = 0, other = 0, value32 = 0;
    UInt16 volume = 0, handshake = 0, count = 9, index = 9, size = 0, value16 = 0;
    Boolean isModem = 0, isPulse = 0, flag = 0;
    char init[64], reset[64], name[32];
    char** list = 0;

    CHECK(1, CncMgrStart() == 0 && CncProfileOpenStore() == 0);
    CHECK(2, CncGetProfileList(&list, &count) == 0 && count == 0 && list == 0);
    CHECK(3, CncAddProfile("Modem", 0x8000, 57600, 2, 3, "AT&F", "ATZ", true, false) == 0);
    CHECK(4, CncAddProfile("Cradle", 0x8001, 9600, 0, 1, "", "", false, true) == 0);
    CHECK(5, CncAddProfile("", 1, 2, 3, 4, "", "", false, false) != 0);
    CHECK(6, CncGetProfileInfo("Modem", &port, &baud, &volume, &handshake, init, reset, &isModem, &isPulse) == 0 &&
                 port == 0x8000 && baud == 57600 && volume == 2 && handshake == 3 && StrCompare(init, "AT&F") == 0 &&
                 StrCompare(reset, "ATZ") == 0 && isModem && !isPulse);
    CHECK(7, CncGetProfileInfo("Nothing", &port, &baud, &volume, &handshake, init, reset, &isModem, &isPulse) ==
                 NOT_FOUND);
    CHECK(8, CncGetProfileList(&list, &count) == 0 && count == 2 && list && StrCompare(list[0], "Modem") == 0 &&
                 StrCompare(list[1], "Cradle") == 0);
    MemPtrFree(list);
    /* Adding a name again replaces its fields. */
    CHECK(9, CncAddProfile("Cradle", 0x8002, 115200, 0, 1, "ATE0", "", false, false) == 0);
    CHECK(10, CncGetProfileInfo("Cradle", &port, &baud, &volume, &handshake, init, reset, &isModem, &isPulse) == 0 &&
                  port == 0x8002 && baud == 115200 && StrCompare(init, "ATE0") == 0 && !isPulse);
    CHECK(11, CncDeleteProfile("Cradle") == 0 && CncDeleteProfile("Cradle") == NOT_FOUND);
    CHECK(12, CncProfileCount(&count) == 0 && count == 1);

    /* By id: a new profile gets a name and settings of each kind. */
    CHECK(13, CncProfileCreate(&id) == 0 && id != 0);
    CHECK(14, CncProfileSettingSet(id, 0x4000 | 0x2001, "Office", 7) == 0);
    CHECK(15, CncProfileSettingSet(id, 0x4000 | 0x2001, "Modem", 6) != 0);
    value32 = 0x12345678;
    CHECK(16, CncProfileSettingSet(id, 0x1801, &value32, 4) == 0);
    value16 = 0xBEEF;
    CHECK(17, CncProfileSettingSet(id, 0x1002, &value16, 2) == 0);
    flag = true;
    CHECK(18, CncProfileSettingSet(id, 0x0003, &flag, 1) == 0);
    value32 = 0;
    size = 4;
    CHECK(19, CncProfileSettingGet(id, 0x1801, &value32, &size) == 0 && size == 4 && value32 == 0x12345678);
    value16 = 0;
    size = 2;
    CHECK(20, CncProfileSettingGet(id, 0x1002, &value16, &size) == 0 && size == 2 && value16 == 0xBEEF);
    flag = false;
    size = 1;
    CHECK(21, CncProfileSettingGet(id, 0x0003, &flag, &size) == 0 && size == 1 && flag);
    size = sizeof name;
    CHECK(22, CncProfileSettingGet(id, 0x4000 | 0x2001, name, &size) == 0 && size == 7 &&
                  StrCompare(name, "Office") == 0);
    /* A buffer too small gets nothing but the size needed; an unknown setting is an error. */
    size = 2;
    CHECK(23, CncProfileSettingGet(id, 0x1801, &value32, &size) != 0 && size == 4);
    size = 4;
    CHECK(24, CncProfileSettingGet(id, 0x1809, &value32, &size) != 0);

    /* Finding it: by name, by index, as the current profile. */
    other = 0;
    CHECK(25, CncProfileLocate("Office", &other) == 0 && other == id);
    CHECK(26, CncProfileLocate("Nowhere", &other) == NOT_FOUND);
    CHECK(27, CncProfileCount(&count) == 0 && count == 2 && CncProfileGetIndex(id, &index) == 0 && index == 1);
    CHECK(28, CncProfileGetIDFromIndex(1, &other) == 0 && other == id &&
                  CncProfileGetIDFromIndex(2, &other) == NOT_FOUND);
    CHECK(29, CncProfileGetCurrent(&other) == NOT_FOUND);
    CHECK(30, CncProfileSetCurrent(id) == 0 && CncProfileGetCurrent(&other) == 0 && other == id);
    /* The current profile's fields by the older call: a profile made by id has none set. */
    CHECK(31, CncGetProfileInfo(0, &port, &baud, &volume, &handshake, init, reset, &isModem, &isPulse) == 0 &&
                  port == 0 && baud == 0);

    /* A copy keeps the settings under a new id. */
    CHECK(32, CncProfileCopy(id, &other) == 0 && other != id && CncProfileCheck(other) == 0);
    value32 = 0;
    size = 4;
    CHECK(33, CncProfileSettingGet(other, 0x1801, &value32, &size) == 0 && value32 == 0x12345678);
    CHECK(34, CncProfileDelete(id) == 0 && CncProfileCheck(id) == NOT_FOUND && CncProfileDelete(id) == NOT_FOUND);
    CHECK(35, CncProfileGetCurrent(&other) == NOT_FOUND);

    CncMgrSave();
    CncMgrRestoreDefaults();
    CHECK(36, CncProfileCount(&count) == 0 && count == 0 && CncProfileCloseStore() == 0);
    return 0xC0CC0000ul;
}
