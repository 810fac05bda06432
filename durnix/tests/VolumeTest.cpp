// The library's operations on a real temporary folder: what the host sees after each one is
// checked with the host's own calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>

#include "DurnixTestKit.h"
#include "common/FourCC.h"
#include "common/module/SystemCalls.h"
#include "common/module/SystemSlots.h"
#include "durnix/tests/HostRacer.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/StandinOs.h"

namespace durnix::test {
namespace {

namespace fs = std::filesystem;
using vantor::FourCC;
using vantor::os::Library;
namespace sysslot = vantor::sysslot;

TEST_F(VolumeTest, OpenAndCloseCountUsesAndRegisterTheDefaultFolders) {
    // The library's open made six registrations through this slot. The test expects them in this
    // order, each with the creator 'zibo' and a folder for each type or extension.
    auto registrations = vantor::os::CallsOf(Library::System, sysslot::FileSystemSel22);
    ASSERT_EQ(registrations.size(), 6u);
    const char* expected[][2] = {{"image/jpeg", "/jpegs/"}, {".jpeg", "/jpegs/"},      {".jpg", "/jpegs/"},
                                 {"image/tiff", "/pictures/"}, {".tiff", "/pictures/"}, {".tif", "/pictures/"}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_STREQ(reinterpret_cast<const char*>(registrations[i].args[0]), expected[i][0]);
        EXPECT_EQ(registrations[i].args[1], FourCC("zibo"));
        EXPECT_STREQ(reinterpret_cast<const char*>(registrations[i].args[2]), expected[i][1]);
    }
    uint32_t value = 0;
    // While the library is open, feature 0 of 'expn' reads 200; after the last close the same
    // lookup fails.
    EXPECT_EQ(vantor::sys::FtrGet(FourCC("expn"), 0, &value), 0);
    EXPECT_EQ(value, 200u);

    // A second open only counts; its close only decrements.
    EXPECT_EQ(FSLibOpen(), 0);
    EXPECT_EQ(FSLibClose(), 0);
    EXPECT_TRUE(vantor::os::CallsOf(Library::System, sysslot::FileSystemSel23).empty());
    // Version 2 is also what the 68K program checks after finding the library by name.
    uint32_t version = FSLibAPIVersion();
    EXPECT_EQ(version, 2u);

    // The last close asks the OS to unmount the volume and closes what is still open, and drops
    // the current application's notification.
    uint32_t app = vantor::os::AddDatabase("App", FourCC("appl"), FourCC("tApp"), 1);
    vantor::os::SetCurrentAppDatabase(app);
    FileRef ref = 0;
    Write(root_ + "/a", "x");
    // A file left open across the last close. Afterwards its reference answers errNotOpen, whereas
    // a reference dropped by an unmount answers errBadArgument.
    ASSERT_EQ(FSFileOpen(kVol, "/a", kModeRead, &ref), 0);
    EXPECT_EQ(FSLibClose(), 0);
    auto unmounts = vantor::os::CallsOf(Library::System, sysslot::FileSystemSel26);
    ASSERT_EQ(unmounts.size(), 1u);
    // Only the low 16 bits of the recorded argument carry the volume number.
    EXPECT_EQ(unmounts[0].args[0] & 0xFFFF, kVol);
    // There are as many Sel23 calls on the last close as there were Sel22 registrations at open.
    EXPECT_EQ(vantor::os::CallsOf(Library::System, sysslot::FileSystemSel23).size(), 6u);
    auto notify = vantor::os::CallsOf(Library::System, sysslot::SysNotifyUnregisterDirect);
    ASSERT_EQ(notify.size(), 1u);
    EXPECT_EQ(notify[0].args[0], app);
    EXPECT_EQ(notify[0].args[1], FourCC("rstf"));
    EXPECT_NE(vantor::sys::FtrGet(FourCC("expn"), 0, &value), 0);

    // Closed: every operation says so, and a further close is refused.
    uint32_t size = 0;
    // Once closed, every call answers errNotOpen, whatever reference or volume it names.
    EXPECT_EQ(FSFileSize(ref, &size), errNotOpen);
    EXPECT_EQ(FSFileCreate(kVol, "/b"), errNotOpen);
    EXPECT_EQ(FSLibClose(), errNotOpen);
    EXPECT_EQ(DurnixGlobalsGet()->openCount, 0u);
}

TEST_F(VolumeTest, MountReadsTheCallersRecordThroughTheCurrentContext) {
    // Mounting reads the caller's record by way of the current 68K context; the global one is not
    // called.
    EXPECT_GE(A68kContextCalls().current, 1);
    EXPECT_EQ(A68kContextCalls().global, 0);
    EXPECT_STREQ(DurnixGlobalsGet()->volumes[0].root, root_.c_str());

    // 'libx' is not the mount class of the fixture's volume ('libs', as the volume information
    // shows), so the record is refused.
    MountRecord68K wrongClass(2, FourCC("libx"), kSlotLib, kSlot);
    EXPECT_EQ(FSVolumeMount(wrongClass.Address()), errBadParam);
    // With the card check scripted to 0 the slot holds the wrong card. With 1 the mount goes on to
    // the volume number, and kVol is already taken.
    vantor::os::ScriptResult(Library::System, sysslot::ExpCardCheck, 0);
    EXPECT_EQ(Mount(2, 4, root_), errWrongCard);
    vantor::os::ScriptResult(Library::System, sysslot::ExpCardCheck, 1);
    EXPECT_EQ(Mount(kVol, 4, root_), errBadArgument);  // that number is mounted already

    // A root with a trailing separator loses it; a slot without a folder leaves its entry free.
    fs::create_directories(top_ + "/other");
    // The trailing '/' is cut before the root is stored, and the next entry holds it.
    EXPECT_EQ(Mount(2, 4, top_ + "/other/"), 0);
    EXPECT_STREQ(DurnixGlobalsGet()->volumes[1].root, (top_ + "/other").c_str());
    // Slot 9 has no folder attached, so the mount fails and the third entry keeps volRefNum 0.
    MountRecord68K noFolder(3, FourCC("libs"), kSlotLib, 9);
    EXPECT_NE(FSVolumeMount(noFolder.Address()), 0);
    EXPECT_EQ(DurnixGlobalsGet()->volumes[2].volRefNum, 0);

    // Eight volumes at most.
    for (uint16_t vol = 3; vol <= 8; ++vol) EXPECT_EQ(Mount(vol, 4, root_), 0);
    // With kVol, 2 and 3 to 8 mounted, all eight entries are in use. Volume 9 finds none until
    // unmounting 5 frees one.
    EXPECT_EQ(Mount(9, 4, root_), errNoMemoryOrSlot);
    EXPECT_EQ(FSVolumeUnmount(5), 0);
    EXPECT_EQ(Mount(9, 4, root_), 0);
    EXPECT_EQ(FSVolumeUnmount(77), errNoSuchVolume);
}

TEST_F(VolumeTest, FilesAreCreatedWrittenAndReadBackOnTheHost) {
    ASSERT_EQ(FSFileCreate(kVol, "/Memo.txt"), 0);
    struct stat st;
    // The host sees an empty file at once, with permission bits 0666.
    ASSERT_EQ(stat((root_ + "/Memo.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);

    // The spelling differs from the host's in case; lookup matches the existing "Memo.txt" instead
    // of making another file.
    FileRef ref = Open("/memo.TXT", 0x07);  // the host's spelling is found
    uint32_t n = 0;
    ASSERT_EQ(FSFileWrite(ref, 11, "hello world", &n), 0);
    EXPECT_EQ(n, 11u);
    // Each write reaches the host file at once, with no close in between.
    EXPECT_EQ(Contents(root_ + "/Memo.txt"), "hello world");  // written through at once
    // The arguments are origin, then offset. Origin 0 counts from the start, so the read below
    // begins at byte 6 and gets "world".
    ASSERT_EQ(FSFileSeek(ref, 0, 6), 0);
    char buffer[16] = {};
    // After the count and buffer come an offset into the buffer and a storage-memory flag, both 0
    // here.
    ASSERT_EQ(FSFileRead(ref, 5, buffer, 0, 0, &n), 0);
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(FSFileClose(ref), 0);
    // Closing frees the reference, so a second close finds nothing under it.
    EXPECT_EQ(FSFileClose(ref), errBadArgument);  // a closed reference is no longer followed

    // Creating an existing file leaves it untouched.
    EXPECT_EQ(FSFileCreate(kVol, "/memo.txt"), errFileExists);
    EXPECT_EQ(Contents(root_ + "/Memo.txt"), "hello world");
    // Create makes no missing parent folders.
    EXPECT_EQ(FSFileCreate(kVol, "/missing/new"), errPathNotFound);

    // Write only (0x05) empties the file; read and write (0x07) needs an existing one.
    FileRef missing = 0;
    // Read-and-write mode does not create, so the open fails.
    EXPECT_EQ(FSFileOpen(kVol, "/nothing", 0x07, &missing), errPathNotFound);
    ref = Open("/Memo.txt", 0x05);
    EXPECT_EQ(HostSize(root_ + "/Memo.txt"), 0);
    // A write-only stream refuses reads.
    EXPECT_EQ(FSFileRead(ref, 1, buffer, 0, 0, &n), errPermission);
    EXPECT_EQ(FSFileClose(ref), 0);
}

TEST_F(VolumeTest, ModesThatAskNeitherReadNorWriteAreRefusedAndTruncateNothing) {
    Write(root_ + "/keep", "contents");
    // Each of these values is refused before the host file is touched, so the reference stays 0
    // and nothing is truncated.
    for (uint16_t mode : {0x00, 0x01, 0x04}) {
        FileRef ref = 0;
        EXPECT_EQ(FSFileOpen(kVol, "/keep", mode, &ref), errBadArgument) << mode;
        EXPECT_EQ(ref, 0u);
    }
    EXPECT_EQ(Contents(root_ + "/keep"), "contents");

    // A read-only volume refuses every change and still reads.
    fs::create_directories(top_ + "/ro");
    Write(top_ + "/ro/file", "ro");
    // The trailing true mounts the folder read-only.
    ASSERT_EQ(Mount(2, 4, top_ + "/ro", true), 0);
    FileRef ref = 0;
    EXPECT_EQ(FSFileOpen(2, "/file", 0x07, &ref), errVolumeReadOnly);
    EXPECT_EQ(FSFileOpen(2, "/file", 0x05, &ref), errVolumeReadOnly);
    // A mode refused on its own still answers errBadArgument on a read-only volume, not
    // errVolumeReadOnly.
    EXPECT_EQ(FSFileOpen(2, "/file", 0x01, &ref), errBadArgument);
    EXPECT_EQ(FSFileCreate(2, "/new"), errVolumeReadOnly);
    EXPECT_EQ(FSFileDelete(2, "/file"), errVolumeReadOnly);
    EXPECT_EQ(FSFileRename(2, "/file", "other"), errVolumeReadOnly);
    EXPECT_EQ(FSDirCreate(2, "/dir"), errVolumeReadOnly);
    EXPECT_EQ(FSVolumeSetLabel(2, "x"), errVolumeReadOnly);
    // Opening to read works; only changes made through the reference are refused.
    ASSERT_EQ(FSFileOpen(2, "/file", kModeRead, &ref), 0);
    EXPECT_EQ(FSFileSetDate(ref, 2, 0), errVolumeReadOnly);
    EXPECT_EQ(FSFileSetAttributes(ref, kAttrReadOnly), errVolumeReadOnly);
    EXPECT_EQ(Contents(top_ + "/ro/file"), "ro");
    EXPECT_TRUE(fs::exists(top_ + "/ro/file"));
    EXPECT_FALSE(fs::exists(top_ + "/ro/new"));
}

TEST_F(VolumeTest, ReadsRunInChunksAndStopAtTheEnd) {
    std::string data(1300, 0);
    // Each byte is its index times 7, so a block read from the wrong offset would not compare
    // equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    Write(root_ + "/big", data);
    FileRef ref = Open("/big", kModeRead);
    // The buffer is larger than the file and filled with 0xEE, so any byte written past the count
    // shows.
    std::string got(1400, '\xEE');
    uint32_t n = 0;
    ASSERT_EQ(FSFileRead(ref, 1300, got.data(), 0, 0, &n), 0);
    EXPECT_EQ(n, 1300u);
    EXPECT_EQ(got.substr(0, 1300), data);
    // Reading exactly up to the end does not yet report the end; only a read that asks for more
    // does.
    EXPECT_EQ(FSFileEOF(ref), 0);

    // Past the end: the bytes that were there, counted, then the end.
    ASSERT_EQ(FSFileSeek(ref, 0, 1000), 0);
    got.assign(1400, '\xEE');
    // From 1000 only 300 of the 600 asked bytes remain. They land at buffer offset 100, n is 300,
    // the status is errEndOfFile, and got[400] keeps its fill.
    EXPECT_EQ(FSFileRead(ref, 600, got.data(), 100, 0, &n), errEndOfFile);
    EXPECT_EQ(n, 300u);
    EXPECT_EQ(got.substr(100, 300), data.substr(1000));
    EXPECT_EQ(got[400], '\xEE');
    EXPECT_EQ(FSFileEOF(ref), errEndOfFile);
    // A null count pointer is accepted; the status alone reports the end.
    EXPECT_EQ(FSFileRead(ref, 10, got.data(), 0, 0, nullptr), errEndOfFile);

    // Into storage memory: through the storage write, which refuses plain writes there.
    void* chunk = vantor::sys::MemChunkNew(vantor::os::kStorageHeapID, 64, 0);
    ASSERT_NE(chunk, nullptr);
    ASSERT_EQ(FSFileSeek(ref, 0, 0), 0);
    // 32 bytes from the start of the file land at offset 16 in the chunk.
    ASSERT_EQ(FSFileRead(ref, 32, chunk, 16, 1, &n), 0);
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(chunk) + 16, data.data(), 32), 0);
    vantor::sys::MemChunkFree(chunk);
    EXPECT_EQ(FSFileClose(ref), 0);
}

TEST_F(VolumeTest, ReadsAndWritesAlternateOnOneStream) {
    Write(root_ + "/mix", "abcdefgh");
    FileRef ref = Open("/mix", 0x07);
    char buffer[8] = {};
    uint32_t n = 0;
    // Trace: "ab" is read (position 2), "XY" overwrites "cd" (position 4), "ef" is read (position
    // 6), and "Z" overwrites "g" (position 7), leaving "abXYefZh".
    ASSERT_EQ(FSFileRead(ref, 2, buffer, 0, 0, &n), 0);
    ASSERT_EQ(FSFileWrite(ref, 2, "XY", &n), 0);
    ASSERT_EQ(FSFileRead(ref, 2, buffer, 0, 0, &n), 0);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    ASSERT_EQ(FSFileWrite(ref, 1, "Z", &n), 0);
    EXPECT_EQ(Contents(root_ + "/mix"), "abXYefZh");
    uint32_t position = 0;
    ASSERT_EQ(FSFileTell(ref, &position), 0);
    EXPECT_EQ(position, 7u);
    // Origin 3 is not an origin the library takes.
    EXPECT_EQ(FSFileSeek(ref, 3, 0), errBadArgument);
    EXPECT_EQ(FSFileClose(ref), 0);
}

TEST_F(VolumeTest, ResizeTruncatesOrExtendsWithZerosAndKeepsThePosition) {
    FileRef ref = 0;
    ASSERT_EQ(FSFileCreate(kVol, "/r"), 0);
    ref = Open("/r", 0x07);
    uint32_t n = 0, size = 0, position = 0;
    ASSERT_EQ(FSFileWrite(ref, 10, "0123456789", &n), 0);
    ASSERT_EQ(FSFileSeek(ref, 0, 8), 0);
    // Shrinking to 5 cuts "56789" on the host and leaves the position at 8, beyond the new end.
    ASSERT_EQ(FSFileResize(ref, 5), 0);
    EXPECT_EQ(Contents(root_ + "/r"), "01234");
    ASSERT_EQ(FSFileTell(ref, &position), 0);
    EXPECT_EQ(position, 8u);

    // Growing to 3000 fills the 2995 new bytes with zeros; the position still does not move.
    ASSERT_EQ(FSFileResize(ref, 3000), 0);
    EXPECT_EQ(Contents(root_ + "/r"), "01234" + std::string(2995, '\0'));
    ASSERT_EQ(FSFileSize(ref, &size), 0);
    EXPECT_EQ(size, 3000u);
    ASSERT_EQ(FSFileTell(ref, &position), 0);
    EXPECT_EQ(position, 8u);
    // Resizing to the current size is accepted and changes nothing.
    EXPECT_EQ(FSFileResize(ref, 3000), 0);
    EXPECT_EQ(FSFileClose(ref), 0);

    ref = Open("/r", kModeRead);
    // A read-only stream refuses a resize, and the host file keeps its 3000 bytes.
    EXPECT_EQ(FSFileResize(ref, 1), errPermission);
    EXPECT_EQ(HostSize(root_ + "/r"), 3000);
    EXPECT_EQ(FSFileClose(ref), 0);
}

TEST_F(VolumeTest, RenameStaysInItsDirectory) {
    fs::create_directories(root_ + "/Dir");
    Write(root_ + "/Dir/old", "1");
    // The folder and the file are both found regardless of case. The new name is kept exactly as
    // given, and the entry stays in "Dir".
    EXPECT_EQ(FSFileRename(kVol, "/dir/OLD", "New"), 0);
    EXPECT_EQ(Contents(root_ + "/Dir/New"), "1");
    EXPECT_FALSE(fs::exists(root_ + "/Dir/old"));

    // A new name must be a single entry name: no separator of either kind, no colon, not "." or
    // "..", and not empty. Each is refused and the entry stays.
    for (const char* bad : {"../x", "a/b", "a\\b", "c:d", ".", "..", ""}) {
        EXPECT_EQ(FSFileRename(kVol, "/Dir/New", bad), errBadName) << bad;
        EXPECT_TRUE(fs::exists(root_ + "/Dir/New")) << bad;
    }
    EXPECT_EQ(FSFileRename(kVol, "/Dir/gone", "x"), errPathNotFound);
    // The volume's root cannot be renamed.
    EXPECT_EQ(FSFileRename(kVol, "/", "x"), errPermission);
    // A path without a leading separator is also resolved from the root.
    EXPECT_EQ(FSFileRename(kVol, "Dir", "Top"), 0);  // a name without a leading separator
    EXPECT_TRUE(fs::exists(root_ + "/Top/New"));
}

// Every entry under the root with its kind and contents, links with where they lead.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> all;
    // The iterator does not descend into linked directories, so the map holds only what is really
    // under the root.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Keys are paths relative to the root, each beginning with '/'.
        const std::string name = e.path().string().substr(root.size());
        // The link test comes first because is_directory follows a link and would record a link to
        // a folder as "dir".
        if (e.is_symlink())
            all[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            all[name] = "dir";
        else {
            std::ifstream in(e.path(), std::ios::binary);
            all[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return all;
}

TEST_F(VolumeTest, RenameOntoAnExistingNameInAnySpellingChangesNothing) {
    Write(root_ + "/own", "own");
    Write(root_ + "/other", "other");
    fs::create_directories(root_ + "/Sub");
    ASSERT_EQ(symlink("own", (root_ + "/lnk").c_str()), 0);
    // The whole tree, contents included, is compared after each refusal, so a partial rename or an
    // overwrite would show.
    const auto before = Tree(root_);
    // Each target names another entry in some spelling: a file, the directory "Sub" as "sub", or
    // the link, which still counts as a taken name.
    const std::pair<const char*, const char*> refused[] = {
        {"/other", "own"}, {"/other", "OWN"}, {"/other", "Own"}, {"/other", "sub"},
        {"/Sub", "other"}, {"/own", "lnk"},   {"/own", "LNK"},   {"/OTHER", "own"},
    };
    for (auto [from, to] : refused) {
        EXPECT_EQ(FSFileRename(kVol, from, to), errFileExists) << from << " -> " << to;
        EXPECT_EQ(Tree(root_), before) << from << " -> " << to;
    }
    // The entry itself under another spelling takes the new one.
    EXPECT_EQ(FSFileRename(kVol, "/own", "own"), 0);
    EXPECT_EQ(Tree(root_), before);
    // A case-only rename: "own" becomes "Own", and no "own" remains.
    EXPECT_EQ(FSFileRename(kVol, "/OWN", "Own"), 0);
    EXPECT_EQ(Contents(root_ + "/Own"), "own");
    EXPECT_FALSE(fs::exists(root_ + "/own"));
}

// A link is no part of the volume, wherever it leads: a path to it or through it is refused
// (0x2A08; 0x2A0E for a directory to make), nothing changes, and no listing names it.
TEST_F(VolumeTest, LinksAreNeitherFollowedNorChangedNorListed) {
    fs::create_directories(root_ + "/d");
    Write(root_ + "/d/target", "kept");
    ASSERT_EQ(symlink("d/target", (root_ + "/lnk").c_str()), 0);
    ASSERT_EQ(symlink("d", (root_ + "/dlnk").c_str()), 0);
    ASSERT_EQ(symlink("target", (root_ + "/d/near").c_str()), 0);
    const auto before = Tree(root_);
    // These paths name a link directly, in another case, with a trailing separator, or through a
    // link to a directory, including a name that does not exist behind it.
    for (const char* path : {"/LNK", "/dlnk", "/dlnk/", "/d/near", "/dlnk/target", "/DLNK/Target", "/dlnk/new"}) {
        SCOPED_TRACE(path);
        FileRef ref = 0;
        for (uint16_t mode : {0x02, 0x05, 0x07}) EXPECT_EQ(FSFileOpen(kVol, path, mode, &ref), errPathNotFound);
        EXPECT_EQ(FSFileDelete(kVol, path), errPathNotFound);
        EXPECT_EQ(FSFileRename(kVol, path, "far"), errPathNotFound);
        EXPECT_EQ(Tree(root_), before);
    }
    // Nothing is made through a link, nor in its place.
    for (const char* path : {"/dlnk/new", "/dlnk/target", "/dlnk/d2/", "/lnk", "/dlnk"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FSFileCreate(kVol, path), errPathNotFound);
        // Directory creation answers errBadName for the same paths where file creation answers
        // errPathNotFound.
        EXPECT_EQ(FSDirCreate(kVol, path), errBadName);
    }
    EXPECT_EQ(Tree(root_), before);

    FileRef dir = Open("/d", kModeRead);
    char name[32];
    // The fields are the attributes returned, the name buffer's address as a 32-bit value, and the
    // buffer's size.
    DurnixDirEntryInfo info{0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), sizeof name};
    uint32_t iterator = 0;
    std::set<std::string> listed;
    while (FSDirEntryEnumerate(dir, &iterator, &info) == 0) listed.insert(name);
    EXPECT_EQ(listed, std::set<std::string>{"target"});
    EXPECT_EQ(FSFileClose(dir), 0);
}

// A special file cannot be opened as a file: the open is refused at once, whoever is at the
// other end.
TEST_F(VolumeTest, SpecialFilesAreRefusedAtOpenWithoutBlocking) {
    const std::string fifo = root_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    for (uint16_t mode : {0x02, 0x05, 0x07}) {
        SCOPED_TRACE(mode);
        // The open runs on its own thread, so an open that blocks shows up as a timeout instead of
        // hanging the test.
        auto open = std::async(std::launch::async, [mode] {
            FileRef ref = 0;
            return std::make_pair(FSFileOpen(kVol, "/FIFO", mode, &ref), ref);
        });
        if (open.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Release the blocked open before failing, so that the test ends.
            int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            open.wait();
            if (fd >= 0) close(fd);
            FAIL() << "the open blocked";
        }
        auto [status, ref] = open.get();
        EXPECT_EQ(status, errBadParam);
        EXPECT_EQ(ref, 0u);
    }
    // Create treats the FIFO as an existing name and leaves it a FIFO.
    EXPECT_EQ(FSFileCreate(kVol, "/fifo"), errFileExists);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A directory stays a directory whatever attributes the caller sets: every stream call is
// refused and the listing still works.
TEST_F(VolumeTest, SettingAttributesOfADirectoryKeepsItADirectory) {
    fs::create_directories(root_ + "/Dir/sub");
    FileRef dir = Open("/Dir", kModeRead);
    uint32_t attributes = 0;
    // ReadOnly is set, then cleared twice. Each answer is kAttrDirectory plus what was asked, so
    // the caller can neither set nor clear the directory bit.
    for (uint32_t request : {uint32_t{kAttrReadOnly}, 0u, 0u}) {
        ASSERT_EQ(FSFileSetAttributes(dir, request), 0) << request;
        ASSERT_EQ(FSFileGetAttributes(dir, &attributes), 0);
        EXPECT_EQ(attributes, kAttrDirectory | request);
    }
    uint8_t buffer[16];
    uint32_t value = 0;
    EXPECT_EQ(FSFileEOF(dir), errIsDirectory);
    EXPECT_EQ(FSFileSeek(dir, 0, 0), errIsDirectory);
    EXPECT_EQ(FSFileTell(dir, &value), errIsDirectory);
    EXPECT_EQ(FSFileSize(dir, &value), errIsDirectory);
    EXPECT_EQ(FSFileRead(dir, sizeof buffer, buffer, 0, 0, &value), errIsDirectory);
    EXPECT_EQ(FSFileWrite(dir, sizeof buffer, buffer, &value), errIsDirectory);
    EXPECT_EQ(FSFileResize(dir, 1), errIsDirectory);
    char name[16];
    DurnixDirEntryInfo info{0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), sizeof name};
    uint32_t iterator = 0;
    // The same reference still lists the directory, whose only entry is "sub".
    ASSERT_EQ(FSDirEntryEnumerate(dir, &iterator, &info), 0);
    EXPECT_STREQ(name, "sub");
    EXPECT_EQ(FSFileClose(dir), 0);
    EXPECT_TRUE(fs::is_directory(root_ + "/Dir/sub"));
}

TEST_F(VolumeTest, DeleteRemovesFilesAndEmptyDirectories) {
    fs::create_directories(root_ + "/full");
    fs::create_directories(root_ + "/empty");
    Write(root_ + "/full/f", "");
    // A directory that still holds an entry is not deleted.
    EXPECT_EQ(FSFileDelete(kVol, "/full"), errDirNotEmpty);
    // Delete matches each part of the path regardless of case.
    EXPECT_EQ(FSFileDelete(kVol, "/Full/F"), 0);
    EXPECT_EQ(FSFileDelete(kVol, "/full"), 0);
    EXPECT_EQ(FSFileDelete(kVol, "/EMPTY"), 0);
    EXPECT_EQ(FSFileDelete(kVol, "/empty"), errPathNotFound);
    // The root itself cannot be deleted.
    EXPECT_EQ(FSFileDelete(kVol, "/"), errPermission);
    EXPECT_TRUE(fs::exists(root_));
    // A trailing separator is allowed when making a directory.
    EXPECT_EQ(FSDirCreate(kVol, "/made/"), 0);
    EXPECT_TRUE(fs::is_directory(root_ + "/made"));
    EXPECT_EQ(FSDirCreate(kVol, "/made"), errFileExists);
    // A missing parent makes directory creation answer errBadName, whereas file creation answers
    // errPathNotFound.
    EXPECT_EQ(FSDirCreate(kVol, "/no/such"), errBadName);
}

TEST_F(VolumeTest, EnumerationListsEachEntryOnceThenEnds) {
    fs::create_directories(root_ + "/d/sub");
    Write(root_ + "/d/file", "");
    FileRef dir = Open("/d", kModeRead);
    uint32_t attributes = 0;
    ASSERT_EQ(FSFileGetAttributes(dir, &attributes), 0);
    EXPECT_TRUE(attributes & kAttrDirectory);
    char name[32];
    DurnixDirEntryInfo info{0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), sizeof name};
    uint32_t iterator = 0;
    std::map<std::string, uint32_t> seen;
    Status s;
    while ((s = FSDirEntryEnumerate(dir, &iterator, &info)) == 0) seen[name] = info.attributes;
    EXPECT_EQ(s, errNoMoreEntries);
    // At the end the iterator is set to 0xFFFFFFFF, and another call with it keeps answering
    // errNoMoreEntries.
    EXPECT_EQ(iterator, 0xFFFFFFFFu);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen["file"], 0u);
    EXPECT_EQ(seen["sub"], kAttrDirectory);
    EXPECT_EQ(FSDirEntryEnumerate(dir, &iterator, &info), errNoMoreEntries);

    // A name buffer too small gets what fits and the status; a buffer of size 0 is refused.
    iterator = 0;
    // With room for 3 bytes, 2 name characters and the terminator are written, and
    // errBufferTooSmall is returned.
    info.nameBufSize = 3;
    EXPECT_EQ(FSDirEntryEnumerate(dir, &iterator, &info), errBufferTooSmall);
    EXPECT_EQ(std::strlen(name), 2u);
    info.nameBufSize = 0;
    EXPECT_EQ(FSDirEntryEnumerate(dir, &iterator, &info), errBadArgument);
    // With no name pointer the size is not checked, and only the attributes are filled.
    info.nameP = 0;  // no buffer: attributes only
    EXPECT_EQ(FSDirEntryEnumerate(dir, &iterator, &info), 0);

    FileRef file = Open("/d/file", kModeRead);
    EXPECT_EQ(FSDirEntryEnumerate(file, &iterator, &info), errNotDirectory);
    uint32_t size = 0;
    EXPECT_EQ(FSFileSize(dir, &size), errIsDirectory);
    EXPECT_EQ(FSFileClose(file), 0);
    EXPECT_EQ(FSFileClose(dir), 0);
}

TEST_F(VolumeTest, AttributesAndDatesFollowTheHost) {
    Write(root_ + "/f", "x");
    FileRef ref = Open("/f", 0x07);
    uint32_t attributes = 0xFF;
    ASSERT_EQ(FSFileGetAttributes(ref, &attributes), 0);
    EXPECT_EQ(attributes, 0u);
    EXPECT_EQ(FSFileSetAttributes(ref, kAttrVolumeLabel), errBadArgument);
    // This volume has nothing to hold the hidden attribute, so it is refused.
    EXPECT_EQ(FSFileSetAttributes(ref, kAttrHidden), errBadArgument);  // not a FAT volume
    EXPECT_EQ(FSFileSetAttributes(ref, 0), 0);
    // Setting ReadOnly clears the owner's write bit on the host; setting 0 restores it.
    ASSERT_EQ(FSFileSetAttributes(ref, kAttrReadOnly), 0);
    struct stat st;
    ASSERT_EQ(stat((root_ + "/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
    ASSERT_EQ(FSFileSetAttributes(ref, 0), 0);
    ASSERT_EQ(stat((root_ + "/f").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);

    // Dates: OS seconds are host seconds + 2082844800, both ways, with 32-bit wrap-around.
    uint32_t date = 0;
    // Selector 2 is the modification date and 3 the access date; 4 and 0 are refused.
    ASSERT_EQ(FSFileGetDate(ref, 2, &date), 0);
    EXPECT_EQ(date, static_cast<uint32_t>(st.st_mtime) + 2082844800u);
    EXPECT_EQ(FSFileGetDate(ref, 4, &date), errBadParam);
    // OS second 0 becomes host second -2082844800, before the host's epoch.
    ASSERT_EQ(FSFileSetDate(ref, 2, 0), 0);
    ASSERT_EQ(stat((root_ + "/f").c_str(), &st), 0);
    EXPECT_EQ(static_cast<int64_t>(st.st_mtime), -2082844800LL);
    // 2082844800 + 1000 becomes host access time 1000, and the modification time set before is
    // untouched.
    ASSERT_EQ(FSFileSetDate(ref, 3, 2082844800u + 1000), 0);
    ASSERT_EQ(stat((root_ + "/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1000);
    EXPECT_EQ(static_cast<int64_t>(st.st_mtime), -2082844800LL);
    EXPECT_EQ(FSFileSetDate(ref, 0, 0), errBadParam);
    EXPECT_EQ(FSFileClose(ref), 0);

    // A file that the host does not let this user write reads as read-only.
    ASSERT_EQ(chmod((root_ + "/f").c_str(), 0444), 0);
    ref = Open("/f", kModeRead);
    ASSERT_EQ(FSFileGetAttributes(ref, &attributes), 0);
    EXPECT_EQ(attributes, kAttrReadOnly);
    EXPECT_EQ(FSFileClose(ref), 0);
}

// A host file's modification time in 64-bit seconds, read and set with the calls of 64-bit time
// whatever the program's own time_t.
int64_t HostModified(const std::string& path) {
    // statx reports seconds in a 64-bit field, so the value is not bounded by time_t.
    struct statx st {};
    EXPECT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME, &st), 0) << path;
    return st.stx_mtime.tv_sec;
}
void SetHostTimes(const std::string& path, int64_t seconds) {
    const struct {
        int64_t seconds, nanoseconds;
    } times[2] = {{seconds, 0}, {seconds, 0}};
    // The 64-bit-time variant of utimensat is called by number with its own 64-bit structure,
    // setting both access and modification times in whole seconds.
    ASSERT_EQ(syscall(SYS_utimensat_time64, AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Files dated after 2038-01-19 open and answer their dates: in 2039 as they are, after 2040-02-06
// 06:28:16 (where the OS's seconds wrap) wrapped; a date set in 2039 or at the last OS second
// reaches the host as that date.
TEST_F(VolumeTest, DatesPast2038FollowTheHostBothWays) {
    constexpr int64_t k2039 = 2177452800;  // 2039-01-01 00:00:00 UTC
    constexpr int64_t k2041 = 2240611200;  // 2041-01-01 00:00:00 UTC
    const struct {
        const char* name;
        int64_t host;
        uint32_t os;
    } cases[] = {
        {"/in2039", k2039, static_cast<uint32_t>(k2039 + 2082844800)},
        {"/in2041", k2041, static_cast<uint32_t>(k2041 + 2082844800 - 4294967296)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(root_ + c.name, "dated");
        SetHostTimes(root_ + c.name, c.host);
        FileRef ref = 0;
        ASSERT_EQ(FSFileOpen(kVol, c.name, kModeRead | 0x05, &ref), 0);
        char bytes[8] = {};
        uint32_t read = 0;
        // The status is not checked; the count read decides the comparison.
        FSFileRead(ref, 5, bytes, 0, 0, &read);
        EXPECT_EQ(std::string(bytes, read), "dated");
        uint32_t date = 0;
        ASSERT_EQ(FSFileGetDate(ref, 2, &date), 0);
        EXPECT_EQ(date, c.os);
        // Both times were set to the same second, so both selectors answer the same.
        ASSERT_EQ(FSFileGetDate(ref, 3, &date), 0);
        EXPECT_EQ(date, c.os);
        // 2039-06-01 and the last second the OS counts.
        for (const auto& [os, host] : {std::pair<uint32_t, int64_t>{4273344000u, 2190499200},
                                       std::pair<uint32_t, int64_t>{0xFFFFFFFFu, 4294967295 - 2082844800}}) {
            ASSERT_EQ(FSFileSetDate(ref, 2, os), 0);
            EXPECT_EQ(HostModified(root_ + c.name), host);
        }
        EXPECT_EQ(FSFileClose(ref), 0);
    }
}

TEST_F(VolumeTest, VolumeInformationLabelAndSize) {
    DurnixVolumeInfo info{};
    ASSERT_EQ(FSVolumeInfo(kVol, &info), 0);
    EXPECT_EQ(info.attributes, 1u);
    EXPECT_EQ(info.fsType, FourCC("qel_"));
    EXPECT_EQ(info.fsCreator, FourCC("drnx"));
    // The mount class and the slot numbers are those the fixture mounted with.
    EXPECT_EQ(info.mountClass, FourCC("libs"));
    EXPECT_EQ(info.slotLibRefNum, kSlotLib);
    EXPECT_EQ(info.slotRefNum, kSlot);
    EXPECT_EQ(info.mediaType, FourCC("sdig"));
    uint32_t type = 0;
    EXPECT_EQ(FSFilesystemType(&type), 0);
    EXPECT_EQ(type, FourCC("qel_"));

    char label[16];
    ASSERT_EQ(FSVolumeGetLabel(kVol, label, sizeof label), 0);
    EXPECT_STREQ(label, "Slot3");
    // A 4-byte buffer gets "S3", not the first three bytes of "Slot3", and a 2-byte buffer is
    // refused.
    ASSERT_EQ(FSVolumeGetLabel(kVol, label, 4), 0);
    EXPECT_STREQ(label, "S3");
    EXPECT_EQ(FSVolumeGetLabel(kVol, label, 2), errBadArgument);
    ASSERT_EQ(Mount(2, 120, root_), 0);
    ASSERT_EQ(FSVolumeGetLabel(2, label, sizeof label), 0);
    EXPECT_STREQ(label, "Slot??");
    // On this writable volume, setting the label is not implemented; a read-only volume answers
    // errVolumeReadOnly instead.
    EXPECT_EQ(FSVolumeSetLabel(kVol, "x"), errNotImplemented);
    EXPECT_EQ(FSVolumeFormat(0), errBadParam);
    EXPECT_EQ(FSCustomControl(0, 0, nullptr, nullptr), errBadParam);

    // Used space is what the files under the root take on the host.
    fs::create_directories(root_ + "/a/b");
    Write(root_ + "/a/b/f", std::string(10000, 'x'));
    uint32_t used = 0, total = 0;
    ASSERT_EQ(FSVolumeSize(kVol, &used, &total), 0);
    struct stat st;
    ASSERT_EQ(stat((root_ + "/a/b/f").c_str(), &st), 0);
    // st_blocks counts 512-byte units, so this is the space the file takes on disk, which the used
    // size must at least cover.
    EXPECT_GE(used, static_cast<uint32_t>(st.st_blocks * 512));
    EXPECT_GE(total, used);
    // Both outputs are required.
    EXPECT_EQ(FSVolumeSize(kVol, &used, nullptr), errBadArgument);
}

// A path that the host cannot look at is answered with the host's reason, by every call that
// names one: a name longer than the host takes is a bad name (0x2A0E), a walk that runs out of
// descriptors is too many files (0x2A0F); neither is a path that was not found, and nothing
// changes. Walks hold one descriptor per directory, so a tree 60 deep is walked, and measured,
// with 80 descriptors to spare.
TEST_F(VolumeTest, PathsTheHostCannotLookAtAnswerTheHostsReason) {
    const std::string name(256, 'n');
    // 256 bytes is too long for a host name, whether as the entry itself or as a folder on the
    // way.
    const std::string tooLong = "/" + name, under = tooLong + "/f";
    Write(root_ + "/short", "s");
    std::string deep;
    for (int i = 0; i < 60; ++i) deep += "/d";
    fs::create_directories(root_ + deep);
    Write(root_ + deep + "/f", "deep");
    const auto before = Tree(root_);
    FileRef ref = 0;
    uint32_t used = 0, total = 0;
    // Every call runs while the array is built; the statuses are checked together afterwards.
    const std::pair<const char*, Status> longNames[] = {
        {"create", FSFileCreate(kVol, tooLong.c_str())},
        {"create under", FSFileCreate(kVol, under.c_str())},
        {"directory create", FSDirCreate(kVol, tooLong.c_str())},
        {"directory create under", FSDirCreate(kVol, under.c_str())},
        {"open", FSFileOpen(kVol, tooLong.c_str(), kModeRead, &ref)},
        {"open under", FSFileOpen(kVol, under.c_str(), kModeRead, &ref)},
        {"delete", FSFileDelete(kVol, tooLong.c_str())},
        {"rename", FSFileRename(kVol, tooLong.c_str(), "x")},
        {"rename to", FSFileRename(kVol, "/short", name.c_str())},
    };
    for (const auto& [call, status] : longNames) EXPECT_EQ(status, errBadName) << call;
    EXPECT_EQ(Tree(root_), before);
    // 255 bytes are a name.
    EXPECT_EQ(FSFileCreate(kVol, tooLong.substr(0, 256).c_str()), 0);
    EXPECT_EQ(FSFileDelete(kVol, tooLong.substr(0, 256).c_str()), 0);

    const std::string file = deep + "/f", made = deep + "/g";
    {
        // Within this scope, 80 descriptors are enough for the sixty-level walk to open the file
        // and to measure the volume.
        DescriptorLimit limit(80);
        EXPECT_EQ(FSVolumeSize(kVol, &used, &total), 0);
        ASSERT_EQ(FSFileOpen(kVol, file.c_str(), kModeRead, &ref), 0);
        EXPECT_EQ(FSFileClose(ref), 0);
    }
    {
        // 30 descriptors run out before the walk reaches depth 60, so every call naming the deep
        // path, and the size walk, answer errTooManyFiles.
        DescriptorLimit limit(30);
        const std::pair<const char*, Status> deepPaths[] = {
            {"create", FSFileCreate(kVol, made.c_str())},
            {"directory create", FSDirCreate(kVol, made.c_str())},
            {"open", FSFileOpen(kVol, file.c_str(), kModeRead, &ref)},
            {"delete", FSFileDelete(kVol, file.c_str())},
            {"rename", FSFileRename(kVol, file.c_str(), "g")},
            {"size", FSVolumeSize(kVol, &used, &total)},
        };
        for (const auto& [call, status] : deepPaths) EXPECT_EQ(status, errTooManyFiles) << call;
    }
    EXPECT_EQ(Tree(root_), before);
}

TEST_F(VolumeTest, UnmountClosesTheVolumesFiles) {
    Write(root_ + "/a", "1");
    Write(root_ + "/b", "2");
    FileRef a = Open("/a", kModeRead), b = Open("/b", kModeRead);
    ASSERT_EQ(FSVolumeUnmount(kVol), 0);
    // Unmount closes each still-open file of the volume through the system's close, recorded in
    // slot Sel4.
    auto closes = vantor::os::CallsOf(Library::System, sysslot::FileSystemSel4);
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].args[0], b);  // the list's head is the newest
    EXPECT_EQ(closes[1].args[0], a);
    uint32_t size;
    // The reference ended with the unmount, so it is no longer found.
    EXPECT_EQ(FSFileSize(a, &size), errBadArgument);
    EXPECT_EQ(FSFileCreate(kVol, "/c"), errNoSuchVolume);
    // Volume 0 is not a mounted number either.
    EXPECT_EQ(FSFileCreate(0, "/c"), errNoSuchVolume);
}

TEST(DurnixErrnoMapTest, HostErrorsBecomeTheLibrarysStatuses) {
    // EPERM and EACCES share one status; ENFILE, EMFILE and ENOSPC share another; EIO and ELOOP
    // share a third; 0 stays 0.
    const std::pair<int, Status> table[] = {
        {0, 0},           {EPERM, 0x2A05},  {EACCES, 0x2A05},  {ENOENT, 0x2A08},       {ENOMEM, 0x0102},
        {EEXIST, 0x2A06}, {ENOTDIR, 0x2A11}, {EISDIR, 0x2A12}, {EINVAL, 0x0502},       {ENFILE, 0x2A0F},
        {EMFILE, 0x2A0F}, {ENOSPC, 0x2A0F}, {EROFS, 0x2907},   {ENAMETOOLONG, 0x2A0E}, {ENOTEMPTY, 0x2A0D},
        {EIO, 0x2A02},    {ELOOP, 0x2A02},
    };
    for (auto [err, status] : table) EXPECT_EQ(DurnixErrnoMap(err), status) << err;
}

}  // namespace
}  // namespace durnix::test
