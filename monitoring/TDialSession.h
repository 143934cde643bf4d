#pragma once
// The work of the dial dialog without its window: attempts and the pause between them, the
// protocol lines and what ends a dial. Each notification of the dialer runs one transition; a
// failed attempt is hung up once before the next one is armed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "monitoring/Dialer.h"

namespace kalmora {

class TMyTimer32;

class TDialSession {
public:
    explicit TDialSession(IDialer& dialer);
    ~TDialSession();
    TDialSession(const TDialSession&) = delete;
    TDialSession& operator=(const TDialSession&) = delete;

    // ---- what the window shows -----------------------------------------------------------
    std::function<void(const std::string& line)> OnProtocol;
    std::function<void()> OnClearProtocol;
    std::function<void(bool enabled)> OnConnectEnabled; // "Verbinden"
    std::function<void(bool busy)> OnBusy;              // the hourglass
    std::function<void()> OnConnected;                  // closes the dialog

    // ---- what the window asks ------------------------------------------------------------
    struct Request {
        std::string Entry, UserName, Password;
        int Attempts = 1;     // 1..100, the first included
        int PauseSeconds = 1; // 1..100
    };
    // "Verbinden": the first attempt of a new dial.
    void Connect(const Request& request);
    // "Abbrechen": no further attempt; the dial in progress runs on.
    void Cancel();
    // The window goes: later notifications of the dial reach nobody, the dial is not hung up.
    void Abandon();
    bool NextAttemptPending() const;
    int Attempt() const { return attempt_; }
    bool Dialling() const { return dialling_; }
    TMyTimer32& TimeoutTimer() { return *timeoutTimer_; }

    // A notification of the dialer (bound in the constructor).
    void Notify(const DialNotice& notice);

private:
    void dialOnce();
    void failed();
    void nextAttemptStep();

    IDialer& dialer_;
    std::unique_ptr<TMyTimer32> timeoutTimer_;
    Request request_;
    int attempt_ = 1;
    bool dialling_ = false;
};

} // namespace kalmora
