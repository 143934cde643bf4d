#pragma once
// The few things the program asks of the desktop's windows, including other programs' windows:
// which window is in front, its caption, whether it still exists, whether it is a dialog, and
// whether it is the desktop itself.
//
// Back-ends: on X11 every top-level window of the desktop, through Qt's xcb connection
// (_NET_ACTIVE_WINDOW, captions in _NET_WM_NAME and WM_NAME, window types from
// _NET_WM_WINDOW_TYPE). Elsewhere (Wayland) only the program's own windows can be reached;
// the window in front is the one with the focus, or none when another program has it.
// Tests use a fake (tests/support/FakeWindowSystem.h).

#include <cstdint>
#include <memory>
#include <string>

namespace kalmora {

class IWindowSystem {
public:
    using WindowId = std::uint64_t; // 0: no window

    virtual ~IWindowSystem() = default;
    // The window that has the input focus on the desktop; 0 when there is none.
    virtual WindowId ForegroundWindow() = 0;
    virtual bool IsWindow(WindowId w) = 0;
    // The desktop's root window (no program's window).
    virtual bool IsDesktop(WindowId w) = 0;
    // A window that draws the desktop itself (desktop icons, wallpaper): bringing it to the
    // front means that no program's window is in front.
    virtual bool IsDesktopShell(WindowId w) = 0;
    // A window of dialog type.
    virtual bool HasDialogFrame(WindowId w) = 0;
    // Captions in UTF-8; an unreadable or missing caption is empty. Failures are ignored.
    virtual std::string GetCaption(WindowId w) = 0;
    virtual void SetCaption(WindowId w, const std::string& caption) = 0;

    // The "style" of a window that is watched for a change: its mapped and minimised state
    // (kStyleMapped, kStyleMinimised); 0 when it cannot be read.
    enum : std::int32_t { kStyleMapped = 1, kStyleMinimised = 2 };
    virtual std::int32_t WindowStyle(WindowId) { return 0; }
    // Asks for the user's attention on a window (the urgency hint) or withdraws the request.
    virtual void FlashWindow(WindowId, bool /*on*/) {}
    // Whether other programs' windows can be seen at all (not on Wayland).
    virtual bool SeesOtherWindows() { return true; }
};

// The X11 back-end when the program runs on X11, else the back-end over the program's own windows.
// Needs a QGuiApplication.
std::unique_ptr<IWindowSystem> makeWindowSystem();
// Either back-end by name, for tests and tools; null when X11 is not there.
std::unique_ptr<IWindowSystem> makeX11WindowSystem();
std::unique_ptr<IWindowSystem> makeOwnWindowSystem();

} // namespace kalmora
