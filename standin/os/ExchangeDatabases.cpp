// Databases sent and received through the caller's procedures (system slots 194 and 192): a
// database goes out as its whole file image, written block by block with the write procedure,
// and comes in as an image read with the read procedure (until it gives nothing), made into a
// database as every imported image is. A database of the received name is replaced only when the
// caller's delete procedure agrees.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/BigEndian.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kErrBadData = 0x1507, kErrUnknown = 0x1509, kErrBadParam = 0x150D;
constexpr uint16_t kErrAlreadyExists = 0x0219, kErrNotValidImage = 0x0209;
constexpr size_t kReadBlock = 4096;
constexpr size_t kMaxImage = 16u << 20;
constexpr size_t kHeaderSize = 78;
constexpr uint16_t kAttrResetAfterInstall = 0x0020;
constexpr uint32_t kEpochOffset = 2082844800u;  // seconds from 1904 to 1970

using ReadWriteProc = uint16_t (*)(void* data, uint32_t* size, void* user);
using DeleteProc = uint8_t (*)(const char* name, uint16_t version, uint32_t dbID, void* user);

// The procedures get the blocks (and the name) handed out for the call, so that a 68K procedure may
// pass them on to the OS.

// Writes the image of the database (named by id, or by name when the id is 0).
uint16_t StandinExgDBWrite(ReadWriteProc write, void* user, const char* name, uint32_t dbID, uint16_t cardNo) {
    if (!write || cardNo != 0) return kErrBadParam;
    if (!dbID && name) {
        const std::string wanted(name, strnlen(name, 32));
        dbID = FindDatabaseID([&](const DatabaseEntry& db) { return db.name == wanted; });
    }
    if (!dbID) return dmErrCantFind;
    std::vector<std::vector<uint8_t>> parts;
    if (uint16_t err = DatabaseImageParts(StoreIDFromLocalID(dbID), &parts)) return err;
    for (std::vector<uint8_t>& part : parts) {
        size_t done = 0;
        while (done < part.size()) {
            uint32_t size = static_cast<uint32_t>(part.size() - done);
            uint16_t err;
            {
                HandedOutGuard block(part.data() + done, size);
                err = write(part.data() + done, &size, user);
            }
            if (err) return err;
            if (size == 0) return kErrUnknown;  // the procedure took nothing and said nothing
            done += std::min<size_t>(size, part.size() - done);
        }
    }
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgDBWrite, StandinExgDBWrite)

uint16_t StandinExgDBRead(ReadWriteProc read, DeleteProc deleteProc, void* user, uint32_t* dbID, uint16_t cardNo,
                          uint8_t* needReset, uint8_t keepDates) {
    if (!read || !dbID || cardNo != 0) return kErrBadParam;
    *dbID = 0;
    std::vector<uint8_t> image;
    for (;;) {
        const size_t at = image.size();
        if (at >= kMaxImage) return kErrBadData;
        image.resize(at + kReadBlock);
        uint32_t size = kReadBlock;
        uint16_t err;
        {
            HandedOutGuard block(image.data() + at, kReadBlock);
            err = read(image.data() + at, &size, user);
        }
        image.resize(at + std::min<size_t>(size, kReadBlock));
        if (err) return err;
        if (size == 0) break;
    }
    if (image.size() < kHeaderSize) return kErrNotValidImage;
    const std::string name(reinterpret_cast<const char*>(image.data()),
                           strnlen(reinterpret_cast<const char*>(image.data()), 32));
    if (!keepDates) {
        const uint32_t now = static_cast<uint32_t>(std::time(nullptr)) + kEpochOffset;
        WriteBE32(&image[36], now);
        WriteBE32(&image[40], now);
        WriteBE32(&image[44], 0);
    }
    // A database of the name is replaced in one change: the old one or the new one is there, whole,
    // after any end of the process.
    uint32_t id = 0;
    if (const uint32_t existing = FindDatabaseID([&](const DatabaseEntry& db) { return db.name == name; })) {
        uint16_t version = 0;
        ReadDatabase(existing, [&](const DatabaseEntry& db) { version = db.version; });
        if (!deleteProc) return kErrAlreadyExists;
        bool replace;
        {
            HandedOutGuard handedName(name.c_str(), static_cast<uint32_t>(name.size() + 1));
            replace = deleteProc(name.c_str(), version, existing, user);
        }
        if (!replace) return kErrAlreadyExists;
        if (!(existing & 0x80000000u)) id = existing;
        else if (uint16_t err = OsCall<syssig::DmDeleteDatabaseByID>(sysslot::DmDeleteDatabaseByID, existing))
            return err;
    }
    if (uint16_t err = CreateDatabaseFromImage(image.data(), static_cast<uint32_t>(image.size()), &id)) return err;
    if (needReset && (ReadBE16(image.data() + 32) & kAttrResetAfterInstall)) *needReset = 1;
    *dbID = id;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgDBRead, StandinExgDBRead)

}  // namespace
}  // namespace vantor::os
