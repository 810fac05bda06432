// The expansion manager (system slots 217-228, 426) and the file-system manager (system slots
// 654-698) of the stand-in OS. Cards are the host folders attached to card slots (CardSlots.h);
// their volumes are served by the file-system library modules (type 'libf') that the OS installed:
// each volume and file call of an application goes to the library that mounted the volume or
// opened the file. The libraries keep no locks, so one recursive lock serialises every call into
// them (a library calls back into this manager while it unmounts or closes).
#include "standin/os/FileSystems.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/BigEndian.h"
#include "common/FourCC.h"
#include "common/module/FsLibCalls.h"
#include "standin/os/CardSlots.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/StandinOs.h"

namespace vantor::os {
namespace {

namespace sig = fslibsig;
namespace fs = fslibslot;

// Error codes this manager answers itself, next to those that the libraries return.
constexpr uint16_t kErrLibNotFound = 0x050A;
constexpr uint16_t kExpErrUnsupported = 0x2901;
constexpr uint16_t kExpErrInvalidSlot = 0x2904;
constexpr uint16_t kExpErrUnimplemented = 0x290C;
constexpr uint16_t kExpErrEnumerationEmpty = 0x290D;
constexpr uint16_t kVfsErrBufferOverflow = 0x2A01;
constexpr uint16_t kVfsErrFileBadRef = 0x2A03;
constexpr uint16_t kVfsErrFileNotFound = 0x2A08;
constexpr uint16_t kVfsErrVolumeBadRef = 0x2A09;
constexpr uint16_t kVfsErrNoFileSystem = 0x2A0B;
// A library's answer to an unmount of a volume it has already let go; UnmountVolume treats it as
// success.
constexpr uint16_t kLibClosed = 0x290A;

// The iterator value that starts no enumeration and that every enumeration ends with.
constexpr uint32_t kIteratorStop = 0xFFFFFFFF;
constexpr uint32_t kFsLibType = FourCC("libf");
constexpr uint32_t kCardSlotDriverCreator = FourCC("yhov");
// The file-system type of a host folder's card: the library that reports it serves such cards.
constexpr uint32_t kHostFolderFsType = FourCC("qel_");
// In VolumeMount's flags: try only the library named by fsLibRefNum instead of every installed
// one.
constexpr uint8_t kMountUseThisLibrary = 0x01;

// refNum is handed out by this manager; table holds the library's entry points, indexed by the
// fslibslot numbers.
struct FsLib {
    uint16_t refNum;
    uint32_t creator;
    ModuleProc* table;
};
// Ties a volume number to the library that mounted it, which serves every later call on it.
struct Volume {
    uint16_t volRefNum;
    uint16_t libRefNum;
    // Compared against card slot numbers by Sync, CardRemoved and UnmountCardVolumes.
    uint16_t slotRefNum;  // 0: mounted by an application's own request on no card slot
};
// Records the library and volume a file was opened through, so that forgetting a volume or library
// drops its files.
struct OpenFile {
    uint16_t libRefNum;
    uint16_t volRefNum;
};
struct DefaultFolder {
    std::string type;  // a MIME type or a file-name extension, compared ignoring case
    uint32_t mediaType;
    std::string path;
};

// Guarded by mutex; being recursive, it lets a library's callback into this manager take it again
// on the same thread.
struct State {
    std::recursive_mutex mutex;
    std::vector<FsLib> libs;
    std::vector<Volume> volumes;
    std::map<uint32_t, OpenFile> files;
    std::vector<DefaultFolder> folders;
    // Sync skips these slots until CardInserted, MountCardVolume or a successful VolumeMount
    // removes them.
    std::set<uint16_t> heldSlots;    // cards removed or unmounted on request: not mounted again
    // Cleared whenever a library is installed, so the next Sync tries these cards again.
    std::set<uint16_t> failedSlots;  // cards no installed library could mount
    uint16_t nextLibRefNum = 1;
    uint16_t nextVolRefNum = 1;
};

State& S() {
    static State state;
    return state;
}

// Casts the entry at slot to Sig and calls it with the arguments as given; the slot is not checked
// against the table.
template <typename Sig, typename... A>
auto Call(const FsLib& lib, uint16_t slot, A... args) {
    return reinterpret_cast<Sig*>(lib.table[slot])(args...);
}

// The pointer points into libs and is valid only until that vector changes; callers copy the entry
// before calls that may change it.
const FsLib* LibByRef(uint16_t refNum) {
    for (const FsLib& lib : S().libs)
        if (lib.refNum == refNum) return &lib;
    return nullptr;
}

// A volume reference number that no mounted volume uses (never 0).
uint16_t NewVolRefNum() {
    // With nextVolRefNum at 65535, 65535 is tried and the counter wraps to 0, which is moved on to
    // 1; a candidate is taken only if no mounted volume uses it.
    State& s = S();
    for (;;) {
        uint16_t candidate = s.nextVolRefNum++;
        if (s.nextVolRefNum == 0) s.nextVolRefNum = 1;
        if (candidate == 0) continue;
        bool used = false;
        for (const Volume& v : s.volumes) used = used || v.volRefNum == candidate;
        if (!used) return candidate;
    }
}

uint16_t InstallLib(uint32_t creator, uint16_t* refNum) {
    State& s = S();
    // A creator already installed is not opened again; its existing number is returned.
    for (const FsLib& lib : s.libs) {
        if (lib.creator != creator) continue;
        *refNum = lib.refNum;
        return 0;
    }
    ModuleProc* table = ModuleTableOf(kFsLibType, creator);
    if (!table) return kErrLibNotFound;
    FsLib lib{0, creator, table};
    // On an open error the library's close is still called, and the library is neither recorded
    // nor given a number.
    if (uint16_t err = Call<sig::FSLibOpen>(lib, fs::FSLibOpen)) {
        Call<sig::FSLibClose>(lib, fs::FSLibClose);
        return err;
    }
    lib.refNum = s.nextLibRefNum++;
    s.libs.push_back(lib);
    s.failedSlots.clear();
    *refNum = lib.refNum;
    return 0;
}

void ForgetVolume(uint16_t volRefNum) {
    State& s = S();
    // Every open file on the volume is dropped with it, so FileLib no longer finds them.
    std::erase_if(s.volumes, [&](const Volume& v) { return v.volRefNum == volRefNum; });
    std::erase_if(s.files, [&](const auto& f) { return f.second.volRefNum == volRefNum; });
}

// Asks the volume's library to unmount it; the volume is gone once the library no longer knows it.
uint16_t UnmountVolume(const Volume& volume) {
    const FsLib* lib = LibByRef(volume.libRefNum);
    // A volume whose library is gone is simply forgotten; both errors below mean the library no
    // longer knows the volume.
    uint16_t err = lib ? Call<sig::FSVolumeUnmount>(*lib, fs::FSVolumeUnmount, volume.volRefNum) : 0;
    if (err == kLibClosed || err == kVfsErrVolumeBadRef) err = 0;
    if (!err) ForgetVolume(volume.volRefNum);
    return err;
}

// Mounts with one library: the mount record in 68K layout carries the new volume's number.
uint16_t MountWith(const FsLib& lib, uint32_t mountClass, uint16_t slotLibRefNum, uint16_t slotRefNum,
                   uint16_t* volRefNum) {
    // The number is drawn before the mount; on failure it is not recorded, though the counter has
    // moved on.
    uint16_t number = NewVolRefNum();
    // Bytes 0-1 volume number, 2-3 zero, 4-7 mount class, 8-9 slot library number, 10-11 slot
    // number, each big-endian.
    alignas(4) uint8_t record[12] = {};
    WriteBE16(record, number);
    WriteBE32(record + 4, mountClass);
    WriteBE16(record + 8, slotLibRefNum);
    WriteBE16(record + 10, slotRefNum);
    // The library reads the record as a 68K caller's: memory the OS hands out for the call.
    const HandedOutGuard handed(record, sizeof record);
    // The record's address is passed as a 32-bit value.
    uint16_t err = Call<sig::FSVolumeMount>(lib, fs::FSVolumeMount,
                                            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)));
    if (err) return err;
    S().volumes.push_back({number, lib.refNum, slotRefNum});
    *volRefNum = number;
    return 0;
}

// Brings the volumes in line with the cards: installs the loaded file-system libraries when none
// is installed, unmounts the volumes of cards whose folder went away and mounts new cards.
void Sync() {
    State& s = S();
    // Installs every loaded 'libf' module only when no library is installed; install errors are
    // ignored.
    if (s.libs.empty()) {
        for (uint32_t creator : ModuleCreatorsOfType(kFsLibType)) {
            uint16_t ref;
            InstallLib(creator, &ref);
        }
    }
    // Works on a copy because UnmountVolume erases from s.volumes.
    const std::vector<Volume> volumes = s.volumes;
    for (const Volume& v : volumes)
        if (v.slotRefNum && !CardSlotFind(v.slotRefNum, nullptr)) UnmountVolume(v);
    for (uint16_t slot : CardSlotNumbers()) {
        // Held, failed and already mounted slots are left as they are.
        if (s.heldSlots.count(slot) || s.failedSlots.count(slot)) continue;
        bool mounted = false;
        for (const Volume& v : s.volumes) mounted = mounted || v.slotRefNum == slot;
        if (mounted) continue;
        uint16_t volRefNum;
        bool done = false;
        // Each library is tried in order over a copy of the list, and the first successful mount
        // stops the tries; a slot that none mounts is marked failed.
        const std::vector<FsLib> libs = s.libs;
        for (const FsLib& lib : libs)
            if (!done) done = MountWith(lib, sig::kMountClassSlot, kCardSlotLibRefNum, slot, &volRefNum) == 0;
        if (!done) s.failedSlots.insert(slot);
    }
}

// The library of a volume (mounting new cards first when the number is not known yet).
const FsLib* VolumeLib(uint16_t volRefNum) {
    State& s = S();
    // Looks up the number once, runs Sync only if it is missing, then looks again: a card whose
    // folder appeared since the last Sync gets its number mounted before the second pass.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Volume& v : s.volumes)
            if (v.volRefNum == volRefNum) return LibByRef(v.libRefNum);
        if (pass == 0) Sync();
    }
    return nullptr;
}

const FsLib* FileLib(uint32_t fileRef) {
    // Finds directory references too, as these are opened through FileOpen like files.
    auto it = S().files.find(fileRef);
    return it == S().files.end() ? nullptr : LibByRef(it->second.libRefNum);
}

using Lock = std::lock_guard<std::recursive_mutex>;

// --- Volume and path calls --------------------------------------------------------------------

template <typename Sig, uint16_t kSlot>
uint16_t OnVolumePath(uint16_t volRefNum, const char* path) {
    // Shared by the calls that take only a volume and a path; an unknown volume is answered with
    // the bad-reference error without reaching a library.
    Lock lock(S().mutex);
    const FsLib* lib = VolumeLib(volRefNum);
    return lib ? Call<Sig>(*lib, kSlot, volRefNum, path) : kVfsErrVolumeBadRef;
}

uint16_t StandinFileCreate(uint16_t volRefNum, const char* path) {
    return OnVolumePath<sig::FSFileCreate, fs::FSFileCreate>(volRefNum, path);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel2, StandinFileCreate)

uint16_t StandinFileDelete(uint16_t volRefNum, const char* path) {
    return OnVolumePath<sig::FSFileDelete, fs::FSFileDelete>(volRefNum, path);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel8, StandinFileDelete)

uint16_t StandinDirCreate(uint16_t volRefNum, const char* path) {
    return OnVolumePath<sig::FSDirCreate, fs::FSDirCreate>(volRefNum, path);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel19, StandinDirCreate)

uint16_t StandinFileRename(uint16_t volRefNum, const char* path, const char* newName) {
    Lock lock(S().mutex);
    const FsLib* lib = VolumeLib(volRefNum);
    return lib ? Call<sig::FSFileRename>(*lib, fs::FSFileRename, volRefNum, path, newName) : kVfsErrVolumeBadRef;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel9, StandinFileRename)

uint16_t StandinFileOpen(uint16_t volRefNum, const char* path, uint16_t openMode, uint32_t* fileRefP) {
    Lock lock(S().mutex);
    const FsLib* lib = VolumeLib(volRefNum);
    if (!lib) return kVfsErrVolumeBadRef;
    // The volume is checked before the out-pointer, so an unknown volume wins over a null
    // fileRefP.
    if (!fileRefP) return sysErrParamErr;
    uint32_t ref = 0;
    // Only a successful open is recorded, keyed by the reference the library chose, so later file
    // calls reach the same library.
    uint16_t err = Call<sig::FSFileOpen>(*lib, fs::FSFileOpen, volRefNum, path, openMode, &ref);
    if (!err) {
        S().files[ref] = {lib->refNum, volRefNum};
        *fileRefP = ref;
    }
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel3, StandinFileOpen)

uint16_t StandinVolumeInfo(uint16_t volRefNum, void* infoP) {
    Lock lock(S().mutex);
    const FsLib* lib = VolumeLib(volRefNum);
    if (!lib) return kVfsErrVolumeBadRef;
    return infoP ? Call<sig::FSVolumeInfo>(*lib, fs::FSVolumeInfo, volRefNum, infoP) : sysErrParamErr;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel28, StandinVolumeInfo)

uint16_t StandinVolumeGetLabel(uint16_t volRefNum, char* label, uint16_t bufLen) {
    Lock lock(S().mutex);
    const FsLib* lib = VolumeLib(volRefNum);
    return lib ? Call<sig::FSVolumeGetLabel>(*lib, fs::FSVolumeGetLabel, volRefNum, label, bufLen)
               : kVfsErrVolumeBadRef;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel29, StandinVolumeGetLabel)

uint16_t StandinVolumeSetLabel(uint16_t volRefNum, const char* label) {
    Lock lock(S().mutex);
    const FsLib* lib = VolumeLib(volRefNum);
    return lib ? Call<sig::FSVolumeSetLabel>(*lib, fs::FSVolumeSetLabel, volRefNum, label) : kVfsErrVolumeBadRef;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel30, StandinVolumeSetLabel)

uint16_t StandinVolumeSize(uint16_t volRefNum, uint32_t* usedP, uint32_t* totalP) {
    Lock lock(S().mutex);
    const FsLib* lib = VolumeLib(volRefNum);
    if (!lib) return kVfsErrVolumeBadRef;
    // The library wants both values; a caller may ask for one.
    uint32_t used = 0, total = 0;
    uint16_t err = Call<sig::FSVolumeSize>(*lib, fs::FSVolumeSize, volRefNum, &used, &total);
    if (!err && usedP) *usedP = used;
    if (!err && totalP) *totalP = total;
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel31, StandinVolumeSize)

uint16_t StandinVolumeEnumerate(uint16_t* volRefNumP, uint32_t* iteratorP) {
    // Syncs first, so newly attached cards are counted in the enumeration.
    if (!volRefNumP || !iteratorP) return sysErrParamErr;
    Lock lock(S().mutex);
    Sync();
    const std::vector<Volume>& volumes = S().volumes;
    const uint32_t at = *iteratorP;
    // The iterator is an index into volumes: with two volumes, 0 answers the first and gives 1, 1
    // answers the second and gives the stop value, and the stop value or any index past the end
    // gives the empty error.
    if (at == kIteratorStop || at >= volumes.size()) {
        *volRefNumP = 0;
        *iteratorP = kIteratorStop;
        return kExpErrEnumerationEmpty;
    }
    *volRefNumP = volumes[at].volRefNum;
    *iteratorP = at + 1 < volumes.size() ? at + 1 : kIteratorStop;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel27, StandinVolumeEnumerate)

uint16_t StandinVolumeUnmount(uint16_t volRefNum) {
    Lock lock(S().mutex);
    State& s = S();
    for (const Volume& v : s.volumes) {
        if (v.volRefNum != volRefNum) continue;
        // Copied because UnmountVolume erases the element v refers to; the loop then returns at
        // once.
        const Volume volume = v;
        uint16_t err = UnmountVolume(volume);
        // Holding the slot keeps Sync from mounting the card again.
        if (!err && volume.slotRefNum) s.heldSlots.insert(volume.slotRefNum);
        return err;
    }
    return kVfsErrVolumeBadRef;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel26, StandinVolumeUnmount)

// The mount record is the application's, in 68K layout; the new volume's number is written back
// into its first word.
uint16_t StandinVolumeMount(uint8_t flags, uint16_t fsLibRefNum, uint8_t* params) {
    if (!params) return sysErrParamErr;
    Lock lock(S().mutex);
    Sync();
    // Mount class and slot are read from the application's record at the same offsets MountWith
    // writes.
    const uint32_t mountClass = ReadBE32(params + 4);
    const uint16_t slotLibRefNum = ReadBE16(params + 8), slotRefNum = ReadBE16(params + 10);
    // A slot-class mount of a slot that already has a volume is refused.
    if (mountClass == sig::kMountClassSlot) {
        for (const Volume& v : S().volumes)
            if (v.slotRefNum == slotRefNum) return kVfsErrNoFileSystem;  // mounted already
    }
    std::vector<FsLib> candidates;
    if (flags & kMountUseThisLibrary) {
        const FsLib* lib = LibByRef(fsLibRefNum);
        if (!lib) return kErrLibNotFound;
        candidates.push_back(*lib);
    } else {
        candidates = S().libs;
    }
    // With no candidates this error is returned; otherwise it is the last library's error.
    uint16_t err = kVfsErrNoFileSystem;
    for (const FsLib& lib : candidates) {
        uint16_t volRefNum;
        err = MountWith(lib, mountClass, slotLibRefNum, slotRefNum, &volRefNum);
        if (err) continue;
        // A successful mount releases the slot from held, and the new number is written big-endian
        // into the record's first word.
        S().heldSlots.erase(slotRefNum);
        WriteBE16(params, volRefNum);
        return 0;
    }
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel25, StandinVolumeMount)

// Formatting is the library's to refuse or do; the volume is named by its mount record.
uint16_t StandinVolumeFormat(uint8_t, uint16_t fsLibRefNum, uint8_t* params) {
    Lock lock(S().mutex);
    const FsLib* lib = LibByRef(fsLibRefNum);
    if (!lib) return kErrLibNotFound;
    // Only the library named by number is used, and the record address is passed as a 32-bit
    // value.
    return Call<sig::FSVolumeFormat>(*lib, fs::FSVolumeFormat, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(params)));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel24, StandinVolumeFormat)

// --- File calls -------------------------------------------------------------------------------

uint16_t StandinFileClose(uint32_t fileRef) {
    Lock lock(S().mutex);
    const FsLib* lib = FileLib(fileRef);
    if (!lib) return kVfsErrFileBadRef;
    uint16_t err = Call<sig::FSFileClose>(*lib, fs::FSFileClose, fileRef);
    // The record stays when the library refuses the close, so the reference still routes to it.
    if (!err) S().files.erase(fileRef);
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel4, StandinFileClose)

template <typename Sig, uint16_t kSlot, typename... A>
uint16_t OnFile(uint32_t fileRef, A... args) {
    // The file reference goes to the library first, before the call's own arguments.
    Lock lock(S().mutex);
    const FsLib* lib = FileLib(fileRef);
    return lib ? Call<Sig>(*lib, kSlot, fileRef, args...) : kVfsErrFileBadRef;
}

uint16_t StandinFileRead(uint32_t fileRef, uint32_t count, void* buffer, uint32_t* countReadP) {
    // Offset 0 and flag 0: a plain buffer written directly.
    return OnFile<sig::FSFileRead, fs::FSFileRead>(fileRef, count, buffer, uint32_t{0}, uint8_t{0}, countReadP);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel6, StandinFileRead)

// Reads into storage memory (a database record): the library writes through the storage service.
uint16_t StandinFileReadData(uint32_t fileRef, uint32_t count, void* base, uint32_t offset, uint32_t* countReadP) {
    // Flag 1 marks base as storage memory, with the offset into it.
    return OnFile<sig::FSFileRead, fs::FSFileRead>(fileRef, count, base, offset, uint8_t{1}, countReadP);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel5, StandinFileReadData)

uint16_t StandinFileWrite(uint32_t fileRef, uint32_t count, const void* data, uint32_t* countWrittenP) {
    return OnFile<sig::FSFileWrite, fs::FSFileWrite>(fileRef, count, data, countWrittenP);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel7, StandinFileWrite)

uint16_t StandinFileSeek(uint32_t fileRef, uint16_t origin, int32_t offset) {
    return OnFile<sig::FSFileSeek, fs::FSFileSeek>(fileRef, origin, offset);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel10, StandinFileSeek)

uint16_t StandinFileEOF(uint32_t fileRef) { return OnFile<sig::FSFileEOF, fs::FSFileEOF>(fileRef); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel11, StandinFileEOF)

uint16_t StandinFileTell(uint32_t fileRef, uint32_t* positionP) {
    return OnFile<sig::FSFileTell, fs::FSFileTell>(fileRef, positionP);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel12, StandinFileTell)

uint16_t StandinFileResize(uint32_t fileRef, uint32_t size) {
    return OnFile<sig::FSFileResize, fs::FSFileResize>(fileRef, size);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel13, StandinFileResize)

uint16_t StandinFileGetAttributes(uint32_t fileRef, uint32_t* attributesP) {
    return OnFile<sig::FSFileGetAttributes, fs::FSFileGetAttributes>(fileRef, attributesP);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel14, StandinFileGetAttributes)

uint16_t StandinFileSetAttributes(uint32_t fileRef, uint32_t attributes) {
    return OnFile<sig::FSFileSetAttributes, fs::FSFileSetAttributes>(fileRef, attributes);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel15, StandinFileSetAttributes)

uint16_t StandinFileGetDate(uint32_t fileRef, uint16_t which, uint32_t* dateP) {
    return OnFile<sig::FSFileGetDate, fs::FSFileGetDate>(fileRef, which, dateP);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel16, StandinFileGetDate)

uint16_t StandinFileSetDate(uint32_t fileRef, uint16_t which, uint32_t date) {
    return OnFile<sig::FSFileSetDate, fs::FSFileSetDate>(fileRef, which, date);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel17, StandinFileSetDate)

uint16_t StandinFileSize(uint32_t fileRef, uint32_t* sizeP) {
    return OnFile<sig::FSFileSize, fs::FSFileSize>(fileRef, sizeP);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel18, StandinFileSize)

uint16_t StandinDirEntryEnumerate(uint32_t dirRef, uint32_t* iteratorP, void* infoP) {
    // The directory reference must come from FileOpen, as only those references are recorded.
    return OnFile<sig::FSDirEntryEnumerate, fs::FSDirEntryEnumerate>(dirRef, iteratorP, infoP);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel20, StandinDirEntryEnumerate)

// --- Libraries, default folders and what this OS does not do ----------------------------------

uint16_t StandinInstallFSLib(uint32_t creator, uint16_t* fsLibRefNumP) {
    Lock lock(S().mutex);
    uint16_t ref = 0;
    uint16_t err = InstallLib(creator, &ref);
    // The out-value gets 0 on any error.
    if (fsLibRefNumP) *fsLibRefNumP = err ? 0 : ref;
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel32, StandinInstallFSLib)

uint16_t StandinRemoveFSLib(uint16_t fsLibRefNum) {
    Lock lock(S().mutex);
    State& s = S();
    const FsLib* found = LibByRef(fsLibRefNum);
    if (!found) return kErrLibNotFound;
    // Copied because the erase below removes the entry found points at; the library is closed
    // last, after its volumes and files are gone, and its close result is the call's result.
    const FsLib lib = *found;
    const std::vector<Volume> volumes = s.volumes;
    for (const Volume& v : volumes)
        if (v.libRefNum == lib.refNum) UnmountVolume(v);
    std::erase_if(s.libs, [&](const FsLib& l) { return l.refNum == lib.refNum; });
    std::erase_if(s.files, [&](const auto& f) { return f.second.libRefNum == lib.refNum; });
    return Call<sig::FSLibClose>(lib, fs::FSLibClose);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel33, StandinRemoveFSLib)

uint16_t StandinCustomControl(uint32_t fsCreator, uint32_t apiCreator, uint16_t selector, void* valueP,
                              uint16_t* valueLenP) {
    Lock lock(S().mutex);
    // Syncs first, which installs the loaded libraries when none is installed yet.
    Sync();
    for (const FsLib& lib : S().libs) {
        if (lib.creator != fsCreator) continue;
        // Only the first library with that creator is asked; it is copied before the call so a
        // callback that changes the list cannot invalidate the argument.
        const FsLib copy = lib;
        return Call<sig::FSCustomControl>(copy, fs::FSCustomControl, apiCreator, selector, valueP, valueLenP);
    }
    return kVfsErrNoFileSystem;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel1, StandinCustomControl)

uint16_t StandinRegisterDefaultDirectory(const char* type, uint32_t mediaType, const char* path) {
    if (!type || !path) return sysErrParamErr;
    Lock lock(S().mutex);
    for (DefaultFolder& f : S().folders) {
        // The same type (case ignored) and media type replace the registered path instead of
        // adding a second entry.
        if (f.mediaType == mediaType && strcasecmp(f.type.c_str(), type) == 0) {
            f.path = path;
            return 0;
        }
    }
    S().folders.push_back({type, mediaType, path});
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel22, StandinRegisterDefaultDirectory)

uint16_t StandinUnregisterDefaultDirectory(const char* type, uint32_t mediaType) {
    if (!type) return sysErrParamErr;
    Lock lock(S().mutex);
    const size_t removed = std::erase_if(S().folders, [&](const DefaultFolder& f) {
        return f.mediaType == mediaType && strcasecmp(f.type.c_str(), type) == 0;
    });
    // Returns not-found when no entry matched.
    return removed ? 0 : kVfsErrFileNotFound;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel23, StandinUnregisterDefaultDirectory)

// The folder registered for a type on the volume's media, else for that type on any media.
uint16_t StandinGetDefaultDirectory(uint16_t volRefNum, const char* type, char* path, uint16_t* bufLenP) {
    if (!type || !bufLenP) return sysErrParamErr;
    Lock lock(S().mutex);
    const FsLib* lib = VolumeLib(volRefNum);
    if (!lib) return kVfsErrVolumeBadRef;
    alignas(4) uint8_t info[28] = {};
    uint32_t media = 0;
    // The media type is copied from bytes 20-23 of the volume information in host byte order; if
    // the library's call fails it stays 0.
    if (Call<sig::FSVolumeInfo>(*lib, fs::FSVolumeInfo, volRefNum, info) == 0) std::memcpy(&media, info + 20, 4);
    const DefaultFolder* found = nullptr;
    for (const DefaultFolder& f : S().folders) {
        // An entry for the volume's media type ends the search; otherwise the first entry for the
        // type is kept.
        if (strcasecmp(f.type.c_str(), type) != 0) continue;
        if (f.mediaType == media) {
            found = &f;
            break;
        }
        if (!found) found = &f;
    }
    if (!found) return kVfsErrFileNotFound;
    // The length counts the terminator: "/DCIM" needs 6, so a length of 5 or a null path answers
    // the overflow error with 6 in *bufLenP.
    if (!path || found->path.size() + 1 > *bufLenP) {
        *bufLenP = static_cast<uint16_t>(found->path.size() + 1);
        return kVfsErrBufferOverflow;
    }
    std::memcpy(path, found->path.c_str(), found->path.size() + 1);
    *bufLenP = static_cast<uint16_t>(found->path.size() + 1);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSystemSel21, StandinGetDefaultDirectory)

// Records of database files on a volume, and the database import and export that report their
// progress through a callback, are not built in this OS (VolumeDatabases.cpp serves the rest):
// the calls answer "not implemented" and leave every out-value alone.
// Each takes its own parameters, so that callers are checked against them.
template <typename... Args>
uint16_t StandinNotImplemented(Args...) {
    return kExpErrUnimplemented;
}
template <typename... Args>
bool RegisterAnswer(uint16_t slot, uint16_t (*answer)(Args...)) {
    // Registers the function with the name of its signature's type, which ties callers to the
    // exact parameter list.
    return RegisterBuiltin(Library::System, slot, reinterpret_cast<ModuleProc>(answer),
                           typeid(uint16_t(Args...)).name());
}
using VfsProgress = uint16_t(uint32_t, uint32_t, void*);
// Evaluated at static initialisation; && stops at the first registration that answers false.
[[maybe_unused]] const bool kNotImplementedRegistered =
    RegisterAnswer(sysslot::FileSystemSel38, &StandinNotImplemented<uint32_t, uint16_t, uint32_t*, uint8_t*, uint32_t*>) &&
    RegisterAnswer(sysslot::FileSystemSel39,
                   &StandinNotImplemented<uint16_t, const char*, uint16_t*, uint32_t*, VfsProgress*, void*>) &&
    RegisterAnswer(sysslot::FileSystemSel40,
                   &StandinNotImplemented<uint16_t, const char*, uint16_t, uint32_t, VfsProgress*, void*>);

// --- The expansion manager ----------------------------------------------------------------------

// Whether the card in a slot is one that a library of this file-system type serves.
uint8_t StandinExpCardCheck(uint16_t, uint16_t slotRefNum, uint32_t fsType) {
    // Answers 1 only for the host-folder file-system type and a slot that has a folder.
    return fsType == kHostFolderFsType && CardSlotFind(slotRefNum, nullptr) ? 1 : 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExpCardCheck, StandinExpCardCheck)

uint16_t StandinSlotDriverInstall(uint32_t creator, uint16_t* slotLibRefNumP) {
    // Only the card slot driver's creator is accepted, and every slot is answered with its one
    // fixed library number.
    if (creator != kCardSlotDriverCreator) return kErrLibNotFound;
    if (slotLibRefNumP) *slotLibRefNumP = kCardSlotLibRefNum;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExpansionSel1, StandinSlotDriverInstall)

// The host-folder slot driver is part of this OS: it is neither removed nor does it register or
// unregister slots through these calls, and its cards have no serial port.
template <typename... Args>
uint16_t StandinExpUnsupported(Args...) {
    return kExpErrUnsupported;
}
// Each registration gives the unsupported answer the parameter list of the call it stands for.
[[maybe_unused]] const bool kUnsupportedRegistered =
    RegisterAnswer(sysslot::ExpansionSel2, &StandinExpUnsupported<uint16_t>) &&
    RegisterAnswer(sysslot::ExpansionSel4, &StandinExpUnsupported<uint16_t, uint16_t*>) &&
    RegisterAnswer(sysslot::ExpansionSel5, &StandinExpUnsupported<uint16_t>) &&
    RegisterAnswer(sysslot::ExpansionSel11, &StandinExpUnsupported<uint16_t, uint32_t*>);

uint16_t StandinSlotLibFind(uint16_t slotRefNum, uint16_t* slotLibRefNumP) {
    if (!CardSlotFind(slotRefNum, nullptr)) return kExpErrInvalidSlot;
    if (slotLibRefNumP) *slotLibRefNumP = kCardSlotLibRefNum;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExpansionSel3, StandinSlotLibFind)

uint16_t StandinCardPresent(uint16_t slotRefNum) {
    return CardSlotFind(slotRefNum, nullptr) ? 0 : kExpErrInvalidSlot;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExpansionSel8, StandinCardPresent)

// A card inserted: mounted again even after an unmount on request.
uint16_t StandinCardInserted(uint16_t slotRefNum) {
    if (!CardSlotFind(slotRefNum, nullptr)) return kExpErrInvalidSlot;
    Lock lock(S().mutex);
    // Clearing both marks makes Sync try the card again.
    S().heldSlots.erase(slotRefNum);
    S().failedSlots.erase(slotRefNum);
    Sync();
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExpansionSel6, StandinCardInserted)

// A card removed: its volumes are unmounted, and it stays unmounted until it is inserted again.
uint16_t StandinCardRemoved(uint16_t slotRefNum) {
    Lock lock(S().mutex);
    State& s = S();
    const std::vector<Volume> volumes = s.volumes;
    for (const Volume& v : volumes)
        if (v.slotRefNum == slotRefNum) UnmountVolume(v);
    // Held even if no volume was mounted on the slot.
    s.heldSlots.insert(slotRefNum);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExpansionSel7, StandinCardRemoved)

// The card information record: u32 capabilities (1 storage, 2 read-only), then four 32-byte texts
// (maker, product, device class, unique id).
uint16_t StandinCardInfo(uint16_t slotRefNum, uint8_t* infoP) {
    CardSlotFolder folder;
    if (!CardSlotFind(slotRefNum, &folder)) return kExpErrInvalidSlot;
    if (!infoP) return sysErrParamErr;
    // 132 bytes: 4 for the capabilities and four 32-byte texts; zeroing first terminates every
    // text.
    std::memset(infoP, 0, 132);
    // 3 is storage and read-only, 1 storage alone; written in host byte order.
    const uint32_t capabilities = folder.readOnly ? 0x3 : 0x1;
    std::memcpy(infoP, &capabilities, 4);
    std::strcpy(reinterpret_cast<char*>(infoP + 4), "Vantor");
    std::strcpy(reinterpret_cast<char*>(infoP + 36), "Host folder");
    std::strcpy(reinterpret_cast<char*>(infoP + 68), "Folder");
    // snprintf keeps the text within its 32 bytes.
    std::snprintf(reinterpret_cast<char*>(infoP + 100), 32, "Slot %u", slotRefNum);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExpansionSel9, StandinCardInfo)

uint16_t StandinSlotEnumerate(uint16_t* slotRefNumP, uint32_t* iteratorP) {
    if (!slotRefNumP || !iteratorP) return sysErrParamErr;
    // The iterator is an index into the current slot numbers, stepped as in VolumeEnumerate; no
    // lock is taken.
    const std::vector<uint16_t> slots = CardSlotNumbers();
    const uint32_t at = *iteratorP;
    if (at == kIteratorStop || at >= slots.size()) {
        *slotRefNumP = 0;
        *iteratorP = kIteratorStop;
        return kExpErrEnumerationEmpty;
    }
    *slotRefNumP = slots[at];
    *iteratorP = at + 1 < slots.size() ? at + 1 : kIteratorStop;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExpansionSel10, StandinSlotEnumerate)

}  // namespace

// Clears every record and restarts numbering at 1; no library is called.
void ResetFileSystems() {
    Lock lock(S().mutex);
    State& s = S();
    s.libs.clear();
    s.volumes.clear();
    s.files.clear();
    s.folders.clear();
    s.heldSlots.clear();
    s.failedSlots.clear();
    s.nextLibRefNum = 1;
    s.nextVolRefNum = 1;
}

uint16_t MountCardVolume(uint16_t slotRefNum) {
    Lock lock(S().mutex);
    State& s = S();
    // The card is released from held and failed so that Sync mounts it; returns its volume number,
    // or 0 when no library mounted it.
    s.heldSlots.erase(slotRefNum);
    s.failedSlots.erase(slotRefNum);
    Sync();
    for (const Volume& v : s.volumes)
        if (v.slotRefNum == slotRefNum) return v.volRefNum;
    return 0;
}

void UnmountCardVolumes(uint16_t slotRefNum) {
    Lock lock(S().mutex);
    // Unmounts without holding the slot, so a later Sync may mount the card again while its folder
    // is present.
    const std::vector<Volume> volumes = S().volumes;
    for (const Volume& v : volumes)
        if (v.slotRefNum == slotRefNum) UnmountVolume(v);
}

// Reports the volumes as recorded, without Sync.
std::vector<uint16_t> MountedVolumes() {
    Lock lock(S().mutex);
    std::vector<uint16_t> numbers;
    for (const Volume& v : S().volumes) numbers.push_back(v.volRefNum);
    return numbers;
}

}  // namespace vantor::os
