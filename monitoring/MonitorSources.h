#pragma once
// The connection sources that the monitor hub watches besides dial-up: the CAPI proxy
// libraries, the CAPI D-channel trace, FRITZ!web DSL and the router-control program. Each is
// a small interface with its events as callbacks; the "Unusable..." classes stand for a source that
// is not usable on this system, which the hub skips.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace kalmora {

// The B channels of a call.
struct TBChannel {
    bool B1 = false;
    bool B2 = false;
    bool Any() const { return B1 || B2; }
};

struct TCAPIConnectInfo {
    TBChannel Channels;
    std::string CalledNumber;
};
// The two call slots of the trace; call index 1 is slot 0, call index 2 slot 1.
using TCAPIConnectInfoArray = std::array<TCAPIConnectInfo, 2>;

class ICAPIProxySource {
public:
    virtual ~ICAPIProxySource() = default;
    virtual bool Available() = 0; // its libraries passed the check
    virtual void SetActive(bool on) = 0;
    virtual std::string CalledNumber() = 0;

    std::function<void()> OnDialing, OnHangingUp, OnConnect, OnDisconnect, OnIncomingCall;
    std::function<void(const std::string& number)> OnNumber;
    std::function<void(std::uint8_t command, std::uint8_t subcommand)> OnRawMessage;
};

class ICAPITraceSource {
public:
    virtual ~ICAPITraceSource() = default;
    virtual bool CAPIInstalled() = 0;
    virtual bool Active() = 0;
    virtual void SetActive(bool on) = 0;
    virtual void SetDump(bool on) = 0; // "/CAPITRACE"
    virtual void Reset() = 0;
    virtual std::string CurrentCalledNumber() = 0;
    virtual std::string SlotCalledNumber(int callIndex) = 0;

    std::function<void(const std::string& text)> OnInfoMessage;
    std::function<void(const std::string& caller, const std::string& receiver, TBChannel channels)> OnRing;
    std::function<void(const TCAPIConnectInfoArray& info, int callIndex)> OnConnect;
    std::function<void(int callIndex, TBChannel disconnected, TBChannel connected)> OnDisconnect;
};

class IFritzSource {
public:
    virtual ~IFritzSource() = default;
    virtual bool Usable() = 0;
    virtual bool Active() = 0;
    virtual void SetActive(bool on) = 0; // stopping while connected reports the end
    virtual std::string ConnectionName() = 0;

    std::function<void(const std::string& name, const std::string& ip, const std::string& dns1,
                       const std::string& dns2)>
        OnConnect;
    std::function<void()> OnDisconnect;
};

class IRouterSource {
public:
    virtual ~IRouterSource() = default;
    virtual bool IsPresent() = 0;
    virtual bool Active() = 0;
    virtual void SetActive(bool on) = 0; // stopping while online reports the end
    virtual std::string ConnectionName() = 0;
    virtual std::string Address() = 0;

    std::function<void()> OnConnect, OnDisconnect;
};

// The remote-server client, as far as the hang-up needs it.
class IRemoteServerLink {
public:
    virtual ~IRemoteServerLink() = default;
    virtual bool Active() = 0;
    virtual void SendHangUp() = 0;
};

// ---- sources that are not there (yet) ----------------------------------------------------

class UnusableCAPITrace : public ICAPITraceSource {
public:
    bool CAPIInstalled() override { return false; }
    bool Active() override { return false; }
    void SetActive(bool) override {}
    void SetDump(bool) override {}
    void Reset() override {}
    std::string CurrentCalledNumber() override { return {}; }
    std::string SlotCalledNumber(int) override { return {}; }
};

class UnusableFritz : public IFritzSource {
public:
    bool Usable() override { return false; }
    bool Active() override { return false; }
    void SetActive(bool) override {}
    std::string ConnectionName() override { return {}; }
};

class UnusableRouter : public IRouterSource {
public:
    bool IsPresent() override { return false; }
    bool Active() override { return false; }
    void SetActive(bool) override {}
    std::string ConnectionName() override { return {}; }
    std::string Address() override { return {}; }
};

} // namespace kalmora
