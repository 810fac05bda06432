// What the exit tests share: a child process of its own group with its output in a file, waits with
// deadlines, the debugger's side of a link, and kez-host set up in a folder with Morvel and a 68K
// application in its autoload folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace exits {

// A test of rows of P, each run in a new folder with the program's log and report file in it; the
// folder of a failed run is kept.
template <class P>
class RunFolderTest : public ::testing::TestWithParam<P> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantor-exits-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = dir_ + "/log";
        report_ = dir_ + "/report";
    }
    void TearDown() override {
        std::error_code ignored;
        if (!this->HasFailure()) std::filesystem::remove_all(dir_, ignored);
    }
    std::string dir_, log_, report_;
};

// Generous: the OS side may run sanitized and emulated on a loaded two-core machine. The bound on
// an exit is counted from the request; a hang is far beyond it.
constexpr int kStartSeconds = 300;
constexpr int kExitSeconds = 90;

// Polls `condition` every `pollMs` until it holds or `seconds` pass; answers whether it held.
bool WaitFor(const std::function<bool()>& condition, int seconds, int pollMs = 100);
std::string ReadFile(const std::string& path);
size_t Count(const std::string& text, const std::string& what);

// A session of Kez's remote-access server on its fixed port (each test runs in a network namespace
// of its own): requests and answers behind 12-byte little-endian headers {length, opcode, version,
// status}.
class RemoteClient {
  public:
    RemoteClient() = default;
    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;
    ~RemoteClient() { Close(); }
    // Connects and opens a session of `type`, trying until `seconds` pass.
    bool Open(uint32_t type, int seconds);
    void Close();
    // The request's status, or -1 when the connection ended before its answer; the answer's data
    // in `body` when given.
    int64_t Request(uint16_t opcode, const std::string& data, std::vector<uint8_t>* body = nullptr);

  private:
    bool Send(const void* p, size_t n);
    bool Receive(void* p, size_t n);
    int fd_ = -1;
};
// `value`'s four bytes as the server reads them (little-endian).
std::string U32(uint32_t value);

// A process of its own group, its output in a file; waited for with a deadline.
class Process {
  public:
    // How the program starts: plainly; with SIGINT and SIGTERM blocked, as its own first step
    // blocks them, so that a signal sent as soon as the fork returns (before the exec, or while
    // the dynamic loader loads the program) waits for it instead of ending it by the signal's
    // default action; or stopped at its entry point (common/tests/EntryStop.h), until Go.
    enum class Start { kPlain, kSignalsBlocked, kAtEntry };
    Process(const std::vector<std::string>& argv, const std::string& log, const std::vector<std::string>& env,
            Start start = Start::kPlain);
    ~Process();
    pid_t Pid() const { return pid_; }
    // Started kAtEntry: whether it stopped at its entry point; Go lets it run on.
    bool AtEntry() const { return atEntry_; }
    void Go();
    void Signal(int signal) const;
    // Waits up to `seconds` for the end; false when it did not end.
    bool Wait(int seconds);
    bool Ended();  // without waiting
    // "exit N" or "signal N".
    std::string How() const;

  private:
    pid_t pid_ = -1;
    bool ended_ = false;
    bool atEntry_ = false;
    int status_ = 0;
};

// The debugger's side of the link: a listener that takes one connection and then keeps quiet,
// sends console commands now and then, or closes it at once.
enum class Link { kNone, kQuiet, kBusy, kGone };

class Peer {
  public:
    explicit Peer(Link kind);
    ~Peer();
    uint16_t Port() const { return port_; }
    bool Connected() const { return connected_; }

  private:
    void Serve();
    Link kind_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::thread thread_;
};

// Ends a kez-host that still runs with SIGTERM: it must end cleanly (exit 0) within the exit bound,
// without a sanitizer report in its log.
void EndsCleanly(Process& process, const std::string& log);

// Copies kez-host, Kez, the stand-in and Morvel into `dir`, puts the application build `app`
// (tests/exits/ExitApp.c) and Morvel's database in its autoload folder, makes a ROM, and answers
// kez-host's command line that runs the application with the general and boot trace zones on
// (empty when the ROM could not be made).
std::vector<std::string> KezHostIn(const std::string& dir, const std::string& app);

}  // namespace exits
