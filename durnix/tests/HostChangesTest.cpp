// The host changes the folder under open references: names swapped for links that lead out, a
// listing while files come and go, a file system that fills up and frees space again, and a
// file-size limit. Nothing outside the volume may change, and counts are what reached the disk.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "DurnixTestKit.h"
#include "durnix/tests/HostRacer.h"

namespace durnix::test {
namespace {

namespace fs = std::filesystem;

struct HostState {
    mode_t mode;
    time_t atime, mtime;
    bool operator==(const HostState&) const = default;
};

HostState StateOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {st.st_mode, st.st_atime, st.st_mtime};
}

class HostChangesTest : public VolumeTest {
  protected:
    void TearDown() override {
        if (mounted_) umount2(root_.c_str(), MNT_DETACH);
        VolumeTest::TearDown();
    }
    // A small file system of the test's own (tmpfs with `options`), in a mount namespace of its
    // own, as the volume's root.
    void MountSmallFileSystem(const char* options) {
        ASSERT_EQ(unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(mount("tmpfs", root_.c_str(), "tmpfs", 0, options), 0);
        mounted_ = true;
    }
    bool mounted_ = false;
};

TEST_F(HostChangesTest, ReferencesNeverFollowALinkSwappedInAfterOpening) {
    const std::string outside = top_ + "/outside";
    fs::create_directories(outside + "/elsewhere");
    Write(outside + "/secret", "secret");
    Write(outside + "/g", "outside g");
    fs::create_directories(root_ + "/d");
    fs::create_directories(root_ + "/sub");
    Write(root_ + "/d/inner", "x");
    Write(root_ + "/f", "file");
    Write(root_ + "/sub/g", "g");
    const FileRef d = Open("/d", kModeRead);
    const FileRef f = Open("/f", kModeRead);
    const FileRef g = Open("/sub/g", kModeRead);
    ASSERT_TRUE(d && f && g);

    // The host renames each and puts a link to something outside the root in its place (for g,
    // one of the directories on its way).
    const std::map<std::string, std::string> swaps = {
        {"/d", outside}, {"/f", outside + "/secret"}, {"/sub", outside}};
    for (const auto& [name, target] : swaps) {
        ASSERT_EQ(rename((root_ + name).c_str(), (root_ + name + ".moved").c_str()), 0);
        ASSERT_EQ(symlink(target.c_str(), (root_ + name).c_str()), 0);
    }
    const HostState outsideDir = StateOf(outside), secret = StateOf(outside + "/secret"),
                    outsideG = StateOf(outside + "/g");

    char name[64] = {};
    DurnixDirEntryInfo info{0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), sizeof name};
    uint32_t iterator = 0;
    EXPECT_EQ(FSDirEntryEnumerate(d, &iterator, &info), errPathNotFound);
    EXPECT_STREQ(name, "");
    for (FileRef ref : {d, f, g}) {
        EXPECT_EQ(FSFileSetAttributes(ref, kAttrReadOnly), errPathNotFound);
        EXPECT_EQ(FSFileSetDate(ref, 2, 0x80000000u), errPathNotFound);
        EXPECT_EQ(FSFileSetDate(ref, 3, 0x80000000u), errPathNotFound);
    }
    EXPECT_EQ(StateOf(outside), outsideDir);
    EXPECT_EQ(StateOf(outside + "/secret"), secret);
    EXPECT_EQ(StateOf(outside + "/g"), outsideG);

    // With the names back in place, the same references work on what they opened.
    for (const auto& [name, target] : swaps) {
        ASSERT_EQ(unlink((root_ + name).c_str()), 0);
        ASSERT_EQ(rename((root_ + name + ".moved").c_str(), (root_ + name).c_str()), 0);
    }
    iterator = 0;
    ASSERT_EQ(FSDirEntryEnumerate(d, &iterator, &info), 0);
    EXPECT_STREQ(name, "inner");
    EXPECT_EQ(FSFileSetAttributes(f, kAttrReadOnly), 0);
    EXPECT_EQ(StateOf(root_ + "/f").mode & 0200, 0u);
    EXPECT_EQ(FSFileSetDate(g, 2, kOsEpochOffset + 1000000), 0);
    EXPECT_EQ(StateOf(root_ + "/sub/g").mtime, 1000000);
    EXPECT_EQ(StateOf(outside + "/secret"), secret);
    for (FileRef ref : {d, f, g}) EXPECT_EQ(FSFileClose(ref), 0);
}

TEST_F(HostChangesTest, AListingWhileTheHostAddsAndRemovesFilesNamesNothingTwice) {
    fs::create_directories(root_ + "/d");
    std::set<std::string> kept;
    for (int i = 0; i < 120; ++i) {
        const std::string n = "k" + std::to_string(i);
        Write(root_ + "/d/" + n, "");
        kept.insert(n);
    }
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const FileRef d = Open("/d", kModeRead);
        std::multiset<std::string> seen;
        char name[64];
        DurnixDirEntryInfo info{0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), sizeof name};
        uint32_t iterator = 0;
        int step = 0;
        while (FSDirEntryEnumerate(d, &iterator, &info) == 0) {
            seen.insert(name);
            // Between two calls the host adds a file and removes one it added before.
            const std::string added = root_ + "/d/t" + std::to_string(round) + "-" + std::to_string(step);
            Write(added, "");
            if (step >= 3)
                fs::remove(root_ + "/d/t" + std::to_string(round) + "-" + std::to_string(step - 3));
            ++step;
            ASSERT_LT(step, 1000);
        }
        EXPECT_EQ(iterator, 0xFFFFFFFFu);
        for (const std::string& n : seen) EXPECT_EQ(seen.count(n), 1u) << n;
        for (const std::string& n : kept) EXPECT_EQ(seen.count(n), 1u) << n;
        EXPECT_EQ(FSFileClose(d), 0);
        for (const auto& e : fs::directory_iterator(root_ + "/d"))
            if (e.path().filename().string()[0] == 't') fs::remove(e.path());
    }
}

// The pattern byte at an offset of the file the tests write.
uint8_t PatternAt(uint32_t offset) {
    return static_cast<uint8_t>(offset * 7 + offset / 251);
}

TEST_F(HostChangesTest, AFullDiskCountsOnlyWhatReachedItAndTheWriterGoesOnFromThere) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_NO_FATAL_FAILURE(MountSmallFileSystem("size=256k"));
    const struct {
        uint32_t chunk, filler, total;
    } cases[] = {{100, 128 * 1024, 200000}, {1, 240 * 1024, 40000}};
    for (const auto& c : cases) {
        SCOPED_TRACE("writes of " + std::to_string(c.chunk));
        std::string want(c.total, 0);
        for (uint32_t i = 0; i < c.total; ++i) want[i] = static_cast<char>(PatternAt(i));
        fs::remove(root_ + "/big");
        // Space that the host frees once the disk is full.
        Write(root_ + "/filler", std::string(c.filler, 'f'));
        ASSERT_EQ(FSFileCreate(kVol, "/big"), 0);
        const FileRef ref = Open("/big", kModeRead | kModeWrite);
        uint32_t told = 0;
        bool freed = false;
        while (told < c.total) {
            const uint32_t n = std::min(c.chunk, c.total - told);
            uint32_t written = 0xFFFFFFFF;
            const Status err = FSFileWrite(ref, n, want.data() + told, &written);
            told += written;
            if (err == 0) {
                ASSERT_EQ(written, n);
                continue;
            }
            // Full: the count is what the file holds, and the caller goes on from it once the
            // host has freed some space.
            ASSERT_EQ(err, errTooManyFiles);
            ASSERT_FALSE(freed) << "full again at " << told;
            struct stat st;
            ASSERT_EQ(stat((root_ + "/big").c_str(), &st), 0);
            EXPECT_EQ(st.st_size, static_cast<off_t>(told));
            // A one-byte write with the disk still full adds nothing.
            uint32_t one = 0xFFFFFFFF;
            EXPECT_EQ(FSFileWrite(ref, 1, want.data() + told, &one), errTooManyFiles);
            EXPECT_EQ(one, 0u);
            fs::remove(root_ + "/filler");
            freed = true;
            ASSERT_EQ(FSFileSeek(ref, 0, static_cast<int32_t>(told)), 0);
        }
        EXPECT_TRUE(freed) << "the disk never filled";
        EXPECT_EQ(FSFileClose(ref), 0);
        const std::string got = Contents(root_ + "/big");
        EXPECT_EQ(got.size(), c.total);
        EXPECT_TRUE(got == want) << "the file differs from what was written";
    }
}

TEST_F(HostChangesTest, AFileSizeLimitAnswersAnErrorWithWhatWasWritten) {
    ASSERT_EQ(FSFileCreate(kVol, "/limited"), 0);
    const FileRef ref = Open("/limited", kModeRead | kModeWrite);
    {
        FileSizeLimit limit(10000);
        const std::string bytes(6000, 'z');
        uint32_t written = 0;
        EXPECT_EQ(FSFileWrite(ref, 6000, bytes.data(), &written), 0);
        EXPECT_EQ(written, 6000u);
        EXPECT_EQ(FSFileWrite(ref, 6000, bytes.data(), &written), errUnknownHost);  // EFBIG
        EXPECT_EQ(written, 4000u);
        EXPECT_EQ(FSFileWrite(ref, 1, bytes.data(), &written), errUnknownHost);
        EXPECT_EQ(written, 0u);
    }
    EXPECT_EQ(FSFileClose(ref), 0);
    EXPECT_EQ(Contents(root_ + "/limited"), std::string(10000, 'z'));
}

// A resize that the host refuses part way (a file-size limit, a full file system) leaves the file
// as it was: its size, its bytes, and the position where the next write goes.
TEST_F(HostChangesTest, AFailedResizeLeavesSizeAndPositionAsTheyWere) {
    constexpr uint32_t kSize = 18855, kGrown = 46785, kPosition = 1000;
    std::string start(kSize, 0);
    for (uint32_t i = 0; i < kSize; ++i) start[i] = static_cast<char>(PatternAt(i));
    auto resizeFails = [&](Status expected) {
        Write(root_ + "/grown", start);
        const FileRef ref = Open("/grown", kModeRead | kModeWrite);
        // A read first: the stream holds bytes read ahead beyond the position.
        char buffer[100];
        ASSERT_EQ(FSFileSeek(ref, 0, kPosition - 100), 0);
        ASSERT_EQ(FSFileRead(ref, 100, buffer, 0, 0, nullptr), 0);
        EXPECT_EQ(FSFileResize(ref, kGrown), expected);
        uint32_t size = 0, position = 0;
        EXPECT_EQ(FSFileSize(ref, &size), 0);
        EXPECT_EQ(size, kSize);
        EXPECT_EQ(FSFileTell(ref, &position), 0);
        EXPECT_EQ(position, kPosition);
        EXPECT_EQ(HostSize(root_ + "/grown"), static_cast<off_t>(kSize));
        // The next write lands where the position was.
        uint32_t written = 0;
        EXPECT_EQ(FSFileWrite(ref, 1, "X", &written), 0);
        EXPECT_EQ(FSFileClose(ref), 0);
        std::string want = start;
        want[kPosition] = 'X';
        EXPECT_TRUE(Contents(root_ + "/grown") == want) << "the file differs from what it held";
    };
    {
        SCOPED_TRACE("a file-size limit");
        FileSizeLimit limit(40960);
        resizeFails(errUnknownHost);  // EFBIG
    }
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    SCOPED_TRACE("a full file system");
    ASSERT_NO_FATAL_FAILURE(MountSmallFileSystem("size=64k"));
    // 40 KiB of the 64 taken: the file's 5 pages fit, the 12 it would grow to do not.
    Write(root_ + "/filler", std::string(40 * 1024, 'f'));
    resizeFails(errTooManyFiles);  // ENOSPC
}

}  // namespace
}  // namespace durnix::test
