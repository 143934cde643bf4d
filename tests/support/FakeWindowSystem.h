#pragma once
// A desktop of pretend windows for the code that reads and writes other windows' captions
// (header-only). Window 1 is the root window; a test opens windows, brings one to the front,
// closes them, and reads back every caption that was written.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/qt/WindowSystem.h"

namespace kalmora::test {

class FakeWindowSystem : public IWindowSystem {
public:
    static constexpr WindowId kRoot = 1;

    struct Window {
        std::string caption;
        bool dialog = false;
        bool desktopShell = false;
        std::int32_t style = kStyleMapped;
    };

    WindowId open(std::string caption, bool dialog = false) {
        const WindowId id = next_++;
        windows[id] = Window{std::move(caption), dialog, false};
        return id;
    }
    WindowId openDesktopShell(std::string caption = {}) {
        const WindowId id = open(std::move(caption));
        windows[id].desktopShell = true;
        return id;
    }
    void close(WindowId w) {
        windows.erase(w);
        if (front == w) front = 0;
    }
    const std::string& caption(WindowId w) { return windows.at(w).caption; }

    WindowId ForegroundWindow() override { return front; }
    bool IsWindow(WindowId w) override { return w == kRoot || windows.count(w) != 0; }
    bool IsDesktop(WindowId w) override { return w == kRoot; }
    bool IsDesktopShell(WindowId w) override { return windows.count(w) != 0 && windows[w].desktopShell; }
    bool HasDialogFrame(WindowId w) override { return windows.count(w) != 0 && windows[w].dialog; }
    std::string GetCaption(WindowId w) override {
        return windows.count(w) ? windows[w].caption : std::string();
    }
    void SetCaption(WindowId w, const std::string& c) override {
        writes.push_back({w, c});
        if (onWrite) onWrite(writes.back());
        if (windows.count(w)) windows[w].caption = c;
    }

    std::int32_t WindowStyle(WindowId w) override { return windows.count(w) ? windows[w].style : 0; }
    void FlashWindow(WindowId w, bool on) override { flashes.push_back({w, on}); }
    bool SeesOtherWindows() override { return seesOthers; }
    std::vector<std::pair<WindowId, bool>> flashes;
    bool seesOthers = true;

    WindowId front = 0;
    std::map<WindowId, Window> windows;
    struct Write {
        WindowId window;
        std::string caption;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> writes;
    // Also told of every write (for a test that outlives the fake).
    std::function<void(const Write&)> onWrite;

private:
    // Far above the ids the offscreen platform counts up for the process's own windows, so that a
    // pretend window never has the id of one of the program's.
    WindowId next_ = 1u << 24;
};

} // namespace kalmora::test
