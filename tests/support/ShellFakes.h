#pragma once
// Fakes of the main window's seams: the monitors and the start-up dialogs (header-only). The
// tray icons and paced timers are the real components over FakeTrayIcons and FakeTimerSteps.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/RunningConnection.h"
#include "shell/main/ShellDialogs.h"
#include "shell/main/ShellSeams.h"

namespace kalmora::test {

class FakeMonitorHub : public IMonitorHub {
public:
    bool available = true, trace = false, active = false, capiLog = false, rasLog = false;
    std::string description = "CAPI/RAS";
    bool AnySourceAvailable() override { return available; }
    bool TraceInstalled() override { return trace; }
    std::string SourceDescription() override { return description; }
    std::function<void(bool on)> activated; // told when the monitors are switched on or off
    void SetActive(bool on) override {
        active = on;
        if (activated) activated(on);
    }
    bool Active() const override { return active; }
    void SetLogs(bool capi, bool ras) override { capiLog = capi, rasLog = ras; }
    // A connection that can be hung up; the dial-up source holds it.
    bool connected = false, hangUpWorks = true, rasHolds = true;
    int hangUps = 0;
    bool IsConnected() override { return connected; }
    // A hang-up that works ends the connection at once, and says so; with `outcomesLater` its
    // outcome waits for tellHangUps, as a dial-up link's end is seen later.
    bool outcomesLater = false;
    std::vector<HangUpOutcome> outcomes;
    bool HangUp(HangUpOutcome outcome) override {
        ++hangUps;
        if (!hangUpWorks) return false;
        if (outcomesLater) {
            outcomes.push_back(std::move(outcome));
            return true;
        }
        connected = false;
        if (outcome) outcome(true);
        return true;
    }
    void tellHangUps(bool ended) {
        if (ended) connected = false;
        for (HangUpOutcome& o : std::exchange(outcomes, {}))
            if (o) o(ended);
    }
    bool RASHoldsConnection() override { return rasHolds && connected; }
    // How long before its report the dial-up link of a start was seen.
    std::int64_t seenEarlierMs = 0;
    std::int64_t StartSeenEarlierMs() override { return seenEarlierMs; }
    int traceResets = 0;
    void ResetTrace() override { ++traceResets; }
};

class FakeTapi : public ITapiLine {
public:
    bool usable = false, active = false;
    int unusableReports = 0;
    int opens = 0; // SetActive(true) calls: the line opened
    bool Usable() override { return usable; }
    std::string DeviceCaption() override { return "ISDN-Gerät"; }
    void SetActive(bool on) override {
        active = on;
        if (on) ++opens;
    }
    void ReportUnusable() override { ++unusableReports; }
};

class FakeSerial : public ISerialPortMonitor {
public:
    std::vector<int> present;
    int port = 0;
    bool active = false;
    bool PortPresent(int p, bool) override {
        for (int q : present)
            if (q == p) return true;
        return false;
    }
    void SetPort(int p, std::uint16_t) override { port = p; }
    void SetActive(bool on) override { active = on; }
};

class FakeRemote : public IRemoteServerClient {
public:
    bool active = false;
    std::string port, server;
    int tests = 0, switchOns = 0;
    void Configure(const std::string&, int, bool) override {}
    void SetActive(bool on) override {
        active = on;
        switchOns += on ? 1 : 0;
    }
    bool Active() const override { return active; }
    void SetPort(const std::string& p) override { port = p; }
    void SetServer(const std::string& s) override { server = s; }
    void SendTest() override { ++tests; }
};

// Answers the start-up dialogs from a script.
class ScriptedShellDialogs : public IShellDialogs {
public:
    // The splash: made by `startWindow` when a test gives one, else none. The tips: counted, and
    // their store kept.
    std::function<TStartWindow*()> startWindow;
    TStartWindow* ShowStartWindow() override { return startWindow ? startWindow() : nullptr; }
    int tipsShown = 0;
    std::function<void()> tipsSave;
    void ShowTips(TIniEntries&, std::function<void()> save) override {
        ++tipsShown;
        tipsSave = std::move(save);
    }
    // The set-up assistant's timer at start-up: off unless a test asks for it.
    bool startUpAssistant = false;
    bool ShowsStartUpAssistant() const override { return startUpAssistant; }

    // Log-on: the user to answer, nothing = cancel. Each call takes the next answer.
    std::deque<std::optional<std::string>> loginAnswers;
    std::vector<LoginRequest> loginRequests;
    std::optional<std::string> Login(const LoginRequest& request) override {
        loginRequests.push_back(request);
        if (loginAnswers.empty()) return std::nullopt;
        auto a = loginAnswers.front();
        loginAnswers.pop_front();
        return a;
    }
    // New user: the name given (empty: keep the prefilled one) and the password.
    std::string newUserName, newUserPassword;
    int newUserCalls = 0;
    std::string newUserPrefill;
    std::function<void()> whileNewUserOpen; // what happens while the dialog is open
    bool NewUser(std::string& name, std::string& password, bool) override {
        ++newUserCalls;
        newUserPrefill = name;
        if (whileNewUserOpen) whileNewUserOpen();
        if (!newUserName.empty()) name = newUserName;
        password = newUserPassword;
        return true;
    }
    // Connection ended: records the request and answers `connDiscAnswer` at once; with
    // `holdConnDisc` the summary stays open until the test answers it (AnswerConnDisc), the
    // next summary comes or it is closed, each with the answer then given or `connDiscAnswer`.
    std::vector<ConnDiscRequest> connDiscRequests;
    std::vector<CategoryChoice> connDiscCategories;
    ConnDiscAnswer connDiscAnswer;
    bool holdConnDisc = false;
    void ConnectionEnded(const ConnDiscRequest& request, const std::vector<CategoryChoice>& categories,
                         std::function<void(const ConnDiscAnswer&)> chosen) override {
        CloseConnectionSummary();
        connDiscRequests.push_back(request);
        connDiscCategories = categories;
        openConnDisc_ = std::move(chosen);
        if (!holdConnDisc) CloseConnectionSummary();
    }
    void CloseConnectionSummary() override { AnswerConnDisc(connDiscAnswer); }
    bool ConnDiscOpen() const { return static_cast<bool>(openConnDisc_); }
    void AnswerConnDisc(const ConnDiscAnswer& answer) {
        auto chosen = std::move(openConnDisc_);
        openConnDisc_ = nullptr;
        if (chosen) chosen(answer);
    }

private:
    std::function<void(const ConnDiscAnswer&)> openConnDisc_;
};

} // namespace kalmora::test
