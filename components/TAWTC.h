#pragma once
// Writes a short text (the running cost) into the caption of whatever window is in front,
// keeps it there while that window stays in front, moves it along when another window comes to
// the front, and gives each window its own caption back afterwards. It polls the window in
// front with a timer; switching it off, or destroying it, gives the last window its caption back.
//
// Remembered between steps: the last changed window, its caption without the text (the saved
// caption) and the text with its blank that was last written (the added part). "Occurs in" is
// a case-sensitive substring test; an empty text occurs nowhere.

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

#include "platform/qt/WindowSystem.h"

namespace kalmora {

enum TTextDirection : int { tdLeft, tdRight };

class TAWTC : public QObject {
public:
    using WindowId = IWindowSystem::WindowId;

    // `windows` empty: makeWindowSystem().
    explicit TAWTC(QObject* owner = nullptr, std::unique_ptr<IWindowSystem> windows = {});
    ~TAWTC() override;

    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool value);
    int GetInterval() const { return interval_; }
    // 0 or below becomes 1.
    void SetInterval(int value);
    // UTF-8; the next step uses it.
    const std::string& GetTextToAdd() const { return textToAdd_; }
    void SetTextToAdd(const std::string& value) { textToAdd_ = value; }
    bool InsertBlank = true;
    // The program's main window; with OnlyOnMinimized its caption is left alone.
    WindowId MainWindowHandle = 0;
    bool OnlyOnMinimized = true;
    TTextDirection TextDirection = tdRight;
    // Also change windows of dialog type.
    bool ShowInDlgWnds = true;

    // One look at the window in front, as the timer makes it.
    void TimerTick();
    // Writes `text` into the window's caption; with `restore` gives the last changed window its
    // caption back instead.
    void ChangeCaption(WindowId wnd, const std::string& text, bool restore);

    bool TimerActive() const { return timer_.isActive(); }
    WindowId LastWindow() const { return lastWnd_; }
    const std::string& SavedCaption() const { return saved_; }
    const std::string& AddedPart() const { return added_; }
    IWindowSystem& Windows() const { return *windows_; }

private:
    void Restore();

    std::unique_ptr<IWindowSystem> windows_;
    QTimer timer_;
    bool enabled_ = false;
    int interval_ = 1000;
    std::string textToAdd_;
    WindowId lastWnd_ = 0;
    std::string saved_;
    std::string added_;
};

} // namespace kalmora
