/*
 * Follows the PPP links that pppd runs by reading system folders, and takes the files of the peers
 * folder as the dial-up entries. Links() reads everything anew at each call: the interface's
 * folder gives index and flags, a pid file leads to pppd's command line, and its "call" option
 * leads to the peer file, whose words are added. EnumConnections, GetConnectStatus and HangUp all
 * go through it, with the interface index as the handle, so no snapshot can go stale between them.
 * Dialling and hanging up only start pon and poff; what became of them shows in later readings.
 */
#include "monitoring/TPppdDialUp.h"

#include "monitoring/RASMessages.h"
#include "platform/InFile.h"
#include "settings/Services.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

namespace kalmora {

namespace fs = std::filesystem;

namespace {

// Reads up to `limit` bytes without asking for the size first, since files under /proc report a
// size of 0. A file that cannot be opened reads as empty, so callers treat missing and empty
// alike.
std::string readFile(const fs::path& p, std::size_t limit = 1 << 20) {
    InFile in(p);
    if (!in) return {};
    std::string s(limit, '\0');
    in.read(s.data(), static_cast<std::streamsize>(limit));
    s.resize(static_cast<std::size_t>(in.gcount()));
    return s;
}

// `n` counts from 0; a text with fewer lines gives an empty string.
std::string firstLine(const std::string& s, int n = 0) {
    std::istringstream in(s);
    std::string line;
    for (int i = 0; i <= n; ++i)
        if (!std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed: tolower is undefined for the negative values that bytes
    // above 127 can have as char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only the words are lowered, so `part` must be given in lower case.
bool anyWordContains(const std::vector<std::string>& words, const char* part) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return lower(w).find(part) != std::string::npos; });
}

// The word after `option`, empty when there is none.
std::string optionValue(const std::vector<std::string>& words, const std::string& option) {
    // Comparing i + 1 keeps the bound right for an empty list, where size() - 1 would wrap around.
    // An option standing last has no value.
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == option) return words[i + 1];
    return {};
}

// A peer name is one plain file name of the peers folder.
bool plainName(const std::string& s) {
    // The name gets appended to the peers folder: ".." or a slash would lead out of it, and an
    // absolute path would replace it altogether. Refusing the empty name lets callers use back().
    return !s.empty() && s[0] != '.' && s.find('/') == std::string::npos && s.find('\0') == std::string::npos;
}

} // namespace

// Splits option text into words at white space, with quotes and backslashes removed. `inWord` is
// kept apart from `cur` so that "" still counts as an (empty) word and an option's value does not
// slip to the next word. Quotes may open inside a word: ab"c d" gives the one word "abc d". A
// quote left open runs to the end of the text.
std::vector<std::string> PppdOptionWords(const std::string& text) {
    std::vector<std::string> words;
    std::string cur;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && i + 1 < text.size())
                cur += text[++i];
            else
                cur += c;
            continue;
        }
        // A '#' starts a comment only where a word could begin; in "a#b" it belongs to the word.
        if (c == '#' && !inWord) {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < text.size()) {
            cur += text[++i];
            inWord = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) words.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(cur);
    return words;
}

// Finds the first dial command with a number in a chat script: for "ATDT0,\T" and phoneArg "0123"
// the T after ATD is skipped, "0,\T" is collected and "0,0123" returned.
std::string ChatScriptNumber(const std::string& script, const std::string& phoneArg) {
    // The upper-case copy serves only the search. It has the same length as the script, so
    // positions found in it hold for the script, from which the number is taken unchanged.
    const std::string up = [&] {
        std::string u = script;
        for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }();
    std::size_t pos = 0;
    while ((pos = up.find("ATD", pos)) != std::string::npos) {
        std::size_t i = pos + 3;
        if (i < up.size() && (up[i] == 'T' || up[i] == 'P')) ++i;
        std::string number;
        while (i < script.size() && script[i] != ' ' && script[i] != '\t' && script[i] != '"' && script[i] != '\'' &&
               script[i] != '\n' && script[i] != '\r')
            number += script[i++];
        if (!number.empty()) {
            const auto t = number.find("\\T");
            if (t != std::string::npos) number.replace(t, 2, phoneArg);
            return number;
        }
        // A dial command with nothing after it is passed over, and the search goes on behind its
        // "ATD".
        pos += 3;
    }
    return {};
}

PppdRoots PppdRootsUnder(const std::string& root) {
    PppdRoots roots;
    if (root.empty()) return roots;
    // Joined as strings: the path operator would drop `root` before an absolute folder.
    for (std::string* folder : {&roots.net, &roots.run, &roots.proc, &roots.peers}) *folder = root + *folder;
    return roots;
}

TPppdDialUp::TPppdDialUp(PppdRoots roots, IProcessLauncher* launcher) : roots_(std::move(roots)), launcher_(launcher) {}

bool TPppdDialUp::Usable() {
    std::error_code ec;
    return fs::is_directory(roots_.net, ec);
}

std::vector<std::string> TPppdDialUp::pppdWords(const std::string& iface) {
    // pppd writes "<iface>.pid"; with a link name also "ppp-<name>.pid" (pid, then the interface).
    std::string pid = firstLine(readFile(fs::path(roots_.run) / (iface + ".pid"), 256));
    if (pid.empty()) {
        std::error_code ec;
        for (fs::directory_iterator it(roots_.run, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind("ppp-", 0) != 0 || name.size() < 8 || name.substr(name.size() - 4) != ".pid") continue;
            const std::string content = readFile(it->path(), 256);
            if (firstLine(content, 1) == iface) {
                pid = firstLine(content);
                break;
            }
        }
    }
    // The pid becomes part of a path below, so anything but digits counts as no pppd found.
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
    const std::string cmdline = readFile(fs::path(roots_.proc) / pid / "cmdline", 64 * 1024);
    std::vector<std::string> words;
    std::string cur;
    // The arguments in cmdline each end with a zero byte, so spaces inside an argument survive and
    // empty arguments are kept.
    for (char c : cmdline) {
        if (c == '\0') {
            words.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) words.push_back(cur);
    return words;
}

std::string TPppdDialUp::readPeer(const std::string& peer) {
    if (!plainName(peer)) return {};
    return readFile(fs::path(roots_.peers) / peer);
}

bool TPppdDialUp::readLink(const std::string& iface, Link& link) {
    const fs::path dir = fs::path(roots_.net) / iface;
    // A name starting with "ppp" is not enough; the kernel's interface type decides.
    if (firstLine(readFile(dir / "type", 64)) != "512") return false;
    const std::string index = firstLine(readFile(dir / "ifindex", 64));
    // At most nine digits: 999999999 fits into 32 bits, so stoul cannot throw and the cast loses
    // nothing.
    if (index.empty() || !std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        index.size() > 9)
        return false;
    link.Interface = iface;
    link.Index = static_cast<std::uint32_t>(std::stoul(index));
    // Base 16 also takes the "0x" prefix. For "0x10d1" both bits tested below are set; an
    // unreadable file gives 0, which is not up.
    const unsigned long flags = std::strtoul(firstLine(readFile(dir / "flags", 64)).c_str(), nullptr, 16);
    link.Up = (flags & 0x1) != 0 && (flags & 0x40) != 0; // IFF_UP and IFF_RUNNING

    std::vector<std::string> words = pppdWords(iface);
    // Peer and link name are taken before the peer file's words join the list, so they come from
    // the command line alone. The tests after that see both, and a VPN named only in the peer file
    // is still recognised.
    link.Peer = optionValue(words, "call");
    link.LinkName = optionValue(words, "linkname");
    const auto peerWords = PppdOptionWords(readPeer(link.Peer));
    words.insert(words.end(), peerWords.begin(), peerWords.end());
    link.Vpn = anyWordContains(words, "pptp") || anyWordContains(words, "l2tp");
    link.OfNetworkManager = anyWordContains(words, "nm-pppd-plugin");
    if (anyWordContains(words, "capiplugin"))
        link.DeviceType = "ISDN";
    else if (anyWordContains(words, "pppoe"))
        link.DeviceType = "PPPOE";
    else
        link.DeviceType = "MODEM";
    // The command line's words come first, so a device given there wins over the peer file's.
    for (const std::string& w : words)
        if (w.rfind("/dev/", 0) == 0) {
            link.DeviceName = w.substr(5);
            break;
        }
    if (link.DeviceName.empty()) link.DeviceName = iface;
    return true;
}

std::vector<TPppdDialUp::Link> TPppdDialUp::Links() {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(roots_.net, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("ppp", 0) == 0) names.push_back(name);
    }
    // Directory order is unspecified; sorting keeps the list steady between readings. It goes by
    // text, so ppp10 comes before ppp2.
    std::sort(names.begin(), names.end());
    std::vector<Link> links;
    for (const std::string& name : names) {
        Link link;
        if (readLink(name, link) && !link.Vpn && !link.OfNetworkManager) links.push_back(std::move(link));
    }
    return links;
}

bool TPppdDialUp::EnumConnections(std::vector<RASConnEntry>& out) {
    out.clear();
    for (const Link& l : Links()) {
        RASConnEntry e;
        e.Handle = l.Index;
        // Only a peer name can be dialled or hung up again; link name and interface merely give
        // the link something to be called.
        e.Entry = !l.Peer.empty() ? l.Peer : !l.LinkName.empty() ? l.LinkName : l.Interface;
        e.DeviceType = l.DeviceType;
        e.DeviceName = l.DeviceName;
        e.Interface = l.Interface;
        out.push_back(std::move(e));
    }
    return true;
}

bool TPppdDialUp::GetConnectStatus(std::uint32_t handle, RASConnStatus& out) {
    for (const Link& l : Links())
        if (l.Index == handle) {
            out = {};
            // An interface that exists without both flags is reported as still authenticating.
            out.State = l.Up ? kRasConnected : kRasAuthenticate;
            out.DeviceType = l.DeviceType;
            out.DeviceName = l.DeviceName;
            return true;
        }
    // The link is gone (or it is none the watch may follow).
    out = {};
    // A vanished link is a valid answer, hence true with the disconnected state.
    out.State = kRasDisconnected;
    return true;
}

bool TPppdDialUp::HangUp(std::uint32_t handle, std::function<void()>) {
    if (launcher_ == nullptr || handle == 0) return false;
    for (const Link& l : Links())
        if (l.Index == handle) {
            // Without a peer "poff" would end every pppd link, so such a link is left alone.
            if (!isPeer(l.Peer)) return false;
            // True means only that poff was started. The callback is not used, so a refusal shows
            // in the return value alone.
            return launcher_->startDetached("poff", {l.Peer}, "");
        }
    return false;
}

bool TPppdDialUp::isPeer(const std::string& name) {
    if (!plainName(name)) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(roots_.peers) / name, ec);
}

bool TPppdDialUp::EnumEntries(std::vector<std::string>& names) {
    names.clear();
    std::error_code ec;
    fs::directory_iterator it(roots_.peers, ec), end;
    // Without a peers folder there is no peer; one that cannot be listed is no answer.
    if (ec) return ec == std::errc::no_such_file_or_directory;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Editor backups and files left by package upgrades are not entries.
        if (!plainName(name) || name.back() == '~' || name.find(".dpkg-") != std::string::npos) continue;
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        const auto words = PppdOptionWords(readFile(it->path()));
        if (anyWordContains(words, "pptp") || anyWordContains(words, "l2tp")) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // A listing that broke off midway is withdrawn, so that no caller takes half of the peers for
    // all of them.
    if (ec) names.clear();
    return !ec;
}

bool TPppdDialUp::GetEntryProperties(const std::string& entry, RASEntryProperties& out) {
    if (!isPeer(entry)) return false;
    out = {};
    const auto words = PppdOptionWords(readPeer(entry));
    const std::string connect = optionValue(words, "connect");
    if (connect.empty()) {
        out.LocalPhoneNumber = optionValue(words, "number"); // the CAPI plugin dials this itself
        return true;
    }
    // The connect command runs chat: "-T <number>" fills "\T", "-f <file>" holds the script,
    // otherwise the script follows on the command itself.
    const auto chat = PppdOptionWords(connect);
    const std::string phone = optionValue(chat, "-T");
    const std::string file = optionValue(chat, "-f");
    const std::string script = file.empty() ? connect : readFile(file, 64 * 1024);
    out.LocalPhoneNumber = ChatScriptNumber(script, phone);
    return true;
}

bool TPppdDialUp::GetEntryDialParams(const std::string& entry, RASDialParams& out) {
    RASEntryProperties p;
    if (!GetEntryProperties(entry, p)) return false;
    out = {};
    out.PhoneNumber = p.LocalPhoneNumber;
    out.UserName = optionValue(PppdOptionWords(readPeer(entry)), "user");
    // The secrets files belong to root; the password is not read from them.
    return true;
}

bool TPppdDialUp::Dial(const std::string& entry) {
    if (launcher_ == nullptr || !isPeer(entry)) return false;
    return launcher_->startDetached("pon", {entry}, "");
}

// Goes by the peer's name and needs no interface, so it also works for a dial that Links() does
// not list yet.
bool TPppdDialUp::HangUpPeer(const std::string& peer) {
    if (launcher_ == nullptr || !isPeer(peer)) return false;
    return launcher_->startDetached("poff", {peer}, "");
}

} // namespace kalmora
