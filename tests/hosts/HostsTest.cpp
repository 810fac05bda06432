// One deterministic 68K application (HostsApp.c) on every host Morvel runs on: morvel-run for i386,
// kez-host (the OS with the real Kez), and morvel-run for ARM from the small ARM build under
// qemu-arm. Its trace lines (integer and float arithmetic, the float library's text and corrected
// sums, formatted print, strings, dates, sorts, random numbers, checksums, a record database) must
// be the same, byte for byte, on every host, and hold what does not depend on the host at all:
// formatted print passes every value, and the corrected sums round once to the nearest double.
//
// The suite runs seed 70000 with 40 rounds a section and 10,000 random corrected sums. A longer
// search: VANTOR_HOSTS_SEED (the first seed), VANTOR_HOSTS_SEEDS (how many), VANTOR_HOSTS_ROUNDS,
// VANTOR_HOSTS_SUMS.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/FourCC.h"
#include "common/ResourceDb.h"

namespace {

constexpr char kAppName[] = "Hosts Diff";
// Generous: kez-host boots sanitized, and under qemu-i386 where the kernel refuses i386 programs.
constexpr int kDeadlineSeconds = 900;

uint32_t EnvNumber(const char* name, uint32_t otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 0)) : otherwise;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command; its standard output and error together, and its exit status.
std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The application's lines in a host's output, without the trace's prefix.
std::vector<std::string> Lines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    const std::string mark = "[7E57] hosts ";
    for (std::string line; std::getline(in, line);)
        if (const size_t at = line.find(mark); at != std::string::npos) lines.push_back(line.substr(at + mark.size()));
    return lines;
}

struct HostRun {
    std::string host;
    std::vector<std::string> lines;
    std::string output;  // for a failure's message
};

class Hosts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = "/tmp/vantor-hosts-" + std::to_string(getpid());
        int status = 0;
        Shell("rm -rf " + dir_ + " && mkdir -p " + dir_ + "/kez/autoload", &status);
        const std::string bin = VANTOR_BIN_DIR;
        Shell("cp " + bin + "/kez-host " + bin + "/libKez.so " + bin + "/libVantorOS.so " + bin + "/libMorvel.so " +
                dir_ + "/kez/ && " + dir_ + "/kez/kez-host --make-rom " + dir_ + "/kez/test.rom",
            &status);
        // Morvel comes as a database naming its library, as the OS installs modules.
        vantor::ResourceDb module;
        module.name = "libMorvel.dll";
        module.type = vantor::FourCC("libr");
        module.creator = vantor::FourCC("a68k");
        module.resources.push_back({vantor::FourCC("code"), 0, std::vector<uint8_t>(4, 0)});
        Write(dir_ + "/kez/autoload/Morvel.vrx", vantor::ResourceDbWrite(module));
        const uint32_t first = EnvNumber("VANTOR_HOSTS_SEED", 70000), seeds = EnvNumber("VANTOR_HOSTS_SEEDS", 1);
        rounds_ = EnvNumber("VANTOR_HOSTS_ROUNDS", 40);
        sums_ = EnvNumber("VANTOR_HOSTS_SUMS", 10000);
        for (uint32_t seed = first; seed < first + seeds; ++seed) runs_[seed] = RunSeed(seed);
    }
    static void TearDownTestSuite() {
        if (!::testing::UnitTest::GetInstance()->Failed()) {
            int status = 0;
            Shell("rm -rf " + dir_, &status);
        }
    }

    static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The application with its resource 'seed' 1: the seed, the rounds and the random sums, as
    // three big-endian words.
    static std::string SeededApp(uint32_t seed) {
        const std::string image = ReadText(VANTOR_TEST_DIR "/hosts-app.vrx");
        vantor::ResourceDb db;
        std::string error;
        if (!vantor::ResourceDbParse(reinterpret_cast<const uint8_t*>(image.data()), image.size(), &db, &error)) {
            ADD_FAILURE() << "hosts-app.vrx: " << error;
            return "";
        }
        std::vector<uint8_t> params;
        for (uint32_t word : {seed, rounds_, sums_})
            for (int shift = 24; shift >= 0; shift -= 8) params.push_back(static_cast<uint8_t>(word >> shift));
        // First, where its bytes start at an even offset of the file.
        db.resources.insert(db.resources.begin(), {vantor::FourCC("seed"), 1, params});
        const std::string path = dir_ + "/hosts-" + std::to_string(seed) + ".vrx";
        Write(path, vantor::ResourceDbWrite(db));
        return path;
    }

    static std::vector<HostRun> RunSeed(uint32_t seed) {
        const std::string app = SeededApp(seed);
        std::vector<HostRun> runs;
        auto morvelRun = [&](const std::string& host, const std::string& program) {
            int status = -1;
            HostRun r{host, {}, Shell("timeout " + std::to_string(kDeadlineSeconds) + " " + program + " " + app, &status)};
            r.lines = Lines(r.output);
            if (status != 0) r.output += "\n(exit status " + std::to_string(status) + ")";
            runs.push_back(std::move(r));
        };
        morvelRun("morvel-run (i386)", VANTOR_BIN_DIR "/morvel-run");
        runs.push_back(KezHost(app));
        if (access(VANTOR_ARM_BUILD_DIR "/morvel-run", X_OK) == 0)
            morvelRun("morvel-run (ARM)", "qemu-arm -L /usr/arm-linux-gnueabi " VANTOR_ARM_BUILD_DIR "/morvel-run");
        return runs;
    }

    // kez-host, headless, launching the application on a new storage; stopped once it has ended.
    static HostRun KezHost(const std::string& app) {
        const std::string kez = dir_ + "/kez", log = kez + "/log";
        int status = 0;
        Shell("cp " + app + " " + kez + "/autoload/hosts.vrx && rm -f " + kez + "/storage.img*", &status);
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c",
                  ("exec " + kez + "/kez-host --rom " + kez + "/test.rom --storage " + kez +
                   "/storage.img --heap-kb 4096 --run-ms 0 --headless --launch '" + kAppName + "' > " + log + " 2>&1")
                      .c_str(),
                  nullptr);
            _exit(127);
        }
        setpgid(pid, pid);
        const std::string ended = std::string("OS launcher: ") + kAppName + " ended with";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
        bool exited = false;
        while (ReadText(log).find(ended) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (!exited) {
            kill(pid, SIGTERM);
            const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (waitpid(pid, &status, WNOHANG) != pid) {
                if (std::chrono::steady_clock::now() > stop) {
                    kill(-pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        HostRun r{"kez-host", {}, ReadText(log)};
        r.lines = Lines(r.output);
        return r;
    }

    static inline std::string dir_;
    static inline uint32_t rounds_ = 0, sums_ = 0;
    static inline std::map<uint32_t, std::vector<HostRun>> runs_;
};

// The first line where two hosts differ, for a failure's message.
std::string FirstDifference(const HostRun& a, const HostRun& b) {
    size_t i = 0;
    while (i < a.lines.size() && i < b.lines.size() && a.lines[i] == b.lines[i]) ++i;
    std::ostringstream out;
    out << "line " << i + 1 << "\n  " << a.host << ": " << (i < a.lines.size() ? a.lines[i] : "(none)") << "\n  "
        << b.host << ": " << (i < b.lines.size() ? b.lines[i] : "(none)");
    return out.str();
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Every host traces the same lines, and what no host may change holds on each: formatted print
// takes every value given (5 and 12 of 32 bits), and the corrected sums are the nearest doubles,
// crafted ones beside a halfway point and random ones. One test, so that the hosts run once.
TEST_F(Hosts, EveryHostTracesTheSameLinesPrintingEveryValueAndRoundingSumsToNearest) {
    const std::string sums = std::to_string(sums_);
    for (const auto& [seed, runs] : runs_) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_FALSE(runs[0].lines.empty()) << runs[0].output;
        // The application traced every line it counted, to its end.
        EXPECT_EQ(runs[0].lines.back(), "end after " + std::to_string(runs[0].lines.size()) + " lines")
            << runs[0].output;
        for (const HostRun& run : runs)
            std::printf("seed %u: %s traced %zu lines\n", static_cast<unsigned>(seed), run.host.c_str(),
                        run.lines.size());
        for (size_t h = 1; h < runs.size(); ++h) {
            EXPECT_TRUE(runs[h].lines == runs[0].lines)
                << FirstDifference(runs[0], runs[h]) << "\n" << runs[0].lines.size() << " and " << runs[h].lines.size()
                << " lines\n" << runs[h].host << ":\n" << runs[h].output.substr(0, 20000);
        }
        for (const HostRun& run : runs) {
            SCOPED_TRACE(run.host);
            const std::vector<std::string>& l = run.lines;
            EXPECT_TRUE(Has(l, "printf5 1001 1002 1003 1004 1005")) << run.output;
            EXPECT_TRUE(Has(l, "printf12 1001 1002 1003 1004 1005 1006 1007 1008 1009 1010 1011 1012")) << run.output;
            EXPECT_TRUE(Has(l, "printf-mixed -7 -70000 text z beef CAFEF00D 65535    42|42   |00042")) << run.output;
            EXPECT_TRUE(Has(l, "flp crafted 3FF00000 00000000 + 3CA00000 08000000 = 3FF00000 00000001")) << run.output;
            EXPECT_TRUE(Has(l, "flp crafted 8 differ 0")) << run.output;
            bool random = false;
            for (const std::string& line : l)
                random |= line.rfind("flp random " + sums + " differ 0 digest ", 0) == 0;
            EXPECT_TRUE(random) << run.output;
        }
    }
    if (access(VANTOR_ARM_BUILD_DIR "/morvel-run", X_OK) != 0)
        GTEST_SKIP() << "morvel-run for ARM is not built (" VANTOR_ARM_BUILD_DIR "; ./test.sh builds it): "
                     << "compared morvel-run (i386) with kez-host only";
}

}  // namespace
