#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "standin/win32/Debugging.h"
#include "standin/win32/KernelObjects.h"
#include "standin/win32/WindowManager.h"

namespace {

using namespace win32;

std::string Text(HWND w) {
    char buf[256];
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

TEST(WindowManager, RichEditReplacesSelectsAndClears) {
    HWND e = CreateWindowExA(0, RICHEDIT_CLASSA, "ab", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(e);
    SendMessageA(e, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>("cd"));  // caret starts at the end
    EXPECT_EQ(Text(e), "abcd");
    SendMessageA(e, EM_SETSEL, 1, 3);
    DWORD s = 0, t = 0;
    SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&t));
    EXPECT_EQ(s, 1u);
    EXPECT_EQ(t, 3u);
    SendMessageA(e, WM_CLEAR, 0, 0);
    EXPECT_EQ(Text(e), "ad");
    SendMessageA(e, EM_SETSEL, 0, -1);
    SendMessageA(e, WM_CLEAR, 0, 0);
    EXPECT_EQ(GetWindowTextLengthA(e), 0);
    SendMessageA(e, EM_SETSEL, 5, 99);  // out of range: clamped
    SendMessageA(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("x"));
    EXPECT_EQ(Text(e), "x");
    EXPECT_TRUE(DestroyWindow(e));
    EXPECT_FALSE(IsWindow(e));
    EXPECT_EQ(SendMessageA(e, WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST(WindowManager, RichEditUndoesAndRedoesChanges) {
    HWND e = CreateWindowExA(0, RICHEDIT_CLASSA, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(e);
    auto type = [&](const char* text) {
        for (const char* p = text; *p; ++p) SendMessageA(e, WM_CHAR, static_cast<unsigned char>(*p), 0);
    };
    EXPECT_EQ(SendMessageA(e, EM_CANUNDO, 0, 0), FALSE);
    type("dm 0");
    SendMessageA(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(" out"));  // output that can be undone
    SendMessageA(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("!"));    // and one that cannot
    type("xy");
    SendMessageA(e, EM_SETSEL, 0, 2);
    SendMessageA(e, WM_CUT, 0, 0);
    EXPECT_EQ(Text(e), " 0 out!xy");
    // Each undo takes back one change, the typed characters that followed each other at once.
    const char* undone[] = {"dm 0 out!xy", "dm 0 out!", "dm 0!", "!"};
    for (const char* expected : undone) {
        EXPECT_EQ(SendMessageA(e, EM_UNDO, 0, 0), TRUE) << expected;
        EXPECT_EQ(Text(e), expected);
    }
    EXPECT_EQ(SendMessageA(e, EM_UNDO, 0, 0), FALSE);
    EXPECT_EQ(SendMessageA(e, EM_REDO, 0, 0), TRUE);
    EXPECT_EQ(Text(e), "dm 0!");
    EXPECT_EQ(SendMessageA(e, EM_REDO, 0, 0), TRUE);
    EXPECT_EQ(Text(e), "dm 0 out!");
    // A new change drops what could be redone; emptying the buffer drops everything.
    type("z");
    EXPECT_EQ(SendMessageA(e, EM_CANREDO, 0, 0), FALSE);
    SendMessageA(e, EM_EMPTYUNDOBUFFER, 0, 0);
    EXPECT_EQ(SendMessageA(e, EM_UNDO, 0, 0), FALSE);
    EXPECT_EQ(Text(e), "dm 0 outz!");  // the caret stood after the redone text
    // The limit keeps the latest changes; new text forgets them all.
    SendMessageA(e, EM_SETUNDOLIMIT, 2, 0);
    for (const char* piece : {"1", "2", "3"}) SendMessageA(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(piece));
    EXPECT_EQ(SendMessageA(e, EM_UNDO, 0, 0), TRUE);
    EXPECT_EQ(SendMessageA(e, EM_UNDO, 0, 0), TRUE);
    EXPECT_EQ(SendMessageA(e, EM_UNDO, 0, 0), FALSE);
    EXPECT_EQ(Text(e), "dm 0 outz1!");
    type("w");
    SetWindowTextA(e, "new");
    EXPECT_EQ(SendMessageA(e, EM_UNDO, 0, 0), FALSE);
    EXPECT_EQ(Text(e), "new");
    DestroyWindow(e);
}

int gChars[4];
int gTimerCalls;

LRESULT KeyProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CHAR && w == 27) ++gChars[0];
    if (m == WM_CHAR && w == 'q') throw std::runtime_error("boom");
    return DefWindowProcA(h, m, w, l);
}

TEST(WindowManager, KeysTranslateAndExceptionsStayInTheirMessage) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = KeyProc;
    wc.lpszClassName = "KeyTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowExA(0, "KeyTest", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    PostMessageA(w, WM_KEYDOWN, 0x1B, 0);
    PostMessageA(w, WM_KEYDOWN, 'Q', 0);
    PostMessageA(w, WM_KEYDOWN, 0x25, 0);  // Left: no character
    headless::ClearDebugOutput();
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    EXPECT_EQ(gChars[0], 1);
    EXPECT_NE(headless::DebugOutput().find("boom"), std::string::npos);
    DestroyWindow(w);
}

// The documents of a frame's client area: arrangements, states and the WM_SIZE they hear.
struct SizeHeard {
    HWND hwnd;
    WPARAM kind;
    int width, height;
};
std::vector<SizeHeard> gSizes;
// Activations and destructions as the windows hear them: (window, message, lParam).
std::vector<std::tuple<HWND, UINT, LPARAM>> gHeard;
void Hear(HWND hwnd, UINT msg, LPARAM lParam) {
    if (msg == WM_MDIACTIVATE || msg == WM_DESTROY || msg == WM_NCDESTROY) gHeard.emplace_back(hwnd, msg, lParam);
}
LRESULT DocProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SIZE)
        gSizes.push_back(
            {hwnd, wParam, static_cast<int>(lParam & 0xFFFF), static_cast<int>(lParam >> 16 & 0xFFFF)});
    Hear(hwnd, msg, lParam);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class Mdi : public ::testing::Test {
  protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "MdiTestFrame";
        RegisterClassA(&wc);
        wc.lpfnWndProc = DocProc;
        wc.lpszClassName = "MdiTestDoc";
        RegisterClassA(&wc);
        frame =
            CreateWindowExA(0, "MdiTestFrame", "frame", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // A frame of 1000 x 840 has a client area of 1000 x 800 (less its caption and menu bar).
        const WINDOWPLACEMENT fp{sizeof fp, 0, SW_SHOWNORMAL, {-1, -1}, {-1, -1}, {0, 0, 1000, 840}};
        SetWindowPlacement(frame, &fp);
        client =
            CreateWindowExA(0, MDICLIENT_CLASSA, "", WS_CHILD, 0, 0, 0, 0, frame, nullptr, nullptr, nullptr);
        for (int i = 0; i < 4; ++i)
            docs.push_back(CreateWindowExA(0, "MdiTestDoc", "doc", WS_CHILD, 10 * i, 10 * i, 300, 200, client,
                                           nullptr, nullptr, nullptr));
        gSizes.clear();
    }
    void TearDown() override { DestroyWindow(frame); }
    static std::tuple<LONG, LONG, LONG, LONG> Shown(HWND d) {
        const RECT r = MdiShownRect(d);
        return {r.left, r.top, r.right, r.bottom};
    }
    HWND frame = nullptr, client = nullptr;
    std::vector<HWND> docs;
};

TEST_F(Mdi, TileCascadeAndArrangeIconsPlaceTheDocuments) {
    RECT area;
    ASSERT_TRUE(GetClientRect(client, &area));
    EXPECT_EQ(area.right, 1000);
    EXPECT_EQ(area.bottom, 800);
    EXPECT_EQ(Shown(docs[1]), std::make_tuple(10, 10, 310, 210));  // as made

    // One minimized: the other three tile in two columns above the row of icons.
    ShowWindow(docs[3], SW_SHOWMINIMIZED);
    EXPECT_EQ(Shown(docs[3]), std::make_tuple(0, 800 - kMdiIconHeight, kMdiIconWidth, 800));
    SendMessageA(client, WM_MDITILE, 0, 0);
    EXPECT_EQ(Shown(docs[0]), std::make_tuple(0, 0, 500, 385));
    EXPECT_EQ(Shown(docs[1]), std::make_tuple(0, 385, 500, 770));
    EXPECT_EQ(Shown(docs[2]), std::make_tuple(500, 0, 1000, 770));
    EXPECT_EQ(Shown(docs[3]), std::make_tuple(0, 770, kMdiIconWidth, 800));  // icons stay

    // Cascade: three quarters of the area, one title bar apart, the active document last.
    SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(docs[0]), 0);
    SendMessageA(client, WM_MDICASCADE, 0, 0);
    const int step = kMdiIconHeight + 2;
    EXPECT_EQ(Shown(docs[1]), std::make_tuple(0, 0, 750, 600));
    EXPECT_EQ(Shown(docs[2]), std::make_tuple(step, step, step + 750, step + 600));
    EXPECT_EQ(Shown(docs[0]), std::make_tuple(2 * step, 2 * step, 2 * step + 750, 2 * step + 600));
    EXPECT_EQ(SendMessageA(client, WM_MDIGETACTIVE, 0, 0), reinterpret_cast<LRESULT>(docs[0]));

    // Icons moved away are put back in a row along the bottom; a second icon takes the next place.
    WINDOWPLACEMENT p{};
    GetWindowPlacement(docs[3], &p);
    p.ptMinPosition = POINT{400, 300};
    SetWindowPlacement(docs[3], &p);
    SendMessageA(docs[2], WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_EQ(Shown(docs[2]), std::make_tuple(0, 770, kMdiIconWidth, 800));
    SendMessageA(client, WM_MDIICONARRANGE, 0, 0);
    EXPECT_EQ(Shown(docs[2]), std::make_tuple(0, 770, kMdiIconWidth, 800));
    EXPECT_EQ(Shown(docs[3]), std::make_tuple(kMdiIconWidth, 770, 2 * kMdiIconWidth, 800));
    // Restored, a document goes back to its normal rectangle.
    SendMessageA(docs[2], WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_EQ(Shown(docs[2]), std::make_tuple(step, step, step + 750, step + 600));
}

TEST_F(Mdi, DocumentsHearOfNewSizesNotOfMovesAndCloseFromTheirTitleBar) {
    MoveWindow(docs[0], 50, 60, 300, 200, TRUE);  // moved only
    EXPECT_TRUE(gSizes.empty());
    MoveWindow(docs[0], 50, 60, 320, 240, TRUE);
    SendMessageA(docs[0], WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_EQ(Shown(docs[0]), std::make_tuple(0, 0, 1000, 800));
    SendMessageA(client, WM_MDIRESTORE, reinterpret_cast<WPARAM>(docs[0]), 0);
    SendMessageA(docs[0], WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_EQ(gSizes.size(), 4u);
    const SizeHeard expect[] = {{docs[0], SIZE_RESTORED, 320, 240},
                                {docs[0], SIZE_MAXIMIZED, 1000, 800},
                                {docs[0], SIZE_RESTORED, 320, 240},
                                {docs[0], SIZE_MINIMIZED, kMdiIconWidth, kMdiIconHeight}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(gSizes[i].kind, expect[i].kind) << i;
        EXPECT_EQ(gSizes[i].width, expect[i].width) << i;
        EXPECT_EQ(gSizes[i].height, expect[i].height) << i;
    }
    // The placement keeps the normal rectangle whatever the state, to be stored and given back.
    WINDOWPLACEMENT p{};
    ASSERT_TRUE(GetWindowPlacement(docs[0], &p));
    EXPECT_EQ(p.showCmd, SW_SHOWMINIMIZED);
    EXPECT_EQ(p.rcNormalPosition.right, 370);

    // Closing the active document from its title bar makes another one active.
    SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(docs[1]), 0);
    SendMessageA(docs[1], WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(docs[1]));
    EXPECT_EQ(SendMessageA(client, WM_MDIGETACTIVE, 0, 0), reinterpret_cast<LRESULT>(docs[3]));
}

// Activation tells the document that loses it and the one that takes it (lParam: the latter),
// which takes the keyboard focus. A frame hears WM_DESTROY while its documents still exist, then
// each document is destroyed, and WM_NCDESTROY ends the frame; the client going activates no
// other document meanwhile.
TEST_F(Mdi, ActivationReachesBothDocumentsAndAParentIsDestroyedBeforeItsChildren) {
    SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(docs[0]), 0);
    gHeard.clear();
    SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(docs[2]), 0);
    const auto taken = reinterpret_cast<LPARAM>(docs[2]);
    EXPECT_EQ(gHeard, (std::vector<std::tuple<HWND, UINT, LPARAM>>{{docs[0], WM_MDIACTIVATE, taken},
                                                                    {docs[2], WM_MDIACTIVATE, taken}}));
    gHeard.clear();
    SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(docs[2]), 0);  // already active
    EXPECT_TRUE(gHeard.empty());

    static std::vector<HWND>* alive;
    static size_t aliveAtDestroy;
    alive = &docs;
    aliveAtDestroy = 0;
    SetWindowLongPtrA(frame, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                          Hear(h, m, l);
                          if (m == WM_DESTROY)
                              for (HWND d : *alive) aliveAtDestroy += IsWindow(d) ? 1 : 0;
                          return DefWindowProcA(h, m, w, l);
                      }));
    gHeard.clear();
    ASSERT_TRUE(DestroyWindow(frame));
    EXPECT_FALSE(IsWindow(client));
    EXPECT_EQ(aliveAtDestroy, docs.size());
    ASSERT_EQ(gHeard.size(), 2 + 2 * docs.size());
    EXPECT_EQ(gHeard.front(), std::make_tuple(frame, WM_DESTROY, LPARAM{0}));
    EXPECT_EQ(gHeard.back(), std::make_tuple(frame, WM_NCDESTROY, LPARAM{0}));
    for (size_t i = 1; i + 1 < gHeard.size(); i += 2) {
        EXPECT_EQ(std::get<1>(gHeard[i]), WM_DESTROY) << i;
        EXPECT_EQ(std::get<1>(gHeard[i + 1]), WM_NCDESTROY) << i;
        EXPECT_EQ(std::get<0>(gHeard[i]), std::get<0>(gHeard[i + 1])) << i;
    }
    frame = nullptr;
}

// A push button tells its parent its id when clicked; a static control only holds its text.
TEST_F(Mdi, ButtonsSendTheirIdToTheirParent) {
    HWND text = CreateWindowExA(0, STATIC_CLASSA, "Simulating", WS_CHILD, 0, 0, 0, 0, docs[0], nullptr,
                                nullptr, nullptr);
    HWND button = CreateWindowExA(0, BUTTON_CLASSA, "Exit", WS_CHILD, 0, 0, 0, 0, docs[0],
                                  reinterpret_cast<void*>(static_cast<uintptr_t>(7)), nullptr, nullptr);
    EXPECT_EQ(Text(text), "Simulating");
    static WPARAM heard;
    heard = 0;
    SetWindowLongPtrA(docs[0], GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                          if (m == WM_COMMAND) heard = w;
                          return DefWindowProcA(h, m, w, l);
                      }));
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_EQ(heard, 7u);
}

TEST(WindowManager, TimersFireThroughTheQueue) {
    DWORD start = GetTickCount();  // before SetTimer: the tick may turn between the two calls
    UINT_PTR id = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { ++gTimerCalls; });
    ASSERT_NE(id, 0u);
    MSG m;
    while (gTimerCalls < 2 && GetTickCount() - start < 2000) {
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        else Sleep(1);
    }
    EXPECT_GE(gTimerCalls, 2);
    EXPECT_GE(GetTickCount() - start, 40u);
    EXPECT_TRUE(KillTimer(nullptr, id));
    int calls = gTimerCalls;
    Sleep(50);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    EXPECT_EQ(gTimerCalls, calls);
}

}  // namespace
