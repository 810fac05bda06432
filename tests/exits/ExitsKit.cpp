/*
 * Helpers the exit tests share: Process forks a child into its own process group with its output
 * in a log file and is reaped through Ended, which Wait polls with WaitFor until a deadline; Peer
 * listens on a kernel-chosen loopback port and serves one connection on its own thread; KezHostIn
 * prepares a kez-host folder and makes its ROM with a Process; RemoteClient sends framed requests.
 */
#include "tests/exits/ExitsKit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/FourCC.h"
#include "common/ResourceDb.h"
#include "common/SerialLinkPacket.h"
#include "common/tests/EntryStop.h"

namespace exits {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& condition, int seconds, int pollMs) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    // One last check after the deadline, so a condition that became true during the final sleep is
    // not reported as a timeout.
    return condition();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Overlapping matches count: the next search starts one past the last match, so "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

Process::Process(const std::vector<std::string>& argv, const std::string& log,
                 const std::vector<std::string>& env, Start start) {
    // Blocked before the fork, so that no signal sent as soon as it returns finds the child unblocked.
    const bool signalsBlocked = start == Start::kSignalsBlocked;
    sigset_t signals, before;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (signalsBlocked) pthread_sigmask(SIG_BLOCK, &signals, &before);
    pid_ = fork();
    // The parent restores its mask at once; the child keeps SIGINT and SIGTERM blocked across
    // exec, where pending ones wait until the program unblocks them.
    if (signalsBlocked && pid_ != 0) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid_ == 0) {
        // Its own group lets the destructor kill the child together with anything it starts.
        setpgid(0, 0);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // 126 ends a child when TraceMe fails and 127 one whose exec failed.
        if (start == Start::kAtEntry && !vantor::testing::TraceMe()) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    // Only the parent reaches here; atEntry_ holds only for a kAtEntry child that RunToEntry
    // stopped, which Go undoes with Detach.
    atEntry_ = pid_ > 0 && start == Start::kAtEntry && vantor::testing::RunToEntry(pid_);
}

void Process::Go() {
    if (atEntry_) vantor::testing::Detach(pid_);
    atEntry_ = false;
}

Process::~Process() {
    // A child already reaped through Ended is left alone; otherwise its whole group is killed and
    // the child reaped.
    if (pid_ > 0 && !ended_) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Process::Signal(int signal) const {
    // Unlike the destructor this reaches only the child itself, not its group, and nothing once it
    // has been reaped.
    if (!ended_) kill(pid_, signal);
}

bool Process::Ended() {
    // WNOHANG makes this a poll; once reaped, ended_ stays true.
    if (!ended_ && pid_ > 0) ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return ended_;
}

bool Process::Wait(int seconds) {
    return WaitFor([&] { return Ended(); }, seconds);
}

std::string Process::How() const {
    // Before the process has ended status_ is still 0, which reads as "exit 0".
    if (WIFEXITED(status_)) return "exit " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
    return "?";
}

Peer::Peer(Link kind) : kind_(kind) {
    if (kind == Link::kNone) return;
    // Binding port 0 lets the kernel pick a free port, read back by getsockname; on failure port_
    // stays 0 and no thread starts.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

Peer::~Peer() {
    // Serve sees stop_ after each poll of at most 100 ms, so the join is short.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

void Peer::Serve() {
    int fd = -1;
    while (!stop_ && fd < 0) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) return;
    connected_ = true;
    // kGone closes the connection at once; connected_ is already set, so the test knows the
    // program did connect.
    if (kind_ == Link::kGone) {
        close(fd);
        return;
    }
    uint8_t packet[64];
    const char body[] = "\x7f\0help";
    size_t size = 0;
    if (kind_ == Link::kBusy) {
        vantor::SlkPktHeaderType header{};
        header.dest = header.src = 1;  // the console's socket
        size = vantor::SlkEncodePacket(header, body, sizeof body, packet, sizeof packet);
    }
    // Each round reads whatever arrived, ending when the link closes or fails; kBusy also sends
    // its packet every third round.
    for (int round = 0; !stop_; ++round) {
        char scratch[512];
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && read(fd, scratch, sizeof scratch) <= 0) break;
        if (size && round % 3 == 0 && send(fd, packet, size, MSG_NOSIGNAL) < 0) break;
    }
    close(fd);
}

void EndsCleanly(Process& process, const std::string& log) {
    process.Signal(SIGTERM);
    // ASSERT in a void helper returns from it on failure, so the later checks run only once the
    // process has ended.
    ASSERT_TRUE(process.Wait(kExitSeconds)) << "still running " << kExitSeconds << " s after SIGTERM\n"
                                            << ReadFile(log);
    const std::string text = ReadFile(log);
    EXPECT_EQ(process.How(), "exit 0") << text;
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
    EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
}

std::vector<std::string> KezHostIn(const std::string& dir, const std::string& app) {
    const std::string bin = VANTOR_BIN_DIR;
    for (const char* file : {"kez-host", "libKez.so", "libVantorOS.so", "libMorvel.so"})
        fs::copy_file(bin + "/" + file, dir + "/" + file);
    fs::create_directory(dir + "/autoload");
    fs::copy_file(std::string(VANTOR_TEST_DIR) + "/" + app + ".vrx", dir + "/autoload/app.vrx");
    // Morvel comes as a database naming its library, as the OS installs modules.
    vantor::ResourceDb module;
    module.name = "libMorvel.dll";
    module.type = vantor::FourCC("libr");
    module.creator = vantor::FourCC("a68k");
    module.attributes = 0x0001;
    module.resources.push_back({vantor::FourCC("code"), 0, std::vector<uint8_t>(4, 0)});
    const std::vector<uint8_t> image = vantor::ResourceDbWrite(module);
    std::ofstream(dir + "/autoload/Morvel.vrx", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    Process rom({dir + "/kez-host", "--make-rom", dir + "/test.rom"}, dir + "/rom.log", {});
    if (!rom.Wait(kStartSeconds) || rom.How() != "exit 0") return {};
    return {
        dir + "/kez-host", "--rom", dir + "/test.rom", "--storage", dir + "/storage.img", "--heap-kb", "4096",
        "--launch",        app,     "--trace",         "ff,f1"};
}

// Copies the value's bytes in host order, which is the server's little-endian order on a
// little-endian machine.
std::string U32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

bool RemoteClient::Open(uint32_t type, int seconds) {
    return WaitFor(
        [&] {
            Close();
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(34130);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Refused while the server is not yet listening; WaitFor then tries again after 200
            // ms.
            if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
            timeval timeout{180, 0};  // a sanitized, emulated import of a large image on a loaded machine
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            int one = 1;
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Opcode 1 opens the session, its data the four-byte type; only status 0 counts as
            // opened.
            return Request(1, U32(type)) == 0;
        },
        seconds, 200);
}

void RemoteClient::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int64_t RemoteClient::Request(uint16_t opcode, const std::string& data, std::vector<uint8_t>* body) {
    uint8_t header[12];
    const auto length = static_cast<uint32_t>(data.size());
    const uint16_t version = 0x100;
    const uint32_t zero = 0;
    std::memcpy(header, &length, 4);
    std::memcpy(header + 4, &opcode, 2);
    std::memcpy(header + 6, &version, 2);
    std::memcpy(header + 8, &zero, 4);
    if (!Send(header, sizeof header) || !Send(data.data(), data.size()) || !Receive(header, sizeof header))
        return -1;
    uint32_t status, answer;
    std::memcpy(&answer, header, 4);
    std::memcpy(&status, header + 8, 4);
    // Data follows only a status of 0: for example, length 8 and status 0 read 8 more bytes, while
    // a nonzero status reads none.
    std::vector<uint8_t> bytes(status == 0 ? answer : 0);
    if (!bytes.empty() && !Receive(bytes.data(), bytes.size())) return -1;
    if (body) *body = std::move(bytes);
    return status;
}

bool RemoteClient::Send(const void* p, size_t n) {
    auto* bytes = static_cast<const char*>(p);
    while (n > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; partial sends
        // continue from where they stopped.
        const ssize_t sent = send(fd_, bytes, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

bool RemoteClient::Receive(void* p, size_t n) {
    auto* bytes = static_cast<char*>(p);
    while (n > 0) {
        const ssize_t got = recv(fd_, bytes, n, 0);
        // 0 means the server closed the connection; -1 covers errors and the SO_RCVTIMEO timeout
        // set in Open.
        if (got <= 0) return false;
        bytes += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace exits
