#pragma once
// Dial-up through pppd, for systems where NetworkManager does not answer: the running links are
// the ppp interfaces of /sys/class/net (with pppd's pid file and command line), the entries are
// the peer files of /etc/ppp/peers with the number of their chat script. The entries are read-
// only here; dial and hang-up go through "pon" and "poff". Links started for a VPN (PPTP, L2TP)
// are left out, and so are the links of NetworkManager (its pppd runs with its plugin): they are
// NetworkManager's.

#include <cstdint>
#include <string>
#include <vector>

#include "monitoring/DialUpService.h"

namespace kalmora {

class IProcessLauncher;

// Where pppd keeps its traces; tests point them into a temporary folder.
struct PppdRoots {
    std::string net = "/sys/class/net";
    std::string run = "/run";          // "ppp0.pid", "ppp-<linkname>.pid"
    std::string proc = "/proc";        // "<pid>/cmdline"
    std::string peers = "/etc/ppp/peers";
};
// The same folders below `root` (a container's system, a test's); empty: the system's own.
PppdRoots PppdRootsUnder(const std::string& root);
// The variable that names that root for the program.
inline constexpr const char* kPppdRootVariable = "KALMORA_PPPD_ROOT";

// Splits the text of a pppd options file into words: blanks separate, double or single quotes
// group, a backslash escapes the next character, "#" starts a comment up to the end of the line.
std::vector<std::string> PppdOptionWords(const std::string& text);
// The number a chat script dials: the text after "ATD" (and an optional "T" or "P") up to a
// blank or quote; a "\T" in it is replaced by `phoneArg` (chat's -T argument).
std::string ChatScriptNumber(const std::string& script, const std::string& phoneArg);

class TPppdDialUp : public IDialUpService {
public:
    TPppdDialUp(PppdRoots roots, IProcessLauncher* launcher);

    bool Usable() override;
    std::string Name() const override { return "pppd"; }
    bool EnumConnections(std::vector<RASConnEntry>& out) override;
    bool GetConnectStatus(std::uint32_t handle, RASConnStatus& out) override;
    // Asks pppd to end the link with "poff <peer>" and returns: pppd's end takes a few seconds
    // (the peer is asked to end the link, and asked again when it does not answer), and the
    // dial-up watch sees the link go.
    bool HangUp(std::uint32_t handle, std::function<void()> refused = {}) override;

    bool EntryFunctionsUsable() override { return true; }
    bool EnumEntries(std::vector<std::string>& names) override;
    bool GetEntryProperties(const std::string& entry, RASEntryProperties& out) override;
    bool GetEntryDialParams(const std::string& entry, RASDialParams& out) override;
    bool SetEntryDialParams(const std::string&, const std::string&, const std::string&,
                            std::function<void(bool)> = {}) override {
        return false;
    }
    bool RenameEntry(const std::string&, const std::string&) override { return false; }
    bool DeleteEntry(const std::string&) override { return false; }
    bool CanCreateEntries() override { return false; }
    bool CreateEntry(const std::string&, const std::string&, const std::string&) override { return false; }
    std::vector<std::string> DialUpDevices() override { return {}; }
    bool NewEntryDialog() override { return false; }
    bool EditEntryDialog(const std::string&) override { return false; }
    bool Dial(const std::string& entry) override;
    // Ends the pppd of a peer with "poff <peer>", also before its link exists.
    bool HangUpPeer(const std::string& peer);

    // What is known of one ppp link.
    struct Link {
        std::string Interface;
        std::uint32_t Index = 0;
        bool Up = false;
        std::string Peer;     // "call <peer>"
        std::string LinkName; // "linkname <name>"
        std::string DeviceType;
        std::string DeviceName;
        bool Vpn = false;
        bool OfNetworkManager = false; // its pppd runs with NetworkManager's plugin
    };
    std::vector<Link> Links();

private:
    bool readLink(const std::string& iface, Link& link);
    std::vector<std::string> pppdWords(const std::string& iface);
    std::string readPeer(const std::string& peer);
    bool isPeer(const std::string& name);
    PppdRoots roots_;
    IProcessLauncher* launcher_;
};

} // namespace kalmora
