#pragma once
// The program's windows as a user meets them on a virtual X server: its boxes, each known by its
// own window and answered once it has the keyboard; the new-connection wizard answered with the
// keyboard and the mouse, and the window that came after others (a notice).

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "X11Display.h"

namespace kalmora::test {

// How a title names a window: all of it, or how it begins ("Verbindung beendet ...").
enum class Title { Is, StartsWith };

// The program's shown window (menus and tool tips aside) whose title is one of `titles`, none of
// `known`; 0 while there is none. The newest comes first where several are shown.
inline xcb_window_t WindowTitled(XDisplay& x, qint64 pid, std::initializer_list<std::string> titles,
                                 Title match = Title::Is, const std::vector<xcb_window_t>& known = {}) {
    const auto shown = x.shownWindowsOf(pid);
    for (auto w = shown.rbegin(); w != shown.rend(); ++w) {
        if (x.isPopup(*w) || std::find(known.begin(), known.end(), *w) != known.end()) continue;
        const std::string title = x.title(*w);
        for (const std::string& t : titles)
            if (match == Title::Is ? title == t : title.starts_with(t)) return *w;
    }
    return 0;
}
inline xcb_window_t WindowTitled(XDisplay& x, qint64 pid, const std::string& title, Title match = Title::Is,
                                 const std::vector<xcb_window_t>& known = {}) {
    return WindowTitled(x, pid, {title}, match, known);
}

// The program's shown window (menus and tool tips aside) none of `known`, the newest where several
// are shown; 0 while there is none.
inline xcb_window_t OtherWindowOf(XDisplay& x, qint64 pid, const std::vector<xcb_window_t>& known) {
    const auto shown = x.shownWindowsOf(pid);
    for (auto w = shown.rbegin(); w != shown.rend(); ++w)
        if (!x.isPopup(*w) && std::find(known.begin(), known.end(), *w) == known.end()) return *w;
    return 0;
}

// Whether the program's window `w` is shown.
inline bool IsShown(XDisplay& x, qint64 pid, xcb_window_t w) {
    const auto shown = x.shownWindowsOf(pid);
    return std::find(shown.begin(), shown.end(), w) != shown.end();
}

// The titles of the program's shown windows, for a failure message.
inline std::string ShownTitles(XDisplay& x, qint64 pid) {
    std::string titles;
    for (xcb_window_t w : x.shownWindowsOf(pid)) titles += " \"" + x.title(w) + "\"";
    return titles.empty() ? std::string(" none") : titles;
}

// A click into the window `w` near its top left corner (its first line of text, away from its
// buttons), as a user gives the keyboard to a window that another one took it from; false when it
// has no place on the screen.
inline bool ClickInto(XDisplay& x, xcb_window_t w) {
    const auto place = x.screenPlace(w);
    if (!place) return false;
    x.click(place->first + 20, place->second + 10);
    return true;
}

// Answers the program's box `box` with `key` as a user does: once the box itself has the keyboard
// (the program has made it its active window: a key before that would go to the window it left),
// the key is typed into it; then until that very window has gone (a next box of the same title is
// another window). Empty when it went, else what went wrong.
inline std::string AnswerBox(XDisplay& x, qint64 pid, xcb_window_t box, xcb_keysym_t key = kKeyReturn,
                             std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const std::string title = x.title(box);
    if (!WaitFor([&] { return x.inputFocus() == box || !IsShown(x, pid, box); }, deadline))
        return "the box \"" + title + "\" has not the keyboard; shown:" + ShownTitles(x, pid);
    if (!IsShown(x, pid, box)) return "the box \"" + title + "\" went before it was answered";
    if (!x.pressKey(box, key)) return "no key";
    if (!WaitFor([&] { return !IsShown(x, pid, box); }, deadline))
        return "the box \"" + title + "\" stays after its answer; shown:" + ShownTitles(x, pid);
    return {};
}

// The next box titled one of `titles` (a window none of `known`) comes within `comes` and is
// answered with `key`. Empty when it was, else what went wrong; `answered`, when given, gets the
// box's window.
inline std::string AnswerNextBox(XDisplay& x, qint64 pid, std::initializer_list<std::string> titles,
                                 xcb_keysym_t key = kKeyReturn, std::chrono::milliseconds comes = std::chrono::seconds(20),
                                 const std::vector<xcb_window_t>& known = {}, xcb_window_t* answered = nullptr) {
    xcb_window_t box = 0;
    if (!WaitFor([&] { return (box = WindowTitled(x, pid, titles, Title::Is, known)) != 0; }, comes)) {
        std::string names;
        for (const std::string& t : titles) names += " \"" + t + "\"";
        return "no box" + names + "; shown:" + ShownTitles(x, pid);
    }
    if (answered) *answered = box;
    return AnswerBox(x, pid, box, key);
}
inline std::string AnswerNextBox(XDisplay& x, qint64 pid, const std::string& title, xcb_keysym_t key = kKeyReturn,
                                 std::chrono::milliseconds comes = std::chrono::seconds(20)) {
    return AnswerNextBox(x, pid, {title}, key, comes);
}

// The window of the program's that `window` is not among `before` and is not the summary; 0
// while there is none.
inline xcb_window_t NewWindowOf(XDisplay& x, qint64 pid, const std::vector<xcb_window_t>& before) {
    for (xcb_window_t w : x.shownWindowsOf(pid))
        if (std::find(before.begin(), before.end(), w) == before.end() &&
            !x.title(w).starts_with("Verbindung beendet"))
            return w;
    return 0;
}

// The new-connection wizard of a link the program does not know, answered as a user answers it
// with the keyboard: the tariff settings made by hand ("manuell"), then on to "Fertig stellen".
// Empty when it was answered, else what went wrong.
inline std::string AnswerTheWizard(XDisplay& x, qint64 pid) {
    xcb_window_t wizard = 0;
    const auto find = [&] {
        wizard = 0;
        for (xcb_window_t w : x.shownWindowsOf(pid))
            if (x.title(w) == "Kalmora - Neue Verbindung") wizard = w;
        return wizard != 0;
    };
    if (!WaitFor(find, 20s)) return "no wizard";
    const auto place = x.screenPlace(wizard);
    if (!place || !ClickInto(x, wizard)) return "the wizard has no place";
    if (!WaitFor([&] { return x.inputFocus() == wizard; }, 10s)) return "the wizard has not the keyboard";
    if (!x.type(kKeyDown)) return "no key"; // from the template to "manuell"
    // "Weiter >", then "Fertig stellen": the button at the bottom right.
    const auto image = x.image(wizard);
    if (!image) return "the wizard cannot be seen";
    for (int i = 0; i < 6 && find(); ++i) {
        x.click(place->first + image->width - 50, place->second + image->height - 23);
        WaitFor([&] { return !find(); }, 500ms);
    }
    return find() ? "the wizard is still open" : "";
}

} // namespace kalmora::test
