#pragma once
// The test's own connection to the X server (a virtual one, see tests/CMakeLists.txt): the
// program's windows seen from outside (their properties, places, pixels and their place in the
// stacking order), a window of the test's own above them, and input as a
// user gives it, synthesised by the XTEST extension (the pointer, its buttons, the keys).

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "support/QtApp.h"

namespace kalmora::test {

// Key symbols the tests type.
inline constexpr xcb_keysym_t kKeyF1 = 0xffbe, kKeyReturn = 0xff0d, kKeyDelete = 0xffff, kKeyRight = 0xff53,
                              kKeyDown = 0xff54, kKeyUp = 0xff52, kKeyAltL = 0xffe9, kKeyEscape = 0xff1b;

// A picture of a window's contents, 8 bits per colour.
struct WindowImage {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB, row by row
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class XDisplay {
public:
    XDisplay() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~XDisplay() { xcb_disconnect(c_); }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    bool ok() const { return root_ != 0; }

    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    // A property's bytes; nothing when the window lacks it.
    std::optional<std::string> property(xcb_window_t w, xcb_atom_t name) {
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                                         nullptr);
        std::optional<std::string> out;
        if (r && r->type != XCB_ATOM_NONE) {
            const auto* bytes = static_cast<const char*>(xcb_get_property_value(r));
            out = std::string(bytes, bytes + xcb_get_property_value_length(r));
        }
        std::free(r);
        return out;
    }
    // The window's title (UTF-8).
    std::string title(xcb_window_t w) { return property(w, atom("_NET_WM_NAME")).value_or(std::string()); }
    // The shown top-level windows of a process (under a window manager that puts each into a
    // frame of its own, the window in its frame).
    std::vector<xcb_window_t> shownWindowsOf(std::int64_t pid) {
        std::vector<xcb_window_t> out;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        // A frame holds the window a level or two further down.
        std::vector<std::pair<xcb_window_t, int>> left{{root_, 0}};
        while (!left.empty()) {
            const auto [parent, depth] = left.back();
            left.pop_back();
            for (const xcb_window_t w : childrenOf(parent)) {
                const auto p = property(w, pidAtom);
                if (!p) {
                    if (depth < 2 && viewable(w)) left.emplace_back(w, depth + 1);
                    continue;
                }
                std::uint32_t value = 0;
                if (p->size() == 4) std::memcpy(&value, p->data(), 4);
                if (value == static_cast<std::uint32_t>(pid) && viewable(w)) out.push_back(w);
            }
        }
        return out;
    }
    // The name of the window manager that runs on the display; empty while none does.
    std::string windowManager() {
        const auto check = property(root_, atom("_NET_SUPPORTING_WM_CHECK"));
        if (!check || check->size() != 4) return {};
        xcb_window_t w = 0;
        std::memcpy(&w, check->data(), 4);
        return title(w);
    }
    // A window the window manager does not manage: a menu, a tool tip.
    bool isPopup(xcb_window_t w) {
        auto* attr = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool popup = attr && attr->override_redirect;
        std::free(attr);
        return popup;
    }
    // A press and release of the key that carries `keysym`, sent to the window (no XTEST needed).
    bool pressKey(xcb_window_t w, xcb_keysym_t keysym) {
        const xcb_keycode_t code = keycodeOf(keysym);
        if (!code) return false;
        for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t e{};
            e.response_type = type;
            e.detail = code;
            e.time = XCB_CURRENT_TIME;
            e.root = root_;
            e.event = w;
            e.child = XCB_NONE;
            e.event_x = e.event_y = 10;
            e.same_screen = 1;
            xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        }
        xcb_flush(c_);
        return true;
    }

    // ---- what the screen shows -------------------------------------------------------------
    // The place of a window's top-left corner on the screen.
    std::optional<std::pair<int, int>> screenPlace(xcb_window_t w) {
        auto* r = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
        if (!r) return std::nullopt;
        const std::pair<int, int> at{r->dst_x, r->dst_y};
        std::free(r);
        return at;
    }
    // The size of a window, width and height.
    std::optional<std::pair<int, int>> size(xcb_window_t w) {
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        if (!g) return std::nullopt;
        const std::pair<int, int> wh{g->width, g->height};
        std::free(g);
        return wh;
    }
    // The size of the screen, width and height.
    std::pair<int, int> screenSize() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        return {screen->width_in_pixels, screen->height_in_pixels};
    }
    // The window's contents; nothing unless the screen has 24-bit colour in 32-bit pixels.
    std::optional<WindowImage> image(xcb_window_t w) {
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        if (!g) return std::nullopt;
        WindowImage out;
        out.width = g->width;
        out.height = g->height;
        const int depth = g->depth;
        std::free(g);
        if (depth != 24) return std::nullopt;
        auto* r = xcb_get_image_reply(c_,
                                      xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0,
                                                    static_cast<std::uint16_t>(out.width),
                                                    static_cast<std::uint16_t>(out.height), ~0u),
                                      nullptr);
        if (!r) return std::nullopt;
        const int length = xcb_get_image_data_length(r);
        const std::uint8_t* data = xcb_get_image_data(r);
        const bool fits = length == out.width * out.height * 4;
        if (fits) {
            out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
            for (std::size_t i = 0; i < out.pixels.size(); ++i) // B, G, R, unused
                out.pixels[i] = static_cast<std::uint32_t>(data[i * 4 + 2]) << 16 |
                                static_cast<std::uint32_t>(data[i * 4 + 1]) << 8 | data[i * 4];
        }
        std::free(r);
        if (!fits) return std::nullopt;
        return out;
    }

    // ---- input as a user gives it (XTEST) ----------------------------------------------------
    bool hasXTest() {
        auto* r = xcb_test_get_version_reply(c_, xcb_test_get_version(c_, 2, 2), nullptr);
        const bool there = r != nullptr;
        std::free(r);
        return there;
    }
    // The window that has the keyboard.
    xcb_window_t inputFocus() {
        auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t w = r ? r->focus : static_cast<xcb_window_t>(XCB_NONE);
        std::free(r);
        return w;
    }
    // The pointer moved to a place of the screen.
    void point(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        sync();
    }
    // A click at a place of the screen, with the left button (1) or another one (3: the right).
    void click(int x, int y, std::uint8_t button = 1) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    // A key typed while the modifier keys `held` are down, to whatever has the keyboard.
    bool type(xcb_keysym_t keysym, std::initializer_list<xcb_keysym_t> held = {}) {
        std::vector<xcb_keycode_t> mods;
        for (xcb_keysym_t m : held) {
            mods.push_back(keycodeOf(m));
            if (!mods.back()) return false;
        }
        const xcb_keycode_t code = keycodeOf(keysym);
        if (!code) return false;
        for (xcb_keycode_t m : mods) xcb_test_fake_input(c_, XCB_KEY_PRESS, m, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto m = mods.rbegin(); m != mods.rend(); ++m)
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, *m, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
        return true;
    }

    // Whether `w` lies above every one of `others` in the stacking order of the top-level
    // windows (a window raised later lies above).
    bool above(xcb_window_t w, const std::vector<xcb_window_t>& others) {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree); // bottom to top
        int at = -1, highestOther = -1;
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (children[i] == w) at = i;
            if (std::find(others.begin(), others.end(), children[i]) != others.end()) highestOther = i;
        }
        std::free(tree);
        return at > highestOther;
    }
    // A shown top-level window of the test's own, 100 x 100 at the top left.
    xcb_window_t showOwnWindow() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_map_window(c_, w);
        sync();
        return w;
    }
    // Asks the window to close as its title bar's close button does (WM_DELETE_WINDOW).
    void close(xcb_window_t w) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom("WM_PROTOCOLS");
        e.data.data32[0] = atom("WM_DELETE_WINDOW");
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }
    // Until the server has handled every request sent so far (a round trip).
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    std::vector<xcb_window_t> childrenOf(xcb_window_t w) {
        std::vector<xcb_window_t> out;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        out.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
        return out;
    }
    bool viewable(xcb_window_t w) {
        auto* attr = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool shown = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attr);
        return shown;
    }
    xcb_keycode_t keycodeOf(xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
        if (!map) return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        xcb_keycode_t code = 0;
        for (int k = 0; k < count && !code; ++k)
            for (int s = 0; s < map->keysyms_per_keycode; ++s)
                if (syms[k * map->keysyms_per_keycode + s] == keysym) code = static_cast<xcb_keycode_t>(setup->min_keycode + k);
        std::free(map);
        return code;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

// Whether the test runs on an X server that takes input through XTEST, over `x`. Where it does
// not, the caller skips; a run that asks for X11 (KALMORA_REQUIRE_X11), and a server without
// XTEST, have failed then.
inline bool RunningOnX11(XDisplay& x) {
    qtApp();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (qEnvironmentVariableIsSet("KALMORA_REQUIRE_X11")) ADD_FAILURE() << "not running on X11";
        return false;
    }
    if (!x.ok()) {
        ADD_FAILURE() << "no connection to the X server";
        return false;
    }
    if (!x.hasXTest()) {
        ADD_FAILURE() << "the X server has no XTEST";
        return false;
    }
    return true;
}

} // namespace kalmora::test
