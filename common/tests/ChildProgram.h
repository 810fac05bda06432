// A program run by a test as a child process, watched through its output files and /proc: its
// end, its resident size and the files it has open.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/EntryStop.h"

namespace vantor::testing {

// The whole file; empty when it cannot be read.
inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Polls the condition until it holds or `seconds` have passed; whether it held.
inline bool WaitFor(const std::function<bool()>& condition, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A program run as a child in the folder `dir`, its standard output and error in the files
// NAME.out and NAME.err there; its standard input a pipe the test writes (kept open, so the program
// never sees its end). `env` is added to the test's environment. The child is killed when the
// object goes, unless it ended.
class ChildProgram {
  public:
    // atEntry: the child stops at its entry point (common/tests/EntryStop.h) until Go.
    ChildProgram(const std::vector<std::string>& argv, const std::string& dir, const std::string& name,
                 const std::vector<std::string>& env = {}, bool atEntry = false)
        : out_(dir + "/" + name + ".out"), err_(dir + "/" + name + ".err") {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            dup2(in[0], 0);
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            if (atEntry && !TraceMe()) _exit(126);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        input_ = in[1];
        atEntry_ = pid_ > 0 && atEntry && RunToEntry(pid_);
    }
    bool AtEntry() const { return atEntry_; }
    void Go() {
        if (atEntry_) Detach(pid_);
        atEntry_ = false;
    }
    ~ChildProgram() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) close(input_);
    }
    void Write(const std::string& line) {
        if (write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ADD_FAILURE() << "write";
    }
    std::string Out() const { return FileText(out_); }
    std::string Err() const { return FileText(err_); }
    pid_t Pid() const { return pid_; }
    // The status line of /proc/PID/status named `key`, as a number in `base`; 0 when absent.
    unsigned long long Status(const std::string& key, int base) const {
        const std::string status = FileText("/proc/" + std::to_string(pid_) + "/status");
        const size_t at = status.find("\n" + key + ":");
        return at == std::string::npos ? 0
                                       : std::strtoull(status.c_str() + at + key.size() + 2, nullptr, base);
    }
    // A resident size above maxKb ends the child at once and fails the test: a fault that holds
    // ever more memory is not left to take the machine's. True when that happened.
    bool Overgrown(unsigned long long maxKb) {
        if (Status("VmRSS", 10) <= maxKb) return false;
        ADD_FAILURE() << "resident size over " << maxKb << " kB";
        kill(pid_, SIGKILL);
        return true;
    }
    // Waits up to `seconds` for the end; the exit code, -1 when it did not end in time or was
    // ended by a signal. With maxKb, a resident size above it ends the child (-1 or the end it had
    // by then).
    int Wait(int seconds, unsigned long long maxKb = 0) {
        int status = 0;
        const bool ended = WaitFor(
            [&] {
                if (maxKb) Overgrown(maxKb);
                return waitpid(pid_, &status, WNOHANG) == pid_;
            },
            seconds);
        if (!ended) return -1;
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The read position of the child's open file `path`, -1 when it has none open.
    long long ReadPosition(const std::string& path) const {
        const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(fd.path(), unreadable) != path) continue;
            const std::string info =
                FileText("/proc/" + std::to_string(pid_) + "/fdinfo/" + fd.path().filename().string());
            const size_t at = info.find("pos:");
            if (at != std::string::npos) return std::strtoll(info.c_str() + at + 4, nullptr, 10);
        }
        return -1;
    }

  private:
    std::string out_, err_;
    pid_t pid_ = -1;
    int input_ = -1;
    bool reaped_ = false;
    bool atEntry_ = false;
};

}  // namespace vantor::testing
