#pragma once
// Fakes around the warning dispatcher (header-only): sound, presenter, budget layer, connection.

#include <string>
#include <vector>

#include "settings/FireWarning.h"
#include "settings/WarningModel.h"
#include "support/Fakes.h"

namespace kalmora::test {

class RecordingSound : public ISound {
public:
    void play(const std::string& name) override { played.push_back(name); }
    void beep() override { played.push_back("<beep>"); }
    std::vector<std::string> played;
};

class RecordingPresenter : public IWarningPresenter {
public:
    void ShowWarning(const WarningView& view, IWarningActions& a) override {
        shown.push_back(view);
        actions = &a;
    }
    std::vector<WarningView> shown;
    IWarningActions* actions = nullptr;
};

class FakeBudget : public IBudgetWarningState {
public:
    std::int32_t WarningMargin() const override { return margin; }
    void SetWarningMargin(std::int32_t m) override { margin = m; }
    void LoadBudgetStateNow() override { ++loads; }
    std::int32_t margin = -1;
    int loads = 0;
};

class FakeConnection : public IConnectionControl {
public:
    bool IsConnected() override { return connected; }
    // A hang-up that works ends the connection at once, and says so.
    bool HangUp(HangUpOutcome outcome) override {
        ++hangUps;
        if (hangUpWorks) connected = false;
        if (hangUpWorks && outcome) outcome(true);
        return hangUpWorks;
    }
    bool connected = true, hangUpWorks = true;
    int hangUps = 0;
};

class CountingShell : public RecordingShell {
public:
    void HideTaskbarButton() override { ++taskbarHides; }
    int taskbarHides = 0;
};

// The desktop around a warning dispatcher: sound player, connection, message box, main window.
struct WarningDesktop {
    RecordingSound sound;
    FakeConnection connection;
    ScriptedMessages messages;
    CountingShell shell;
    CoreServices services() {
        CoreServices s;
        s.sound = &sound;
        s.connection = &connection;
        s.messages = &messages;
        s.shell = &shell;
        return s;
    }
};

} // namespace kalmora::test
