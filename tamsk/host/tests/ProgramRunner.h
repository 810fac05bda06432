// Runs the emulator as its own process, from a folder of its own (the options file is written
// beside the program, so each test gets a private copy of it).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/EntryStop.h"
#include "tamsk/board/tests/TestFiles.h"

namespace tamsk::test {

const std::string kRoms = TAMSK_TEST_ROMS;

// What a shell command prints on standard output.
inline std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Drives the X display as a user would (xdotool's arguments).
inline void Xdo(const std::string& arguments) { Capture("xdotool " + arguments + " 2>/dev/null"); }

struct Outcome {
    int exitCode = -1;  // -1: killed (time-out) or signalled
    std::string out, err;
};

class Program {
public:
    Program() {
        const std::string exe = dir / "tamsk";
        std::error_code ec;
        std::filesystem::create_hard_link(VANTOR_BIN_DIR "/tamsk", exe, ec);
        if (ec) std::filesystem::copy_file(VANTOR_BIN_DIR "/tamsk", exe, ec);
    }
    ~Program() {
        Stop();
        CloseOutput();
    }

    // A ROM list in the program's folder loading `items` ("AREA:offset:file" with files from the
    // test ROMs); returns its path.
    std::string RomList(const std::string& name, const std::vector<std::string>& items) const {
        std::string text;
        for (const std::string& item : items) {
            const size_t colon = item.rfind(':');
            text += item.substr(0, colon + 1) + kRoms + "/" + item.substr(colon + 1) + "\n";
        }
        WriteFile(dir / name, text);
        return dir / name;
    }

    // Starts the program with these arguments; its output is collected until it ends.
    void Start(const std::vector<std::string>& args) {
        out_text_.clear();
        err_text_.clear();
        CloseOutput();
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            if (input >= 0) dup2(input, 0);
            close(out[0]);
            close(err[0]);
            std::vector<std::string> all{dir / "tamsk"};
            all.insert(all.end(), args.begin(), args.end());
            // No host adapter is bridged unless a test asks for one.
            bool ethernet = false;
            for (const std::string& a : args) ethernet |= a.rfind("-EnableEthernet:", 0) == 0;
            if (!ethernet) all.push_back("-EnableEthernet:false");
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            if (!graphical) setenv("WIN32_HEADLESS", "1", 1);
            if (fileSizeLimit) {
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            chdir(dir.path().c_str());
            if (stopAtEntry && !vantor::testing::TraceMe()) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        atEntry_ = pid_ > 0 && stopAtEntry && vantor::testing::RunToEntry(pid_);
    }

    // Started with stopAtEntry: whether it stopped at its entry point; Go lets it run on.
    bool AtEntry() const { return atEntry_; }
    void Go() {
        if (atEntry_) vantor::testing::Detach(pid_);
        atEntry_ = false;
    }

    // Collects output until the program ends or `ms` pass (then it is killed).
    Outcome Wait(int ms = 60000) {
        Outcome o;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            Drain(o);
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                Drain(o);
                o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid_ = -1;
                break;
            }
            if (std::chrono::steady_clock::now() > end) {
                Stop();
                Drain(o);
                break;
            }
        }
        o.out = out_text_;
        o.err = err_text_;
        return o;
    }

    Outcome Run(const std::vector<std::string>& args, int ms = 60000) {
        Start(args);
        return Wait(ms);
    }

    // What the program has printed so far (standard output).
    const std::string& OutputSoFar() {
        Outcome ignored;
        Drain(ignored);
        return out_text_;
    }

    // Whether the program has ended (it is not reaped: Wait still collects how).
    bool Ended() {
        siginfo_t how{};
        return EndedHow(&how);
    }

    // For a failure's message when the program does not do what a test waits for: its error
    // output so far, and where each of its threads is (the kernel's view, and gdb's backtraces
    // where gdb is installed).
    std::string Describe() {
        Outcome ignored;
        Drain(ignored);
        std::string text = "standard error so far:\n" + err_text_;
        if (pid_ <= 0) return text + "(the program has ended)\n";
        siginfo_t how{};
        if (EndedHow(&how))
            return text + "(the program has ended: " + (how.si_code == CLD_EXITED ? "exit code " : "signal ") +
                   std::to_string(how.si_status) + ")\n";
        const std::string proc = "/proc/" + std::to_string(pid_);
        text += "threads:\n";
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
            std::string name = ReadFile(task.path() / "comm");
            const std::string stat = ReadFile(task.path() / "stat");
            const std::string wchan = ReadFile(task.path() / "wchan");
            const size_t paren = stat.rfind(')');
            const char state = paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
            if (!name.empty() && name.back() == '\n') name.pop_back();
            text += "  " + task.path().filename().string() + " " + name + " state " + state + " in " + wchan + "\n";
        }
        if (std::system("command -v gdb >/dev/null 2>&1") == 0) {
            const std::string file = dir / "threads.txt";
            const std::string command = "timeout 120 gdb -batch -p " + std::to_string(pid_) +
                                        " -ex 'thread apply all bt' >'" + file + "' 2>&1";
            if (std::system(command.c_str()) >= 0) text += ReadFile(file);
        }
        return text;
    }

    pid_t Pid() const { return pid_; }

    void Signal(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }

    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    TempDir dir;
    bool graphical = false;    // the window on the display instead of headless
    int input = -1;            // the program's standard input (-1: the test's own)
    bool stopAtEntry = false;  // Start stops it at its entry point (common/tests/EntryStop.h)
    rlim_t fileSizeLimit = 0;  // the largest file it may write, in bytes (0: no limit of its own)

private:
    bool atEntry_ = false;
    bool EndedHow(siginfo_t* how) {
        return pid_ > 0 && waitid(P_PID, id_t(pid_), how, WEXITED | WNOHANG | WNOWAIT) == 0 && how->si_pid == pid_;
    }
    void CloseOutput() {
        for (int* fd : {&out_, &err_})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }
    // Reads what is waiting in both pipes (up to 10 ms for the first bytes), so that a program
    // that prints much never blocks on a full pipe while a test waits for something else.
    void Drain(Outcome&) {
        for (int wait = 10;; wait = 0) {
            pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            if (poll(p, 2, wait) <= 0) return;
            char buffer[4096];
            bool read_any = false;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
                const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
                if (n > 0) (i == 0 ? out_text_ : err_text_).append(buffer, size_t(n));
                read_any |= n > 0;
            }
            if (!read_any) return;
        }
    }
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string out_text_, err_text_;
};

}  // namespace tamsk::test
