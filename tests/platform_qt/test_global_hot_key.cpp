// The global hot key on a real X server: the grab is taken on the root window, so another
// client cannot take the same key until it is released. Runs only on X11 (for example:
// xvfb-run env QT_QPA_PLATFORM=xcb kalmora_tests_platform_qt); elsewhere it is skipped.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>
#include <xcb/xcb.h>

#include "platform/qt/GlobalHotKey.h"

using namespace kalmora;

namespace {

QGuiApplication* guiApp() {
    if (QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    static int argc = 1;
    static char name[] = "kalmora-tests";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
}

// Whether another client can grab the key (Ctrl+Alt and the key's code) on the root window.
bool otherClientCanGrab(std::uint32_t keysym, std::uint16_t mods) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
    xcb_keycode_t code = 0;
    if (map) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(map); ++i)
            if (syms[i] == keysym) {
                code = static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode);
                break;
            }
        std::free(map);
    }
    bool granted = false;
    if (code != 0) {
        xcb_generic_error_t* e = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        granted = e == nullptr;
        std::free(e);
    }
    xcb_disconnect(c);
    return granted;
}

} // namespace

TEST(GlobalHotKeyX11, TheGrabHoldsTheKeyUntilReleased) {
    QGuiApplication* app = guiApp();
    auto* native = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    const bool x11 = native && native->connection();
    if (!x11) {
        if (qEnvironmentVariableIsSet("KALMORA_REQUIRE_X11")) FAIL() << "no X11 connection";
        GTEST_SKIP() << "not running on X11";
    }
    auto hotKey = MakeGlobalHotKey();
    const std::uint16_t ctrlAltW = 49239;
    const std::uint16_t mods = X11ModifiersOfShortcut(ctrlAltW);
    ASSERT_TRUE(hotKey->Register(ctrlAltW));
    EXPECT_FALSE(otherClientCanGrab(KeySymOfVirtualKey('W'), mods));
    hotKey->Unregister();
    EXPECT_TRUE(otherClientCanGrab(KeySymOfVirtualKey('W'), mods));
    EXPECT_FALSE(hotKey->Register(0x4000 | 0x07)); // a key without a keysym
}
