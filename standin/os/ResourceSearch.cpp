// DmSearchResource (system slot 145): where a resource lies, by its handle or by type and ID, in
// the open databases in the calling task's search order: its index and the database's reference.
#include <vector>

#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

uint16_t StandinDmSearchResource(uint32_t type, uint16_t id, void* handle, uint32_t* dbRef) {
    auto find = reinterpret_cast<syssig::DmFindResource*>(SystemTable()[sysslot::DmFindResource]);
    for (const uint32_t db : OpenDatabases()) {
        const uint16_t index = find(db, type, id, handle);
        if (index == 0xFFFF) continue;
        if (dbRef) *dbRef = db;
        return index;
    }
    if (dbRef) *dbRef = 0;
    return 0xFFFF;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmSearchResource, StandinDmSearchResource)

}  // namespace
}  // namespace vantor::os
