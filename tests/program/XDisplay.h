#pragma once
// The test's own connection to the X server (header-only): the program's windows as another
// program sees them (their properties, which are shown, their place in the stacking order), keys
// sent to them, and a window of the test's own above them.

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace kalmora::test {

// The test's own connection to the X server: the program's windows seen from outside.
class XDisplay {
public:
    XDisplay() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~XDisplay() { xcb_disconnect(c_); }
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
    // The shown top-level windows of a process.
    std::vector<xcb_window_t> shownWindowsOf(qint64 pid) {
        std::vector<xcb_window_t> out;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const auto p = property(children[i], pidAtom);
            if (!p || p->size() != 4) continue;
            std::uint32_t value = 0;
            std::memcpy(&value, p->data(), 4);
            auto* attr = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            const bool shown = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attr);
            if (value == static_cast<std::uint32_t>(pid) && shown) out.push_back(children[i]);
        }
        std::free(tree);
        return out;
    }
    // A press and release of the key that carries `keysym`, sent to the window.
    bool pressKey(xcb_window_t w, xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
        if (!map) return false;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        xcb_keycode_t code = 0;
        for (int k = 0; k < count && !code; ++k)
            for (int s = 0; s < map->keysyms_per_keycode; ++s)
                if (syms[k * map->keysyms_per_keycode + s] == keysym) code = static_cast<xcb_keycode_t>(setup->min_keycode + k);
        std::free(map);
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
    // Every request sent so far has been handled by the server (a round trip).
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

} // namespace kalmora::test
