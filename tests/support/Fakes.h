#pragma once
// Fakes of the core's interfaces, shared by the test executables (header-only).

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "settings/Services.h"

namespace kalmora::test {

// A message box that answers from a script and fails the test on an unexpected message.
class ScriptedMessages : public IMessages {
public:
    struct Shown {
        std::string text, caption;
        int kind = 0, buttons = 0;
    };
    // Expect a message whose text contains `textPart`; answer `result`.
    void expect(std::string textPart, int result = mrOk) { script_.push_back({std::move(textPart), result}); }
    int ProgMsgBox(const std::string& text, const std::string& caption, int kind, int buttons) override {
        shown.push_back({text, caption, kind, buttons});
        if (whileShown) whileShown(shown.back());
        if (script_.empty()) {
            ADD_FAILURE() << "unexpected message: " << text;
            return mrCancel;
        }
        auto e = script_.front();
        script_.pop_front();
        EXPECT_NE(text.find(e.first), std::string::npos) << "message was: " << text;
        return e.second;
    }
    bool done() const { return script_.empty(); }
    std::vector<Shown> shown;
    // Runs while a message is shown, before it is answered; empty: nothing.
    std::function<void(const Shown&)> whileShown;

private:
    std::deque<std::pair<std::string, int>> script_;
};

// A message box that answers every message with OK and keeps the texts.
class OkMessages : public IMessages {
public:
    int ProgMsgBox(const std::string& text, const std::string&, int, int) override {
        shown.push_back(text);
        return mrOk;
    }
    std::vector<std::string> shown;
};

// Records what help was asked for: the command (1 = a topic of ShowHelpContext) and the context.
class RecordingHelp : public IHelp {
public:
    std::vector<std::pair<int, std::uint32_t>> asked;
    bool ShowHelpContext(std::uint32_t context) override {
        asked.push_back({1, context});
        return true;
    }
    bool HelpCommand(int command, std::uint32_t data) override {
        asked.push_back({command, data});
        return true;
    }
};

class FixedClock : public IClock {
public:
    LocalDateTime t;
    std::int64_t tick = 0;
    LocalDateTime now() const override { return t; }
    std::int64_t tickMs() const override { return tick; }
};

// A sleeper that records the waits and advances a fixed clock instead of sleeping.
class RecordingSleeper : public ISleeper {
public:
    explicit RecordingSleeper(FixedClock* c = nullptr) : clock_(c) {}
    void sleepMs(int ms) override {
        waits.push_back(ms);
        if (clock_) clock_->tick += ms;
    }
    std::vector<int> waits;

private:
    FixedClock* clock_;
};

class NullProgress : public IProgress {
public:
    void setStepText(const std::string& t) override { steps.push_back(t); }
    void setPercent(int p) override { lastPercent = p; }
    void pump() override { ++pumps; }
    std::vector<std::string> steps;
    int lastPercent = -1, pumps = 0;
};

// Records every program start ("program arg ...") and every opened document or address. The
// desktop's answer to an opened document comes when the test calls answer(), as it comes from the
// event loop after the command that opened it.
class RecordingProcessLauncher : public IProcessLauncher {
public:
    std::vector<std::string> started, opened;
    std::vector<std::vector<std::string>> arguments; // of each start, one by one
    bool starts = true; // false: nothing starts or opens
    bool startDetached(const std::string& program, const std::vector<std::string>& args, const std::string&) override {
        arguments.push_back(args);
        std::string line = program;
        for (const auto& a : args) line += " " + a;
        started.push_back(line);
        return starts;
    }
    void openDocument(const std::string& fileOrUrl, std::function<void()> failed) override {
        opened.push_back(fileOrUrl);
        if (!starts && failed) failures.push_back(std::move(failed));
    }
    // The failures of the documents opened so far are told.
    void answer() {
        for (auto& failed : std::exchange(failures, {})) failed();
    }
    std::vector<std::function<void()>> failures; // not told yet
};

class RecordingShell : public IShell {
public:
    void LoadMonthView(bool) override { ++monthViewLoads; }
    void RequestTerminate() override { terminateRequested = true; }
    void RequestTerminateWithCode(int code) override {
        terminateRequested = true;
        exitCode = code;
    }
    void ConnectionEnded() override { ++connectionsEnded; }
    void SetTrayToolTip(const std::string& t) override { toolTip = t; }
    void SetHousekeepingTimer(bool on) override { housekeeping = on; }
    bool IsMetering() const override { return metering; }
    void SuspendMonitoring() override { ++suspends; }
    void ResumeMonitoring() override { ++resumes; }
    int monthViewLoads = 0, connectionsEnded = 0, exitCode = 0, suspends = 0, resumes = 0;
    bool terminateRequested = false, housekeeping = true, metering = false;
    std::string toolTip;
};

} // namespace kalmora::test
