/*
 * Test support that runs helper processes and fakes a link for the link tests. DevSim starts the
 * Python device simulator with its stdin and stdout on pipes and reads the TCP port it reports on
 * its first line. Socat starts a socat bridge and waits until the path it makes exists and, for a
 * raw pty, until the line is raw. TempDir owns a scratch folder under /tmp. UseMemoryLink installs
 * a transport that records every send in the shared MemoryLink and serves receives from its byte
 * queue, while UseTcpLink points the link at a local port; both end with ResetSockets.
 */
#include "DevSim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/SerialLinkPacket.h"
#include "quillwatch/link/SerialLinkMgr.h"
#include "quillwatch/link/TcpTransport.h"

extern char** environ;

namespace quillwatch::test {

using namespace vantor;

// Starts the simulator straight away with port 0, so a DevSim is usable as soon as it is
// constructed; the port actually used is read back into port_.
DevSim::DevSim(std::vector<std::string> args) : args_(std::move(args)) { Start(0); }

DevSim::~DevSim() { Kill(); }

void DevSim::Start(uint16_t port) {
    int in[2], out[2];
    // Both pipes are close-on-exec, so only the ends that dup2 places on the child's stdin and
    // stdout survive into the simulator, and later children spawned from this process do not
    // inherit them.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv = {"/usr/bin/python3", VANTOR_SOURCE_DIR "/quillwatch/devsim/devsim.py",
                                     "--port", std::to_string(port)};
    // The caller's arguments follow the port: for example {"--pattern", "0x10000:0x1000"} gives
    // python3 devsim.py --port 0 --pattern 0x10000:0x1000.
    argv.insert(argv.end(), args_.begin(), args_.end());
    std::vector<char*> cargv;
    // data() on the non-const strings gives writable char pointers into argv, which has to stay
    // alive until posix_spawn returns.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    int rc = posix_spawn(&pid_, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's pipe ends; if it kept out[1] open, a simulator that died would
    // never produce end of file and the read loop below would always run to its poll time-out.
    close(in[0]);
    close(out[1]);
    // The write end of the simulator's stdin stays open while it runs and is closed by Kill.
    stdinFd_ = in[1];
    if (rc != 0) {
        close(out[0]);
        // posix_spawn leaves the pid unspecified on failure, so it is reset to keep Kill from
        // signalling it.
        pid_ = -1;
        throw std::runtime_error("cannot start the device simulator");
    }
    // The first line is "PORT <n>".
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1) line += c;
    close(out[0]);
    // %hu parses straight into the 16-bit port_; a line that does not begin with "PORT " and a
    // number kills the child and puts the text into the error.
    if (std::sscanf(line.c_str(), "PORT %hu", &port_) != 1) {
        Kill();
        throw std::runtime_error("device simulator did not start: " + line);
    }
}

void DevSim::Kill() {
    if (pid_ > 0) {
        // SIGKILL followed by waitpid reaps the child, so no zombie is left; resetting pid_ makes
        // a second Kill (the destructor after Restart or an explicit Kill) do nothing.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (stdinFd_ >= 0) close(stdinFd_);
    stdinFd_ = -1;
}

void DevSim::Restart() {
    Kill();
    // The new process is asked for the same port_, so anything set up to connect to that port,
    // such as a socat bridge, reaches the restarted simulator.
    Start(port_);
}

Socat::Socat(const std::string& first, const std::string& second, const std::string& waitPath) {
    std::vector<std::string> argv = {"/usr/bin/socat", first, second};
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    if (posix_spawn(&pid_, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start socat");
    }
    // Polls for the path socat makes; a socat that ended gives up at once.
    for (int i = 0; !waitPath.empty() && access(waitPath.c_str(), F_OK) != 0; ++i) {
        // A WNOHANG result equal to the pid means socat has already ended and has been reaped, so
        // pid_ is cleared before throwing.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("socat ended before making " + waitPath);
        }
        if (i > 2000) throw std::runtime_error("socat did not make " + waitPath);
        usleep(10000);
    }
    // A raw pty: socat sets the line up after it has made the link, and a test that set the line
    // before that would see its settings undone; wait until the line is raw.
    if (!waitPath.empty() && first.rfind("PTY,", 0) == 0 && first.find("raw") != std::string::npos) {
        for (int i = 0;; ++i) {
            bool raw = false;
            // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the pty from
            // becoming this process's controlling terminal.
            int fd = open(waitPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
            if (fd >= 0) {
                termios t{};
                // A cleared ICANON flag is the sign taken to mean socat has finished setting up
                // the line.
                raw = tcgetattr(fd, &t) == 0 && !(t.c_lflag & ICANON);
                close(fd);
            }
            if (raw) break;
            if (i > 2000) throw std::runtime_error("socat did not set up " + waitPath);
            usleep(10000);
        }
    }
}

Socat::~Socat() { Kill(); }

void Socat::Kill() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/qwtestXXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place and creates the folder, which is why the path
    // is copied only after the call.
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

// Removes the folder along with everything the test left in it.
TempDir::~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }

std::string CommandOutput(const std::string& command) {
    std::string out;
    // Collects everything the command writes to its stdout; when popen fails the result is an
    // empty string.
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        pclose(f);
    }
    return out;
}

std::vector<uint8_t> MemoryLink::SentBytes() const {
    std::vector<uint8_t> all;
    // Joins the bytes of every recorded send in the order they were sent.
    for (auto& chunk : sent) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

MemoryLink& TheMemoryLink() {
    // One MemoryLink shared by the transport functions below and by the tests, created on first
    // use.
    static MemoryLink link;
    return link;
}

namespace {

Status MemOpen(uint16_t, uint16_t, uint32_t) { return 0; }
Status MemClose(uint16_t) { return 0; }
uint32_t MemSend(uint16_t, const void* bytes, uint32_t count, Status* status) {
    auto& l = TheMemoryLink();
    // onSend runs before sendStatus is read, so a test can change the outcome of this very send
    // from inside it; a nonzero status reports 0 bytes sent and records nothing.
    if (l.onSend) l.onSend();
    *status = l.sendStatus;
    if (l.sendStatus) return 0;
    const auto* p = static_cast<const uint8_t*>(bytes);
    l.sent.emplace_back(p, p + count);
    // respond runs after the bytes are recorded, so it can queue a reply into incoming that the
    // next receive then reads.
    if (l.respond) l.respond();
    return count;
}
Status MemSendWait(uint16_t, int32_t) { return 0; }
// Never waits, whatever time-out it is given: takes up to count bytes from the front of the queue,
// and a short read keeps its bytes but reports serErrTimeout, so 4 queued bytes with 10 asked for
// return 4 with serErrTimeout.
uint32_t MemReceive(uint16_t, void* buffer, uint32_t count, int32_t, Status* status) {
    auto& in = TheMemoryLink().incoming;
    uint32_t n = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (n < count && !in.empty()) {
        p[n++] = in.front();
        in.pop_front();
    }
    *status = n < count ? serErrTimeout : 0;
    return n;
}
Status MemReceiveWait(uint16_t, uint32_t, int32_t) { return TheMemoryLink().incoming.empty() ? serErrTimeout : 0; }
void MemFlush(uint16_t, int32_t) { TheMemoryLink().incoming.clear(); }
Status MemClearError(uint16_t) { return 0; }

// The initializer follows the field order of LinkTransport: open, close, send, send wait, receive,
// receive wait, flush, clear error, and a last entry left null.
const LinkTransport kMemoryTransport = {MemOpen,    MemClose,       MemSend,  MemSendWait,
                                        MemReceive, MemReceiveWait, MemFlush, MemClearError, nullptr};

}  // namespace

std::vector<uint8_t> FramePacket(uint8_t dest, uint8_t src, uint8_t transId, const std::vector<uint8_t>& body) {
    SlkPktHeaderType h{};
    h.dest = dest;
    h.src = src;
    h.transId = transId;
    // Sized for header, body and footer, then cut down to the length SlkEncodePacket reports
    // having written.
    std::vector<uint8_t> out(body.size() + slkPktHeaderSize + slkPktFooterSize);
    out.resize(SlkEncodePacket(h, body.data(), body.size(), out.data(), out.size()));
    return out;
}

std::string ReadFileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // The whole file as raw bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void UseMemoryLink() {
    // The shared state is cleared first, so sends, queued bytes and hooks from an earlier test do
    // not carry over.
    TheMemoryLink() = MemoryLink{};
    LinkSetTransport(linkTcp, &kMemoryTransport);
    LinkSetKind(linkTcp);
    // Sockets are reset last, so they are reopened over the transport that was just installed.
    ResetSockets();
}

void UseTcpLink(uint16_t port) {
    LinkSetTransport(linkTcp, nullptr);
    LinkSetKind(linkTcp);
    LinkClose(0);
    HostTcpSetAddress(0x7F000001, port);
    LinkOpen(0, 0, 0, false);
    ResetSockets();
}

void ResetSockets() {
    SlkOpen();
    for (uint16_t s = 0; s < slkSocketCount; ++s) SlkCloseSocket(s);
    // After every socket is closed, sockets 1, 0 and 2 are reopened in that order, each asking for
    // its own number through id.
    for (uint16_t s : {1, 0, 2}) {
        uint16_t id = s;
        SlkOpenSocket(0, &id, true);
    }
}

}  // namespace quillwatch::test
