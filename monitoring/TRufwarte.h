#pragma once
// The CAPI proxy monitor. Companion proxy libraries in front of the CAPI driver (separate
// programs, not part of Kalmora) report call set-up and clearing to this program over a
// per-user local socket, "$XDG_RUNTIME_DIR/kalmora/KalmoraCAPIRemoteWnd20", one ASCII line per
// message, and write the called number into the file "kalmora.pho" of the private state folder:
//
//   "816 <command> <subcommand>\n"   a CAPI message seen (decimal numbers 0..255)
//   "817\n"                          the called number is ready in "kalmora.pho"
//
// Lines with other fields, non-numeric fields or more than 256 bytes are dropped; peers of another
// user are refused (SO_PEERCRED). Before the monitor is used, the installed proxy libraries are
// checked: every library listed under HKLM "SOFTWARE\Kalmora\CAPI20" or "...\CAPI11" (the value
// names are the paths) must end in a 10-character hexadecimal trailer that equals the CRC-16/ARC
// (polynomial 0x8005 reflected, initial value 0, no final XOR) of the file's first 2001 bytes,
// or of the whole file when it is shorter. The proxies' stamping uses the same CRC.

#include <QLocalServer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "monitoring/MonitorSources.h"

class QLocalSocket;

namespace kalmora {

class IMessages;
class RegistryHive;

inline constexpr const char* kProxySocketName = "KalmoraCAPIRemoteWnd20";
inline constexpr const char* kProxyNumberFile = "kalmora.pho";
inline constexpr const char* kProxyListCAPI20 = "SOFTWARE\\Kalmora\\CAPI20";
inline constexpr const char* kProxyListCAPI11 = "SOFTWARE\\Kalmora\\CAPI11";
inline constexpr std::size_t kProxyMaxLine = 256;

// The checksum of the proxy libraries' trailer.
std::uint16_t ProxyLibraryCrc(std::span<const std::uint8_t> bytes);
// One library: more than 10 bytes, its last 10 bytes a hexadecimal number equal to the CRC.
bool CheckProxyLibrary(const std::filesystem::path& file);

struct ProxyCheckServices {
    std::shared_ptr<RegistryHive> hive;    // the lists live under its local-machine root
    IMessages* messages = nullptr;         // the message about an unfit library
    std::function<void()> closeStartWindow;
};
// Both lists; false when neither lists a library. A failing list shows its message; the
// CAPI 1.1 list's result, when it has entries, replaces the CAPI 2.0 list's.
bool CheckProxyLibraries(const ProxyCheckServices& services);

class TRufwarte : public ICAPIProxySource {
public:
    using PeerUid = std::function<std::optional<uid_t>(qintptr descriptor)>;

    struct Options {
        ProxyCheckServices check;
        std::filesystem::path socketPath; // empty: the runtime folder's
        std::filesystem::path numberFile; // empty: the state folder's
        std::optional<uid_t> ownUid;      // tests: the uid counted as ours
        PeerUid peerUid;                  // tests: the peer lookup (default SO_PEERCRED)
    };

    explicit TRufwarte(Options options);
    ~TRufwarte() override;
    TRufwarte(const TRufwarte&) = delete;
    TRufwarte& operator=(const TRufwarte&) = delete;

    bool Available() override;
    void SetActive(bool on) override;
    std::string CalledNumber() override { return calledNumber_; }

    bool Active() const { return active_; }
    bool InCall() const { return inCall_; }
    bool Listening() const { return server_.isListening(); }
    std::string ListenError() const;
    int RefusedPeers() const { return refused_; }
    int LinesRead() const { return lines_; } // handled or dropped

    // One line without its end; what a peer's line leads to.
    void HandleLine(std::string_view line);
    void Message816(std::uint8_t command, std::uint8_t subcommand);
    void Message817();

private:
    void accept();

    Options o_;
    QLocalServer server_;
    uid_t ownUid_;
    bool active_ = false;
    bool librariesOK_ = false;
    bool inCall_ = false;
    std::string calledNumber_;
    int refused_ = 0;
    int lines_ = 0;
};

} // namespace kalmora
