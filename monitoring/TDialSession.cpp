/*
 * Runs a dial from its first attempt to its end. Connect starts attempt 1, dialOnce hands it to
 * the dialer, and Notify takes the dialer's notices until the link is up, no answer came or the
 * last attempt failed. Two pieces of state steer this: dialling_ says whether notices still count,
 * and the enabled timer says that a further attempt is armed.
 */
#include "monitoring/TDialSession.h"

#include "monitoring/RASMessages.h"
#include "platform/qt/TMyTimer32.h"

#include <algorithm>

namespace kalmora {

TDialSession::TDialSession(IDialer& dialer) : dialer_(dialer), timeoutTimer_(std::make_unique<TMyTimer32>()) {
    timeoutTimer_->SetEnabled(false);
    timeoutTimer_->SetOnTimer([this](TMyTimer32*) {
        // The timer serves as a one-shot: switched off first, it cannot fire again during the
        // dial, and NextAttemptPending is false while the attempt runs.
        timeoutTimer_->SetEnabled(false);
        ++attempt_;
        dialOnce();
    });
    dialer_.OnNotify = [this](const DialNotice& n) { Notify(n); };
}

TDialSession::~TDialSession() {
    // Notifications of a dial that runs on reach nobody; the dial itself is not hung up.
    dialer_.OnNotify = nullptr;
    timeoutTimer_->SetEnabled(false);
}

void TDialSession::Abandon() {
    timeoutTimer_->SetEnabled(false);
    dialling_ = false;
    dialer_.OnNotify = nullptr;
}

bool TDialSession::NextAttemptPending() const { return timeoutTimer_->GetEnabled(); }

void TDialSession::Connect(const Request& request) {
    timeoutTimer_->SetEnabled(false);
    request_ = request;
    // Out-of-range values are moved to the nearest bound: 0 attempts become 1, 500 become 100.
    request_.Attempts = std::clamp(request_.Attempts, 1, 100);
    request_.PauseSeconds = std::clamp(request_.PauseSeconds, 1, 100);
    if (OnConnectEnabled) OnConnectEnabled(false);
    if (OnClearProtocol) OnClearProtocol();
    attempt_ = 1;
    dialOnce();
}

void TDialSession::Cancel() {
    timeoutTimer_->SetEnabled(false);
    if (OnConnectEnabled) OnConnectEnabled(true);
}

void TDialSession::dialOnce() {
    if (OnBusy) OnBusy(true);
    if (!request_.Entry.empty() && OnProtocol) OnProtocol("Stelle Verbindung zu " + request_.Entry + " her.");
    // Set before Dial, so that a notice raised from inside that call passes the guard in Notify.
    dialling_ = true;
    const DialNotice started = dialer_.Dial(request_.Entry, request_.UserName, request_.Password);
    // An error returned by Dial itself ends the whole dial without a retry; only errors that
    // arrive as notices lead to nextAttemptStep.
    if (started.Error != 0) {
        dialling_ = false;
        dialer_.HangUp();
        if (OnProtocol) {
            OnProtocol("Fehler beim Aufbau der Verbindung: " + std::to_string(started.Error));
            OnProtocol(started.ErrorText.empty() ? "Unbekannter Fehler." : started.ErrorText);
        }
        if (OnConnectEnabled) OnConnectEnabled(true);
    }
    if (OnBusy) OnBusy(false);
}

void TDialSession::Notify(const DialNotice& n) {
    if (!dialling_) return; // a dial that was already given up
    if (n.State == kRasConnected) {
        dialling_ = false;
        if (OnConnected) OnConnected();
        return;
    }
    std::string text;
    RASStateText(static_cast<std::int32_t>(n.State), text);
    if (!text.empty() && OnProtocol) OnProtocol(text);
    if (n.Error != 0 && OnProtocol)
        OnProtocol("Fehler " + std::to_string(n.Error) + ": " +
                   (n.ErrorText.empty() ? std::string("Unbekannter Fehler.") : n.ErrorText));
    // Must come before the general error test below, which would hang up and arm another attempt.
    if (n.Error == kDialErrorNoAnswer) {
        // The service may still bring the link up: neither hung up nor dialled again.
        dialling_ = false;
        if (OnConnectEnabled) OnConnectEnabled(true);
        return;
    }
    if (n.Error != 0 || n.State == kRasDisconnected) failed();
}

void TDialSession::failed() {
    dialling_ = false;
    dialer_.HangUp();
    nextAttemptStep();
}

void TDialSession::nextAttemptStep() {
    // With Attempts = 3 and PauseSeconds = 5, failures of attempts 1 and 2 each arm the timer for
    // 5000 ms, and its handler raises attempt_; the failure of attempt 3 enables the button again.
    if (attempt_ < request_.Attempts) {
        timeoutTimer_->SetInterval(static_cast<std::uint32_t>(request_.PauseSeconds) * 1000u);
        timeoutTimer_->SetEnabled(true);
    } else if (OnConnectEnabled) {
        OnConnectEnabled(true);
    }
}

} // namespace kalmora
