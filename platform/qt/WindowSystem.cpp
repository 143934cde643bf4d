/*
 * Answers questions about windows (which is in front, its caption, type and state) and changes
 * captions, through one of two implementations of the same interface. The X11 one asks the X
 * server over the connection Qt already holds and so reaches the windows of other programs. The
 * other looks only through this program's own Qt windows. makeWindowSystem prefers X11 and falls
 * back to the second. In both, a window that is 0 or no longer there yields an empty answer rather
 * than an error.
 */
#include "platform/qt/WindowSystem.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

#include "platform/qt/QtText.h"

namespace kalmora {

namespace {

// ---------------------------------------------------------------- X11 through xcb

class X11WindowSystem final : public IWindowSystem {
public:
    explicit X11WindowSystem(xcb_connection_t* c) : c_(c) {
        // The root window of the first screen; the active window is read from it and requests to
        // the window manager are sent to it.
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // The order here must match the order of the atoms array below, as the two are paired by
        // index.
        const char* names[] = {"_NET_ACTIVE_WINDOW",
                               "_NET_WM_NAME",
                               "UTF8_STRING",
                               "_NET_WM_WINDOW_TYPE",
                               "_NET_WM_WINDOW_TYPE_DIALOG",
                               "_NET_WM_WINDOW_TYPE_DESKTOP",
                               "_NET_WM_STATE",
                               "_NET_WM_STATE_HIDDEN",
                               "_NET_WM_STATE_DEMANDS_ATTENTION",
                               "WM_STATE"};
        xcb_intern_atom_cookie_t cookies[std::size(names)];
        // All requests go out before the first reply is awaited, so the ten names cost about one
        // round trip instead of ten.
        for (std::size_t i = 0; i < std::size(names); ++i)
            cookies[i] = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
        xcb_atom_t* atoms[] = {&netActive_, &netWmName_, &utf8_,    &netType_,    &typeDialog_,
                               &typeDesktop_, &netState_,  &stateHidden_, &stateAttention_, &wmState_};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            // A failed reply leaves XCB_ATOM_NONE, which read(), change() and hasType() take as
            // "nothing to do".
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, cookies[i], nullptr);
            *atoms[i] = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
            std::free(r);
        }
    }

    WindowId ForegroundWindow() override {
        // Window managers give it the type WINDOW; any 32-bit value is taken.
        Property p = read(root_, netActive_, XCB_GET_PROPERTY_TYPE_ANY);
        if (p.format != 32 || p.data.size() < 4) return 0;
        std::uint32_t w;
        // Copied out with memcpy because the bytes sit in a std::string, which promises no
        // alignment for a 32-bit value.
        std::memcpy(&w, p.data.data(), 4);
        return w;
    }

    bool IsWindow(WindowId w) override {
        // X window ids have 32 bits. Without the range check the cast below would cut a wider
        // value down to some other window's id: 0x100000001 would become 1.
        if (w == 0 || w > UINT32_MAX) return false;
        xcb_generic_error_t* e = nullptr;
        xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(
            c_, xcb_get_window_attributes(c_, static_cast<xcb_window_t>(w)), &e);
        const bool ok = r != nullptr && e == nullptr;
        // xcb hands over the reply and the error as malloc'ed blocks; one of them is null here,
        // which free accepts.
        std::free(r);
        std::free(e);
        return ok;
    }

    bool IsDesktop(WindowId w) override { return w == root_; }

    std::int32_t WindowStyle(WindowId w) override {
        if (!IsWindow(w)) return 0;
        std::int32_t style = 0;
        xcb_get_window_attributes_reply_t* r =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, static_cast<xcb_window_t>(w)), nullptr);
        // Viewable means that the window and all its ancestors are mapped; a mapped window inside
        // an unmapped parent does not count.
        if (r && r->map_state == XCB_MAP_STATE_VIEWABLE) style |= kStyleMapped;
        std::free(r);
        // Minimised: ICCCM's iconic state, or the window manager's hidden state.
        Property icccm = read(w, wmState_, wmState_);
        if (icccm.format == 32 && icccm.data.size() >= 4) {
            std::uint32_t state;
            std::memcpy(&state, icccm.data.data(), 4);
            if (state == 3) style |= kStyleMinimised;
        }
        Property net = read(w, netState_, XCB_ATOM_ATOM);
        // The property is a list of 32-bit atoms: 12 bytes hold three, at offsets 0, 4 and 8. A
        // reply in another format skips the loop.
        for (std::size_t at = 0; net.format == 32 && at + 4 <= net.data.size(); at += 4) {
            std::uint32_t atom;
            std::memcpy(&atom, net.data.data() + at, 4);
            if (atom == stateHidden_) style |= kStyleMinimised;
        }
        return style;
    }

    void FlashWindow(WindowId w, bool on) override {
        if (!IsWindow(w) || netState_ == XCB_ATOM_NONE) return;
        // A _NET_WM_STATE request to the root window: add (1) or remove (0) the attention state.
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = static_cast<xcb_window_t>(w);
        ev.type = netState_;
        // The window manager owns the state of a managed window, so the change is requested by
        // message instead of being written to the property. The unset data32[2] stays 0, meaning
        // no second state to change.
        ev.data.data32[0] = on ? 1 : 0;
        ev.data.data32[1] = stateAttention_;
        ev.data.data32[3] = 1; // from a normal program
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        // The event only sits in xcb's output buffer until it is flushed.
        xcb_flush(c_);
    }
    bool IsDesktopShell(WindowId w) override { return hasType(w, typeDesktop_); }
    bool HasDialogFrame(WindowId w) override { return hasType(w, typeDialog_); }

    std::string GetCaption(WindowId w) override {
        if (!valid(w)) return {};
        Property p = read(w, netWmName_, utf8_);
        // If the property has another type than the one asked for, the server reports the real
        // type with no data, so type and content are both checked. A missing or empty name falls
        // through to the older WM_NAME.
        if (p.format == 8 && p.type == utf8_ && !p.data.empty()) return p.data;
        p = read(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
        if (p.format != 8) return {};
        if (p.type == utf8_) return p.data;
        // Any other 8-bit type is read as Latin-1 and converted: the single byte 0xE4 (ä) becomes
        // the two UTF-8 bytes 0xC3 0xA4.
        return fromQ(QString::fromLatin1(p.data.data(), static_cast<qsizetype>(p.data.size())));
    }

    void SetCaption(WindowId w, const std::string& caption) override {
        if (!valid(w)) return;
        const auto win = static_cast<xcb_window_t>(w);
        change(win, netWmName_, utf8_, caption);
        // WM_NAME as Latin-1 where the text allows it, for window managers that read only that.
        const QString text = toQ(caption);
        // "Größe" passes, since every character is at most 0xFF. A "€" (0x20AC) does not, nor does
        // a character beyond 16 bits, whose surrogates are larger still; the name is then stored
        // as UTF-8.
        bool latin1 = true;
        for (QChar ch : text)
            if (ch.unicode() > 0xFF) latin1 = false;
        if (latin1) {
            const QByteArray l = text.toLatin1();
            change(win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                   std::string(l.constData(), static_cast<std::size_t>(l.size())));
        } else {
            change(win, XCB_ATOM_WM_NAME, utf8_, caption);
        }
        xcb_flush(c_);
    }

private:
    // What read() found. Format is the width of one item in bits (8, 16 or 32), and 0 when there
    // was nothing to read; data holds the raw bytes.
    struct Property {
        xcb_atom_t type = XCB_ATOM_NONE;
        int format = 0;
        std::string data;
    };

    static bool valid(WindowId w) { return w != 0 && w <= UINT32_MAX; }

    // Fetches a property of a window; a missing property, an unknown atom or a vanished window all
    // give an empty Property. The length is counted in 32-bit units, so 16384 of them make the 64
    // KiB.
    Property read(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        Property out;
        if (property == XCB_ATOM_NONE) return out;
        xcb_generic_error_t* e = nullptr;
        // At most 64 KiB: enough for any caption or type list.
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, type, 0, 16384), &e);
        if (r && !e && r->type != XCB_ATOM_NONE) {
            out.type = r->type;
            out.format = r->format;
            // Counted in bytes, whatever the format: a single atom gives 4.
            const int len = xcb_get_property_value_length(r);
            if (len > 0)
                out.data.assign(static_cast<const char*>(xcb_get_property_value(r)),
                                static_cast<std::size_t>(len));
        }
        std::free(r);
        std::free(e);
        return out;
    }

    // Narrows the id without checking it, so callers test the range first, through valid() or
    // IsWindow().
    Property read(WindowId w, xcb_atom_t property, xcb_atom_t type) {
        return read(static_cast<xcb_window_t>(w), property, type);
    }

    // A window may list several types; a match at any position counts.
    bool hasType(WindowId w, xcb_atom_t type) {
        if (!valid(w) || type == XCB_ATOM_NONE) return false;
        Property p = read(w, netType_, XCB_ATOM_ATOM);
        if (p.format != 32) return false;
        for (std::size_t i = 0; i + 4 <= p.data.size(); i += 4) {
            std::uint32_t a;
            std::memcpy(&a, p.data.data() + i, 4);
            if (a == type) return true;
        }
        return false;
    }

    void change(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const std::string& bytes) {
        if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return;
        // Checked, so that a window that has just gone gives no error in the program's event queue.
        xcb_void_cookie_t ck =
            xcb_change_property_checked(c_, XCB_PROP_MODE_REPLACE, w, property, type, 8,
                                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
        // Waits for the server's verdict and discards it: a null result means success, anything
        // else is an error block to free.
        std::free(xcb_request_check(c_, ck));
    }

    // Belongs to Qt and is not closed here, so this object must not be used after the application
    // has gone.
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t netActive_ = XCB_ATOM_NONE, netWmName_ = XCB_ATOM_NONE, utf8_ = XCB_ATOM_NONE,
               netType_ = XCB_ATOM_NONE, typeDialog_ = XCB_ATOM_NONE, typeDesktop_ = XCB_ATOM_NONE,
               netState_ = XCB_ATOM_NONE, stateHidden_ = XCB_ATOM_NONE, stateAttention_ = XCB_ATOM_NONE,
               wmState_ = XCB_ATOM_NONE;
};

// ---------------------------------------------------------------- the program's own windows

class OwnWindowSystem final : public IWindowSystem {
public:
    WindowId ForegroundWindow() override {
        QWindow* w = QGuiApplication::focusWindow();
        // Focus may lie in a child window, while find() knows only top-level ones, so the topmost
        // parent is returned.
        while (w && w->parent())
            w = w->parent();
        return (w && w->handle()) ? static_cast<WindowId>(w->winId()) : 0;
    }
    bool IsWindow(WindowId w) override { return find(w) != nullptr; }
    bool IsDesktop(WindowId w) override {
        QWindow* win = find(w);
        return win && win->type() == Qt::Desktop;
    }
    bool IsDesktopShell(WindowId) override { return false; }
    bool HasDialogFrame(WindowId w) override {
        QWindow* win = find(w);
        return win && (win->type() == Qt::Dialog || win->type() == Qt::Sheet);
    }
    std::string GetCaption(WindowId w) override {
        QWindow* win = find(w);
        return win ? fromQ(win->title()) : std::string();
    }
    void SetCaption(WindowId w, const std::string& caption) override {
        if (QWindow* win = find(w)) win->setTitle(toQ(caption));
    }
    std::int32_t WindowStyle(WindowId w) override {
        QWindow* win = find(w);
        if (!win) return 0;
        return (win->isVisible() ? kStyleMapped : 0) | (win->windowStates() & Qt::WindowMinimized ? kStyleMinimised : 0);
    }
    void FlashWindow(WindowId w, bool on) override {
        // An alert of 0 milliseconds lasts until the window becomes active; switching it off does
        // nothing here.
        if (QWindow* win = find(w); win && on) win->alert(0);
    }
    bool SeesOtherWindows() override { return false; }

private:
    static QWindow* find(WindowId id) {
        if (id == 0) return nullptr;
        // The handle is tested first because winId() would create the native window of one that
        // has none yet, and a mere lookup must not do that.
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->handle() && static_cast<WindowId>(w->winId()) == id) return w;
        return nullptr;
    }
};

} // namespace

std::unique_ptr<IWindowSystem> makeX11WindowSystem() {
#if QT_CONFIG(xcb)
    // Null without a QGuiApplication or when Qt runs on another platform such as Wayland, so the
    // application object has to exist before this is called.
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (xcb_connection_t* c = x11->connection()) return std::make_unique<X11WindowSystem>(c);
#endif
    return nullptr;
}

std::unique_ptr<IWindowSystem> makeOwnWindowSystem() {
    return std::make_unique<OwnWindowSystem>();
}

std::unique_ptr<IWindowSystem> makeWindowSystem() {
    if (auto x11 = makeX11WindowSystem()) return x11;
    return makeOwnWindowSystem();
}

} // namespace kalmora
