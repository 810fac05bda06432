/*
 * Shows a stream of 32-bit pixel frames in a GTK window, or runs without any window when the
 * WIN32_HEADLESS environment variable is "1" or GTK cannot start. Other threads hand over frames,
 * titles, quit requests and tasks under the window's lock and then wake the window thread. That
 * thread, inside PixelWindowRun, applies them in TakeTasks and turns GTK input events into the
 * PixelWindowEvents callbacks. Menus, file dialogs, the Shift query and info boxes are answered
 * from scripted globals when headless, and those globals also record what was last asked so the
 * headless functions can report it.
 */
#include "standin/win32/PixelWindow.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "standin/win32/GdkKeys.h"

namespace win32 {

// Shared by the thread that owns the loop (PixelWindowRun) and any thread that sets frames, titles
// or tasks; PixelWindowRun deletes it, so nothing may use it after quit has been handled.
struct PixelWindow {
    PixelWindowEvents events;
    bool graphical = false;
    std::mutex lock;  // guards what other threads set: frame, title, tasks, quit
    std::condition_variable wake;
    // Holds width*height pixels, each uint32_t read by Cairo as one RGB24 pixel; callers of
    // PixelWindowSetFrame must pass at least that many entries.
    std::vector<uint32_t> frame;
    int width = 0, height = 0;
    std::string title;
    std::deque<std::function<void()>> tasks;
    bool quit = false;
    // GTK widgets (window thread only).
    GtkWidget* top = nullptr;
    GtkWidget* area = nullptr;
    // Size last given to the widgets; TakeTasks compares it with width/height to know when to
    // resize and recentre.
    int shownWidth = 0, shownHeight = 0;
    // Starts at an origin no real window has, so the first configure event with a known origin
    // reports it through moved.
    int lastX = 0x7FFFFFFF, lastY = 0x7FFFFFFF;
};

namespace {

// Guards the scripted headless answers and the last-asked records below, which are process-wide
// rather than per window.
std::mutex g_scriptLock;
unsigned g_menuChoice;
std::string g_fileChoice;
std::vector<PopupItem> g_lastMenu;
std::string g_lastFileTitle;
std::vector<std::string> g_lastInfo;
bool g_shiftHeld;

// Only the exact value "1" selects headless; unset, empty or any other value does not.
bool HeadlessWanted() {
    const char* headless = std::getenv("WIN32_HEADLESS");
    return headless && std::strcmp(headless, "1") == 0;
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* w = static_cast<PixelWindow*>(data);
    // The key as it stands without modifiers (Shift+1 is still the key "1").
    guint plain = e->keyval;
    // Translating with only the MOD2 bit of the state drops Shift and other modifiers, so Shift+1
    // yields the keyval of "1" rather than the shifted symbol.
    gdk_keymap_translate_keyboard_state(gdk_keymap_get_default(), e->hardware_keycode,
                                        GdkModifierType(e->state & GDK_MOD2_MASK), e->group,
                                        &plain, nullptr, nullptr, nullptr);
    // Keypad keys keep the event's own keyval, so their key code and character come from what the
    // keypad actually produced.
    const bool isKeypad = e->keyval >= GDK_KEY_KP_Space && e->keyval <= GDK_KEY_KP_9;
    const int vk = VirtualKeyOfGdkKey(isKeypad ? e->keyval : plain);
    const gunichar u = gdk_keyval_to_unicode(plain);
    // Only printable ASCII 0x21 to 0x7E counts as a character, taken from the unshifted keyval;
    // space, control keys and keypad keys report 0.
    const int character = (!isKeypad && u > 0x20 && u < 0x7F) ? int(u) : 0;
    if (w->events.key)
        w->events.key(vk, character, e->type == GDK_KEY_PRESS, (e->state & GDK_MOD2_MASK) != 0);
    // Returning TRUE stops GTK from handling the key further.
    return TRUE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* w = static_cast<PixelWindow*>(data);
    // GDK also sends 2BUTTON/3BUTTON events for double and triple clicks next to the ordinary
    // presses; dropping them reports each press once.
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
    if (w->events.button)
        w->events.button(int(e->button), e->type == GDK_BUTTON_PRESS, int(e->x), int(e->y));
    return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    auto* w = static_cast<PixelWindow*>(data);
    // Motion only arrives while button 1 is down, since CreateWidgets asks for
    // GDK_BUTTON1_MOTION_MASK alone.
    if (w->events.motion) w->events.motion(int(e->x), int(e->y));
    return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
    auto* w = static_cast<PixelWindow*>(data);
    if (!w->events.wheel) return TRUE;
    // One notch is reported as 120 up or -120 down; other scroll directions are ignored.
    if (e->direction == GDK_SCROLL_UP) w->events.wheel(120);
    if (e->direction == GDK_SCROLL_DOWN) w->events.wheel(-120);
    return TRUE;
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<PixelWindow*>(data);
    // Before the area is realized it has no GdkWindow to ask for an origin; returning FALSE lets
    // GTK go on handling the event.
    if (!w->area->window) return FALSE;
    int x = 0, y = 0;
    // Reports the screen origin of the drawing area, not of the frame around it, and only when it
    // differs from the last one seen.
    gdk_window_get_origin(w->area->window, &x, &y);
    if ((x != w->lastX || y != w->lastY) && w->events.moved) w->events.moved(x, y);
    w->lastX = x;
    w->lastY = y;
    return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<PixelWindow*>(data);
    if (w->events.close) w->events.close();
    return TRUE;  // the program ends the window with PixelWindowQuit
}

void OnDrop(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
            guint time, gpointer data) {
    auto* w = static_cast<PixelWindow*>(data);
    gchar** uris = gtk_selection_data_get_uris(selection);
    // uris may be NULL; URIs that are not local files give no path and are skipped.
    for (gchar** uri = uris; uri && *uri; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path && w->events.dropped) w->events.dropped(path);
        g_free(path);
    }
    g_strfreev(uris);
    // Reports the drop as done and asks the source not to delete its data.
    gtk_drag_finish(context, TRUE, FALSE, time);
}

gboolean OnExpose(GtkWidget* widget, GdkEventExpose*, gpointer data) {
    auto* w = static_cast<PixelWindow*>(data);
    cairo_t* cr = gdk_cairo_create(widget->window);
    // Holds the lock while painting because another thread may replace frame through
    // PixelWindowSetFrame; Cairo wraps frame's memory directly, so it must not change mid-paint.
    std::lock_guard lock(w->lock);
    if (!w->frame.empty()) {
        // Stride is four bytes per pixel, e.g. a 640-wide frame gives 2560 bytes per row; an empty
        // frame paints white instead.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(w->frame.data()), CAIRO_FORMAT_RGB24, w->width,
            w->height, w->width * 4);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(surface);
    } else {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    return TRUE;
}

// Runs on the window thread: the queued tasks, then the frame's size and title.
gboolean TakeTasks(gpointer data) {
    auto* w = static_cast<PixelWindow*>(data);
    std::deque<std::function<void()>> tasks;
    bool quit;
    int width, height;
    std::string title;
    {
        std::lock_guard lock(w->lock);
        tasks.swap(w->tasks);
        quit = w->quit;
        width = w->width;
        height = w->height;
        title = w->title;
    }
    for (auto& task : tasks) task();
    if (w->graphical) {
        if (quit) {
            // A wake that comes after the loop has ended (PixelWindowRun runs what is pending
            // before it frees the window) finds no loop to end.
            if (gtk_main_level() > 0) gtk_main_quit();
            // Returning FALSE removes the idle source, so each Kick runs TakeTasks once.
            return FALSE;
        }
        if (width != w->shownWidth || height != w->shownHeight) {
            // The picture keeps its centre on the screen, and the window stays on the screen.
            int x = 0, y = 0;
            gtk_window_get_position(GTK_WINDOW(w->top), &x, &y);
            // Going from 400x300 to 640x480 moves the window by -120, -90 so the centre stays put,
            // then clamps it so the whole picture fits on the screen.
            x += (w->shownWidth - width) / 2;
            y += (w->shownHeight - height) / 2;
            x = std::max(0, std::min(x, gdk_screen_width() - width));
            y = std::max(0, std::min(y, gdk_screen_height() - height));
            gtk_window_move(GTK_WINDOW(w->top), x, y);
            gtk_widget_set_size_request(w->area, width, height);
            gtk_window_resize(GTK_WINDOW(w->top), width, height);
            w->shownWidth = width;
            w->shownHeight = height;
        }
        // Comparing first avoids setting an identical title on every wake.
        if (std::strcmp(gtk_window_get_title(GTK_WINDOW(w->top)), title.c_str()) != 0)
            gtk_window_set_title(GTK_WINDOW(w->top), title.c_str());
        // Redraws on every wake, so each new frame gets painted.
        gtk_widget_queue_draw(w->area);
    }
    return FALSE;
}

// Wakes the window thread (any thread), with the window's lock held: the window thread frees the
// window once it has seen quit under that lock, so a thread that kicks after letting the lock go
// could touch a window that is gone.
void Kick(PixelWindow* w) {
    // Each call adds its own idle run; headless mode instead wakes the wait in PixelWindowRun.
    if (w->graphical) g_idle_add(TakeTasks, w);
    else w->wake.notify_all();
}

// Uses the title and size already stored by PixelWindowCreate; the user cannot resize the window,
// so size changes only come from TakeTasks.
void CreateWidgets(PixelWindow* w, int x, int y, bool topmost) {
    w->top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->top), w->title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(w->top), FALSE);
    gtk_window_move(GTK_WINDOW(w->top), x, y);
    gtk_window_set_keep_above(GTK_WINDOW(w->top), topmost);
    w->area = gtk_drawing_area_new();
    gtk_widget_set_size_request(w->area, w->width, w->height);
    w->shownWidth = w->width;
    w->shownHeight = w->height;
    gtk_widget_add_events(w->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                       GDK_BUTTON1_MOTION_MASK | GDK_SCROLL_MASK);
    gtk_container_add(GTK_CONTAINER(w->top), w->area);
    g_signal_connect(w->area, "expose-event", G_CALLBACK(OnExpose), w);
    g_signal_connect(w->area, "button-press-event", G_CALLBACK(OnButton), w);
    g_signal_connect(w->area, "button-release-event", G_CALLBACK(OnButton), w);
    g_signal_connect(w->area, "motion-notify-event", G_CALLBACK(OnMotion), w);
    g_signal_connect(w->area, "scroll-event", G_CALLBACK(OnScroll), w);
    g_signal_connect(w->top, "key-press-event", G_CALLBACK(OnKey), w);
    g_signal_connect(w->top, "key-release-event", G_CALLBACK(OnKey), w);
    g_signal_connect(w->top, "configure-event", G_CALLBACK(OnConfigure), w);
    g_signal_connect(w->top, "delete-event", G_CALLBACK(OnDelete), w);
    static GtkTargetEntry uriList = {const_cast<gchar*>("text/uri-list"), 0, 0};
    // Accepts only text/uri-list drops, delivered through OnDrop.
    gtk_drag_dest_set(w->top, GTK_DEST_DEFAULT_ALL, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(w->top, "drag-data-received", G_CALLBACK(OnDrop), w);
    gtk_widget_show_all(w->top);
}

// The entry carries its id and the address of PixelWindowPopupMenu's local chosen, which stays
// valid because that function waits in a nested loop before returning.
void OnMenuItem(GtkMenuItem*, gpointer data) {
    auto* chosen = static_cast<unsigned*>(g_object_get_data(G_OBJECT(data), "chosen"));
    *chosen = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(data), "id"));
}

void OnMenuDone(GtkMenuShell*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

// Chooses graphical or headless once, here; the returned window must then be handed to
// PixelWindowRun on the thread meant to own it.
PixelWindow* PixelWindowCreate(const std::string& title, int x, int y, int width, int height,
                               bool topmost, PixelWindowEvents events) {
    auto* w = new PixelWindow;
    w->events = std::move(events);
    w->title = title;
    w->width = width;
    w->height = height;
    w->graphical = !HeadlessWanted() && gtk_init_check(nullptr, nullptr);
    if (w->graphical) CreateWidgets(w, x, y, topmost);
    return w;
}

bool PixelWindowIsGraphical(const PixelWindow* window) { return window->graphical; }

// Blocks until PixelWindowQuit and then deletes w, so no thread may touch w once Run has returned.
void PixelWindowRun(PixelWindow* w) {
    if (w->graphical) {
        gtk_main();
        gtk_widget_destroy(w->top);
        while (gtk_events_pending()) gtk_main_iteration();
    } else {
        std::unique_lock lock(w->lock);
        for (;;) {
            w->wake.wait(lock, [w] { return w->quit || !w->tasks.empty(); });
            // Leaves only when quit is set and the queue is empty, so tasks posted before quitting
            // still run.
            if (w->tasks.empty() && w->quit) break;
            lock.unlock();
            TakeTasks(w);
            lock.lock();
        }
    }
    delete w;
}

// Setting quit and waking happen under the lock so the window cannot be freed between them, as
// described at Kick.
void PixelWindowQuit(PixelWindow* w) {
    std::lock_guard lock(w->lock);
    w->quit = true;
    Kick(w);
}

void PixelWindowSetFrame(PixelWindow* w, const std::vector<uint32_t>& pixels, int width, int height) {
    std::lock_guard lock(w->lock);
    // Copies the pixels; a size change is applied later on the window thread in TakeTasks.
    w->frame = pixels;
    w->width = width;
    w->height = height;
    Kick(w);
}

void PixelWindowSetTitle(PixelWindow* w, const std::string& title) {
    std::lock_guard lock(w->lock);
    // An unchanged title wakes nothing.
    if (w->title == title) return;
    w->title = title;
    Kick(w);
}

void PixelWindowSetTopmost(PixelWindow* w, bool topmost) {
    // Goes through the task queue so the GTK call happens on the window thread.
    PixelWindowPost(w, [w, topmost] {
        if (w->graphical) gtk_window_set_keep_above(GTK_WINDOW(w->top), topmost);
    });
}

// Calls GTK directly, so it belongs on the window thread, e.g. inside a button callback; it starts
// a button-1 move drag at the pointer's current position.
void PixelWindowBeginMove(PixelWindow* w) {
    if (!w->graphical) return;
    gint x = 0, y = 0;
    gdk_display_get_pointer(gdk_display_get_default(), nullptr, &x, &y, nullptr);
    gtk_window_begin_move_drag(GTK_WINDOW(w->top), 1, x, y, gtk_get_current_event_time());
}

void PixelWindowPost(PixelWindow* w, std::function<void()> task) {
    std::lock_guard lock(w->lock);
    w->tasks.push_back(std::move(task));
    Kick(w);
}

std::string PixelWindowTitle(PixelWindow* w) {
    std::lock_guard lock(w->lock);
    return w->title;
}

std::vector<uint32_t> PixelWindowFrame(PixelWindow* w, int* width, int* height) {
    std::lock_guard lock(w->lock);
    *width = w->width;
    *height = w->height;
    return w->frame;
}

// Records items for headless inspection; headless it returns the scripted id once and resets it to
// 0. In a window, id 0 makes a separator, and a dismissed menu returns 0.
unsigned PixelWindowPopupMenu(PixelWindow* w, const std::vector<PopupItem>& items) {
    {
        std::lock_guard lock(g_scriptLock);
        g_lastMenu = items;
        if (!w->graphical) return std::exchange(g_menuChoice, 0u);
    }
    unsigned chosen = 0;
    GtkWidget* menu = gtk_menu_new();
    for (const PopupItem& item : items) {
        GtkWidget* entry;
        if (item.id == 0) {
            entry = gtk_separator_menu_item_new();
        } else {
            entry = gtk_check_menu_item_new_with_label(item.text.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), item.checked);
            gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(entry), FALSE);
            g_object_set_data(G_OBJECT(entry), "id", GUINT_TO_POINTER(item.id));
            g_object_set_data(G_OBJECT(entry), "chosen", &chosen);
            g_signal_connect(entry, "activate", G_CALLBACK(OnMenuItem), entry);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(menu, "deactivate", G_CALLBACK(OnMenuDone), loop);
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, 3, gtk_get_current_event_time());
    // Runs a nested loop until the menu deactivates, so the call blocks like a modal menu.
    g_main_loop_run(loop);
    // The chosen item's activation follows the menu's deactivation within the same event.
    while (gtk_events_pending()) gtk_main_iteration();
    g_main_loop_unref(loop);
    gtk_widget_destroy(menu);
    return chosen;
}

bool PixelWindowFileDialog(PixelWindow* w, bool save, const std::string& title,
                           const std::string& filterName, const std::string& pattern,
                           const std::string& defaultExtension, const std::string& start,
                           std::string* path) {
    std::string chosen;
    // Without a window the dialog has no owner, on whichever backend a window would have.
    const bool graphical = w ? w->graphical : !HeadlessWanted() && gtk_init_check(nullptr, nullptr);
    {
        std::lock_guard lock(g_scriptLock);
        g_lastFileTitle = title;
        // Headless takes the scripted path once; an empty path means the dialog was cancelled.
        if (!graphical) chosen = std::exchange(g_fileChoice, std::string());
    }
    if (graphical) {
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            title.c_str(), w ? GTK_WINDOW(w->top) : nullptr,
            save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
            GTK_RESPONSE_CANCEL, save ? GTK_STOCK_SAVE : GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT,
            nullptr);
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, filterName.c_str());
        gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
        // A folder start only sets the folder; a file start is split into folder and name when
        // saving, or selected as the file when opening.
        if (!start.empty()) {
            if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
            } else if (save) {
                gchar* folder = g_path_get_dirname(start.c_str());
                gchar* name = g_path_get_basename(start.c_str());
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder);
                gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name);
                g_free(folder);
                g_free(name);
            } else {
                gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), start.c_str());
            }
        }
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            if (name) chosen = name;
            g_free(name);
        }
        gtk_widget_destroy(dialog);
    }
    if (chosen.empty()) return false;
    // The default extension is added only when the last path part has no dot: "/tmp/a.b/pic" with
    // "png" becomes "/tmp/a.b/pic.png", while "/tmp/pic.jpg" is left alone.
    const size_t slash = chosen.rfind('/');
    const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    if (!defaultExtension.empty() && name.find('.') == std::string::npos)
        chosen += "." + defaultExtension;
    *path = chosen;
    return true;
}

bool PixelWindowShiftHeld(PixelWindow* w) {
    // Without a window, graphical or headless is decided the same way PixelWindowCreate would
    // decide it.
    const bool graphical = w ? w->graphical : !HeadlessWanted() && gtk_init_check(nullptr, nullptr);
    if (!graphical) {
        std::lock_guard lock(g_scriptLock);
        return g_shiftHeld;
    }
    GdkModifierType mask = GdkModifierType(0);
    // Reads Shift from the live pointer state rather than from any event.
    gdk_display_get_pointer(gdk_display_get_default(), nullptr, nullptr, nullptr, &mask);
    return (mask & GDK_SHIFT_MASK) != 0;
}

// Records lines for headless inspection first; w must not be null, since it is read even when
// headless.
void PixelWindowInfoBox(PixelWindow* w, const std::string& caption,
                        const std::vector<std::string>& lines) {
    {
        std::lock_guard lock(g_scriptLock);
        g_lastInfo = lines;
    }
    if (!w->graphical) return;
    std::string text;
    // Each line gets its own trailing newline in the message text.
    for (const std::string& line : lines) text += line + "\n";
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w->top), GTK_DIALOG_MODAL,
                                               GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

namespace headless {
// Sets the id the next headless PixelWindowPopupMenu returns.
void ScriptMenuChoice(unsigned id) {
    std::lock_guard lock(g_scriptLock);
    g_menuChoice = id;
}
void ScriptFileChoice(const std::string& path) {
    std::lock_guard lock(g_scriptLock);
    g_fileChoice = path;
}
void ScriptShiftHeld(bool held) {
    std::lock_guard lock(g_scriptLock);
    g_shiftHeld = held;
}
// Returns the items of the most recent popup menu, whether or not it was shown.
std::vector<PopupItem> LastMenu() {
    std::lock_guard lock(g_scriptLock);
    return g_lastMenu;
}
std::string LastFileDialogTitle() {
    std::lock_guard lock(g_scriptLock);
    return g_lastFileTitle;
}
std::vector<std::string> LastInfoBox() {
    std::lock_guard lock(g_scriptLock);
    return g_lastInfo;
}
}  // namespace headless

}  // namespace win32
