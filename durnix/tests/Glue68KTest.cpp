// A 68K program run by Morvel's interpreter reaches the volume through the library traps: the
// real libDurnix.so, loaded by Kez's module loader, serves them through its 68K entry. The program
// mounts a host folder, writes a file, lists the folder and reads the file back; the host sees the
// file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "common/FourCC.h"
#include "common/module/SystemSlots.h"
#include "morvel/cpu/MorvelCpu.h"
#include "durnix/tests/Glue68KKit.h"
#include "durnix/tests/HostRacer.h"
#include "morvel/tests/M68kTestKit.h"
#include "morvel/traps/Libraries.h"
#include "standin/os/CardSlots.h"
#include "standin/os/StandinOs.h"

namespace durnix::test {
namespace {

namespace fs = std::filesystem;
using morvel::test::Addr;
using vantor::FourCC;
using vantor::os::Library;
namespace sysslot = vantor::sysslot;

// Loads the real library into the 68K library table through the module loader, with a temporary
// card folder attached to slot 3 as the folder the programs mount.
class Glue68KTest : public morvel::test::RealKezTest {
protected:
    void SetUp() override {
        RealKezTest::SetUp();
        // The same scripted answers as VolumeTest::SetUp: 0 for the folder, notification and close
        // slots, 1 for the card check.
        for (uint16_t slot : {sysslot::FileSystemSel22, sysslot::FileSystemSel23, sysslot::SysNotifyUnregisterDirect,
                              sysslot::FileSystemSel4, sysslot::FileSystemSel26})
            vantor::os::ScriptResult(Library::System, slot, 0);
        vantor::os::ScriptResult(Library::System, sysslot::ExpCardCheck, 1);
        // An empty result means the folder could not be made or attached, and stops the test.
        root_ = AttachCardFolder("/tmp/durnix-68k-XXXXXX", 3);
        ASSERT_FALSE(root_.empty());
        // What the OS does for a 68K caller: the library's module, loaded by Kez's loader, is
        // installed in the 68K library table (its database's name is the module's file name).
        vantor::os::AddDatabase("libDurnix.dll", FourCC("libf"), FourCC("drnx"), 1);
        // `ref_` stays kNoLibRef when the load fails, so TearDown does not remove a library that
        // was never installed.
        ASSERT_EQ(morvel::LibLoadNative(&ctx_.state, FourCC("libf"), FourCC("drnx"), &ref_), 0);
    }
    void TearDown() override {
        if (ref_ != morvel::kNoLibRef) {
            EXPECT_EQ(morvel::LibRemove(&ctx_.state, ref_), 0);
        }
        // The table is freed after the library has been removed from it; the card folder goes
        // last.
        morvel::LibTableFree(&ctx_.state);
        fs::remove_all(root_);
        RealKezTest::TearDown();
    }
    std::string root_;
    uint16_t ref_ = morvel::kNoLibRef;
};

// What every program here begins with: the library found (its reference in D7) and opened, steps 1
// and 2. Each step sets D6 to its number; a failing one leaves its status in D5 and returns.
const std::string kFindAndOpen = R"(
        moveq   #1,%d6
        lea     ref(%pc),%a2
        move.l  %a2,-(%sp)
        pea     libname(%pc)
        trap    #15
        .short  0xA0BA                  | SysLibFind
        addq.l  #8,%sp
        tst.w   %d0
        bne     fail
        move.w  (%a2),%d7
        moveq   #2,%d6
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA801                  | FSLibOpen
        addq.l  #2,%sp
        tst.w   %d0
        bne     fail
)";

// Each trap's arguments are pushed last to first and popped with their byte count; for FSFileOpen
// that is 4 (reference out) + 2 (mode) + 4 (path) + 2 (volume) + 2 (library) = 14. The listing
// points the record's name buffer (offset 4) at `entry` with a size of 32 (offset 8) and writes
// each name at A4. The rename step carries number 17 though it runs between 14 and 15, so a full
// run still ends with D6 at 16. The `mount` data follows MountRecord68K's layout: volume 1,
// reserved 0, class 'libs', slot library 7, slot 3.
const std::string kProgram = R"(
        lea     names(%pc),%a4
)" + kFindAndOpen + R"(

        moveq   #3,%d6
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA805                  | FSLibAPIVersion
        addq.l  #2,%sp
        cmp.l   #2,%d0
        bne     fail

        moveq   #4,%d6
        pea     mount(%pc)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA81B                  | FSVolumeMount
        addq.l  #6,%sp
        tst.w   %d0
        bne     fail

        moveq   #5,%d6
        pea     path(%pc)
        move.w  #1,-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA808                  | FSFileCreate
        addq.l  #8,%sp
        tst.w   %d0
        bne     fail

        moveq   #6,%d6
        pea     file(%pc)
        move.w  #7,-(%sp)
        pea     path(%pc)
        move.w  #1,-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA809                  | FSFileOpen, read and write
        lea     14(%sp),%sp
        tst.w   %d0
        bne     fail

        moveq   #7,%d6
        pea     count(%pc)
        pea     text(%pc)
        move.l  #17,-(%sp)
        move.l  file(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA80C                  | FSFileWrite
        lea     18(%sp),%sp
        tst.w   %d0
        bne     fail
        lea     count(%pc),%a0
        cmp.l   #17,(%a0)
        bne     fail

        moveq   #8,%d6
        move.l  file(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA80A                  | FSFileClose
        addq.l  #6,%sp
        tst.w   %d0
        bne     fail

        moveq   #9,%d6
        pea     dir(%pc)
        move.w  #2,-(%sp)
        pea     slash(%pc)
        move.w  #1,-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA809                  | FSFileOpen of the root directory
        lea     14(%sp),%sp
        tst.w   %d0
        bne     fail

        moveq   #10,%d6
        lea     info(%pc),%a1
        lea     entry(%pc),%a0
        move.l  %a0,4(%a1)
        move.w  #32,8(%a1)
next:   pea     info(%pc)
        pea     iter(%pc)
        move.l  dir(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA819                  | FSDirEntryEnumerate
        lea     14(%sp),%sp
        addentry next, listed
listed: clr.b   (%a4)

        moveq   #11,%d6
        move.l  dir(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA80A                  | FSFileClose
        addq.l  #6,%sp
        tst.w   %d0
        bne     fail

        moveq   #12,%d6
        pea     file(%pc)
        move.w  #2,-(%sp)
        pea     path(%pc)
        move.w  #1,-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA809                  | FSFileOpen, read only
        lea     14(%sp),%sp
        tst.w   %d0
        bne     fail

        moveq   #13,%d6
        pea     count(%pc)
        clr.w   -(%sp)
        clr.l   -(%sp)
        pea     readbuf(%pc)
        move.l  #64,-(%sp)
        move.l  file(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA80B                  | FSFileRead past the end
        lea     24(%sp),%sp
        cmp.w   #0x2A07,%d0
        bne     fail
        lea     count(%pc),%a0
        cmp.l   #17,(%a0)
        bne     fail

        moveq   #14,%d6
        move.l  file(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA80A                  | FSFileClose
        addq.l  #6,%sp
        tst.w   %d0
        bne     fail

        moveq   #17,%d6                 | a rename onto an existing name, in another spelling
        pea     upper(%pc)
        pea     fromhost(%pc)
        move.w  #1,-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA80E                  | FSFileRename: refused
        lea     12(%sp),%sp
        cmp.w   #0x2A06,%d0
        bne     fail

        moveq   #15,%d6
        move.w  #1,-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA81C                  | FSVolumeUnmount
        addq.l  #4,%sp
        tst.w   %d0
        bne     fail

        moveq   #16,%d6
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA802                  | FSLibClose
        addq.l  #2,%sp
        moveq   #0,%d0
fail:   move.w  %d0,%d5
        rts

        .even
ref:    .short  0
file:   .long   0
dir:    .long   0
count:  .long   0
iter:   .long   0
info:   .long   0, 0
        .short  0
mount:  .short  1, 0
        .long   0x6C696273              | 'libs'
        .short  7, 3
fromhost: .asciz "/fromhost"
upper:  .asciz  "HELLO.TXT"
        .even
)";

TEST_F(Glue68KTest, AProgramWritesListsAndReadsBackAFileOnTheVolume) {
    // Made before the program runs, so the listing must show it beside the program's file and the
    // rename has an existing source.
    std::ofstream(root_ + "/fromhost") << "host";
    // Cleared so that only the program's calls are recorded.
    vantor::os::ClearCalls();
    std::vector<uint8_t> code = morvel::test::Assemble(kProgramMacros + kProgram + kProgramTexts);
    ASSERT_EQ(morvel::Call68KCode(&ctx_.state, Addr(code.data()), 0), 0);
    // D5's low word holds the status of the step that failed and D6 its number; a run that reaches
    // the end leaves 0 and 16.
    EXPECT_EQ(ctx_.state.D[5] & 0xFFFF, 0u) << "step " << ctx_.state.D[6];
    EXPECT_EQ(ctx_.state.D[6], 16u);

    // The host sees the file with the program's bytes; the listing has both entries; a read past
    // the end gives the 17 bytes, counted; the refused rename left both files as they were.
    ExpectWrittenListedAndRead(root_, code);
    // The refused rename must leave the source's bytes as they were.
    std::ifstream in(root_ + "/fromhost");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "host");
}

// What both programs below begin with: the library found and opened, and the card folder of slot 3
// mounted as volume 1 (steps 1 to 3); and a call that names a path on volume 1.
const std::string kOpenAndMount = R"(
        .macro  pathcall trap, path
        pea     \path(%pc)
        move.w  #1,-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  \trap
        addq.l  #8,%sp
        .endm
)" + kFindAndOpen + R"(
        moveq   #3,%d6
        pea     mount(%pc)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA81B                  | FSVolumeMount
        addq.l  #6,%sp
        tst.w   %d0
        bne     fail
)";

// ... and end with: the volume unmounted, the library closed, and their data.
const std::string kUnmountAndClose = R"(
        move.w  #1,-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA81C                  | FSVolumeUnmount
        addq.l  #4,%sp
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA802                  | FSLibClose
        addq.l  #2,%sp
        moveq   #0,%d0
fail:   move.w  %d0,%d5
        rts
        .even
ref:    .short  0
mount:  .short  1, 0
        .long   0x6C696273              | 'libs'
        .short  7, 3
libname: .asciz "Host File System Library"
        .even
)";

// A 68K program's calls while the host swaps the folder hz for a link to the folder beside the
// volume, over and over: the calls that once created, removed and moved entries there.
TEST_F(Glue68KTest, CallsUnderAFolderSwappedForALinkReachNothingOutside) {
    // A sibling of the root, so a link inside the root reaches it as "../" plus its name: with
    // root_ /tmp/durnix-68k-abc, root_/hz leads to ../durnix-68k-abc-outside, which is
    // /tmp/durnix-68k-abc-outside.
    const std::string outside = root_ + "-outside";
    fs::create_directories(root_ + "/hz");
    fs::create_directories(outside);
    std::ofstream(outside + "/victim") << "outside";
    // Taken before the racer starts, so any change the calls make outside shows as a difference at
    // the end.
    const auto before = TreeState(outside);
    // Any event seen in the outside folder while the calls run means that a call reached it.
    FolderWatch watch(outside);
    HostRacer racer =
        HostRacer::SwapFolder(root_, "hz", "../" + fs::path(outside).filename().string());
    // At least one swap is done before the program starts, so the race is running from the first
    // call.
    ASSERT_TRUE(racer.WaitForRounds(1)) << "the second process does not run";
    // dbra counts D4 down to -1, so 299 gives 300 rounds. No call's status is checked in the loop:
    // any answer passes, and only what happens outside the volume is judged. Each round pairs a
    // create with its delete, and the rename gives the bare name "moved", deleted as /hz/moved.
    const std::string program = kOpenAndMount + R"(
        moveq   #4,%d6
        move.w  #299,%d4
again:  pathcall 0xA818, dir            | FSDirCreate
        pathcall 0xA80D, dir            | FSFileDelete
        pathcall 0xA808, file           | FSFileCreate
        pathcall 0xA80D, file
        pathcall 0xA808, victim
        pea     moved(%pc)
        pea     victim(%pc)
        move.w  #1,-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA80E                  | FSFileRename
        lea     12(%sp),%sp
        pathcall 0xA80D, movedpath
        pathcall 0xA80D, victim
        dbra    %d4,again
        moveq   #5,%d6
)" + kUnmountAndClose + R"(
dir:    .asciz  "/hz/d"
file:   .asciz  "/hz/f"
victim: .asciz  "/hz/victim"
moved:  .asciz  "moved"
movedpath: .asciz "/hz/moved"
        .even
)";
    std::vector<uint8_t> code = morvel::test::Assemble(program);
    ASSERT_EQ(morvel::Call68KCode(&ctx_.state, Addr(code.data()), 0), 0);
    // Stop ends the racer and returns how many swaps it made.
    const uint64_t swaps = racer.Stop();
    EXPECT_EQ(ctx_.state.D[5] & 0xFFFF, 0u) << "step " << ctx_.state.D[6];
    EXPECT_EQ(ctx_.state.D[6], 5u);
    std::printf("300 rounds of calls while the host swapped the folder %llu times\n",
                static_cast<unsigned long long>(swaps));
    const std::vector<std::string> events = watch.Events();
    // The message, and so events.front(), is evaluated only when the expectation fails, that is
    // when there is at least one event.
    EXPECT_TRUE(events.empty()) << events.size() << " events, the first: " << events.front();
    EXPECT_EQ(TreeState(outside), before);
    fs::remove_all(outside);
}

// A 68K program grows a file past the host's file-size limit: the resize answers 0x2A02, and the
// size and the position stay as they were, so that the next write lands where it was.
TEST_F(Glue68KTest, AFailedResizeLeavesSizeAndPositionAsTheyWere) {
    // The count pointers of both writes are pushed as 0. The seek pushes the offset 10, then the
    // origin 0, the reference and the library, 12 bytes. The resize to 100000 runs under the
    // 4096-byte limit set below, while the 100 bytes already written fit.
    const std::string program = kOpenAndMount + R"(
        moveq   #4,%d6
        pathcall 0xA808, grown          | FSFileCreate
        tst.w   %d0
        bne     fail
        moveq   #5,%d6
        pea     file(%pc)
        move.w  #7,-(%sp)
        pea     grown(%pc)
        move.w  #1,-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA809                  | FSFileOpen, read and write
        lea     14(%sp),%sp
        tst.w   %d0
        bne     fail
        moveq   #6,%d6
        clr.l   -(%sp)
        pea     bytes(%pc)
        move.l  #100,-(%sp)
        move.l  file(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA80C                  | FSFileWrite of 100 bytes
        lea     18(%sp),%sp
        tst.w   %d0
        bne     fail
        moveq   #7,%d6
        move.l  #10,-(%sp)
        clr.w   -(%sp)
        move.l  file(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA80F                  | FSFileSeek to 10
        lea     12(%sp),%sp
        tst.w   %d0
        bne     fail
        moveq   #8,%d6
        move.l  #100000,-(%sp)
        move.l  file(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA812                  | FSFileResize past the limit
        lea     10(%sp),%sp
        cmp.w   #0x2A02,%d0
        bne     fail
        moveq   #9,%d6
        pea     value(%pc)
        move.l  file(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA817                  | FSFileSize
        lea     10(%sp),%sp
        tst.w   %d0
        bne     fail
        lea     value(%pc),%a0
        cmp.l   #100,(%a0)
        bne     fail
        moveq   #10,%d6
        pea     value(%pc)
        move.l  file(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA811                  | FSFileTell
        lea     10(%sp),%sp
        tst.w   %d0
        bne     fail
        lea     value(%pc),%a0
        cmp.l   #10,(%a0)
        bne     fail
        moveq   #11,%d6
        clr.l   -(%sp)
        pea     mark(%pc)
        move.l  #1,-(%sp)
        move.l  file(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA80C                  | FSFileWrite of one byte
        lea     18(%sp),%sp
        tst.w   %d0
        bne     fail
        moveq   #12,%d6
        move.l  file(%pc),-(%sp)
        move.w  %d7,-(%sp)
        trap    #15
        .short  0xA80A                  | FSFileClose
        addq.l  #6,%sp
        tst.w   %d0
        bne     fail
        moveq   #13,%d6
)" + kUnmountAndClose + R"(
file:   .long   0
value:  .long   0
grown:  .asciz  "/grown"
mark:   .ascii  "X"
bytes:  .fill   100,1,0x61
        .even
)";
    std::vector<uint8_t> code = morvel::test::Assemble(program);
    {
        // The limit covers only the program's run and is lifted at the end of the block, before
        // the host reads the file back.
        FileSizeLimit limit(4096);
        ASSERT_EQ(morvel::Call68KCode(&ctx_.state, Addr(code.data()), 0), 0);
    }
    EXPECT_EQ(ctx_.state.D[5] & 0xFFFF, 0u) << "step " << ctx_.state.D[6];
    EXPECT_EQ(ctx_.state.D[6], 13u);
    std::ifstream in(root_ + "/grown", std::ios::binary);
    const std::string grown(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(grown.size(), 100u);
    // 100 bytes: the 10 before the position, the X written at offset 10 after the refused resize,
    // and the 89 after it.
    EXPECT_TRUE(grown == std::string(10, 'a') + "X" + std::string(89, 'a')) << "the file differs from what was written";
}

// A 68K program's paths that the host cannot look at answer the host's reason: a name of 256
// bytes is a bad name (0x2A0E), and a walk 60 folders deep with 30 descriptors to spare is too many
// files (0x2A0F).
TEST_F(Glue68KTest, PathsTheHostCannotLookAtAnswerTheHostsReason) {
    // 60 nested folders, each taking a descriptor during the walk, more than the 30 allowed below,
    // so the delete of deep/f fails before it reaches the file.
    std::string deep = root_;
    for (int i = 0; i < 60; ++i) deep += "/d";
    fs::create_directories(deep);
    std::ofstream(deep + "/f") << "deep";
    const std::string program = kOpenAndMount + R"(
        moveq   #4,%d6
        pathcall 0xA808, longname       | FSFileCreate
        cmp.w   #0x2A0E,%d0
        bne     fail
        moveq   #5,%d6
        pathcall 0xA80D, deepfile       | FSFileDelete
        cmp.w   #0x2A0F,%d0
        bne     fail
        moveq   #6,%d6
)" + kUnmountAndClose + R"(
longname: .ascii "/"
        .fill   256,1,'n'
        .byte   0
deepfile: .rept 60
        .ascii  "/d"
        .endr
        .asciz  "/f"
        .even
)";
    std::vector<uint8_t> code = morvel::test::Assemble(program);
    {
        // Scoped so that the limit is lifted before the checks and TearDown, which need
        // descriptors of their own.
        DescriptorLimit limit(30);
        ASSERT_EQ(morvel::Call68KCode(&ctx_.state, Addr(code.data()), 0), 0);
    }
    EXPECT_EQ(ctx_.state.D[5] & 0xFFFF, 0u)
        << "step " << ctx_.state.D[6] << std::hex << " status " << ctx_.state.D[5];
    EXPECT_EQ(ctx_.state.D[6], 6u);
    // The refused delete left the file in place.
    EXPECT_TRUE(fs::exists(deep + "/f"));
}

TEST_F(Glue68KTest, TheEntryNamesTheLibraryAndRefusesOtherTraps) {
    // The entry that LibLoadNative installed under `ref_`; its name and dispatch fields hold
    // 32-bit addresses turned back into host pointers.
    vantor::A68kLibTableEntry* e = morvel::LibTableEntry(&ctx_.state, ref_);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(e->name)), "Host File System Library");
    auto entry = reinterpret_cast<vantor::A68kLibEntry>(static_cast<uintptr_t>(e->dispatch));
    // 0xA800 and 0xA821 fall below and above the traps the programs here call, 0xA900 lies further
    // out, and 0x0002 is no trap number; each answers 0x0505.
    for (uint16_t trap : {0xA800, 0xA821, 0xA900, 0x0002})
        EXPECT_EQ(entry(&ctx_.state, e, trap), 0x0505) << std::hex << trap;
    EXPECT_EQ(entry(&ctx_.state, e, 1), 0);
}

}  // namespace
}  // namespace durnix::test
