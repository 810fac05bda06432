// The information of a database named by card and id (system slot 76), as the database directory
// of the device shell asks for it: name, attributes, version, creation date, type and creator from
// the store; the store keeps no modification or backup dates, modification number or local ids of
// info blocks, so those answer 0.
#include <algorithm>
#include <cstring>

#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/StandinOs.h"

namespace vantor::os {
namespace {

uint16_t StandinDmDatabaseInfo(uint16_t cardNo, uint32_t dbID, char* name, uint16_t* attributes, uint16_t* version,
                               uint32_t* created, uint32_t* modified, uint32_t* backedUp, uint32_t* modNum,
                               uint32_t* appInfoID, uint32_t* sortInfoID, uint32_t* type, uint32_t* creator) {
    if (cardNo != 0) return dmErrCantFind;
    bool found = WithDatabase(StoreIDFromLocalID(dbID), [&](DatabaseEntry& db) {
        if (name) {
            size_t n = std::min<size_t>(db.name.size(), 31);
            std::memcpy(name, db.name.data(), n);
            name[n] = 0;
        }
        if (attributes) *attributes = db.attributes;
        if (version) *version = db.version;
        if (created) *created = db.created;
        for (uint32_t* none : {modified, backedUp, modNum, appInfoID, sortInfoID})
            if (none) *none = 0;
        if (type) *type = db.type;
        if (creator) *creator = db.creator;
    });
    return found ? 0 : dmErrCantFind;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmDatabaseInfo, StandinDmDatabaseInfo)

}  // namespace
}  // namespace vantor::os
