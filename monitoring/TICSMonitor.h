#pragma once
// The client of a Vermittla server: another PC of the local network shares its Internet
// connection and reports over TCP when that connection comes up and goes down. The client turns
// the server's text lines into connect and disconnect events, memo lines and "Vermittla.log"
// lines, and sends the two requests "HangUp" and "Test".
//
// The server is a peer of the network: every line is bounded, its numbers are parsed strictly
// and its text is cleaned of control characters before it reaches the memo or the log.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>

#include "monitoring/MediaMode.h"
#include "monitoring/MonitorOutput.h"
#include "monitoring/MonitorSources.h"
#include "monitoring/PeerText.h"
#include "settings/Services.h"

class QTcpSocket;

namespace kalmora {

struct ICSServices {
    IMonitorMemo* memo = nullptr;  // required
    IMonitorLogs* logs = nullptr;
    TMediaMode* media = nullptr;
    IMessages* messages = nullptr; // the answer to "Test"
};

// Lines longer than this are dropped whole; peer text in memo and log is cut to kICSMaxText.
inline constexpr std::size_t kICSMaxLine = 4096;
inline constexpr std::size_t kICSMaxText = 256;


class TICSMonitor : public QObject, public IRemoteServerLink {
public:
    explicit TICSMonitor(ICSServices services, QObject* parent = nullptr);
    ~TICSMonitor() override;

    // ---- events ----------------------------------------------------------------------------
    std::function<void()> OnConnect;    // code 32
    std::function<void()> OnDisconnect; // code 48, or the server's state 0x2001
    // The main window's "Erneut verbinden" and "Verbindung testen" are enabled or disabled.
    std::function<void(bool enabled)> OnActionsEnabled;

    // ---- state -----------------------------------------------------------------------------
    std::int32_t LastRASState = 0;
    bool Log = false;
    std::string Field1, Field2;   // the first two fields of the last connect message
    std::string ConnectionName;   // its third field
    std::string Server;           // replaced by the peer's address on every receive
    std::string Port = "4300";

    bool Active() override { return active_; }
    void SetActive(bool value);
    void SetLog(bool value);
    void SetPort(const std::string& text);
    void SetServer(const std::string& text);
    void SendHangUp() override;
    void SendTest();
    bool ActionsEnabled() const { return actionsEnabled_; }
    // The socket is connected to the server.
    bool Connected() const;

    // One complete line from the server (without its line end); the socket's reader calls it.
    void HandleLine(const std::string& line);

private:
    void connectToServer();
    void disconnectFromServer();
    void onReadyRead();
    void onConnected();
    void onError(int error);
    void onClosed();
    void send(const char* word);
    void setActions(bool enabled);
    void memo(const std::string& text);
    void log(const std::string& text);
    void memoAndLog(const std::string& text);
    void handleRASState(const std::string& field);

    ICSServices s_;
    bool active_ = false;
    bool actionsEnabled_ = false;
    PeerLineBuffer lines_{kICSMaxLine};
    QPointer<QTcpSocket> socket_;
};

} // namespace kalmora
