// 68K applications under kez-host reaching the desktop through the stand-in OS and Kez: a tone
// and a sampled stream reach an ALSA file PCM with their frequencies; text copied in an
// application is read by xclip and text set with xclip is pasted into its field; a beamed object
// appears as Kez's spool file; the OS's desktop-link session finds a desktop peer in Python by UDP
// discovery, does the setup handshake over TCP, sends a request and traces the peer's reply; under
// morvel-run, without Kez, each of those services answers its failure. Each
// test gets a system folder of its own; the desktop link runs in a network namespace of its own,
// where the fixed ports 14237 and 14238 are free.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/MachineWideLock.h"

namespace {

constexpr int kWaitSeconds = 180;

bool WaitFor(const std::function<bool()>& condition, int seconds = kWaitSeconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return condition();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// A module's database: an 80-byte resource database header without resources.
void WriteModuleDb(const std::string& path, const std::string& name, const char* type, const char* creator) {
    std::string db(80, '\0');
    db.replace(0, name.size(), name);
    db[33] = 1;  // attributes: resource database
    db[35] = 1;  // version 1
    db.replace(60, 4, type);
    db.replace(64, 4, creator);
    std::ofstream(path, std::ios::binary) << db;
}

// A system folder with kez-host, Kez, the stand-in OS, the network library, the transport and the
// 68K environment, their module databases and one application; kez-host runs from it.
class System {
public:
    System(const std::string& app, const std::string& tag) : dir_("/tmp/vantor-desktop-" + tag + "-" + std::to_string(getpid())) {
        const std::string bin = VANTOR_BIN_DIR;
        Capture("rm -rf " + dir_ + " && mkdir -p " + dir_ + "/autoload && cp " + bin + "/kez-host " + bin + "/libKez.so " +
                bin + "/libVantorOS.so " + bin + "/libMorvel.so " + bin + "/libSockra.so " + bin + "/libBrontel.so " +
                dir_ + "/ && cp " VANTOR_TEST_DIR "/" + app + ".vrx " + dir_ + "/autoload/");
        WriteModuleDb(dir_ + "/autoload/Sockra.vrx", "libSockra.dll", "libr", "sokr");
        WriteModuleDb(dir_ + "/autoload/Brontel.vrx", "libBrontel.dll", "trel", "brtl");
        WriteModuleDb(dir_ + "/autoload/Morvel.vrx", "libMorvel.dll", "libr", "a68k");
        Capture(dir_ + "/kez-host --make-rom " + dir_ + "/test.rom");
    }
    ~System() {
        Stop();
        // No slot these tests reach was called through another function type than its entry's.
        std::istringstream lines(Log());
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" called as ") == std::string::npos) continue;
            for (const char* name : {"(Snd", "(Exg", "(Dlk", "(Clipboard", "(SysTaskDelay"})
                EXPECT_EQ(line.find(name), std::string::npos) << line;
        }
        if (!::testing::Test::HasFailure()) Capture("rm -rf " + dir_);
    }
    const std::string& Dir() const { return dir_; }
    std::string Log() const { return ReadFile(dir_ + "/log"); }
    std::string HostCommand(const std::string& options) const {
        return dir_ + "/kez-host --rom " + dir_ + "/test.rom --storage " + dir_ + "/storage.img --heap-kb 4096 " +
               "--run-ms 300000 " + options;
    }
    // Starts `command` (a shell command line whose last command execs kez-host) with its output in
    // the log.
    void Start(const std::string& command) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", (command + " > " + dir_ + "/log 2>&1").c_str(), nullptr);
            _exit(127);
        }
        setpgid(pid_, pid_);
    }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }
    // Asks kez-host to shut down and waits for the whole group to end.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        bool ended = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 60);
        if (!ended) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        kill(-pid_, SIGKILL);  // what the shell started besides kez-host (the peers)
        pid_ = 0;
    }
    // The application's result from the launcher's line, or -1.
    long long Result(const std::string& app) const {
        const std::string key = "OS launcher: " + app + " ended with 0x";
        const std::string log = Log();
        const size_t at = log.find(key);
        return at == std::string::npos ? -1 : std::stoll(log.substr(at + key.size(), 8), nullptr, 16);
    }

private:
    std::string dir_;
    pid_t pid_ = 0;
};

// ---- sound ----

// Intervals, in samples, between the rising zero crossings of the left channel of 16-bit stereo
// frames, each crossing placed between its two samples by linear interpolation.
std::vector<double> CrossingIntervals(const std::string& raw) {
    std::vector<double> intervals;
    const size_t frames = raw.size() / 4;
    double last = -1;
    int16_t previous = 0;
    for (size_t i = 0; i < frames; ++i) {
        int16_t left;
        std::memcpy(&left, raw.data() + 4 * i, 2);
        if (previous < 0 && left >= 0 && i > 0) {
            const double at = static_cast<double>(i - 1) + static_cast<double>(-previous) / (left - previous);
            if (last >= 0) intervals.push_back(at - last);
            last = at;
        }
        if (left != 0) previous = left;
    }
    return intervals;
}

TEST(DesktopSound, ATonesAndAStreamReachTheAlsaFileWithTheirFrequencies) {
    System system("desktop-sound", "sound");
    const std::string raw = system.Dir() + "/sound.raw";
    // kez-host's --sound-device names a PCM of the user's ALSA configuration: a file PCM here.
    std::ofstream(system.Dir() + "/.asoundrc")
        << "pcm.vantortest {\n  type file\n  slave.pcm \"null\"\n  file \"" << raw << "\"\n  format \"raw\"\n}\n";
    system.Start("HOME=" + system.Dir() + " exec " +
                 system.HostCommand("--headless --sound 1 --sound-device vantortest --launch 'Desktop Sound'"));
    ASSERT_TRUE(WaitFor([&] { return system.Result("Desktop Sound") >= 0; })) << system.Log();
    // The tone played (0), the player with a channel refused (0x0802), the one without it handed to
    // the host's player, which has none (0x080A); at least twenty buffers of the stream.
    const long long result = system.Result("Desktop Sound");
    EXPECT_EQ(result >> 8, 0x00020A) << system.Log();
    EXPECT_GE(result & 0xFF, 20) << system.Log();
    system.Stop();  // closes the device: the file has every frame
    const std::vector<double> intervals = CrossingIntervals(ReadFile(raw));
    // 1000 Hz: 44.1 samples a period, for 400 ms; 441 Hz: 100 samples, for the stream's second or
    // more. The device stops while nothing plays (between the two), which may drop its last period.
    // The stream's twenty buffers hold 441 periods; on a loaded machine the mixer can play silence
    // between two buffers, and the stop may come before the last buffers filled were mixed, so
    // half of the periods are asked for.
    size_t tone = 0, stream = 0;
    double toneSum = 0;
    for (double d : intervals) {
        if (std::fabs(d - 44.1) < 0.5) ++tone, toneSum += d;
        if (std::fabs(d - 100.0) < 0.5) ++stream;
    }
    EXPECT_GE(tone, 300u) << "periods of the tone in " << intervals.size() << " crossings";
    if (tone) {
        EXPECT_NEAR(44100.0 * tone / toneSum, 1000.0, 5.0);
    }
    EXPECT_GE(stream, 220u) << "periods of the stream in " << intervals.size() << " crossings";
}

// A soft reset ends the applications and unloads the 68K environment: the next boot has no stream
// of the last, whose callback would be gone. The application made a stream, reset the OS, and, on
// its launch after the reset, finds the old id unknown (0x080B) and a new stream under that id.
TEST(DesktopSound, ASoftResetLeavesNoStreamOfTheBootBefore) {
    System system("desktop-sound-reset", "sound-reset");
    system.Start("exec " + system.HostCommand("--headless --sound 1 --sound-device null --launch 'Desktop Sound Reset'"));
    const std::string key = "OS launcher: Desktop Sound Reset ended with 0x";
    long long result = -1;
    ASSERT_TRUE(WaitFor([&] {
        const std::string log = system.Log();
        const size_t at = log.rfind(key);
        if (at != std::string::npos) result = std::stoll(log.substr(at + key.size(), 8), nullptr, 16);
        return at != std::string::npos;
    })) << system.Log();
    EXPECT_EQ(result, 0x080B0001) << system.Log();
    // Two boots, and the launch before the reset never returned.
    const std::string log = system.Log();
    const size_t boot = log.find("OS main: started");
    EXPECT_NE(boot, std::string::npos) << log;
    EXPECT_NE(log.find("OS main: started", boot + 1), std::string::npos) << log;
    EXPECT_EQ(log.find(key), log.rfind(key)) << log;
}

// ---- the clipboard ----

uint32_t FieldResult(const std::string& text) {
    uint32_t sum = 0;
    for (unsigned char c : text) sum += c;
    return static_cast<uint32_t>(text.size()) << 24 | (sum & 0xFFFF);
}

TEST(DesktopClipboard, TextGoesBothWaysBetweenTheApplicationAndAnotherXClient) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    System system("desktop-clipboard", "clipboard");
    system.Start("exec " + system.HostCommand("--launch 'Desktop Clipboard'"));
    std::string seen;
    EXPECT_TRUE(WaitFor([&] {
        seen = Capture("timeout 10 xclip -o -selection clipboard 2>/dev/null");
        return seen == "copied in 68K";
    })) << "the desktop's clipboard holds '" << seen << "'\n"
        << system.Log();
    // xclip keeps the selection until a few requests have been served (at most two minutes).
    const std::string text = "from the desktop";
    std::ofstream(system.Dir() + "/paste.txt") << text;
    Capture("timeout 120 xclip -i -selection clipboard -l 5 " + system.Dir() + "/paste.txt >/dev/null 2>&1 &");
    ASSERT_TRUE(WaitFor([&] { return system.Result("Desktop Clipboard") >= 0; })) << system.Log();
    EXPECT_EQ(system.Result("Desktop Clipboard"), FieldResult(text)) << system.Log();
}

// ---- beaming ----

TEST(DesktopBeam, ABeamedObjectIsSpooledToItsFile) {
    System system("desktop-beam", "beam");
    system.Start("exec " + system.HostCommand("--headless --trace ff --launch 'Desktop Beam'"));
    ASSERT_TRUE(WaitFor([&] { return system.Result("Desktop Beam") >= 0; })) << system.Log();
    const std::string text = "Beamed from a 68K application";
    EXPECT_EQ(system.Result("Desktop Beam"), static_cast<long long>(text.size())) << system.Log();
    const std::string log = system.Log();
    const std::string key = "PALExgIrLibPut: Open file stream [";
    const size_t at = log.find(key);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string path = log.substr(at + key.size(), log.find(']', at) - at - key.size());
    EXPECT_EQ(path.rfind("/tmp/IrExgLibTmp.", 0), 0u) << path;
    EXPECT_EQ(ReadFile(path), text);
    EXPECT_NE(log.find("name=[note.txt]"), std::string::npos) << log;
    std::remove(path.c_str());
}

// ---- PIM exchange ----

TEST(DesktopPim, ARecordPutIsWrittenBesideTheDesktopsAndADesktopRecordIsReceived) {
    // Kez's exchange files lie in /tmp, named by application 4242, the index and the id
    // (4242 << 16 | index); the desktop leaves record 0.
    vantor::testing::MachineWideLock pimFiles(vantor::testing::kPimExchangeLock);
    const std::string prefix = "/tmp/PIMAPP_4242_";
    auto clean = [&] { Capture("rm -f " + prefix + "*.txt"); };
    clean();
    const std::string desktop = "Lunch with Bob";
    std::ofstream(prefix + "0_278003712.txt", std::ios::binary) << desktop << '\0';
    {
        System system("desktop-pim", "pim");
        system.Start("exec " + system.HostCommand("--headless --launch 'Desktop PIM'"));
        ASSERT_TRUE(WaitFor([&] { return system.Result("Desktop PIM") >= 0; })) << system.Log();
        uint32_t sum = 0;
        for (unsigned char c : desktop) sum += c;
        // The put succeeded; the desktop's record came back whole.
        EXPECT_EQ(system.Result("Desktop PIM"), static_cast<long long>(desktop.size() << 16 | (sum & 0xFFFF)))
            << system.Log();
    }
    // The new record took the first free index, 1, and holds the text with its terminating zero.
    EXPECT_EQ(ReadFile(prefix + "1_278003713.txt"), std::string("Call Ann at noon", 17));
    EXPECT_EQ(ReadFile(prefix + "0_278003712.txt"), desktop + '\0');
    clean();
}

// ---- without Kez ----

// morvel-run has no Kez: the same applications find the desktop's services missing, each call
// answering its slot's failure (and naming the slot once), never success. The beam's put fails
// rather than answer 0 bytes beamed; the PIM record is neither written (the put's disconnect
// fails) nor found; the tone, both MIDI calls and the stream fail.
TEST(DesktopWithoutKez, UnderMorvelRunEachServiceAnswersItsFailure) {
    struct Case {
        const char* app;
        unsigned long result;
        const char* slot;
    };
    for (const Case& c : {Case{"desktop-beam", 0x05050000, "(PALExgIrLibOpen)"},
                          Case{"desktop-pim", 0xFFFF0000, "(PALPimExchangeRead)"},
                          Case{"desktop-sound", 0x050505FF, "(HALSoundOpen)"}}) {
        const std::string out =
            Capture("timeout 300 " VANTOR_BIN_DIR "/morvel-run " VANTOR_TEST_DIR "/" + std::string(c.app) + ".vrx 2>&1");
        char result[32];
        std::snprintf(result, sizeof result, "(0x%lx)", c.result);
        EXPECT_NE(out.find(result), std::string::npos) << c.app << "\n" << out;
        EXPECT_NE(out.find(std::string(c.slot) + " is not available here"), std::string::npos) << c.app << "\n" << out;
    }
}

// ---- the desktop link ----

TEST(DesktopLink, TheOsFindsThePeerDoesTheHandshakeAndGetsTheReplyToItsRequest) {
    if (system("unshare -rn true 2>/dev/null") != 0) GTEST_SKIP() << "no network namespaces here";
    System host("desktop-beam", "link");
    const std::string d = host.Dir();
    const std::string peer = "python3 " VANTOR_SOURCE_DIR "/brontel/tests/desktop_peer.py";
    // In a namespace of its own: the loopback up, the discovery peer on UDP 14237 answering for
    // 127.0.0.1, the desktop peer on TCP 14238, each ready before kez-host starts.
    const std::string script = "ip link set lo up && " + peer + " --discovery 127.0.0.1 --log " + d +
                               "/discovery.log > " + d + "/discovery.out 2>&1 & " + peer + " --port 14238 --log " + d +
                               "/peer.log > " + d + "/peer.out 2>&1 & " + "for i in $(seq 600); do grep -q ready " + d +
                               "/discovery.out && grep -q ready " + d + "/peer.out && break; sleep 0.1; done; exec " +
                               host.HostCommand("--headless --desktop-host desktop --desktop-address 127.0.0.1");
    host.Start("exec unshare -rn sh -c '" + script + "'");
    ASSERT_TRUE(WaitFor([&] { return host.LogHas("desktop link: session ended"); })) << host.Log();
    const std::string log = host.Log();
    EXPECT_NE(log.find("desktop link: connected"), std::string::npos) << log;
    // The peer answers each request with "echo:" and its payload.
    EXPECT_NE(log.find("desktop link: reply 1 of 13 bytes: echo:"), std::string::npos) << log;
    const std::string discovery = ReadFile(d + "/discovery.log");
    EXPECT_NE(discovery.find("request 127.0.0.1 mask 00000000 name desktop"), std::string::npos) << discovery;
    const std::string peerLog = ReadFile(d + "/peer.log");
    EXPECT_NE(peerLog.find("hello ok"), std::string::npos) << peerLog;
    EXPECT_NE(peerLog.find("open-control status 0"), std::string::npos) << peerLog;
    EXPECT_NE(peerLog.find("frame kind 1 id 1 len 8"), std::string::npos) << peerLog;
}

}  // namespace
