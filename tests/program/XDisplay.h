#pragma once
// A test's own connection to an X server: the program's windows seen from outside, and the
// keys a user presses sent to them.

#include <QProcess>
#include <QString>
#include <QtGlobal>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <sys/prctl.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kalmora::test {

class XDisplay {
public:
    // `display`: the server's name (":3"); null: the one of DISPLAY.
    explicit XDisplay(const char* display = nullptr) {
        c_ = xcb_connect(display, nullptr);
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
    // The caption of a window (UTF-8), empty when it has none.
    std::string caption(xcb_window_t w) { return property(w, atom("_NET_WM_NAME")).value_or(""); }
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
    // The key that carries `keysym`; 0 when none does.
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
    // A press and release of the key that carries `keysym`, sent to the window.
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
    // The keyboard goes to the window, as a window manager gives it the window a user clicks.
    void focus(xcb_window_t w) {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }
    // The key that carries `keysym` pressed and released on the keyboard (the XTest extension):
    // it goes to the window that has the keyboard, as a user's key does.
    bool typeKey(xcb_keysym_t keysym) {
        const xcb_keycode_t code = keycodeOf(keysym);
        if (!code) return false;
        for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE})
            xcb_test_fake_input(c_, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // Round trip: the server has taken both before the caller goes on.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return true;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

// An X server of the test's own (Xvfb, no window manager), gone with the object.
class VirtualXServer {
public:
    VirtualXServer() {
        server_.setProgram(QStringLiteral("Xvfb"));
        // The server picks a free display and writes its number when it takes connections.
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        server_.start();
        if (!server_.waitForStarted(10000)) return;
        QByteArray out;
        while (!out.contains('\n') && server_.waitForReadyRead(30000)) out += server_.readAllStandardOutput();
        bool number = false;
        out.trimmed().toInt(&number);
        if (number) name_ = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
    }
    ~VirtualXServer() {
        server_.kill();
        server_.waitForFinished(5000);
    }
    VirtualXServer(const VirtualXServer&) = delete;
    VirtualXServer& operator=(const VirtualXServer&) = delete;
    // ":n"; empty when the server did not start.
    const QString& Name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

} // namespace kalmora::test
