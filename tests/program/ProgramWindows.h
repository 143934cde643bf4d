#pragma once
// The program's windows of a new link as a user meets them on a virtual X server: the
// new-connection wizard answered with the keyboard and the mouse, and the window that came
// after others (a notice).

#include <algorithm>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "X11Display.h"

namespace kalmora::test {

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
    if (!place) return "the wizard has no place";
    x.click(place->first + 20, place->second + 10); // on its first line of text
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
