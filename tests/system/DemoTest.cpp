// The whole system as a user meets it: the main job boots the OS with its modules and the demo
// application in the device window (on the test's X display); xdotool types into the demo's field
// and presses its buttons; the window's pixels show the logo, the fetched line and the folder
// listing, and the card volume's host folder holds the saved note. Before the save, the debugger
// attaches to the demo stopped in the 68K debugger nub with one `att`, reads its code (with the
// trap named) and the fetched line in its data, loads the symbol file the kit wrote beside the
// demo and stops it at a breakpoint set by name in the "Save" button's handler, where the Source
// window shows the handler's line (in the text dump of a headless debugger, and on the display in
// a debugger's GTK window); the next debugger steps one source line, the last one steps
// with `s` and `t` and lets it go on. The window is moved
// where no other test's window lies and raised, since other tests may show windows on the same
// display meanwhile.
#include <gdk/gdk.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits are generous (the OS side may run emulated on a loaded two-core machine) and end as soon
// as their condition holds.
constexpr int kWaitSeconds = 120;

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

// The standard output of a shell command.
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

uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// The parent of a process (0 when it is gone).
pid_t ParentOf(pid_t pid) {
    std::istringstream stat(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    // pid, (name), state, parent: the name is in parentheses and may hold spaces.
    std::getline(stat, field, ')');
    char state;
    pid_t parent = 0;
    stat >> state >> parent;
    return parent;
}

bool DescendsFrom(pid_t pid, pid_t ancestor) {
    for (int depth = 0; pid > 1 && depth < 64; ++depth, pid = ParentOf(pid))
        if (pid == ancestor) return true;
    return false;
}

// The processes (other than this one) whose command line holds `part`.
std::vector<pid_t> ProcessesNaming(const std::string& part) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
        if (pid == getpid()) continue;
        std::string command = ReadFile(entry.path().string() + "/cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find(part) != std::string::npos) found.push_back(pid);
    }
    return found;
}

// A child process in a process group of its own, its standard input a pipe, its output into a
// file (or a pipe that Read takes from).
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& directory, const std::string& logPath,
          const std::map<std::string, std::string>& env) {
        // Close-on-exec pipes: no child keeps a write end open (its own standard input's, or
        // another child's), so closing the input ends it.
        int in[2], out[2] = {-1, -1};
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (logPath.empty() && pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            if (chdir(directory.c_str()) != 0) _exit(126);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            dup2(in[0], 0);
            int log = logPath.empty() ? out[1] : open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        setpgid(pid_, pid_);
        close(in[0]);
        input_ = in[1];
        if (out[0] >= 0) {
            close(out[1]);
            output_ = out[0];
        }
    }
    ~Child() { Stop(); }

    void Write(const std::string& text) {
        if (input_ >= 0 && write(input_, text.data(), text.size()) < 0) std::perror("write");
    }
    // Reads the output pipe until `text` appears (true) or the wait ends or the output closes.
    bool ReadUntil(const std::string& text, int seconds = kWaitSeconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (output_ >= 0 && text_.find(text, mark_) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{output_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[1024];
            ssize_t n = read(output_, buffer, sizeof buffer);
            if (n <= 0) break;
            text_.append(buffer, static_cast<size_t>(n));
        }
        size_t at = text_.find(text, mark_);
        if (at == std::string::npos) return false;
        before_ = text_.substr(mark_, at - mark_);
        mark_ = at + text.size();
        return true;
    }
    // The output between the last two matches.
    const std::string& Before() const { return before_; }
    const std::string& Text() const { return text_; }
    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0 || ended_) return false;
        if (waitpid(pid_, &status_, WNOHANG) == 0) return true;
        ended_ = true;
        return false;
    }
    // The exit status once it has ended, -1 for an end by a signal.
    int ExitStatus() const { return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    // Closes the standard input and waits for the process to end (false when it does not).
    bool EndInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
        if (pid_ <= 0) return false;
        if (!WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) != 0; }, 60)) return false;
        pid_ = -1;
        return true;
    }
    void Stop() {
        if (pid_ > 0 && !ended_) {
            kill(-pid_, SIGTERM);
            bool ended = WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) != 0; }, 30);
            if (!ended) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
        }
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
        input_ = output_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    int input_ = -1, output_ = -1;
    std::string text_, before_;
    size_t mark_ = 0;
};

// A rectangle on the 160 x 160 grid the demo's form is laid out on (demo/DemoForm.S).
struct UiRect {
    int x, y, w, h;
};
constexpr UiRect kTextField{32, 20, 88, 12}, kFetchButton{2, 40, 40, 12},
    kReplyField{2, 56, 156, 12}, kSaveButton{2, 74, 40, 12};
// The list's inside, without its frame.
constexpr UiRect kFolderListInside{4, 92, 152, 62};
// The logo, a 32 x 32 bitmap: a frame around a "V".
constexpr UiRect kLogo{126, 18, 32, 32};
// Where the window is moved: clear of the other tests' windows (at 0, 0 or moved to 40, 40,
// 600, 0, 600, 400 and 900, 600).
constexpr int kWindowX = 200, kWindowY = 680;

// The pixels of an X window (nullptr when it cannot be read) and its size. X errors (the window
// may go at any time) are trapped, so that they fail a step instead of ending the test program.
GdkPixbuf* SnapWindow(unsigned long id, int* width, int* height) {
    gdk_error_trap_push();
    GdkWindow* w = gdk_window_foreign_new(static_cast<GdkNativeWindow>(id));
    GdkPixbuf* pixels = nullptr;
    if (w) {
        gdk_drawable_get_size(w, width, height);
        pixels = gdk_pixbuf_get_from_drawable(nullptr, w, gdk_colormap_get_system(), 0, 0, 0, 0, *width, *height);
        g_object_unref(w);
    }
    gdk_flush();
    if (gdk_error_trap_pop() != 0 && pixels) {
        g_object_unref(pixels);
        pixels = nullptr;
    }
    return pixels;
}

// The device window: found by its title, read through GDK.
class DeviceWindow {
public:
    // Finds the visible window of that title whose process is in the process group `group`: other
    // tests' OS windows carry the same title. X errors (the window may go at any time) are
    // trapped, so that they fail a step instead of ending the test program.
    // The device window of a process that the main job `job` started.
    bool Find(pid_t job) {
        id_ = 0;
        std::istringstream ids(Capture("xdotool search --onlyvisible --name '^Vantor OS$' 2>/dev/null"));
        std::string id;
        while (!id_ && ids >> id) {
            pid_t pid = static_cast<pid_t>(std::atol(Capture("xdotool getwindowpid " + id + " 2>/dev/null").c_str()));
            if (pid > 0 && DescendsFrom(pid, job)) id_ = std::strtoul(id.c_str(), nullptr, 10);
        }
        if (!id_) return false;
        gdk_error_trap_push();
        GdkWindow* w = gdk_window_foreign_new(static_cast<GdkNativeWindow>(id_));
        if (w) {
            gdk_drawable_get_size(w, &width_, &height_);
            g_object_unref(w);
        }
        gdk_flush();
        bool failed = gdk_error_trap_pop() != 0;
        return w && !failed && width_ >= 160 && height_ >= 160;
    }
    unsigned long Id() const { return id_; }
    // Moves the window clear of other windows, raises it and gives it the keyboard.
    void Front() const {
        std::string id = std::to_string(id_);
        Keys("windowmove " + id + " " + std::to_string(kWindowX) + " " + std::to_string(kWindowY) +
             " windowraise " + id + " windowfocus " + id);
    }
    int Scale() const { return std::min(width_, height_) / 160; }

    // Takes the window's pixels.
    bool Snap() {
        if (pixels_) g_object_unref(pixels_);
        pixels_ = SnapWindow(id_, &width_, &height_);
        return pixels_ != nullptr;
    }
    // The rows of the rectangle (in the grid) that hold a dark pixel.
    int DarkRows(const UiRect& r) const {
        if (!pixels_) return 0;
        int scale = Scale(), stride = gdk_pixbuf_get_rowstride(pixels_), channels = gdk_pixbuf_get_n_channels(pixels_);
        const guchar* data = gdk_pixbuf_get_pixels(pixels_);
        int rows = 0;
        for (int y = r.y * scale + 1; y < (r.y + r.h) * scale - 1 && y < height_; ++y) {
            for (int x = r.x * scale + 1; x < (r.x + r.w) * scale - 1 && x < width_; ++x) {
                const guchar* p = data + y * stride + x * channels;
                if (p[0] + p[1] + p[2] < 200) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    }
    // The share of the rectangle's pixels that are dark.
    double DarkShare(const UiRect& r) const {
        if (!pixels_) return 0;
        int scale = Scale(), stride = gdk_pixbuf_get_rowstride(pixels_), channels = gdk_pixbuf_get_n_channels(pixels_);
        const guchar* data = gdk_pixbuf_get_pixels(pixels_);
        int dark = 0, all = 0;
        for (int y = r.y * scale; y < (r.y + r.h) * scale && y < height_; ++y) {
            for (int x = r.x * scale; x < (r.x + r.w) * scale && x < width_; ++x, ++all) {
                const guchar* p = data + y * stride + x * channels;
                if (p[0] + p[1] + p[2] < 200) ++dark;
            }
        }
        return all ? static_cast<double>(dark) / all : 0;
    }
    // What the window shows, for a failure's message.
    std::string Seen() const {
        std::ostringstream out;
        out << "window " << id_ << " (" << width_ << " x " << height_ << "): dark rows in the Fetch button "
            << DarkRows(kFetchButton) << ", the reply " << DarkRows(kReplyField) << ", the list "
            << DarkRows(kFolderListInside) << "; dark share of the logo " << DarkShare(kLogo)
            << " (the picture is saved as demo-screenshot-failed.png)";
        return out.str();
    }
    bool Save(const std::string& path) const {
        return pixels_ && gdk_pixbuf_save(pixels_, path.c_str(), "png", nullptr, nullptr);
    }
    void Click(const UiRect& r) const {
        int scale = Scale();
        std::string command = "timeout 60 xdotool mousemove --window " + std::to_string(id_) + " " +
                              std::to_string((r.x + r.w / 2) * scale) + " " + std::to_string((r.y + r.h / 2) * scale) +
                              " click 1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    void Keys(const std::string& arguments) const {
        std::string command = "timeout 60 xdotool " + arguments;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    ~DeviceWindow() {
        if (pixels_) g_object_unref(pixels_);
    }

private:
    unsigned long id_ = 0;
    int width_ = 0, height_ = 0;
    GdkPixbuf* pixels_ = nullptr;
};

// Bytes from a 4-byte trap stub's start to the end of its trap (morvel/sdk/Traps.S): lea, moveq,
// move, dbra, trap #15 and the trap word.
constexpr uint32_t kStubTrapEnd = 16;

// The 68K address of a symbol of the demo's symbol file (code linked at 0).
uint32_t SymbolOffset(const std::string& name) {
    std::string out = Capture("m68k-linux-gnu-nm " VANTOR_BIN_DIR "/apps/VantorDemo.elf");
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string address, kind, symbol;
        words >> address >> kind >> symbol;
        if (symbol == name) return static_cast<uint32_t>(std::stoul(address, nullptr, 16));
    }
    return 0xFFFFFFFF;
}

// The 1-based line of demo/DemoApp.c that holds the text (0 when none does).
uint32_t SourceLine(const std::string& text) {
    std::istringstream lines(ReadFile(VANTOR_SOURCE_DIR "/demo/DemoApp.c"));
    std::string line;
    for (uint32_t n = 1; std::getline(lines, line); ++n)
        if (line.find(text) != std::string::npos) return n;
    return 0;
}

// The text of a 1-based line of demo/DemoApp.c.
std::string SourceLineText(uint32_t number) {
    std::istringstream lines(ReadFile(VANTOR_SOURCE_DIR "/demo/DemoApp.c"));
    std::string line;
    for (uint32_t n = 1; std::getline(lines, line); ++n)
        if (n == number) return line;
    return "";
}

// The Source window, in the text dump of an ended debugger: its status pane names DemoApp.c and
// the line, and its source pane holds the file (with `text`, when given).
::testing::AssertionResult SourceWindowShows(const std::string& dumpPath, uint32_t line, const char* text) {
    const std::string dump = ReadFile(dumpPath);
    const std::string status = "=== Source\nDemoApp.c : " + std::to_string(line);
    if (dump.find(status) == std::string::npos)
        return ::testing::AssertionFailure() << "no \"" << status << "\" in the windows' texts:\n" << dump;
    if (text && dump.find(text) == std::string::npos)
        return ::testing::AssertionFailure() << "the Source window lacks \"" << text << "\":\n" << dump;
    return ::testing::AssertionSuccess();
}

// A debugger on the display, on GTK: the test types into its Debugger window and reads its Source
// window back from the X server: the highlighted line's text (the text view's selection, which
// the X server hands out as the PRIMARY selection) and the pixels of the marker column and of
// that line.
class DisplayDebugger {
public:
    DisplayDebugger(const std::string& dir, uint16_t port)
        : child_({VANTOR_BIN_DIR "/quillwatch", "--link", "emulator", "127.0.0.1:" + std::to_string(port)}, dir,
                 dir + "/quillwatch.log", {{"ASAN_OPTIONS", "detect_leaks=0"}}) {}
    ~DisplayDebugger() {
        if (pixels_) g_object_unref(pixels_);
    }
    // Finds the frame of this debugger and its Source window (a document, named after its title).
    bool Find() {
        frame_ = std::strtoul(Capture("xdotool search --onlyvisible --pid " + std::to_string(child_.Pid()) +
                                      " --name '^Vantor Debugger$' 2>/dev/null | head -1")
                                  .c_str(),
                              nullptr, 10);
        if (!frame_) return false;
        std::istringstream tree(Capture("xwininfo -tree -id " + std::to_string(frame_) + " 2>/dev/null"));
        std::string line;
        while (std::getline(tree, line))
            if (line.find("\"Source\"") != std::string::npos) {
                source_ = std::strtoul(line.c_str(), nullptr, 16);
                return source_ != 0;
            }
        return false;
    }
    // Types a line into the window that has the keys (the Debugger window after start-up).
    void Type(const std::string& line) const {
        std::string quoted = "'";
        for (char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        const std::string id = std::to_string(frame_);
        const std::string command = "timeout 60 xdotool type --window " + id + " --delay 20 " + quoted +
                                    "' && timeout 60 xdotool key --window " + id + " Return";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    static std::string Selection() { return Capture("timeout 10 xclip -o -selection primary 2>/dev/null"); }
    // Raises the frame and takes the Source window's pixels: true when the marker column holds the
    // green triangle of the current line and the text beside it is highlighted.
    bool MarksTheLine() {
        std::system(("timeout 60 xdotool windowraise " + std::to_string(frame_)).c_str());
        if (pixels_) g_object_unref(pixels_);
        pixels_ = SnapWindow(source_, &width_, &height_);
        if (!pixels_) return false;
        const int stride = gdk_pixbuf_get_rowstride(pixels_), channels = gdk_pixbuf_get_n_channels(pixels_);
        const guchar* data = gdk_pixbuf_get_pixels(pixels_);
        int count = 0, top = height_, bottom = -1, right = -1;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const guchar* p = data + y * stride + x * channels;
                if (p[0] < 40 && p[1] > 230 && p[2] < 40) {
                    ++count;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    right = std::max(right, x);
                }
            }
        triangle_ = count;
        if (count < 20) return false;
        // The line stands with lines of context below it, not on the pane's last row.
        below_ = height_ - bottom;
        if (below_ < 3 * (bottom - top + 1)) return false;
        // The highlighted line: beside the triangle, the text's background is not white.
        const int y = (top + bottom) / 2;
        int coloured = 0, all = 0;
        for (int x = right + 4; x < right + 124 && x < width_; ++x, ++all) {
            const guchar* p = data + y * stride + x * channels;
            if (p[0] + p[1] + p[2] < 720) ++coloured;
        }
        highlight_ = all ? static_cast<double>(coloured) / all : 0;
        return highlight_ > 0.6;
    }
    std::string Seen() const {
        std::ostringstream out;
        out << "Source window " << source_ << " of frame " << frame_ << " (" << width_ << " x " << height_
            << "): green triangle pixels " << triangle_ << ", rows below it " << below_
            << ", highlighted share beside it " << highlight_
            << " (the picture is saved as demo-source-failed.png)";
        if (pixels_) gdk_pixbuf_save(pixels_, VANTOR_TEST_DIR "/demo-source-failed.png", "png", nullptr, nullptr);
        return out.str();
    }

private:
    Child child_;
    unsigned long frame_ = 0, source_ = 0;
    GdkPixbuf* pixels_ = nullptr;
    int width_ = 0, height_ = 0, triangle_ = 0, below_ = 0;
    double highlight_ = 0;
};

class Demo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("DISPLAY")) << "the demo test runs on an X display (xvfb-run)";
        ASSERT_TRUE(gdk_init_check(nullptr, nullptr));
        dir_ = "/tmp/vantor-demo-test-" + std::to_string(getpid());
        std::system(("rm -rf " + dir_).c_str());
        ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
        debugPort_ = FreePort();
        ASSERT_NE(debugPort_, 0);
    }
    void TearDown() override {
        if (::testing::Test::HasFailure()) {
            std::printf("OS log:\n%s\n", ReadFile(dir_ + "/os.log").c_str());
            // What the window showed at the failure.
            if (window_.Id() && window_.Snap()) window_.Save(VANTOR_TEST_DIR "/demo-screenshot-failed.png");
        }
        job_.reset();
        // A job that did not end in time is killed, and so is what it left.
        for (pid_t pid : ProcessesNaming(dir_)) kill(pid, SIGKILL);
        std::system(("rm -rf " + dir_).c_str());
    }
    void StartJob() {
        job_ = std::make_unique<Child>(
            std::vector<std::string>{VANTOR_SOURCE_DIR "/tools/main-job.sh", VANTOR_BIN_DIR, "--heap-kb", "4096"},
            dir_, dir_ + "/os.log",
            std::map<std::string, std::string>{{"VANTOR_DEMO_DIR", dir_ + "/system"},
                                               {"VANTOR_DEBUGGER_LINK", "tcp-listen:" + std::to_string(debugPort_)},
                                               {"VANTOR_DEMO_LINE", kLine}});
    }
    // Waits for the condition while the OS runs.
    bool Wait(const std::function<bool()>& condition) {
        bool running = true;
        bool met = WaitFor([&] { return condition() || !(running = job_->Running()); });
        return met && running ? true : condition();
    }
    bool Logged(const std::string& text) { return ReadFile(dir_ + "/os.log").find(text) != std::string::npos; }
    // A headless debugger on the demo's link; its windows' texts land in the file `dump` when it
    // ends.
    std::unique_ptr<Child> Session(const std::string& dump) {
        return std::make_unique<Child>(
            std::vector<std::string>{VANTOR_BIN_DIR "/quillwatch", "--headless", "--link", "emulator",
                                     "127.0.0.1:" + std::to_string(debugPort_)},
            dir_, "", std::map<std::string, std::string>{{"WIN32_STANDIN_TEXT_DUMP", dir_ + "/" + dump}});
    }
    // Types a command that stops one step on and returns the address the stop shows before the
    // mark "*" of the current instruction (0 when none shows).
    static uint32_t Step(Child& debugger, const char* command) {
        debugger.Write(command);
        if (!debugger.ReadUntil("  *")) return 0;
        const std::string& before = debugger.Before();
        if (before.size() < 8) return 0;
        return static_cast<uint32_t>(std::strtoul(before.substr(before.size() - 8).c_str(), nullptr, 16));
    }
    std::string Card() const { return dir_ + "/system/Card"; }

    static constexpr const char* kLine = "Line 42 from the server";
    std::string dir_;
    uint16_t debugPort_ = 0;
    std::unique_ptr<Child> job_;
    DeviceWindow window_;
};

TEST_F(Demo, TypeFetchDebugAndSave) {
    StartJob();
    DeviceWindow& window = window_;
    const pid_t job = job_->Pid();
    ASSERT_TRUE(Wait([&] { return window.Find(job); }))
        << "no device window of the OS; windows of that title: "
        << Capture("xdotool search --onlyvisible --name '^Vantor OS$' 2>&1");
    window.Front();
    // The form is drawn: its buttons, and its logo (a frame around a "V": neither blank nor filled).
    ASSERT_TRUE(Wait([&] { return window.Snap() && window.DarkRows(kFetchButton) > 4; })) << "no form; " << window.Seen();
    EXPECT_TRUE(Wait([&] {
        double share = window.Snap() ? window.DarkShare(kLogo) : 0;
        return share > 0.1 && share < 0.5;
    })) << "no logo; " << window.Seen();

    // Type into the field; fetch the server's line into the reply field.
    window.Front();
    window.Click(kTextField);
    window.Keys("type --delay 50 'Saved by the demo test'");
    window.Click(kFetchButton);
    EXPECT_TRUE(Wait([&] { return window.Snap() && window.DarkRows(kReplyField) >= 5; }))
        << "no reply shown; " << window.Seen();

    // Ctrl+Shift+B stops the demo in the debugger nub, which waits for the debugger.
    window.Front();
    window.Keys("key ctrl+shift+b");
    ASSERT_TRUE(Wait([&] { return Logged("Waiting for the debugger"); })) << "the demo did not stop; " << window.Seen();
    std::unique_ptr<Child> first = Session("dump1");
    Child& debugger = *first;
    // One attach takes the stop.
    debugger.Write("att\n");
    ASSERT_TRUE(debugger.ReadUntil("Remote stopped")) << debugger.Text();
    debugger.Write("reg\n");
    ASSERT_TRUE(debugger.ReadUntil("PC  = ")) << debugger.Text();
    ASSERT_TRUE(debugger.ReadUntil("\n")) << debugger.Text();
    uint32_t pc = static_cast<uint32_t>(std::strtoul(debugger.Before().c_str(), nullptr, 16));
    // The stop is in the SysHandleEvent stub, right after its trap: the code's base follows.
    uint32_t stub = SymbolOffset("SysHandleEvent"), handler = SymbolOffset("SaveButtonPressed");
    ASSERT_NE(stub, 0xFFFFFFFFu);
    ASSERT_NE(handler, 0xFFFFFFFFu);
    uint32_t base = pc - stub - kStubTrapEnd;
    char breakpoint[16];
    std::snprintf(breakpoint, sizeof breakpoint, "%08X", base + handler);
    // The debugger reads the demo's code: the stub's trap word is right before the stop. Its
    // listing names the trap once the function table knows it.
    debugger.Write("dm PC-2 2\n");
    EXPECT_TRUE(debugger.ReadUntil("A0 A9")) << debugger.Text();
    debugger.Write("atr \"SysHandleEvent\" A0A9\nil PC-4 2\n");
    EXPECT_TRUE(debugger.ReadUntil("_SysHandleEvent")) << debugger.Text();
    // The fetched line is in the demo's reply buffer, a global: A5 holds the base of the global
    // offset table, which the globals follow. The debugger's numbers are hexadecimal.
    uint32_t got = SymbolOffset("_GLOBAL_OFFSET_TABLE_"), reply = SymbolOffset("reply");
    ASSERT_NE(got, 0xFFFFFFFFu);
    ASSERT_NE(reply, 0xFFFFFFFFu);
    char dump[32];
    std::snprintf(dump, sizeof dump, "dm A5+%X 10\n", reply - got);
    debugger.Write(dump);
    EXPECT_TRUE(debugger.ReadUntil(std::string("\"") + std::string(kLine).substr(0, 16) + "\""))
        << dump << debugger.Text();

    // The shell commands of the Debugger window make their remote calls through the nub and
    // agree with what the demo holds: its code (the chunk at the code's base) lies in a heap that
    // HL lists, CardInfo counts those heaps, HD walks that heap and shows the code as a locked
    // movable chunk whose master pointer holds its address, with the free bytes HL lists, and Dir
    // lists the demo's database.
    // (Info is left out here: Morvel has no MemPtrFlags trap, and the OS's alert for it holds the
    // demo in the device window.) A command's output is what comes before the next line's echo.
    auto output = [&](const std::string& command) {
        debugger.Write(command + "\naliases\n");
        if (!debugger.ReadUntil(command + "\n") || !debugger.ReadUntil("aliases\n")) return std::string();
        return debugger.Before();
    };
    struct HeapRow {
        uint32_t id, start, size, free;
    };
    std::vector<HeapRow> heaps;
    const std::string hl = output("HL 0");
    const std::regex row("\n +[0-9]+ +([0-9A-F]{4}) ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8}) ");
    for (std::sregex_iterator m(hl.begin(), hl.end(), row), end; m != end; ++m)
        heaps.push_back({static_cast<uint32_t>(std::stoul((*m)[1], nullptr, 16)),
                         static_cast<uint32_t>(std::stoul((*m)[2], nullptr, 16)),
                         static_cast<uint32_t>(std::stoul((*m)[3], nullptr, 16)),
                         static_cast<uint32_t>(std::stoul((*m)[4], nullptr, 16))});
    const HeapRow* code = nullptr;
    for (const HeapRow& h : heaps)
        if (base >= h.start && base - h.start < h.size) code = &h;
    ASSERT_NE(code, nullptr) << std::hex << base << " in no heap of " << hl;
    const std::string card = output("CardInfo 0");
    EXPECT_NE(card.find("Number of heaps: #" + std::to_string(heaps.size())), std::string::npos) << card;
    char heapDump[64], mapped[64];
    std::snprintf(heapDump, sizeof heapDump, "HD %04X", code->id);
    std::snprintf(mapped, sizeof mapped, "Displaying Heap ID: %04X, mapped to %08X", code->id, code->start);
    const std::string walk = output(heapDump);
    EXPECT_NE(walk.find(mapped), std::string::npos) << walk;
    EXPECT_EQ(walk.find("ERROR"), std::string::npos) << walk;
    char codeLine[96];
    std::snprintf(codeLine, sizeof codeLine,
                  "\n\\*%08X ([0-9A-F]{8}) [0-9A-F]{8} ([0-9A-F]{6}) ([0-9A-F]{6}) +#([0-9]+) +#[0-9]+    fM", base - 8);
    std::smatch chunk, freeBytes;
    if (std::regex_search(walk, chunk, std::regex(codeLine))) {
        const uint32_t requested = static_cast<uint32_t>(std::stoul(chunk[2], nullptr, 16));
        EXPECT_GT(requested, handler) << chunk[0];  // the code reaches past the Save handler
        EXPECT_EQ(std::stoul(chunk[3], nullptr, 16), (requested + 7) / 8 * 8 + 8) << chunk[0];
        EXPECT_GE(std::stoul(chunk[4]), 1u) << chunk[0];
        char bytes[16];
        std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X", base >> 24, (base >> 16) & 0xFF, (base >> 8) & 0xFF,
                      base & 0xFF);
        EXPECT_NE(output("dm " + chunk[1].str() + " 4").find(bytes), std::string::npos)
            << "the master pointer at " << chunk[1] << " holds " << bytes << ": " << debugger.Before();
    } else {
        ADD_FAILURE() << codeLine << " in " << walk;
    }
    // The owner column names the code resource and its database.
    char owned[96];
    std::snprintf(owned, sizeof owned, "\n\\*%08X [^\n]*fM Rsrc +#[0-9]+ code +#1 Vantor Demo\n", base - 8);
    EXPECT_TRUE(std::regex_search(walk, std::regex(owned))) << owned << " in " << walk;
    ASSERT_TRUE(std::regex_search(walk, freeBytes, std::regex("Free Chunks: +#[0-9]+ +\\(([0-9A-F]+) bytes\\)")))
        << walk;
    EXPECT_EQ(std::stoul(freeBytes[1], nullptr, 16), code->free) << walk;
    EXPECT_NE(output("Dir 0").find("Vantor Demo"), std::string::npos) << debugger.Before();

    // The README's tour: the symbol file the kit wrote beside the demo is loaded at the demo's
    // code, and the "Save" button's handler takes a breakpoint by name.
    // "Save" stops there, before the note is written; the stop shows the address and the source
    // line, and the Source window shows that line of DemoApp.c.
    const std::string symbols = VANTOR_BIN_DIR "/apps/Vantor Demo.code.1.sym";
    char codeBase[16];
    std::snprintf(codeBase, sizeof codeBase, "%08X", base);
    const std::string load = std::string("sym \\add \"") + symbols + "\"";
    const std::string loaded = output(load);
    EXPECT_NE(loaded.find("Using symbol file"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("ERROR"), std::string::npos) << loaded;
    const uint32_t saveLine = SourceLine("void SaveButtonPressed(void) {");
    ASSERT_NE(saveLine, 0u);
    debugger.Write("br SaveButtonPressed\n");
    ASSERT_TRUE(debugger.ReadUntil(std::string("Breakpoint set at ") + breakpoint)) << debugger.Text();
    debugger.Write("g\n");
    const std::string note = Card() + "/Note.txt";
    window.Front();
    window.Click(kSaveButton);
    ASSERT_TRUE(debugger.ReadUntil("Remote stopped")) << debugger.Text();
    EXPECT_TRUE(debugger.ReadUntil(breakpoint)) << breakpoint << " in " << debugger.Text();
    ASSERT_TRUE(debugger.ReadUntil("\n")) << debugger.Text();
    const std::string where = "DemoApp.c : SaveButtonPressed() + 00000000 : " + std::to_string(saveLine);
    EXPECT_NE(output("sym \\i PC").find(where), std::string::npos) << debugger.Before();
    // The stack the application runs on lies in the memory the device reports: the crawls walk it,
    // and sc7 names the callers from the symbol file: the handler was called from the form's
    // handler, whose return address is on top of the stack.
    const std::string returns = output("sc7");
    EXPECT_TRUE(std::regex_search(
        returns, std::regex("\n[0-9A-F]{8}     [0-9A-F]{8}  MainFormHandleEvent\\+[0-9A-F]{4}\n")))
        << returns;
    // The form's handler keeps no frame of its own (the kit compiles without frame pointers): the
    // chain holds VantorMain's frame, called from the start code.
    const std::string frames = output("sc6");
    EXPECT_TRUE(std::regex_search(frames, std::regex(" Caller\n[0-9A-F]{8}   #[0-9]{10}   [0-9A-F]{8}  ")))
        << frames;
    EXPECT_EQ(frames.find("FFFFFFF0"), std::string::npos) << frames;
    ASSERT_TRUE(debugger.EndInput()) << "the debugger did not end";
    EXPECT_TRUE(SourceWindowShows(dir_ + "/dump1", saveLine, "void SaveButtonPressed(void) {"));

    // On the display, a debugger that loads the symbol file and attaches shows the stop in its
    // Source window: the handler's line is the one highlighted in the text view, and the marker
    // column's green triangle stands beside it.
    {
        const std::string guiDir = dir_ + "/display";
        ASSERT_EQ(mkdir(guiDir.c_str(), 0755), 0);
        DisplayDebugger gui(guiDir, debugPort_);
        ASSERT_TRUE(Wait([&] { return gui.Find(); })) << "no debugger window on the display";
        // This debugger has not attached yet: it loads the file at the code's base, which the
        // first session found.
        gui.Type(std::string("sym \\addf ") + codeBase + " 0 \"" + symbols + "\"");
        gui.Type("att");
        const std::string handlerLine = SourceLineText(saveLine);
        EXPECT_TRUE(Wait([&] { return DisplayDebugger::Selection() == handlerLine; }))
            << "the Source window highlights \"" << DisplayDebugger::Selection() << "\", not \"" << handlerLine
            << "\"; " << ReadFile(guiDir + "/quillwatch.log");
        EXPECT_TRUE(Wait([&] { return gui.MarksTheLine(); })) << gui.Seen();
    }

    // The next debugger attaches to the stopped demo and steps one source line with `sym \so`:
    // the stop and the Source window are on the next line of the handler.
    std::unique_ptr<Child> next = Session("dump2");
    next->Write("att\n");
    ASSERT_TRUE(next->ReadUntil("Remote stopped")) << next->Text();
    next->Write(load + "\n");
    ASSERT_TRUE(next->ReadUntil("Using symbol file")) << next->Text();
    const uint32_t afterLine = Step(*next, "sym \\so\n");
    EXPECT_GT(afterLine, base + handler) << next->Text();
    next->Write("sym \\i PC\n");
    ASSERT_TRUE(next->ReadUntil("DemoApp.c : SaveButtonPressed() + ")) << next->Text();
    ASSERT_TRUE(next->ReadUntil("\n")) << next->Text();
    const std::string after = next->Before();
    const uint32_t stepLine =
        static_cast<uint32_t>(std::strtoul(after.substr(after.rfind(':') + 1).c_str(), nullptr, 10));
    EXPECT_GT(stepLine, saveLine) << after;
    EXPECT_LT(stepLine, SourceLine("static Boolean MainFormHandleEvent")) << after;
    ASSERT_TRUE(next->EndInput()) << "the debugger did not end";
    EXPECT_TRUE(SourceWindowShows(dir_ + "/dump2", stepLine, nullptr));

    // `s` and then `t` each stop one instruction further on; a stop shows the address it is at
    // before the mark "*" of the current instruction.
    // After a step the stop report names no reason: the attach shows where the demo stands.
    std::unique_ptr<Child> last = Session("dump3");
    ASSERT_EQ(Step(*last, "att\n"), afterLine) << last->Text();
    const uint32_t afterS = Step(*last, "s\n");
    EXPECT_GT(afterS, afterLine) << last->Text();
    const uint32_t afterT = Step(*last, "t\n");
    EXPECT_GT(afterT, afterS) << last->Text();
    EXPECT_EQ(ReadFile(note), "") << "the handler ran past its breakpoint";
    last->Write("g\n");

    // Going on, the handler saves the text in the card's folder and lists the folder (one file).
    EXPECT_TRUE(Wait([&] { return ReadFile(note) == "Saved by the demo test"; }))
        << "the note holds \"" << ReadFile(note) << "\"; the debugger:\n"
        << last->Text();
    EXPECT_TRUE(Wait([&] { return window.Snap() && window.DarkRows(kFolderListInside) >= 5; }))
        << "no listing; " << window.Seen();
    EXPECT_TRUE(window.Save(VANTOR_TEST_DIR "/demo-screenshot.png"));
}

// SIGTERM to the main job ends the OS the clean way and leaves no process of the job behind; the
// next run finds what the user left in the demo's field, which the OS kept in its storage.
TEST_F(Demo, ASigtermEndsTheWholeJobAndTheNextRunShowsWhatTheUserLeft) {
    const std::string text = "Kept for the next run";
    for (int run = 1; run <= 2; ++run) {
        StartJob();
        const pid_t job = job_->Pid();
        ASSERT_TRUE(Wait([&] { return window_.Find(job); })) << "run " << run << ": no device window";
        ASSERT_TRUE(Wait([&] { return window_.Snap() && window_.DarkRows(kFetchButton) > 4; }))
            << "run " << run << ": no form; " << window_.Seen();
        if (run == 1) {
            EXPECT_FALSE(Logged("the text kept from the last run is back"));
            window_.Front();
            window_.Click(kTextField);
            window_.Keys("type --delay 50 '" + text + "'");
            ASSERT_TRUE(Wait([&] { return window_.Snap() && window_.DarkRows(kTextField) >= 5; }))
                << "the text is not shown; " << window_.Seen();
        } else {
            EXPECT_TRUE(Wait([&] { return Logged("the text kept from the last run is back"); }));
            EXPECT_TRUE(Wait([&] { return window_.Snap() && window_.DarkRows(kTextField) >= 5; }))
                << "the field is empty; " << window_.Seen();
        }
        ASSERT_EQ(kill(job, SIGTERM), 0);
        ASSERT_TRUE(WaitFor([&] { return !job_->Running(); })) << "the main job did not end";
        EXPECT_EQ(job_->ExitStatus(), 0) << ReadFile(dir_ + "/os.log");
        EXPECT_TRUE(Logged("kez-host: shutdown 0")) << ReadFile(dir_ + "/os.log");
        // The job ended after the OS and its line server, which it started.
        EXPECT_EQ(ProcessesNaming(dir_ + "/system/").size(), 0u);
        EXPECT_EQ(ProcessesNaming(kLine).size(), 0u);
    }
}

}  // namespace
