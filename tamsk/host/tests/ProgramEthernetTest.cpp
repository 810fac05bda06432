// The Ethernet bridge on a real adapter: the test moves itself into a network namespace of its
// own, makes a veth pair there and puts the peer end into a second namespace, where dnsmasq
// serves DHCP. The network ROM gets its address through the bridge, answers a ping and echoes UDP
// datagrams from the peer, up to the largest the link carries. What the bridge adds to the host's
// tables goes when the program ends. No packet leaves the two namespaces.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/ReadFile.h"
#include "tamsk/board/tests/TestPorts.h"
#include "tamsk/host/tests/ProgramRunner.h"

namespace tamsk::test {
namespace {

constexpr int kWaitMs = 90000;

// Runs a shell command line; its exit status.
int Shell(const std::string& command) { return std::system(command.c_str()); }

bool Have(const char* program) { return Shell(std::string("command -v ") + program + " >/dev/null 2>&1") == 0; }

class EthernetProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        for (const char* program : {"ip", "dnsmasq", "nsenter", "python3"})
            if (!Have(program)) GTEST_SKIP() << program << " is needed (packages iproute2, dnsmasq-base, util-linux, python3)";
        if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "this machine cannot create a network namespace";
        // The peer's namespace: a child that only waits.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        peer_ = fork();
        if (peer_ == 0) {
            close(ready[0]);
            const char ok = unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char ok = 'n';
        ASSERT_EQ(read(ready[0], &ok, 1), 1);
        close(ready[0]);
        ASSERT_EQ(ok, 'y');
        const std::string in = "nsenter -t " + std::to_string(peer_) + " -n ";
        ASSERT_EQ(Shell("ip link add veth0 type veth peer name veth1 && ip link set veth1 netns " +
                        std::to_string(peer_) + " && ip link set lo up && ip link set veth0 up"),
                  0);
        ASSERT_EQ(Shell(in + "sh -c 'ip link set lo up && ip addr add 192.168.77.1/24 dev veth1 && "
                             "ip link set veth1 up'"),
                  0);
        leases_ = program.dir / "leases";
        const std::string leaseOption = "--dhcp-leasefile=" + leases_;
        const std::string pidOption = "--pid-file=" + (program.dir / "dnsmasq.pid");
        const std::string peer = std::to_string(peer_);
        dnsmasq_ = fork();
        if (dnsmasq_ == 0) {
            execlp("nsenter", "nsenter", "-t", peer.c_str(), "-n", "dnsmasq", "--no-daemon", "--conf-file=/dev/null",
                   "--interface=veth1", "--bind-interfaces", "--port=0", "--dhcp-range=192.168.77.50,192.168.77.60,1h",
                   leaseOption.c_str(), pidOption.c_str(), "--log-facility=-", "--user=root", nullptr);
            _exit(127);
        }
        in_ = in;
    }

    void TearDown() override {
        program.Stop();
        for (pid_t* pid : {&dnsmasq_, &peer_}) {
            if (*pid > 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, nullptr, 0);
            }
        }
    }

    bool WaitForOutput(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < end)
            if (program.OutputSoFar().find(text) != std::string::npos) return true;
        return false;
    }

    Program program;
    pid_t peer_ = -1, dnsmasq_ = -1;
    std::string in_, leases_;
};

TEST_F(EthernetProgram, GetsAnAddressByDhcpAnswersPingAndEchoesUdp) {
    program.Start({"-ROM:" VANTOR_BIN_DIR "/roms/net.aei", "-EnableConsole:true", "-SerialPort:none",
                   "-EnableEthernet:true", "-EthernetAdapter:veth0", "-MAC:02:00:00:00:00:42"});
    ASSERT_TRUE(WaitForOutput("mac 02:00:00:00:00:42\n")) << program.OutputSoFar();
    ASSERT_TRUE(WaitForOutput("dhcp 192.168.77.")) << program.OutputSoFar();
    const std::string out = program.OutputSoFar();
    const size_t at = out.find("dhcp ") + 5;
    const std::string address = out.substr(at, out.find('\n', at) - at);
    std::string leases;
    EXPECT_TRUE(vantor::ReadWholeFile(leases_, &leases));
    EXPECT_NE(leases.find("02:00:00:00:00:42 " + address), std::string::npos) << leases;

    // From the peer: one ping (ICMP echo over a raw socket) and two UDP datagrams to port 7.
    const std::string script =
        "import socket, struct, sys\n"
        "a = sys.argv[1]\n"
        "def ck(b):\n"
        "    s = sum(struct.unpack('!%dH' % (len(b) // 2), b))\n"
        "    while s >> 16: s = (s & 0xFFFF) + (s >> 16)\n"
        "    return ~s & 0xFFFF\n"
        "r = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)\n"
        "r.settimeout(20)\n"
        "body = struct.pack('!HH', 0x1234, 1) + b'tamsk-ping'\n"
        "r.sendto(struct.pack('!BBH', 8, 0, ck(struct.pack('!BBH', 8, 0, 0) + body)) + body, (a, 0))\n"
        "while True:\n"
        "    d, src = r.recvfrom(2048)\n"
        "    ip = (d[0] & 15) * 4\n"
        "    if src[0] == a and d[ip] == 0: break\n"
        "assert d[ip + 8:] == b'tamsk-ping', d\n"
        "u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "u.settimeout(20)\n"
        "for text in (b'hello board', b'x' * 301, b'y' * 1400):\n"
        "    u.sendto(text, (a, 7))\n"
        "    d, src = u.recvfrom(2048)\n"
        "    assert d == text and src[0] == a, (d, src)\n"
        "print('peer ok')\n";
    WriteFile(program.dir / "peer.py", script);
    EXPECT_EQ(Shell(in_ + "python3 " + (program.dir / "peer.py") + " " + address), 0);
    EXPECT_TRUE(WaitForOutput("ping\n"));
    EXPECT_TRUE(WaitForOutput("udp 11\n"));
    EXPECT_TRUE(WaitForOutput("udp 301\n")) << program.OutputSoFar();
    EXPECT_TRUE(WaitForOutput("udp 1400\n")) << program.OutputSoFar();

    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait().exitCode, 0);
}

// The host's IPv4 tables as `ip` lists them: permanent neighbour entries and routes (IPv6 link-local
// routes come and go by themselves).
std::string Tables() {
    std::string out;
    for (const char* command : {"ip -4 neigh show nud permanent 2>&1", "ip -4 route show table all 2>&1"}) {
        FILE* f = popen(command, "r");
        char line[512];
        while (f && std::fgets(line, sizeof line, f)) out += line;
        if (f) pclose(f);
    }
    return out;
}

TEST_F(EthernetProgram, TheBoardsEntriesInTheHostsTablesGoWhenItEnds) {
    const std::string before = Tables();
    const std::string net = "-ROM:" VANTOR_BIN_DIR "/roms/net.aei";
    const std::string fatal = "-ROM:" + program.RomList("fatal.aei", {"SRAM:5C020000:fatal.bin"});
    // A stop signal ends the run as Exit does; a time limit and a fatal condition (the fatal ROM
    // changes the LCD's width while it is on, after an emulated second) end the process without
    // the end of a run. TimeRatio slows emulated time down, so that the entries are seen first.
    const struct {
        const char* how;
        std::vector<std::string> args;
        bool signal;
        int exitCode;
        const char* message;
    } endings[] = {
        {"SIGTERM", {net}, true, 0, ""},
        {"time limit", {net, "-TimeLimit:2", "-TimeRatio:100"}, false, 0, ""},
        {"fatal condition", {fatal, "-TimeRatio:100"}, false, 0xDEAD & 0xFF,
         "LCD width being updated while the LCD is enabled"},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.how);
        std::vector<std::string> args = {"-EnableConsole:true", "-SerialPort:none", "-EnableEthernet:true",
                                         "-EthernetAdapter:veth0", "-MAC:02:00:00:00:00:43"};
        args.insert(args.end(), ending.args.begin(), ending.args.end());
        program.Start(args);
        // While it runs, the board's address is reached through the bridged adapter.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        std::string during;
        while ((during = Tables()).find("lladdr 02:00:00:00:00:43") == std::string::npos &&
               !program.Ended() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(during.find("dev veth0 lladdr 02:00:00:00:00:43 PERMANENT"), std::string::npos) << during;
        if (ending.signal) program.Signal(SIGTERM);
        const Outcome o = program.Wait(kWaitMs * 2);
        EXPECT_EQ(o.exitCode, ending.exitCode) << o.err;
        EXPECT_NE(o.err.find(ending.message), std::string::npos) << o.err;
        // Only the signal's end is the end of a run.
        EXPECT_EQ(o.out.find("<shutdown>") != std::string::npos, ending.signal) << o.out;
        EXPECT_EQ(Tables(), before);
    }
}

TEST_F(EthernetProgram, EntriesTheHostHadForTheDeviceAddressComeBackWhenItEnds) {
    // The host already reaches 192.168.77.1 through veth0 with entries of its own; the board takes
    // that address for the run and gives it back, on a stop signal and on a time limit.
    ASSERT_EQ(Shell("ip neigh add 192.168.77.1 lladdr 02:00:00:00:00:99 dev veth0 nud permanent && "
                    "ip route add 192.168.77.1/32 dev veth0 proto static"),
              0);
    const std::string before = Tables();
    ASSERT_NE(before.find("192.168.77.1 dev veth0 lladdr 02:00:00:00:00:99 PERMANENT"), std::string::npos) << before;
    ASSERT_NE(before.find("192.168.77.1 dev veth0 proto static"), std::string::npos) << before;
    const std::string rom = "-ROM:" + program.RomList("echo.aei", {"SRAM:5C020000:echo.bin"});
    for (bool signal : {true, false}) {
        SCOPED_TRACE(signal ? "SIGTERM" : "time limit");
        std::vector<std::string> args = {rom, "-SerialPort:none", "-EnableEthernet:true", "-EthernetAdapter:veth0",
                                         "-MAC:02:00:00:00:00:44", "-DeviceIPAddr:192.168.77.1"};
        if (!signal) args.insert(args.end(), {"-TimeLimit:2", "-TimeRatio:100"});
        program.Start(args);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        std::string during;
        while ((during = Tables()).find("lladdr 02:00:00:00:00:44") == std::string::npos && !program.Ended() &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(during.find("192.168.77.1 dev veth0 lladdr 02:00:00:00:00:44 PERMANENT"), std::string::npos)
            << during;
        if (signal) program.Signal(SIGTERM);
        const Outcome o = program.Wait(kWaitMs * 2);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(Tables(), before);
    }
}

TEST_F(EthernetProgram, WithOnlyTheLoopbackAdapterLeftItsTablesAndConnectionsStayWhole) {
    // veth0 has no address here, so the loopback adapter is the only choice: the board may capture
    // on it, but the host's loopback neighbour and route entries are not touched, and loopback
    // connections (its own UART bridge's) keep working.
    const std::string before = Tables();
    const std::string rom = program.RomList("echo.aei", {"SRAM:5C020000:echo.bin"});
    const uint16_t port = FreePort();
    program.Start({"-ROM:" + rom, "-EnableEthernet:true", "-SerialPort:127.0.0.1:" + std::to_string(port)});
    int peer = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (peer < 0 && std::chrono::steady_clock::now() < end) {
        peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(peer);
            peer = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_GE(peer, 0);
    timeval wait{90, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string banner;
    char part[16];
    ssize_t n;
    while (banner.size() < 11 && (n = recv(peer, part, sizeof part, 0)) > 0) banner.append(part, size_t(n));
    close(peer);
    EXPECT_EQ(banner, "UART ready\n");
    EXPECT_EQ(Tables(), before);
    program.Signal(SIGTERM);
    const Outcome o = program.Wait();
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.err.find("Could not connect to ethernet adapter"), std::string::npos) << o.err;
    EXPECT_EQ(Tables(), before);
}

}  // namespace
}  // namespace tamsk::test
