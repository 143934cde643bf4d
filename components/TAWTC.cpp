/*
 * Polls the front window and keeps a text appended to, or put before, its caption. Each tick hands
 * the front window to ChangeCaption, which compares the present caption with the remembered
 * window, saved caption and added part to decide what to undo and what to save before it writes.
 * Restore undoes the last change and runs when the desktop comes to the front or the component is
 * switched off.
 */
#include "components/TAWTC.h"

namespace kalmora {

namespace {

// A text occurs in another when it is a case-sensitive part of it; an empty text occurs nowhere.
bool occurs(const std::string& part, const std::string& in) {
    return !part.empty() && in.find(part) != std::string::npos;
}

} // namespace

TAWTC::TAWTC(QObject* owner, std::unique_ptr<IWindowSystem> windows)
    : QObject(owner), windows_(windows ? std::move(windows) : makeWindowSystem()) {
    timer_.setInterval(interval_);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
}

TAWTC::~TAWTC() {
    // A window call that throws must not leave a destructor.
    try {
        SetEnabled(false);
    } catch (...) {
    }
    timer_.stop();
}

void TAWTC::SetEnabled(bool value) {
    if (enabled_ && !value) {
        enabled_ = false;
        timer_.stop();
        textToAdd_.clear();
        // Restore reads the last window, the saved caption and the added part, so these are
        // cleared only afterwards. The text is cleared too: after switching on again nothing is
        // written until a new one is set.
        Restore();
        lastWnd_ = 0;
        saved_.clear();
        added_.clear();
    }
    enabled_ = value;
    if (value)
        timer_.start(interval_);
    else
        timer_.stop();
}

void TAWTC::SetInterval(int value) {
    if (value <= 0) value = 1;
    interval_ = value;
    if (enabled_) {
        timer_.stop();
        timer_.start(interval_);
    } else {
        timer_.setInterval(interval_);
    }
}

void TAWTC::TimerTick() {
    // The timer rests during the step, so the next interval counts from its end. Exceptions are
    // swallowed below so that polling goes on.
    timer_.stop();
    try {
        const WindowId front = windows_->ForegroundWindow();
        // The program's own window is left alone unless asked for.
        const bool allowed = front == MainWindowHandle ? !OnlyOnMinimized : !windows_->IsDesktop(front);
        const std::string caption = windows_->GetCaption(front);
        if (allowed && !textToAdd_.empty()) {
            // The desktop in front: no program's window shows the text.
            if (windows_->IsDesktopShell(front) || caption == "Program Manager")
                ChangeCaption(front, textToAdd_, true);
            else if (!caption.empty())
                ChangeCaption(front, textToAdd_, false);
        }
    } catch (...) {
    }
    if (enabled_) timer_.start(interval_);
}

void TAWTC::Restore() {
    if (lastWnd_ == 0 || !windows_->IsWindow(lastWnd_)) return;
    const std::string present = windows_->GetCaption(lastWnd_);
    // Both parts must still be there; otherwise the window has set a new caption of its own, which
    // must not be overwritten.
    if (occurs(added_, present) && occurs(saved_, present)) windows_->SetCaption(lastWnd_, saved_);
}

void TAWTC::ChangeCaption(WindowId wnd, const std::string& text, bool restore) {
    if (restore) {
        Restore();
        return;
    }
    std::string n = text;
    if (InsertBlank) n = TextDirection == tdRight ? " " + text : text + " ";
    std::string c = windows_->GetCaption(wnd);
    const WindowId l = lastWnd_;
    // Nothing to do when the text is already shown, or when the window's own caption contains the
    // added part by itself.
    if ((wnd == l && c == saved_ && occurs(added_, c)) || occurs(n, c)) return;

    const bool lExists = l != 0 && windows_->IsWindow(l);
    if (lExists && occurs(saved_, c)) {
        const bool addedShown = occurs(added_, c);
        if (wnd == l && addedShown) {
            // The window shows an older text: back to its own caption first.
            windows_->SetCaption(l, saved_);
            c = saved_;
        } else if (wnd == l) {
            saved_ = c;
        } else if (!addedShown) {
            windows_->SetCaption(l, saved_);
            saved_ = c;
        }
    } else {
        if (wnd != l && lExists && occurs(added_, windows_->GetCaption(l))) windows_->SetCaption(l, saved_);
        // A caption that still holds the added part is not saved, or the text would become part of
        // the window's own caption.
        if (!occurs(added_, c)) saved_ = c;
    }
    lastWnd_ = wnd;
    const std::string changed = TextDirection == tdRight ? c + n : n + c;
    if (wnd != 0) {
        if (ShowInDlgWnds || !windows_->HasDialogFrame(wnd)) windows_->SetCaption(wnd, changed);
        added_ = n;
    }
}

} // namespace kalmora
