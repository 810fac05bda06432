// A text control's limit (EM_SETLIMITTEXT): text that would take the control past it is not added,
// whether typed, pasted or put in by the program, and the GTK text view shows no more than the
// control holds, so output without end cannot grow memory without end.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "standin/win32/KernelObjects.h"
#include "standin/win32/WindowManager.h"

namespace win32 {
namespace {

std::string Text(HWND w) {
    std::string text(static_cast<size_t>(GetWindowTextLengthA(w)) + 1, '\0');
    GetWindowTextA(w, text.data(), static_cast<int>(text.size()));
    text.pop_back();
    return text;
}

HWND NewEdit(HWND parent = nullptr) {
    return CreateWindowExA(0, RICHEDIT_CLASSA, "", parent ? WS_CHILD | WS_VISIBLE : 0, 0, 0, 400, 300, parent,
                           nullptr, nullptr, nullptr);
}

void Put(HWND e, const std::string& text, BOOL undoable = TRUE) {
    SendMessageA(e, EM_REPLACESEL, undoable, reinterpret_cast<LPARAM>(text.c_str()));
}

TEST(TextLimit, TextPastTheLimitIsNotAdded) {
    HWND e = NewEdit();
    SendMessageA(e, EM_SETLIMITTEXT, 10, 0);
    Put(e, "0123456");
    Put(e, "789abc");  // only what fits
    EXPECT_EQ(Text(e), "0123456789");
    Put(e, "d", FALSE);
    SendMessageA(e, WM_CHAR, 'x', 0);
    SendMessageA(e, WM_CHAR, VK_RETURN, 0);
    SendMessageA(e, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(e), "0123456789");
    // A selection replaced: the text it frees makes room, no more.
    SendMessageA(e, EM_SETSEL, 2, 4);
    Put(e, "ABCD");
    EXPECT_EQ(Text(e), "01AB456789");
    // The undo of a cut insertion takes back what was added.
    EXPECT_EQ(SendMessageA(e, EM_UNDO, 0, 0), TRUE);
    EXPECT_EQ(Text(e), "0123456789");
    // A line end is not split: "\r" alone is not added.
    SendMessageA(e, EM_SETSEL, 8, -1);
    Put(e, "Z\r\n");
    EXPECT_EQ(Text(e), "01234567Z");
    // Deleting makes room again.
    SendMessageA(e, EM_SETSEL, 0, 5);
    SendMessageA(e, WM_CLEAR, 0, 0);
    SendMessageA(e, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    Put(e, "\r\nnew line");
    EXPECT_EQ(Text(e), "567Z\r\nnew ");
    DestroyWindow(e);
}

TEST(TextLimit, SetTextIsNotHeldAndALowerLimitKeepsTheText) {
    HWND e = NewEdit();
    Put(e, std::string(100, 'a'));
    SendMessageA(e, EM_SETLIMITTEXT, 10, 0);
    EXPECT_EQ(Text(e).size(), 100u);  // text already there stays
    Put(e, "b");
    EXPECT_EQ(Text(e).size(), 100u);
    SetWindowTextA(e, std::string(50, 'c').c_str());
    EXPECT_EQ(Text(e), std::string(50, 'c'));
    // 0 asks for the control's default, 64 K.
    SendMessageA(e, EM_SETLIMITTEXT, 0, 0);
    SetWindowTextA(e, "");
    for (int i = 0; i < 70; ++i) Put(e, std::string(1024, 'd'));
    EXPECT_EQ(Text(e).size(), 65536u);
    // Without a limit set, a control takes what it is given.
    HWND free = NewEdit();
    for (int i = 0; i < 70; ++i) Put(free, std::string(1024, 'd'));
    EXPECT_EQ(Text(free).size(), 70u * 1024u);
    DestroyWindow(free);
    DestroyWindow(e);
}

// The characters every GTK text view on screen shows, largest first.
std::vector<int> ShownCharacters() {
    std::vector<int> counts;
    std::vector<GtkWidget*> todo;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) todo.push_back(GTK_WIDGET(w->data));
    g_list_free(windows);
    while (!todo.empty()) {
        GtkWidget* widget = todo.back();
        todo.pop_back();
        if (GTK_IS_TEXT_VIEW(widget)) {
            counts.push_back(gtk_text_buffer_get_char_count(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget))));
        } else if (GTK_IS_CONTAINER(widget)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* c = children; c; c = c->next) todo.push_back(GTK_WIDGET(c->data));
            g_list_free(children);
        }
    }
    std::sort(counts.rbegin(), counts.rend());
    return counts;
}

// On a display: output poured into a control with the debugger windows' limit (1 MB) stops at the
// limit in the text view as in the control.
TEST(TextLimit, TheGtkTextViewHoldsTheLimit) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (xvfb-run)";
    ASSERT_TRUE(UseGtkBackend());
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "TextLimitTop";
    RegisterClassA(&wc);
    HWND top = CreateWindowExA(0, "TextLimitTop", "Text Limit", 0, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                               nullptr);
    HWND e = NewEdit(top);
    ShowWindow(top, SW_SHOWNORMAL);
    constexpr size_t kLimit = 1 << 20;
    SendMessageA(e, EM_SETLIMITTEXT, kLimit, 0);
    const std::string line = "00000000: 00 07 0E 15 1C 23 2A 31   38 3F 46 4D 54 5B 62 69\r\n";
    for (size_t put = 0; put < 2 * kLimit; put += line.size()) Put(e, line);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    while (gtk_events_pending()) gtk_main_iteration();
    EXPECT_EQ(Text(e).size(), kLimit);
    const std::vector<int> shown = ShownCharacters();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), static_cast<int>(kLimit));
    DestroyWindow(top);
    SetWindowBackend(nullptr);
}

}  // namespace
}  // namespace win32
