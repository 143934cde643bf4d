#pragma once
// The program's global hot key (restore the main window from anywhere). On X11 the key is
// grabbed on the root window through Qt's xcb connection; a Wayland desktop offers programs no
// global keys, so there it is not registered (Register answers false).
//
// A shortcut value is the stored "HotKey" setting: low byte the virtual key, 0x2000 Shift,
// 0x4000 Ctrl, 0x8000 Alt.

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <memory>

class QKeySequence;

namespace kalmora {

class IGlobalHotKey {
public:
    virtual ~IGlobalHotKey() = default;
    // Registers the shortcut (one at a time; a new one replaces the old); false when it cannot.
    virtual bool Register(std::uint16_t shortcut) = 0;
    virtual void Unregister() = 0;
    // Called on the main thread when the key was pressed.
    std::function<void()> pressed;
};

// The X11 keysym of a virtual key (letters, digits, F1..F24, a few others); 0 when unknown.
std::uint32_t KeySymOfVirtualKey(std::uint8_t vk);
// The X11 modifier mask (Shift 1, Control 4, Mod1 8) of a shortcut value.
std::uint16_t X11ModifiersOfShortcut(std::uint16_t shortcut);

// The shortcut value of a key sequence's first key (0 for no key or one without a virtual key),
// and the key sequence of a shortcut value (empty for 0 or an unknown key).
std::uint16_t ShortcutOfKeySequence(const QKeySequence& keys);
QKeySequence KeySequenceOfShortcut(std::uint16_t shortcut);

// The desktop's hot key: the X11 grab, or one that registers nothing.
std::unique_ptr<IGlobalHotKey> MakeGlobalHotKey();

} // namespace kalmora
