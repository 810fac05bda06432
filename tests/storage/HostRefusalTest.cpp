// The storage when the host says no: a storage file on a disk that fills up (a small file system
// of the test's own, in a mount namespace of its own), and kez-host under a limit of threads.
// A full disk is a refused change or a start that says so, never a signal; a start that ended for
// want of disk space or a thread never counts toward the crash detection's erase; every change the
// OS acknowledged is there at the next start with space.
//
// The disk search fills the disk at random moments (before a boot, while the autoload folder's
// imports run, while an application appends, resizes and removes records), ends the OS by SIGTERM
// or a kill, gives the space back and checks the next start against a model of what was
// acknowledged. VANTOR_DISK_MOMENTS moments (4 by default) from VANTOR_STORAGE_SEED (1):
//   VANTOR_STORAGE_SEED=3 VANTOR_DISK_MOMENTS=100 build/test/tests/system_storage_tests
//       --gtest_filter='*DiskSearch*'
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "tests/storage/StorageKit.h"

namespace {

using namespace storage;

// Moves this program (the thread that runs the tests, whose children inherit it) into a mount
// namespace of its own, once: the file systems it mounts are its own and go with it.
bool OwnMounts(std::string* why) {
    static int state = -1;
    static std::string reason;
    if (state < 0) {
        state = 0;
        if (unshare(CLONE_NEWNS) != 0)
            reason = std::string("no mount namespace of its own (") + std::strerror(errno) + "): needs root";
        else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            reason = std::string("cannot make its mounts private: ") + std::strerror(errno);
        else
            state = 1;
    }
    *why = reason;
    return state == 1;
}

class FullDisk : public Storage {
  protected:
    void SetUp() override {
        Storage::SetUp();
        if (HasFatalFailure()) return;
        std::string why;
        if (!OwnMounts(&why)) GTEST_SKIP() << why;
        disk_ = dir_ + "/disk";
        fs::create_directory(disk_);
        ASSERT_TRUE(Mount(8192, false));
        for (std::string& a : argv_)
            if (a == dir_ + "/storage.img") a = DiskStorage();
        fs::copy_file(std::string(VANTOR_TEST_DIR) + "/storage-fill.vrx", dir_ + "/autoload/storage-fill.vrx");
        fs::copy_file(std::string(VANTOR_TEST_DIR) + "/storage-big.vrx", dir_ + "/autoload/storage-big.vrx");
    }
    void TearDown() override {
        if (!disk_.empty()) umount2(disk_.c_str(), MNT_DETACH);
        Storage::TearDown();
    }
    // The disk, a tmpfs of `kb` KB: mounted anew, or its size changed in place (space back).
    bool Mount(unsigned kb, bool remount) {
        const std::string size = "size=" + std::to_string(kb) + "k";
        if (mount("tmpfs", disk_.c_str(), "tmpfs", remount ? MS_REMOUNT : 0, size.c_str()) == 0) return true;
        ADD_FAILURE() << "mount " << size << ": " << std::strerror(errno);
        return false;
    }
    // Fills the disk with a file of its own until no more than `leave` bytes are free.
    void Fill(uint64_t leave = 0) {
        struct statvfs disk {};
        ASSERT_EQ(statvfs(disk_.c_str(), &disk), 0);
        const uint64_t free = uint64_t{disk.f_bavail} * disk.f_frsize;
        uint64_t left = free > leave ? free - leave : 0;
        std::ofstream out(Filler(), std::ios::binary | std::ios::app);
        static const std::vector<char> block(4096, 'F');
        while (left > 0 && out) {
            const uint64_t n = std::min<uint64_t>(left, block.size());
            out.write(block.data(), static_cast<std::streamsize>(n));
            out.flush();
            left -= n;
        }
    }
    void Unfill() { fs::remove(Filler()); }
    std::string Filler() const { return disk_ + "/filler"; }
    std::string DiskStorage() const { return disk_ + "/storage.img"; }
    std::string CrashFile() const { return DiskStorage() + ".crashed"; }
    // Runs kez-host to its end and answers its log; it must end by itself within the exit bound.
    std::string RunToEnd(const std::vector<std::string>& argv, std::string* how) {
        fs::remove(log_);
        Process process(argv, log_, {"VANTOR_OS_REPORT=" + report_});
        EXPECT_TRUE(process.Wait(kStartSeconds)) << ReadFile(log_);
        if (!process.Ended()) {
            process.Signal(SIGKILL);
            process.Wait(kExitSeconds);
        }
        *how = process.How();
        return ReadFile(log_);
    }
    std::string disk_;
};

const std::vector<std::string> kOneMB = {"--storage-mb", "1"};

// A 68K application appends on a disk smaller than the storage: its changes are refused once the
// disk is full and the OS goes on (SIGTERM ends it cleanly); with the space back, the next start
// finds every record it was told was added, and the heap in the file walks whole.
TEST_F(FullDisk, AnApplicationFillingADiskSmallerThanTheStorageIsRefusedAndTheOsGoesOn) {
    ASSERT_TRUE(Mount(640, true));
    std::string log = Run(Command("storage-fill", kOneMB), "storage-app: refused rewrite", SIGTERM);
    AppRun run = ParseRun(log);
    ASSERT_TRUE(run.listed) << log;
    EXPECT_FALSE(run.failed) << log;
    EXPECT_NE(log.find("storage-app: refused append"), std::string::npos) << log;
    Records model;
    for (const Op& op : run.done) Apply(&model, op);
    ASSERT_FALSE(model.empty()) << log;
    // Still full: the next start finds them all and goes on.
    log = Run(Command("storage-fill", kOneMB), "storage-app: holds", SIGTERM);
    ExpectFound(model, std::nullopt, ParseRun(log), log);
    // The space back: the heap takes more, and the start after finds everything.
    ASSERT_TRUE(Mount(8192, true));
    log = Run(Command("storage-fill", kOneMB), "storage-app: waiting", SIGTERM);
    run = ParseRun(log);
    ExpectFound(model, std::nullopt, run, log);
    for (const Op& op : run.done) Apply(&model, op);
    log = Run(Command("storage-fill", kOneMB), "storage-app: holds", SIGTERM);
    ExpectFound(model, std::nullopt, ParseRun(log), log);
    EXPECT_EQ(WalkHeap(FileBytes(DiskStorage())), "");
}

// Boots on a full disk, whose autoload imports find no room, run and end cleanly however many
// there are, and never count as crashed starts: the next start with space keeps every database.
TEST_F(FullDisk, BootsOnAFullDiskKeepEveryDatabase) {
    // The application's changes may be refused on the full disk (its records go up to 48 KB).
    std::string log = Run(Command("storage-big", kOneMB), "storage-app: did ", SIGTERM, 6);
    AppRun run = ParseRun(log);
    Records model;
    for (const Op& op : run.done) Apply(&model, op);
    std::optional<Op> inFlight = run.inFlight;
    ASSERT_FALSE(model.empty()) << log;
    // A database the full disk has no room for waits in the autoload folder.
    const std::vector<uint8_t> big = RecordDatabase("Big Import", 1, std::string(200 * 1024, 'b'));
    std::ofstream(dir_ + "/autoload/big.vrx", std::ios::binary)
        .write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
    Fill();
    for (int boot = 0; boot < 3; ++boot) {
        SCOPED_TRACE("boot " + std::to_string(boot) + " on the full disk");
        log = Run(Command("storage-big", kOneMB), "storage-app: holds", SIGTERM);
        EXPECT_NE(log.find("DmCreateDBFromImage(" + dir_ + "/autoload/big.vrx) failed"), std::string::npos) << log;
        run = ParseRun(log);
        ExpectFound(model, inFlight, run, log);
        model = Found(run);
        for (const Op& op : run.done) Apply(&model, op);
        inFlight = run.inFlight;
    }
    Unfill();
    log = Run(Command("storage-big", kOneMB), "storage-app: holds", SIGTERM);
    EXPECT_EQ(log.find("has been erased"), std::string::npos) << log;
    EXPECT_EQ(log.find("second try"), std::string::npos) << log;
    run = ParseRun(log);
    ExpectFound(model, inFlight, run, log);
    EXPECT_EQ(run.databases.count("Big Import"), 1u) << log;
    EXPECT_EQ(WalkHeap(FileBytes(DiskStorage())), "");
}

// A storage file that must grow on a full disk ends the start with a message that names the file and
// the reason, with status 1, and the start is not counted: after three such starts, one with space
// (and the file's own size) keeps every database.
TEST_F(FullDisk, AStorageThatCannotGrowEndsTheStartWithAMessageAndIsKept) {
    std::string log = Run(Command("storage-few", kOneMB), "storage-app: waiting", SIGTERM);
    Records model;
    for (const Op& op : ParseRun(log).done) Apply(&model, op);
    ASSERT_FALSE(model.empty()) << log;
    Fill();
    for (int start = 0; start < 3; ++start) {
        std::string how;
        log = RunToEnd(Command("storage-few", {"--storage-mb", "2"}), &how);
        EXPECT_EQ(how, "exit 1") << log;
        EXPECT_NE(log.find("Kez: the OS does not start: the host cannot grow the storage file [" + DiskStorage() +
                           "]: No space left on device"),
                  std::string::npos)
            << log;
        EXPECT_FALSE(fs::exists(CrashFile())) << log;
        EXPECT_EQ(fs::file_size(DiskStorage()), 1024u * 1024u);
    }
    Unfill();
    log = Run(Command("storage-few", kOneMB), "storage-app: holds", SIGTERM);
    EXPECT_EQ(log.find("has been erased"), std::string::npos) << log;
    ExpectFound(model, std::nullopt, ParseRun(log), log);
}

// A storage file cut short under the running OS (by another program) faults the OS's next access to
// the lost pages: the OS ends with a message that names the file and the reason, not by a signal.
TEST_F(FullDisk, AStorageFileCutShortUnderTheOsEndsItWithAMessage) {
    fs::remove(log_);
    Process process(Command("storage-big", kOneMB), log_, {"VANTOR_OS_REPORT=" + report_});
    ASSERT_TRUE(WaitFor([&] { return Count(ReadFile(log_), "storage-app: did ") >= 3 || process.Ended(); },
                        kStartSeconds))
        << ReadFile(log_);
    ASSERT_FALSE(process.Ended()) << ReadFile(log_);
    ASSERT_EQ(truncate(DiskStorage().c_str(), 8192), 0);
    ASSERT_TRUE(process.Wait(kStartSeconds)) << ReadFile(log_);
    const std::string log = ReadFile(log_);
    EXPECT_EQ(process.How(), "exit 1") << log;
    EXPECT_NE(log.find("Kez: the OS ends: the storage file [" + DiskStorage() +
                       "] could not be read or written: the file was cut short under the OS"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
}

// The disk fills at random moments of a run (or before its boot); each run ends by SIGTERM or a kill
// once the application has listed its records, the space comes back, and the next start must find
// every change the OS acknowledged.
TEST_F(FullDisk, TheDiskSearchLosesNothingAcknowledged) {
    const char* seedText = std::getenv("VANTOR_STORAGE_SEED");
    const char* momentsText = std::getenv("VANTOR_DISK_MOMENTS");
    const unsigned seed = seedText ? static_cast<unsigned>(std::atoi(seedText)) : 1;
    const int moments = momentsText ? std::atoi(momentsText) : 4;
    std::printf("disk search: seed %u, %d moments\n", seed, moments);
    std::mt19937 random(seed);
    const std::vector<std::string> size = {"--storage-mb", random() % 2 ? "1" : "2"};
    // A disk smaller than the storage now and then, so that the heap's own room is not what ends
    // the appends.
    ASSERT_TRUE(Mount(600 + static_cast<unsigned>(random() % 2600), true));
    // A first start makes the storage (which a full disk would refuse to grow).
    const AppRun first = ParseRun(Run(Command("storage-big", size), "storage-app: did ", SIGTERM));
    Records model;
    for (const Op& op : first.done) Apply(&model, op);
    std::optional<Op> inFlight = first.inFlight;
    struct {
        int moments = 0, acknowledged = 0, refused = 0, fullBoots = 0, kills = 0;
    } seen;
    for (int moment = 0; moment < moments; ++moment) {
        const bool fullBoot = random() % 4 == 0;
        const int fillAfter = static_cast<int>(random() % 12);    // changes before the disk fills
        const int endAfter = static_cast<int>(random() % 12);     // changes after it
        const uint64_t leave = (random() % 3) * 4096 + random() % 4096;
        const int signal = random() % 3 == 0 ? SIGKILL : SIGTERM;
        SCOPED_TRACE("seed " + std::to_string(seed) + " moment " + std::to_string(moment) +
                     (fullBoot ? ": full at boot" : ": full after " + std::to_string(fillAfter)) + ", end after " +
                     std::to_string(endAfter) + (signal == SIGKILL ? " by a kill" : " by SIGTERM"));
        fs::remove(log_);
        if (fullBoot) Fill(leave);
        Process process(Command("storage-big", size), log_, {"VANTOR_OS_REPORT=" + report_});
        auto changes = [&] { return Count(ReadFile(log_), "storage-app: did ") + Count(ReadFile(log_), "storage-app: refused"); };
        ASSERT_TRUE(WaitFor([&] { return Count(ReadFile(log_), "storage-app: holds") > 0 || process.Ended(); },
                            kStartSeconds))
            << ReadFile(log_);
        ASSERT_FALSE(process.Ended()) << ReadFile(log_);
        if (!fullBoot) {
            WaitFor([&] { return changes() >= static_cast<size_t>(fillAfter) || process.Ended(); }, kStartSeconds, 20);
            Fill(leave);
        }
        const size_t filled = changes();
        WaitFor([&] { return changes() >= filled + static_cast<size_t>(endAfter) || process.Ended(); }, kStartSeconds,
                20);
        ASSERT_FALSE(process.Ended()) << "the OS ended on the full disk\n" << ReadFile(log_);
        process.Signal(signal);
        ASSERT_TRUE(process.Wait(kExitSeconds)) << ReadFile(log_);
        const std::string log = ReadFile(log_);
        if (signal == SIGTERM) {
            EXPECT_EQ(process.How(), "exit 0") << log;
        }
        ExpectClean(log);
        AppRun run = ParseRun(log);
        ASSERT_TRUE(run.listed) << log;
        ExpectFound(model, inFlight, run, log);
        EXPECT_FALSE(run.failed) << log;
        model = Found(run);
        for (const Op& op : run.done) Apply(&model, op);
        inFlight = run.inFlight;
        ++seen.moments;
        seen.acknowledged += static_cast<int>(run.done.size());
        seen.refused += run.refused;
        seen.fullBoots += fullBoot;
        seen.kills += signal == SIGKILL;
        Unfill();
        if (HasFailure()) break;
    }
    const std::string log = Run(Command("storage-big", size), "storage-app: holds", SIGTERM);
    EXPECT_EQ(log.find("has been erased"), std::string::npos) << log;
    ExpectFound(model, inFlight, ParseRun(log), log);
    EXPECT_EQ(WalkHeap(FileBytes(DiskStorage())), "");
    std::printf("disk search: %d moments (%d full at boot, %d ended by a kill); %d changes acknowledged, %d "
                "refused; nothing lost\n",
                seen.moments, seen.fullBoots, seen.kills, seen.acknowledged, seen.refused);
}

// kez-host as an unprivileged user under a limit of threads (RLIMIT_NPROC counts the user's threads):
// each start either runs its time and ends cleanly, or ends at once with a message that says the
// host refused a thread and status 1; never an abort, a start that never comes, or a spin. Under
// qemu-i386 the emulator needs a thread of its own before the program's first instruction: a limit
// that leaves it none ends the emulator's start, which is not the program's.
TEST_F(Storage, UnderAThreadLimitKezHostEndsWithAMessageOrRuns) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run kez-host as another user";
    // A user of its own, so that no other process counts toward its limit.
    const std::string user = std::to_string(61000 + getpid() % 2000);
    fs::permissions(dir_, fs::perms::all);
    fs::permissions(dir_ + "/autoload", fs::perms::all);
    int ran = 0, refused = 0;
    // Each limit up to 12 refuses another of the threads a start asks for (the emulator takes two
    // more); above that the start has all it needs.
    for (int limit : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24}) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " threads");
        std::vector<std::string> argv = {"/usr/bin/prlimit", "--nproc=" + std::to_string(limit), "/usr/bin/setpriv",
                                         "--reuid=" + user,   "--regid=" + user,                  "--clear-groups"};
        for (const std::string& a : Command("storage-few", {"--run-ms", "2000"})) argv.push_back(a);
        fs::remove(StorageFile());
        fs::remove(StorageFile() + ".crashed");
        fs::remove(log_);
        // The leak check at the end needs a thread of its own, which the limit may refuse it.
        Process process(argv, log_, {"VANTOR_OS_REPORT=" + report_, "ASAN_OPTIONS=detect_leaks=0"});
        ASSERT_TRUE(process.Wait(kStartSeconds)) << ReadFile(log_);
        const std::string log = ReadFile(log_);
        if (log.find("qemu: qemu_thread_create") == 0) continue;
        ExpectClean(log);
        EXPECT_EQ(log.find("terminate called"), std::string::npos) << log;
        if (process.How() == "exit 0") {
            EXPECT_NE(log.find("OS main: up"), std::string::npos) << log;
            ++ran;
        } else {
            EXPECT_EQ(process.How(), "exit 1") << log;
            EXPECT_TRUE(std::regex_search(log, std::regex("refused (a|the) thread"))) << log;
            EXPECT_FALSE(fs::exists(StorageFile() + ".crashed")) << log;
            ++refused;
        }
    }
    std::printf("thread limits: %d starts ran, %d were refused a thread\n", ran, refused);
    EXPECT_GT(ran, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
