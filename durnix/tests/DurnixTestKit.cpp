/*
 * Sets up a volume for the library's tests: a 68K environment table with three slots, scripted
 * answers for the system slots the library calls, and a temporary folder whose card subfolder is
 * mounted as volume kVol on card slot kSlot. SetUp registers the table before FSLibOpen and Mount,
 * so the mount's record conversion finds RecordToNative. The current-context slot returns a marker
 * address that RecordToNative checks for, and both context slots count their calls in one shared
 * record that SetUp clears. TearDown closes the library as often as it is open and removes the
 * folder before unregistering the table. Small helpers read, size and write host files and open
 * device paths.
 */
#include "DurnixTestKit.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/BigEndian.h"
#include "common/FourCC.h"
#include "common/module/A68kSlots.h"
#include "common/module/ModuleGlue.h"
#include "common/module/SystemSlots.h"
#include "standin/os/CardSlots.h"

namespace durnix::test {
namespace {

using vantor::os::Library;
namespace sysslot = vantor::sysslot;

// Its address is what CurrentContext returns; RecordToNative accepts only that address, so a
// conversion asked for with GlobalContext's null context is refused.
int gContextMarker;

// Each call is counted in A68kContextCalls, so a test can tell which of the two contexts the
// library asked for.
void* CurrentContext() {
    ++A68kContextCalls().current;
    return &gContextMarker;
}
void* GlobalContext() {
    ++A68kContextCalls().global;
    return nullptr;
}
// The mount record's conversion: the one layout the library passes, from the current context.
uint16_t RecordToNative(void* context, void* native, uint32_t p, const uint8_t* layout) {
    // Refuses with errBadArgument unless the context is the marker and the layout matches
    // kMountParamsLayout byte for byte.
    if (context != &gContextMarker || std::memcmp(layout, kMountParamsLayout, sizeof kMountParamsLayout) != 0)
        return errBadArgument;
    // `p` is the 32-bit address that MountRecord68K::Address gave, turned back into a host
    // pointer.
    const auto* in = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(p));
    auto* out = static_cast<DurnixMountParams*>(native);
    // The offsets 0, 2, 4, 8 and 10 mirror the writes in MountRecord68K: 16-bit volume, 16-bit
    // reserved, 32-bit class, 16-bit slot library, 16-bit slot, 12 bytes in all.
    out->volRefNum = vantor::ReadBE16(in);
    out->reserved = vantor::ReadBE16(in + 2);
    out->mountClass = vantor::ReadBE32(in + 4);
    out->slotLibRefNum = vantor::ReadBE16(in + 8);
    out->slotRefNum = vantor::ReadBE16(in + 10);
    return 0;
}

vantor::ModuleProc* A68kTable() {
    // Built on the first call only; slots that are not set stay null. The static vector keeps
    // data() pointing at the same table for every later registration.
    static std::vector<vantor::ModuleProc> table = [] {
        std::vector<vantor::ModuleProc> t(vantor::kA68kSlotCount, nullptr);
        t[vantor::a68kslot::A68kGetCurrentContext] = reinterpret_cast<vantor::ModuleProc>(&CurrentContext);
        t[vantor::a68kslot::A68kGetGlobalContext] = reinterpret_cast<vantor::ModuleProc>(&GlobalContext);
        t[vantor::a68kslot::A68kRecordToNative] = reinterpret_cast<vantor::ModuleProc>(&RecordToNative);
        return t;
    }();
    return table.data();
}

}  // namespace

ContextCalls& A68kContextCalls() {
    // A function-local static, so the kit's slots and the tests read and write the same counters.
    static ContextCalls calls;
    return calls;
}

MountRecord68K::MountRecord68K(uint16_t volRefNum, uint32_t mountClass, uint16_t slotLibRefNum,
                               uint16_t slotRefNum) {
    vantor::WriteBE16(bytes, volRefNum);
    vantor::WriteBE16(bytes + 2, 0);
    vantor::WriteBE32(bytes + 4, mountClass);
    vantor::WriteBE16(bytes + 8, slotLibRefNum);
    vantor::WriteBE16(bytes + 10, slotRefNum);
}

void VolumeTest::SetUp() {
    StandinTest::SetUp();
    vantor::glue::SetSystemTable(vantor::os::SystemTable());
    vantor::os::RegisterTable(vantor::kA68kType, vantor::kA68kCreator, A68kTable(), vantor::kA68kSlotCount);
    // Cleared after the table is registered, so the counts hold only this test's calls.
    A68kContextCalls() = {};
    // The OS's side of the library's calls: default folders, notifications, the card check, and
    // the file and volume closes that the OS does through its file-system manager.
    for (uint16_t slot : {sysslot::FileSystemSel22, sysslot::FileSystemSel23, sysslot::SysNotifyUnregisterDirect,
                          sysslot::FileSystemSel4, sysslot::FileSystemSel26})
        vantor::os::ScriptResult(Library::System, slot, 0);
    vantor::os::ScriptResult(Library::System, sysslot::ExpCardCheck, 1);
    // mkdtemp rewrites the XXXXXX in place, so `pattern` then names the folder it made. The
    // volume's root is a subfolder of it, which leaves room beside the root for things that must
    // stay outside the volume.
    char pattern[] = "/tmp/durnix-volume-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
    root_ = top_ + "/card";
    std::filesystem::create_directories(root_);
    ASSERT_EQ(FSLibOpen(), 0);
    ASSERT_EQ(Mount(kVol, kSlot, root_), 0);
}

void VolumeTest::TearDown() {
    while (DurnixGlobalsGet()->openCount) FSLibClose();
    // Owner permissions are added back on top_ first, so a test that took them away does not stop
    // remove_all.
    std::filesystem::permissions(top_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(top_);
    vantor::os::UnregisterModule(vantor::kA68kType, vantor::kA68kCreator);
    StandinTest::TearDown();
}

Status VolumeTest::Mount(uint16_t vol, uint16_t slot, const std::string& root, bool readOnly) {
    vantor::os::CardSlotFolder folder;
    folder.root = root;
    folder.readOnly = readOnly;
    // The slot's folder is attached before the mount, so that FSVolumeMount finds root_ behind
    // slot `slot`.
    vantor::os::CardSlotAttach(slot, folder);
    MountRecord68K record(vol, vantor::FourCC("libs"), kSlotLib, slot);
    return FSVolumeMount(record.Address());
}

std::string VolumeTest::Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives an empty string, since a failed stream yields an empty range.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

off_t VolumeTest::HostSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

void VolumeTest::Write(const std::string& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the statement, before the caller
    // looks at the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

FileRef VolumeTest::Open(const char* path, uint16_t mode) {
    FileRef ref = 0;
    // A failed open records a non-fatal failure naming the path and returns 0.
    EXPECT_EQ(FSFileOpen(kVol, path, mode, &ref), 0) << path;
    return ref;
}

}  // namespace durnix::test
