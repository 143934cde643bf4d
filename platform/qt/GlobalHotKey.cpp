/*
 * Turns a stored shortcut value into a key grab on the X11 root window and calls back when that
 * key is pressed. Register takes the value through keysym and keycode to the grabs, and the native
 * event filter then compares incoming key presses with the same keycode and modifiers. The free
 * functions convert the value to and from Qt key sequences by the same key ranges. Where there is
 * no X11 connection, the factory returns an object whose Register answers false.
 */
#include "platform/qt/GlobalHotKey.h"

#include <QGuiApplication>
#include <QKeySequence>

#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>

namespace kalmora {

std::uint32_t KeySymOfVirtualKey(std::uint8_t vk) {
    // X11 gives small and capital letters separate keysyms; the small one is used, and Shift
    // travels in the modifier mask instead.
    if (vk >= 'A' && vk <= 'Z') return 'a' + (vk - 'A'); // XK_a..XK_z
    if (vk >= '0' && vk <= '9') return vk;               // XK_0..XK_9
    // Both ranges run without gaps, so the offset carries over: 0x74 (F5) becomes 0xffbe + 4 =
    // 0xffc2.
    if (vk >= 0x70 && vk <= 0x87) return 0xffbe + (vk - 0x70); // F1..F24
    switch (vk) {
    case 0x20: return 0x20;   // space
    case 0x24: return 0xff50; // Home
    case 0x23: return 0xff57; // End
    case 0x21: return 0xff55; // Page Up
    case 0x22: return 0xff56; // Page Down
    case 0x2D: return 0xff63; // Insert
    case 0x2E: return 0xffff; // Delete
    case 0x25: return 0xff51; // Left
    case 0x26: return 0xff52; // Up
    case 0x27: return 0xff53; // Right
    case 0x28: return 0xff54; // Down
    default: return 0;
    }
}

// The low byte is ignored here: 0x6041 (Ctrl+Shift+A) gives 1 | 4 = 5.
std::uint16_t X11ModifiersOfShortcut(std::uint16_t shortcut) {
    std::uint16_t m = 0;
    if (shortcut & 0x2000) m |= XCB_MOD_MASK_SHIFT;
    if (shortcut & 0x4000) m |= XCB_MOD_MASK_CONTROL;
    if (shortcut & 0x8000) m |= XCB_MOD_MASK_1;
    return m;
}

namespace {

// Virtual keys that are not letters, digits or function keys, and their Qt keys.
constexpr std::pair<std::uint8_t, int> kOtherKeys[] = {
    {0x20, Qt::Key_Space},  {0x24, Qt::Key_Home},   {0x23, Qt::Key_End},   {0x21, Qt::Key_PageUp},
    {0x22, Qt::Key_PageDown}, {0x2D, Qt::Key_Insert}, {0x2E, Qt::Key_Delete}, {0x25, Qt::Key_Left},
    {0x26, Qt::Key_Up},     {0x27, Qt::Key_Right},  {0x28, Qt::Key_Down},
};

// Covers the same virtual keys as KeySymOfVirtualKey; a key added to one belongs in the other too,
// or a shortcut could be shown that cannot be grabbed.
int qtKeyOfVirtualKey(std::uint8_t vk) {
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
    for (auto [v, k] : kOtherKeys)
        if (v == vk) return k;
    return 0;
}

std::uint8_t virtualKeyOfQtKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint8_t>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<std::uint8_t>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<std::uint8_t>(0x70 + (key - Qt::Key_F1));
    for (auto [v, k] : kOtherKeys)
        if (k == key) return v;
    return 0;
}

} // namespace

std::uint16_t ShortcutOfKeySequence(const QKeySequence& keys) {
    if (keys.isEmpty()) return 0;
    const QKeyCombination combo = keys[0];
    const std::uint8_t vk = virtualKeyOfQtKey(combo.key());
    // Leaving before the modifiers are added keeps a value from ever holding modifiers without a
    // key. Ctrl+Alt+K becomes 0x4B | 0x4000 | 0x8000 = 0xC04B.
    if (vk == 0) return 0;
    std::uint16_t value = vk;
    const Qt::KeyboardModifiers m = combo.keyboardModifiers();
    if (m & Qt::ShiftModifier) value |= 0x2000;
    if (m & Qt::ControlModifier) value |= 0x4000;
    if (m & Qt::AltModifier) value |= 0x8000;
    return value;
}

QKeySequence KeySequenceOfShortcut(std::uint16_t shortcut) {
    const int key = qtKeyOfVirtualKey(static_cast<std::uint8_t>(shortcut & 0xFF));
    if (key == 0) return {};
    Qt::KeyboardModifiers m;
    if (shortcut & 0x2000) m |= Qt::ShiftModifier;
    if (shortcut & 0x4000) m |= Qt::ControlModifier;
    if (shortcut & 0x8000) m |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(m, static_cast<Qt::Key>(key)));
}

namespace {

class NoGlobalHotKey : public IGlobalHotKey {
public:
    bool Register(std::uint16_t) override { return false; }
    void Unregister() override {}
};

// Grabs the key on the root window, also with Caps Lock and Num Lock on.
class X11GlobalHotKey : public IGlobalHotKey, public QAbstractNativeEventFilter {
public:
    explicit X11GlobalHotKey(xcb_connection_t* c) : c_(c) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        qGuiApp->installNativeEventFilter(this);
    }
    ~X11GlobalHotKey() override {
        Unregister();
        if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
    }

    bool Register(std::uint16_t shortcut) override {
        // The old grab has to go first, because keycode_ and mods_ are the only record of it. It
        // stays gone when the new shortcut fails.
        Unregister();
        const std::uint32_t sym = KeySymOfVirtualKey(static_cast<std::uint8_t>(shortcut & 0xFF));
        if (sym == 0) return false;
        keycode_ = keycodeOf(sym);
        if (keycode_ == 0) return false;
        mods_ = X11ModifiersOfShortcut(shortcut);
        bool ok = true;
        // An X11 grab matches the modifier state exactly, so each combination of the lock keys
        // needs a grab of its own.
        for (std::uint16_t extra : kLockMasks) {
            xcb_void_cookie_t ck = xcb_grab_key_checked(c_, 1, root_, mods_ | extra, keycode_, XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC);
            // The checked request waits for the server's verdict, and the error it returns is the
            // caller's to free.
            if (xcb_generic_error_t* e = xcb_request_check(c_, ck)) {
                std::free(e);
                ok = false; // another program holds the key
            }
        }
        // One refused combination undoes them all, so the key never works only in some lock
        // states. Ungrabbing a combination this client does not hold has no effect.
        if (!ok) Unregister();
        return ok;
    }

    void Unregister() override {
        if (keycode_ == 0) return;
        for (std::uint16_t extra : kLockMasks) xcb_ungrab_key(c_, keycode_, root_, mods_ | extra);
        // The ungrab requests are only buffered until the flush.
        xcb_flush(c_);
        keycode_ = 0;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (keycode_ == 0 || type != "xcb_generic_event_t") return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        // The top bit merely marks an event sent by another client, so it is masked off before the
        // type is compared.
        if ((ev->response_type & 0x7f) != XCB_KEY_PRESS) return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
        // Lock keys and mouse buttons also show in the state and are dropped: Ctrl with Num Lock
        // on arrives as 0x14 and compares as 0x04.
        const std::uint16_t relevant = key->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        if (key->detail != keycode_ || relevant != mods_) return false;
        if (pressed) pressed();
        // True ends the event here, so Qt does not handle the key press as well.
        return true;
    }

private:
    static constexpr std::uint16_t kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                   XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

    xcb_keycode_t keycodeOf(std::uint32_t sym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const xcb_keycode_t first = setup->min_keycode;
        const int count = setup->max_keycode - first + 1;
        xcb_get_keyboard_mapping_reply_t* r =
            xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, first, static_cast<std::uint8_t>(count)), nullptr);
        if (!r) return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
        const int per = r->keysyms_per_keycode;
        const int total = xcb_get_keyboard_mapping_keysyms_length(r);
        xcb_keycode_t found = 0;
        // The keysyms lie in one flat array with `per` entries for each keycode, so i / per is the
        // offset from the first keycode: with first 8 and per 7, index 210 is keycode 38. The
        // lowest matching keycode wins.
        for (int i = 0; i < total && per > 0; ++i)
            if (syms[i] == sym) {
                found = static_cast<xcb_keycode_t>(first + i / per);
                break;
            }
        // syms points into the reply, so it is freed only after the search.
        std::free(r);
        return found;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    // Zero means nothing is registered; X11 keycodes start at 8, so it never clashes with a real
    // key.
    xcb_keycode_t keycode_ = 0;
    std::uint16_t mods_ = 0;
};

} // namespace

std::unique_ptr<IGlobalHotKey> MakeGlobalHotKey() {
    // The interface is null when Qt runs on another platform than X11. The connection stays Qt's
    // and is not closed here.
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (xcb_connection_t* c = x11->connection()) return std::make_unique<X11GlobalHotKey>(c);
    return std::make_unique<NoGlobalHotKey>();
}

} // namespace kalmora
