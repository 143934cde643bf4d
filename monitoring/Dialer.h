#pragma once
// One dial of a dial-up entry for the dial dialog: NetworkManager activates the entry's profile
// and reports the active connection's state changes; pppd starts with "pon <peer>" and its ppp
// link is watched. Notifications arrive on the main thread. The typed password travels to
// NetworkManager over D-Bus only; pppd takes its secrets from its own files.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kalmora {

class TMyTimer32;
class TNetworkManagerDialUp;
class TPppdDialUp;

// What a dial reports: a state of the dial-up states (2 opening, 5 logging on, 0x2000 up,
// 0x2001 down) and, when not 0, an error with its text.
struct DialNotice {
    std::uint32_t State = 0;
    std::uint32_t Error = 0;
    std::string ErrorText;
};

// Errors of our own dial layer.
inline constexpr std::uint32_t kDialErrorNoEntry = 623;     // the entry is not in the phonebook
inline constexpr std::uint32_t kDialErrorNotStarted = 600;  // the service refused the dial
inline constexpr std::uint32_t kDialErrorTimeout = 718;     // no link came up in time
// The service did not answer the dial: the link may still come up (the dial-up watch finds it),
// so the dial is neither hung up nor tried again.
inline constexpr std::uint32_t kDialErrorNoAnswer = 638;

class IDialer {
public:
    virtual ~IDialer() = default;
    // Starts a dial; a notice with Error 0 when it runs, else the error at once. An error that
    // the service tells later (NetworkManager answers without the window waiting) arrives
    // through OnNotify. Dialing again
    // forgets the previous dial.
    virtual DialNotice Dial(const std::string& entry, const std::string& user, const std::string& password) = 0;
    // Ends the dial in progress (nothing when there is none). Destroying a dialer does not hang up.
    virtual void HangUp() = 0;

    std::function<void(const DialNotice&)> OnNotify;
};

// The German text of an active connection's state reason of NetworkManager.
std::string NetworkManagerReasonText(std::uint32_t reason);

class TNetworkManagerDialer : public QObject, public IDialer {
    Q_OBJECT
public:
    explicit TNetworkManagerDialer(TNetworkManagerDialUp& nm);
    ~TNetworkManagerDialer() override;
    DialNotice Dial(const std::string& entry, const std::string& user, const std::string& password) override;
    void HangUp() override;
    QString ActivePath() const { return active_; }

private slots:
    void stateChanged(uint state, uint reason);

private:
    void unsubscribe();
    // Reads the state of the active connection of `dial` once its changes are followed.
    void readState(int dial);
    TNetworkManagerDialUp& nm_;
    QString active_;
    bool finished_ = false;
    int dials_ = 0;                                       // the dial whose answer counts
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(); // answers after the dialer went reach nobody
};

class TPppdDialer : public IDialer {
public:
    // `timeoutSeconds`: how long the ppp link may take to come up.
    explicit TPppdDialer(TPppdDialUp& pppd, int timeoutSeconds = 90);
    ~TPppdDialer() override;
    DialNotice Dial(const std::string& entry, const std::string& user, const std::string& password) override;
    void HangUp() override;
    // One look at the ppp links; the timer calls it every second.
    void Poll();
    TMyTimer32& Timer() { return *timer_; }

private:
    void notify(std::uint32_t state, std::uint32_t error = 0, const std::string& text = {});
    TPppdDialUp& pppd_;
    int timeoutSeconds_;
    std::unique_ptr<TMyTimer32> timer_;
    std::string entry_;
    std::uint32_t handle_ = 0;
    std::uint32_t lastState_ = 0;
    int waited_ = 0;
    bool seen_ = false;
};

} // namespace kalmora

namespace kalmora {

class IDialUpService;

// Any other dial-up service: starts the entry's link and leaves the rest to the dial-up watch.
class TServiceDialer : public IDialer {
public:
    explicit TServiceDialer(IDialUpService& service) : service_(service) {}
    DialNotice Dial(const std::string& entry, const std::string& user, const std::string& password) override;
    void HangUp() override {}

private:
    IDialUpService& service_;
};

// The dialer that fits the service: NetworkManager's, pppd's or the plain one.
std::unique_ptr<IDialer> MakeDialer(IDialUpService& service);

} // namespace kalmora
