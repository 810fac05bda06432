// The program's threads at work together, as the ThreadSanitizer build checks them (./test.sh runs
// these tests in it; elsewhere they run as they are): peers of the UART bridge that connect, send,
// reset and half-close while the board saves its session every emulated second, and the window on
// an X display driven with keys, clicks, drags, the wheel, moves and its menu, ended by a stop
// signal or by Exit. A run must end cleanly, and the sanitizer must have nothing to report.
//
// Short by default; the long search: TAMSK_THREAD_SEEDS=5 TAMSK_THREAD_PEERS=800
// TAMSK_THREAD_WINDOW_RUNS=20 (TAMSK_THREAD_SEED: the first seed, 40000 by default).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <filesystem>
#include <random>

#include "tamsk/board/tests/TestPorts.h"
#include "tamsk/host/tests/ProgramRunner.h"

namespace tamsk::test {
namespace {

constexpr int kWaitMs = 300000;  // the sanitized program on a loaded machine is slow

unsigned FromEnvironment(const char* name, unsigned otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? unsigned(std::strtoul(value, nullptr, 10)) : otherwise;
}

bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// What the sanitizer reports (nothing, in a build without it) and how the run ended.
void ExpectCleanEnd(const Outcome& o) {
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err.find("ThreadSanitizer"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("\n---- <shutdown> ---\n"), std::string::npos) << o.out;
}

// What has come from the peer's socket without waiting.
void Drain(int s) {
    char buffer[65536];
    while (recv(s, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

// One peer: a few blocks of random bytes (some of its echo read), then a reset, a half-close with
// a short wait for what comes back, or a plain close.
void OnePeer(int s, std::mt19937& rng) {
    std::string block;
    for (unsigned sends = rng() % 5; sends > 0; --sends) {
        block.resize(1 + rng() % 3000);
        for (char& c : block) c = char(rng());
        send(s, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (rng() % 10 < 3) Drain(s);
    }
    switch (rng() % 3) {
        case 0: {
            const linger reset{1, 0};
            setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            break;
        }
        case 1: {
            shutdown(s, SHUT_WR);
            pollfd p{s, POLLIN, 0};
            poll(&p, 1, int(rng() % 20));
            Drain(s);
            break;
        }
        default: break;
    }
    close(s);
}

TEST(ProgramThreads, BridgePeersComeAndGoWhileTheBoardSavesItself) {
    const unsigned first = FromEnvironment("TAMSK_THREAD_SEED", 40000);
    const unsigned seeds = FromEnvironment("TAMSK_THREAD_SEEDS", 1);
    const unsigned peers = FromEnvironment("TAMSK_THREAD_PEERS", 100);
    constexpr unsigned kSaves = 3;  // the peers go on until the board has saved this often
    for (unsigned seed = first; seed < first + seeds; ++seed) {
        SCOPED_TRACE(seed);
        Program board;
        const uint16_t port = FreePort();
        const std::string saves = board.dir / "saves";
        std::filesystem::create_directory(saves);
        auto saved = [&](unsigned n) {
            char name[32];
            std::snprintf(name, sizeof name, "/autosave_%03u.aes", n - 1);
            return std::filesystem::exists(saves + name);
        };
        const std::string rom = board.RomList("echo.aei", {"SRAM:5C020000:echo.bin"});
        board.Start({"-ROM:" + rom, "-SerialPort:127.0.0.1:" + std::to_string(port), "-EnableConsole:true",
                     "-AutoSaveInterval:1", "-AutoSavePath:" + saves});
        std::mt19937 rng(seed);
        unsigned came = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while ((came < peers || !saved(kSaves)) && !board.Ended() && std::chrono::steady_clock::now() < end) {
            board.OutputSoFar();  // keeps the program's pipes from filling
            const int s = ConnectLoopback(port);  // refused while another peer is served
            if (s < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            OnePeer(s, rng);
            ++came;
        }
        EXPECT_GE(came, peers) << board.Describe();
        EXPECT_TRUE(saved(kSaves)) << board.Describe();

        // The board still serves the next peer: its line comes back (after what the guest still
        // echoes of the peers before it).
        int s = -1;
        ASSERT_TRUE(WaitFor([&] { return (s = ConnectLoopback(port)) >= 0 || board.Ended(); }) && s >= 0)
            << board.Describe();
        const std::string line = "still here\n";
        send(s, line.data(), line.size(), MSG_NOSIGNAL);
        std::string echoed;
        EXPECT_TRUE(WaitFor([&] {
            char buffer[4096];
            const ssize_t n = recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) echoed.append(buffer, size_t(n));
            return echoed.find(line) != std::string::npos || n == 0;
        })) << board.Describe();
        EXPECT_NE(echoed.find(line), std::string::npos);
        close(s);

        board.Signal(SIGTERM);
        ExpectCleanEnd(board.Wait());
    }
}

class WindowThreads : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        if (Capture("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is needed";
    }

    std::vector<std::string> Windows() {
        std::vector<std::string> ids;
        const std::string out = Capture("xdotool search --onlyvisible --class tamsk 2>/dev/null");
        for (size_t at = 0; at < out.size();) {
            const size_t end = out.find('\n', at);
            ids.push_back(out.substr(at, end - at));
            at = end == std::string::npos ? out.size() : end + 1;
        }
        return ids;
    }

    // Opens the context menu and picks an item with the keyboard (`keys`, then Enter), once the
    // menu shows; false when it did not.
    bool Menu(Program& p, const std::string& window, const std::string& keys) {
        const size_t before = Windows().size();
        Xdo("mousemove --window " + window + " 120 200 click 3");
        if (!WaitFor([&] { p.OutputSoFar(); return Windows().size() > before || p.Ended(); }, 30000) || p.Ended())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Xdo("key " + keys + " Return");
        return true;
    }
};

TEST_F(WindowThreads, TheWindowDrivenByKeysAndClicksEndsCleanly) {
    const unsigned runs = FromEnvironment("TAMSK_THREAD_WINDOW_RUNS", 4);
    for (unsigned run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        Program p;
        p.graphical = true;
        p.Start({"-ROM:" VANTOR_BIN_DIR "/roms/panel.aei", "-EnableConsole:true", "-SerialPort:none"});
        std::string window;
        ASSERT_TRUE(WaitFor([&] {
            p.OutputSoFar();
            const std::vector<std::string> ids = Windows();
            if (!ids.empty()) window = ids.front();
            return !window.empty() || p.Ended();
        }) && !window.empty())
            << p.Describe();
        std::mt19937 rng(run);
        auto at = [&] { return " " + std::to_string(rng() % 240) + " " + std::to_string(rng() % 320); };
        for (int action = 0; action < 16; ++action) {
            p.OutputSoFar();
            switch (rng() % 6) {
                case 0: Xdo("key --window " + window + " space a b 1 Return"); break;
                case 1: Xdo("mousemove --window " + window + at() + " click 1"); break;
                case 2:
                    Xdo("mousemove --window " + window + at() + " mousedown 1 mousemove_relative 7 9 mouseup 1");
                    break;
                case 3: Xdo("click --window " + window + (rng() % 2 ? " 4" : " 5")); break;
                case 4: Xdo("windowmove " + window + at()); break;
                default: EXPECT_TRUE(Menu(p, window, "Down Down Down Down Down Down Down")); break;  // Always on Top
            }
        }
        if (run % 2 == 0)
            p.Signal(SIGTERM);
        else
            EXPECT_TRUE(Menu(p, window, "Up")) << p.Describe();  // Exit, the last item
        ExpectCleanEnd(p.Wait(kWaitMs));
    }
}

}  // namespace
}  // namespace tamsk::test
