// Databases made from file images: the create-from-image service that the OS main hands to Kez's
// import, and finding a database by name (system slot 87). Slot 87 answers a local id: a RAM
// database's id with bit 31 set, and a ROM database's id (bit 31 set in the store) with bit 31
// clear; deleting (slot 82) takes either form.
#include <cstring>
#include <string>

#include "common/BigEndian.h"
#include "common/ResourceDb.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint32_t kLocalBit = 0x80000000u;

uint32_t StandinDmFindDatabaseByName(uint16_t, const char* name) {
    if (!name) return 0;
    uint32_t id = FindDatabaseID([&](const DatabaseEntry& db) { return db.name == name; });
    return id ? id ^ kLocalBit : 0;
}
VANTOR_OS_SLOT(DmFindDatabaseByName, StandinDmFindDatabaseByName)

}  // namespace

uint32_t LocalIDFromStoreID(uint32_t id) { return id ? id ^ kLocalBit : 0; }

uint32_t StoreIDFromLocalID(uint32_t localID) {
    if (ReadDatabase(localID, [](const DatabaseEntry&) {})) return localID;
    return localID ^ kLocalBit;
}

namespace {

constexpr size_t kRecordEntrySize = 8;
constexpr uint16_t kErrStorageFull = 0x0201;

// Where the blocks and the entries' data lie in a file image: a block runs to the next of the
// sort-info block, the first entry's data and the end; an entry's data to the next entry's.
struct ImageLayout {
    size_t appInfoBegin = 0, appInfoEnd = 0, sortInfoBegin = 0, sortInfoEnd = 0;
    std::vector<size_t> entryBegin;  // one per entry, then the end of the image
};

// False for an image whose list or data leave it or run backwards.
bool Layout(const uint8_t* image, size_t size, ImageLayout* layout) {
    if (!image || size < kResDbHeaderSize) return false;
    const bool resources = ReadBE16(image + 32) & kResDbAttrResource;
    const size_t entrySize = resources ? kResDbEntrySize : kRecordEntrySize;
    const uint16_t count = ReadBE16(image + 76);
    const size_t list = kResDbHeaderSize + count * entrySize;
    if (list > size) return false;
    std::vector<size_t>& at = layout->entryBegin;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t offset = ReadBE32(image + kResDbHeaderSize + i * entrySize + (resources ? 6 : 0));
        if (offset < list || offset > size || (!at.empty() && offset < at.back())) return false;
        at.push_back(offset);
    }
    at.push_back(size);
    const size_t data = at.front();
    // A block whose offset lies outside the space between the list and the data is taken as none.
    size_t appInfo = ReadBE32(image + 52), sortInfo = ReadBE32(image + 56);
    if (appInfo < list || appInfo >= data) appInfo = 0;
    if (sortInfo < list || sortInfo > data || sortInfo < appInfo) sortInfo = 0;
    if (appInfo) layout->appInfoBegin = appInfo, layout->appInfoEnd = sortInfo ? sortInfo : data;
    if (sortInfo) layout->sortInfoBegin = sortInfo, layout->sortInfoEnd = data;
    return true;
}

}  // namespace

std::vector<uint8_t> DatabaseImageAppInfo(const uint8_t* image, size_t size) {
    ImageLayout layout;
    if (!Layout(image, size, &layout)) return {};
    return {image + layout.appInfoBegin, image + layout.appInfoEnd};
}

uint16_t CreateDatabaseFromImage(const void* image, uint32_t size, uint32_t* dbID) {
    // An id handed in names the database of the image's name that the new one replaces.
    const uint32_t replacing = dbID && *dbID ? StoreIDFromLocalID(*dbID) : 0;
    if (dbID) *dbID = 0;
    auto* bytes = static_cast<const uint8_t*>(image);
    if (!bytes || size < 80) return dmErrNotValidRecord;
    size_t nameLength = strnlen(reinterpret_cast<const char*>(bytes), 32);
    if (nameLength == 0 || nameLength == 32) return dmErrNotValidRecord;
    std::string name(reinterpret_cast<const char*>(bytes), nameLength);
    const uint32_t existing =
        FindDatabaseID([&](const DatabaseEntry& db) { return db.name == name && !(db.id & kLocalBit); });
    if (existing && existing != replacing) return 0x0219;  // a RAM database of that name exists
    // An image whose list or data do not lie inside it (or a resource database that does
    // not parse as one) is refused before anything is made.
    const uint16_t attributes = ReadBE16(bytes + 32);
    const bool isResourceDb = attributes & kResDbAttrResource;
    ImageLayout layout;
    if (!Layout(bytes, size, &layout)) return dmErrNotValidRecord;
    ResourceDb resources;
    std::string error;
    if (isResourceDb && !ResourceDbParse(bytes, size, &resources, &error)) return dmErrNotValidRecord;
    // The whole database is made before the store lists it, in one step: a database is in the store
    // with every resource and record of its image, or not at all.
    DatabaseEntry db{0, name, ReadBE32(bytes + 60), ReadBE32(bytes + 64), ReadBE16(bytes + 34)};
    db.attributes = attributes;
    db.created = ReadBE32(bytes + 36);
    db.modified = ReadBE32(bytes + 40);
    db.backedUp = ReadBE32(bytes + 44);
    db.modificationNumber = ReadBE32(bytes + 48);
    db.uniqueIDSeed = ReadBE32(bytes + 68);
    db.appInfo.assign(bytes + layout.appInfoBegin, bytes + layout.appInfoEnd);
    db.sortInfo.assign(bytes + layout.sortInfoBegin, bytes + layout.sortInfoEnd);
    bool full = false;
    for (const Resource& r : resources.resources) {
        void* h = StorageHandleCopy(r.bytes.data(), r.bytes.size());
        if (!h) {
            full = true;
            break;
        }
        db.resources.push_back({r.type, r.id, h});
    }
    // Records: {offset, attributes, 3-byte unique id} each, their bytes up to the next one's; an
    // empty record has no handle.
    const size_t records = isResourceDb ? 0 : layout.entryBegin.size() - 1;
    for (size_t i = 0; i < records && !full; ++i) {
        const uint8_t* entry = bytes + kResDbHeaderSize + i * kRecordEntrySize;
        const size_t begin = layout.entryBegin[i], end = layout.entryBegin[i + 1];
        void* h = end > begin ? StorageHandleCopy(bytes + begin, end - begin) : nullptr;
        full = end > begin && !h;
        db.records.push_back({h, static_cast<uint8_t>(entry[4] & ~kRecordBusy), ReadBE32(entry + 4) & 0x00FFFFFF});
    }
    // The whole new database is made before it takes the old one's place, in one change.
    uint32_t id = 0;
    uint16_t err = kErrStorageFull;
    if (!full) {
        if (existing) err = ReplaceDatabase(existing, db, &id);
        else if ((id = AddDatabaseEntry(db)) != 0) err = 0;
    }
    if (err) {
        for (const ResourceEntry& r : db.resources) OsCall<syssig::MemHandleFree>(sysslot::MemHandleFree, r.handle);
        for (const RecordEntry& r : db.records)
            if (r.handle) OsCall<syssig::MemHandleFree>(sysslot::MemHandleFree, r.handle);
        return err;
    }
    if (dbID) *dbID = id;
    return 0;
}

}  // namespace vantor::os
