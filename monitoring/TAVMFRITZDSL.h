#pragma once
// FRITZ!web DSL as a source of the monitor hub: a 1000 ms poll of the product's connection
// object, and the name of the peer from the last entry of its event file "FRIDSLEV.DBF".
// The connection object has no counterpart on this system: `NoIPConnection` reports it as not
// installed, tests drive the poll through a fake.

#include <filesystem>
#include <memory>
#include <string>

#include "monitoring/DBaseTable.h"
#include "monitoring/MonitorSources.h"

namespace kalmora {

class TMyTimer32;

// The connection object of FRITZ!web DSL.
class IIPConnection {
public:
    virtual ~IIPConnection() = default;
    // Creates the object and connects to it; false when the product is not installed.
    virtual bool Create() = 0;
    virtual void Reconnect() = 0;    // disconnects and connects again
    virtual void Refresh() = 0;
    virtual int State() = 0;         // 0 no connection, 1 connected, other values in between
    virtual int Online() = 0;        // 1 while connected
    virtual std::string Name() = 0;  // the connection name
    virtual double ConnectedSince() = 0; // days since 30 December 1899
    virtual std::string IP() = 0;
    virtual std::string DNS1() = 0;
    virtual std::string DNS2() = 0;
};

// FRITZ!web DSL is not there.
class NoIPConnection : public IIPConnection {
public:
    bool Create() override { return false; }
    void Reconnect() override {}
    void Refresh() override {}
    int State() override { return 0; }
    int Online() override { return 0; }
    std::string Name() override { return {}; }
    double ConnectedSince() override { return 0; }
    std::string IP() override { return {}; }
    std::string DNS1() override { return {}; }
    std::string DNS2() override { return {}; }
};

// "FRIDSLEV.DBF" in "FRITZ!" of the application data folder ($XDG_DATA_HOME).
std::filesystem::path FritzEventFile();
// The peer named by an event text "Verbindung zu '<peer>' ... aufgebaut", or nullopt.
std::optional<std::string> FritzPeerOfEvent(const std::string& text);

class TAVMFRITZDSL : public IFritzSource {
public:
    TAVMFRITZDSL(std::unique_ptr<IIPConnection> connection, std::filesystem::path eventFile);
    ~TAVMFRITZDSL() override;

    bool Usable() override { return Available; }
    bool Active() override { return active_; }
    void SetActive(bool value) override;
    std::string ConnectionName() override { return Name; }

    // One poll; the timer calls it every `Interval` ms on the main thread.
    void Poll();
    TMyTimer32& Timer() { return *timer_; }

    bool Available = false;
    bool Connected = false;
    std::string IP, Name;
    double ConnectedSince = 0;
    std::string ConnectedSinceText;
    int Interval = 1000;

private:
    bool active_ = false;
    std::unique_ptr<IIPConnection> connection_;
    std::filesystem::path eventFile_;
    DBaseTable events_;
    std::unique_ptr<TMyTimer32> timer_;
};

} // namespace kalmora
