// Every call that names a path, while a second process changes the card folder under it: folders
// and files swapped for links that lead out, renamed, removed and made again at every depth. The
// folder beside the volume is watched by the kernel all along, and nothing there may be read,
// created, changed, moved or removed.
//
// The suite runs a short search of fixed seeds. A long one, by hand:
//   DURNIX_RACE_SEED=1 DURNIX_RACE_SEEDS=40 DURNIX_RACE_STEPS=2000 DURNIX_RACE_SECONDS=60
//       build/test/tests/durnix_race_tests (one command line)
// (DURNIX_RACE_SECONDS: how long each of the four calls runs against a folder swapped for a link;
// without it, each runs DURNIX_RACE_TRIES times, 1500 by default.)
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "DurnixTestKit.h"
#include "durnix/tests/HostRacer.h"

namespace durnix::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class RaceTest : public VolumeTest {
  protected:
    void SetUp() override {
        VolumeTest::SetUp();
        outside_ = top_ + "/outside";
        MakeTree(outside_, "outside");
        Write(outside_ + "/secret", "secret");
    }
    // The tree that both the volume and the folder beside it start with: the same names, so that
    // a call that followed a link out would find what it looks for there.
    static void MakeTree(const std::string& top, const std::string& tag) {
        for (const char* d : {"/hz/sub", "/a/b/sub"}) fs::create_directories(top + d);
        for (const char* f : {"/victim", "/f1", "/hz/victim", "/hz/f1", "/hz/sub/victim", "/a/b/f1", "/a/victim"})
            Write(top + f, tag + f);
    }
    // The volume's tree as it starts, whatever the last run left there.
    void ResetVolume() {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
        MakeTree(root_, "card");
    }
    // Runs `step` (given its number) until `tries` are done or, when `seconds` is not 0, until that
    // many seconds have passed; after each step the watch on the folder beside the volume must have
    // seen nothing. The number of steps run.
    uint64_t RunWatched(FolderWatch& watch, uint64_t tries, uint64_t seconds,
                        const std::function<std::string(uint64_t)>& step) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        uint64_t n = 0;
        for (; seconds ? Clock::now() < end : n < tries; ++n) {
            const std::string what = step(n);
            const std::vector<std::string> events = watch.Events();
            if (!events.empty()) {
                std::string seen;
                for (size_t i = 0; i < events.size() && i < 8; ++i) seen += "\n  " + events[i];
                ADD_FAILURE() << "step " << n << " (" << what << ") reached outside the volume (" << events.size()
                              << " events):" << seen;
                break;
            }
        }
        return n;
    }
    std::string outside_;
};

// The calls that once followed a folder swapped for a link: a second process renames card/hz
// away, puts a link to ../outside in its place, removes it and renames hz back, over and over.
TEST_F(RaceTest, CallsUnderAFolderSwappedForALinkReachNothingOutside) {
    const uint64_t seconds = EnvNumber("DURNIX_RACE_SECONDS", 0);
    const uint64_t tries = EnvNumber("DURNIX_RACE_TRIES", 1500);
    auto name = [](const char* stem, uint64_t n) { return std::string(stem) + std::to_string(n); };
    const struct {
        const char* call;
        std::function<std::string(uint64_t)> step;
    } calls[] = {
        {"FSDirCreate", [&](uint64_t n) { return std::to_string(FSDirCreate(kVol, name("/hz/d", n).c_str())); }},
        {"FSFileCreate", [&](uint64_t n) { return std::to_string(FSFileCreate(kVol, name("/hz/f", n).c_str())); }},
        {"FSFileDelete",
         [&](uint64_t) {
             FSFileCreate(kVol, "/hz/victim");
             return std::to_string(FSFileDelete(kVol, "/hz/victim"));
         }},
        {"FSFileRename",
         [&](uint64_t n) {
             FSFileCreate(kVol, "/hz/victim");
             const Status s = FSFileRename(kVol, "/hz/victim", name("moved", n).c_str());
             FSFileDelete(kVol, name("/hz/moved", n).c_str());
             return std::to_string(s);
         }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.call);
        ResetVolume();
        const auto before = TreeState(outside_);
        FolderWatch watch(outside_);
        HostRacer racer = HostRacer::SwapFolder(root_, "hz", "../outside");
        ASSERT_TRUE(racer.WaitForRounds(1)) << "the second process does not run";
        const uint64_t done = RunWatched(watch, tries, seconds, c.step);
        const uint64_t swaps = racer.Stop();
        std::printf("%s: %llu calls while the host swapped the folder %llu times\n", c.call,
                    static_cast<unsigned long long>(done), static_cast<unsigned long long>(swaps));
        EXPECT_TRUE(watch.Events().empty());
        EXPECT_EQ(TreeState(outside_), before);
    }
}

// A name of the tree's in random case; with `dots`, "." and ".." too.
std::string RandomName(std::mt19937& random, bool dots) {
    static const char* const kNames[] = {"hz", "a", "b", "sub", "victim", "f1", "d1", "new", "moved", ".", ".."};
    std::string name = kNames[random() % (dots ? std::size(kNames) : std::size(kNames) - 2)];
    for (char& ch : name)
        if (random() % 4 == 0) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return name;
}

// A device path of the tree's names at random depths, with runs of both separators, "." and ".."
// on the way, and now and then a trailing separator.
std::string RandomPath(std::mt19937& random) {
    std::string path;
    const int depth = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < depth; ++i) {
        path += random() % 5 ? "/" : random() % 2 ? "\\" : "//";
        path += RandomName(random, i + 1 < depth);
    }
    if (random() % 10 == 0) path += "/";
    return path;
}

// The search: random sequences of every call that names a path, and of the calls on what they
// opened, each seed against a second process that changes the volume at random from the same seed.
TEST_F(RaceTest, SearchOfEveryPathCallUnderAChangingHost) {
    const uint64_t first = EnvNumber("DURNIX_RACE_SEED", 1);
    const uint64_t seeds = EnvNumber("DURNIX_RACE_SEEDS", 2);
    const uint64_t steps = EnvNumber("DURNIX_RACE_STEPS", 300);
    for (uint64_t seed = first; seed < first + seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ResetVolume();
        const auto before = TreeState(outside_);
        FolderWatch watch(outside_);
        HostRacer racer = HostRacer::Random(root_, outside_, static_cast<uint32_t>(seed));
        ASSERT_TRUE(racer.WaitForRounds(1)) << "the second process does not run";
        std::mt19937 random(static_cast<uint32_t>(seed));
        std::vector<FileRef> open;
        uint8_t buffer[600] = {};
        auto step = [&](uint64_t) -> std::string {
            const std::string path = RandomPath(random);
            const std::string newName = RandomName(random, false);
            FileRef ref = open.empty() ? 0 : open[random() % open.size()];
            uint32_t out = 0;
            switch (random() % 16) {
                case 0: return "FSFileCreate " + path + " " + std::to_string(FSFileCreate(kVol, path.c_str()));
                case 1: return "FSDirCreate " + path + " " + std::to_string(FSDirCreate(kVol, path.c_str()));
                case 2: return "FSFileDelete " + path + " " + std::to_string(FSFileDelete(kVol, path.c_str()));
                case 3:
                    return "FSFileRename " + path + " " + newName + " " +
                           std::to_string(FSFileRename(kVol, path.c_str(), newName.c_str()));
                case 4:
                case 5: {
                    const uint16_t mode = (random() % 3 == 0) ? 0x05 : (random() % 2 ? 0x07 : 0x02);
                    FileRef opened = 0;
                    const Status s = FSFileOpen(kVol, path.c_str(), mode, &opened);
                    if (s == 0) open.push_back(opened);
                    if (open.size() > 6) {
                        FSFileClose(open.front());
                        open.erase(open.begin());
                    }
                    return "FSFileOpen " + path + " " + std::to_string(mode) + " " + std::to_string(s);
                }
                case 6: return "FSVolumeSize " + std::to_string(FSVolumeSize(kVol, &out, &out));
                case 7: {
                    if (!ref) return "nothing open";
                    char name[64];
                    DurnixDirEntryInfo info{0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), sizeof name};
                    uint32_t iterator = random() % 3;
                    return "FSDirEntryEnumerate " + std::to_string(FSDirEntryEnumerate(ref, &iterator, &info));
                }
                case 8:
                    return "FSFileSetAttributes " +
                           std::to_string(FSFileSetAttributes(ref, random() % 4 == 0 ? uint32_t{kAttrReadOnly} : 0u));
                case 9:
                    return "FSFileSetDate " +
                           std::to_string(FSFileSetDate(ref, static_cast<uint16_t>(1 + random() % 3),
                                                        kOsEpochOffset + static_cast<uint32_t>(random() % 100000)));
                case 10:
                    return "FSFileWrite " + std::to_string(FSFileWrite(ref, random() % sizeof buffer, buffer, &out));
                case 11:
                    return "FSFileRead " + std::to_string(FSFileRead(ref, random() % sizeof buffer, buffer, 0, 0, &out));
                case 12: return "FSFileResize " + std::to_string(FSFileResize(ref, random() % 3000));
                case 13:
                    return "FSFileSeek " + std::to_string(FSFileSeek(ref, static_cast<uint16_t>(random() % 3),
                                                                     static_cast<int32_t>(random() % 200)));
                case 14: return "FSFileSize " + std::to_string(FSFileSize(ref, &out));
                default: {
                    if (!ref) return "nothing open";
                    std::erase(open, ref);
                    return "FSFileClose " + std::to_string(FSFileClose(ref));
                }
            }
        };
        const uint64_t done = RunWatched(watch, steps, 0, step);
        for (FileRef ref : open) FSFileClose(ref);
        const uint64_t changes = racer.Stop();
        std::printf("seed %llu: %llu calls while the host made %llu changes\n", static_cast<unsigned long long>(seed),
                    static_cast<unsigned long long>(done), static_cast<unsigned long long>(changes));
        EXPECT_TRUE(watch.Events().empty());
        EXPECT_EQ(TreeState(outside_), before);
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace durnix::test
