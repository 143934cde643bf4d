// The caption text on a real X server, with a window of another client. Runs only when the
// tests run on X11 (for example: xvfb-run env QT_QPA_PLATFORM=xcb kalmora_tests_components);
// under the offscreen platform it is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <xcb/xcb.h>

#include "components/TAWTC.h"
#include "support/QtApp.h"

using namespace kalmora;

namespace {

// Another program on the same display, with one top-level window.
class OtherClient {
public:
    OtherClient() {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~OtherClient() { xcb_disconnect(c); }
    bool ok() const { return root != 0; }

    // Sends what is queued and waits until the server has carried it out: requests of two
    // clients are not ordered against each other, so every change ends with a round trip.
    void sync() {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    xcb_window_t window(const std::string& latin1Name) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(latin1Name.size()), latin1Name.data());
        xcb_map_window(c, w);
        sync();
        return w;
    }
    // What a window manager does when the window comes to the front.
    void activate(xcb_window_t w) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32,
                            1, &w);
        sync();
    }
    void setType(xcb_window_t w, const char* type) {
        const xcb_atom_t t = atom(type);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &t);
        sync();
    }
    // The bytes and the type of a text property.
    std::pair<std::string, xcb_atom_t> text(xcb_window_t w, xcb_atom_t property) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::pair<std::string, xcb_atom_t> out{{}, XCB_ATOM_NONE};
        if (r) {
            out.first.assign(static_cast<const char*>(xcb_get_property_value(r)),
                             static_cast<std::size_t>(xcb_get_property_value_length(r)));
            out.second = r->type;
        }
        std::free(r);
        return out;
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
};

} // namespace

TEST(CaptionTextX11, AnotherProgramsWindowGainsAndLosesTheText) {
    kalmora::test::qtApp();
    auto windows = makeX11WindowSystem();
    if (!windows) {
        // The run under the virtual X server asks for it; elsewhere the test is skipped.
        if (qEnvironmentVariableIsSet("KALMORA_REQUIRE_X11")) FAIL() << "no X11 connection";
        GTEST_SKIP() << "not running on X11";
    }
    OtherClient other;
    ASSERT_TRUE(other.ok());
    const xcb_window_t editor = other.window("Editor \xE4"); // "Editor ä" in Latin-1
    const xcb_window_t terminal = other.window("Terminal");
    IWindowSystem& ws = *windows;
    EXPECT_EQ(ws.GetCaption(editor), "Editor ä");
    EXPECT_TRUE(ws.IsWindow(editor));
    EXPECT_TRUE(ws.IsDesktop(other.root));
    EXPECT_FALSE(ws.HasDialogFrame(editor));
    other.setType(terminal, "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_TRUE(ws.HasDialogFrame(terminal));

    TAWTC awtc(nullptr, std::move(windows));
    awtc.SetEnabled(true);
    awtc.SetTextToAdd("0,12 €");
    other.activate(editor);
    EXPECT_EQ(awtc.Windows().ForegroundWindow(), editor);
    awtc.TimerTick();
    const xcb_atom_t utf8 = other.atom("UTF8_STRING");
    EXPECT_EQ(other.text(editor, other.atom("_NET_WM_NAME")),
              std::make_pair(std::string("Editor ä 0,12 €"), utf8));
    // "€" has no Latin-1 form: WM_NAME carries UTF-8 too.
    EXPECT_EQ(other.text(editor, XCB_ATOM_WM_NAME), std::make_pair(std::string("Editor ä 0,12 €"), utf8));

    awtc.SetTextToAdd("0,13 EUR");
    awtc.TimerTick();
    EXPECT_EQ(other.text(editor, XCB_ATOM_WM_NAME),
              std::make_pair(std::string("Editor \xE4 0,13 EUR"), static_cast<xcb_atom_t>(XCB_ATOM_STRING)));

    other.activate(terminal);
    awtc.TimerTick();
    EXPECT_EQ(awtc.Windows().GetCaption(editor), "Editor ä");
    EXPECT_EQ(awtc.Windows().GetCaption(terminal), "Terminal 0,13 EUR");

    // A window that has gone is skipped when the component is switched off.
    xcb_destroy_window(other.c, terminal);
    other.sync();
    EXPECT_FALSE(awtc.Windows().IsWindow(terminal));
    awtc.SetEnabled(false);
    EXPECT_EQ(awtc.Windows().GetCaption(editor), "Editor ä");
}
