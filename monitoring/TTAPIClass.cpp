/*
 * Watches one telephone line device and turns the line layer's messages into monitor lines,
 * reports of a connection's start and end, and switched controls. CheckDevices() starts the layer
 * just long enough to list the devices and settle which one is meant; OpenLine() starts it again
 * and leaves the line open. From then on HandleMessage() filters what comes in and callState()
 * follows the call by three flags, CallSeen, Recording and FaxCall. Close() undoes all of it and
 * reloads the device setting, and each new start of the layer passes through it, so a changed
 * device must be saved first.
 */
#include "monitoring/TTAPIClass.h"

#include <algorithm>
#include <array>

#include "engine/RunningConnection.h"
#include "monitoring/MediaMode.h"
#include "monitoring/MonitorOutput.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {

constexpr std::uint32_t kVersionLow = 0x00010000, kVersionHigh = 0x00010004;
constexpr std::uint32_t kMonitorPrivilege = 2;
constexpr std::uint32_t kWatchedMedia = 0x110; // data modem and digital data
constexpr std::uint32_t kLineStates = 0x01BDDFFF, kAddressStates = 0x1FF;
constexpr std::uint32_t kFeatureMakeCall = 8, kBearerVoice = 1, kMediaDataModemBit = 16;
constexpr std::int16_t kSourceTapi = 1;
constexpr int kMaxDevices = 16000;

const char* const kText1000 = "Das Telefon klingelt.";
const char* const kText1001 = "Die TAPI - Line Konfiguration wurde geändert!\rEs wird empfohlen Kalmora beim nächsten Mal "
                              "neu zu starten, wenn die Gebührenaufzeichnung nicht korrekt durchgeführt wird.";
const char* const kText2000 = "Inkompatible TAPI Version. Funktion nicht ausführbar.\rIhr Treiber muß mindestens TAPI "
                              "Version 1.3 unterstützen.";

std::string fill(const char* pattern, const std::string& value) {
    // Replaces the first %s as plain text, so a percent sign in a device name means nothing
    // special.
    std::string text = pattern;
    if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

// Upper case of the program names, German letters included (UTF-8).
std::string upper(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Two-byte letters are copied as a pair: ä is C3 A4 and becomes C3 84 by taking off 0x20,
        // while é (C3 A9) stays as it is.
        if (c == 0xC3 && i + 1 < s.size()) {
            const unsigned char n = static_cast<unsigned char>(s[i + 1]);
            out += static_cast<char>(c);
            out += static_cast<char>((n == 0xA4 || n == 0xB6 || n == 0xBC) ? n - 0x20 : n); // ä ö ü
            ++i;
        } else {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
    }
    return out;
}

// Compares the name as the line layer gives it, case included; upper() would turn the second name
// into one that no longer matches.
bool isFaxProgram(const std::string& app) { return app == "AWFXEX" || app == "Microsoft Fax"; }

} // namespace

// ---- texts ---------------------------------------------------------------------------------

std::string TAPIErrorText(std::int32_t code) {
    // The position is the error code less 0x80000000, so entries must not move; nullptr marks
    // numbers without a text. 0x80000001 gives ALLOCATED, 0x80000004 the unknown error.
    static const std::array<const char*, 93> names = {
        nullptr, "ALLOCATED", "BAD DEVICE-ID", "BEARERMODE UNAVAILABLE", nullptr, "CALL UNAVAILABLE",
        "COMPLETION OVERRUN", "CONFERENCE FULL", "DIAL BILLING", "DIAL DIALTONE", "DIAL PROMPT", "DIAL QUIET",
        "INCOMPATIBLE API-VERSION", "INCOMPATIBLE EXT-VERSION", "INI-FILE CORRUPT", "IN USE", "INVALID ADDRESS",
        "INVALID ADDRESS-ID", "INVALID ADDRESSMODE", "INVALID ADDRESSSTATE", "INVALID APPLICATIONHANDLE",
        "INVALID APPLICATIONNAME", "INVALID BEARERMODE", "INVALID CALL COMPLETION MODE", "INVALID CALLHANDLE",
        "INVALID CALLPARAMETERS", "INVALID CALLPRIVILEGE", "INVALID CALLSELECT", "INVALID CALLSTATE",
        "INVALID CALLSTATELIST", "INVALID CARD", "INVALID COMPLETION-ID", "INVALID CONFERENCECALLHANDLE",
        "INVALID CONSULTCALLHANDLE", "INVALID COUNTRYCODE", "INVALID DEVICECLASS", "INVALID DEVICEHANDLE",
        "INVALID DIALPARAMETERS", "INVALID DIGITLIST", "INVALID DIGITMODE", "INVALID DIGITS",
        "INVALID EXTENSION VERSION", "INVALID GROUP-ID", "INVALID LINEHANDLE", "INVALID LINESTATE",
        "INVALID LOCATION", "INVALID MEDIALIST", "INVALID MEDIAMODE", "INVALID MESSAGE-ID", nullptr,
        "INVALID PARAMETER", "INVALID PARK-ID", "INVALID PARKMODE", "INVALID POINTER", "INVALID PRIVILEGE SELECT",
        "INVALID RATE", "INVALID REQUESTMODE", "INVALID TERMINAL-ID", "INVALID TERMINALMODE", "INVALID TIMEOUT",
        "INVALID TONE", "INVALID TONELIST", "INVALID TONEMODE", "INVALID TRANSFERMODE", "LINE-MAPPER FAILED",
        "NO CONFERENCE", "NO DEVICE", "NO DRIVER", "NO MEMORY", "NO REQUEST", "NOT OWNER", "NOT REGISTERED",
        "OPERATION FAILED", "OPERATION UNAVAILABLE", "RATE UNAVAILABLE", "RESOURCE UNAVAILABLE", "REQUEST OVERRUN",
        "STRUCTURE TOO SMALL", "TARGET NOT FOUND", "TARGET SELF", "UNINITIALIZED", "USER USERINFO TOO BIG", "REINIT",
        "ADDRESS BLOCKED", "BILLING REJECTED", "INVALID FEATURE", "NO MULTIPLEINSTANCE", "INVALID AGENT-ID",
        "INVALID AGENTGROUP", "INVALID PASSWORD", "INVALID AGENTSTATE", "INVALID AGENTACTIVITY",
        "DIAL-ID VOICEDETECT"};
    // errorBox() relies on the empty text to stay silent on success.
    if (code == 0) return {};
    // The codes are negative as signed numbers, so the range is tested unsigned.
    const auto u = static_cast<std::uint32_t>(code);
    if (u >= 0x80000001u && u < 0x89999999u) {
        const std::uint32_t n = u - 0x80000000u;
        if (n < names.size() && names[n]) return std::string("TAPI-ERROR (LINE): ") + names[n];
    }
    return "TAPI-ERROR (UNKNOWN): UNKNOWN ERROR";
}

std::int32_t TAPIMediumCode(int choice) {
    static const std::array<std::int32_t, 15> codes = {2,    4,    16,   32,   128,  256,  0x4000, 8,
                                                        512,  1024, 2048, 4096, 8192, 64,   0x4500};
    // Choice 1 gives 4 and choice 3 gives 32; 0, negative choices and those above 14 give 2.
    return choice >= 1 && choice <= 14 ? codes[static_cast<std::size_t>(choice)] : 2;
}

std::string TAPIMediumText(int choice) { return TAPIMediaModeText(TAPIMediumCode(choice)); }

std::string TAPIDisconnectText(std::uint32_t mode) {
    const char* text = nullptr;
    // The mode is compared as a whole, not bit by bit: 32 adds "besetzt", while an unlisted or
    // combined value gives the bare sentence.
    switch (mode) {
    case 1: text = "normal"; break;
    case 2: text = "unbekannt"; break;
    case 4: text = "Ruf abgelehnt"; break;
    case 8: text = "lokales Telefon abgehoben"; break;
    case 16: text = "Verbindung weitergeleited"; break;
    case 32: text = "besetzt"; break;
    case 64: text = "Keine Antwort"; break;
    case 4096: text = "kein Freizeichen"; break;
    default: break;
    }
    return text ? std::string("Verbindung getrennt: ") + text : std::string("Verbindung getrennt");
}

// ---- the object ----------------------------------------------------------------------------

TTAPIClass::TTAPIClass(std::unique_ptr<ILineDeviceLayer> layer, TapiHost host, bool checkNow)
    : layer_(std::move(layer)), host_(std::move(host)), alive_(std::make_shared<bool>(true)) {
    loadDeviceSetting();
    if (checkNow) CheckDevices();
}

TTAPIClass::~TTAPIClass() {
    *alive_ = false;
    Close();
}

void TTAPIClass::message(const std::string& text, int kind) {
    // Only errors close the start window; other kinds of message leave it up.
    if (kind == mkFehler && host_.closeStartWindow) host_.closeStartWindow();
    if (host_.messages) host_.messages->ProgMsgBox(text, "", kind, mbOK);
}

void TTAPIClass::errorBox(std::int32_t code) {
    const std::string text = TAPIErrorText(code);
    if (!text.empty()) message(text, mkFehler);
}

void TTAPIClass::AddMonitorLine(const std::string& text) {
    try {
        if (host_.memo) {
            // The memo is emptied, not trimmed, once it holds more than 10000 lines; the log is
            // not touched by this.
            if (host_.memo->LineCount() > 10000) host_.memo->Clear();
            host_.memo->Append(text);
        }
        if (host_.logs) host_.logs->write(LogKind::TAPI, text);
    } catch (...) {
        // the memo never stops the monitor
    }
}

void TTAPIClass::Close() {
    // The line goes before the layer that serves it. Both tests let Close() run at any time, also
    // twice or after a start that failed halfway.
    if (Opened) layer_->Close();
    if (initialised_) layer_->Shutdown();
    initialised_ = false;
    loadDeviceSetting();
    Opened = FaxCall = CallSeen = Recording = false;
}

void TTAPIClass::loadDeviceSetting() {
    if (!host_.ini) return;
    DeviceID = std::max(0, host_.ini->Device.DEVICEID);
    DeviceName = host_.ini->Device.DeviceName;
    auto it = std::find(devices_.begin(), devices_.end(), DeviceName);
    // The name wins over the number, since a device's position can change: number 1 with name "B"
    // in the list A, C, B becomes 2, in the settings too. Without a match a number inside the list
    // stays and takes over the name found there.
    if (!DeviceName.empty() && it != devices_.end()) {
        DeviceID = static_cast<std::int32_t>(it - devices_.begin());
        host_.ini->Device.DEVICEID = DeviceID;
    } else if (DeviceID < static_cast<std::int32_t>(devices_.size())) {
        DeviceName = devices_[static_cast<std::size_t>(DeviceID)];
    }
    Opened = false;
}

// 0 is the answer for every failure, and callers take it as no usable version. An incompatible
// version is told even with report off; a missing device is passed over in silence.
std::uint32_t TTAPIClass::negotiate(std::uint32_t device, bool report) {
    std::uint32_t version = 0;
    const std::int32_t r = layer_->NegotiateVersion(device, kVersionLow, kVersionHigh, version);
    if (r == 0) return version;
    if (r == kLineErrIncompatibleApiVersion) {
        message(kText2000, mkFehler);
    } else if (r != kLineErrNoDevice && report && static_cast<std::int32_t>(device) < LineDeviceCount) {
        errorBox(r);
    }
    return 0;
}

bool TTAPIClass::initialise() {
    // Close() also rereads the settings, so a start works with the device stored last.
    Close();
    std::uint32_t count = 0;
    // The callback holds a weak pointer, so it drops a message once the object is gone and does
    // not itself prolong the mark's life.
    std::weak_ptr<bool> alive = alive_;
    const std::int32_t r = layer_->Initialize(
        "Kalmora",
        [this, alive](const LineMessage& m) {
            if (!alive.expired()) HandleMessage(m);
        },
        count);
    // Negative is failure. A start with no devices or no common version still succeeds, so callers
    // test LineDeviceCount and APIVersion themselves.
    if (r < 0) return false;
    initialised_ = true;
    LineDeviceCount = static_cast<std::int32_t>(std::min<std::uint32_t>(count, kMaxDevices));
    if (host_.ini) DeviceID = std::max(0, host_.ini->Device.DEVICEID);
    APIVersion = negotiate(static_cast<std::uint32_t>(DeviceID), true);
    return true;
}

void TTAPIClass::ReportNoDevice() {
    // Without a line device the monitor is off: the next start chooses again, and the user is
    // told once how to choose another monitor. The program goes on.
    if (host_.deleteTapiStart) host_.deleteTapiStart();
    if (host_.ini) host_.ini->TAPISTART = false;
    if (host_.showNoDeviceWindow) host_.showNoDeviceWindow();
}

bool TTAPIClass::CheckDevices(bool reportFailure) {
    devices_.clear();
    const bool ok = initialise();
    if (!ok || LineDeviceCount <= 0) {
        Close();
        LineDeviceCount = 0;
        TAPIAvailable = false;
        if (reportFailure) ReportNoDevice();
        return false;
    }
    for (std::int32_t i = 0; i < LineDeviceCount; ++i) {
        const auto id = static_cast<std::uint32_t>(i);
        const std::uint32_t version = negotiate(id, false);
        LineDeviceCaps caps;
        std::string name;
        if (version != 0 && layer_->GetDevCaps(id, version, caps) == 0) name = caps.name;
        if (name.size() >= 255) name.resize(254);
        // A device that cannot be asked gets a made-up name instead of being left out, since the
        // position in devices_ is the device ID.
        devices_.push_back(name.empty() ? "Unbekanntes Gerät #" + std::to_string(i) : name);
    }
    // The stored number can point past the list when devices were removed. A stored name that is
    // still listed decides: number 3 with "B" in the list A, B becomes 1. Without a stored name
    // device 0 is taken, with a message.
    if (DeviceID >= static_cast<std::int32_t>(devices_.size())) {
        const std::string stored = host_.ini ? host_.ini->Device.DeviceName : std::string();
        auto it = std::find(devices_.begin(), devices_.end(), stored);
        if (!stored.empty() && it != devices_.end()) {
            DeviceID = static_cast<std::int32_t>(it - devices_.begin());
            // Saved before the Close() below, which would bring back the old number from the
            // settings.
            SaveDevice(DeviceID);
        } else if (stored.empty()) {
            message("Das TAPI-Gerät mit der ID #" + std::to_string(DeviceID) +
                        " existiert nicht (mehr). Verwende TAPI-Gerät #0",
                    mkFehler);
            DeviceID = 0;
            DeviceName = devices_.empty() ? std::string() : devices_.front();
            SaveDevice(0);
        }
    }
    // Listing is over, so the layer is shut down. With devices_ filled, the reload in Close() now
    // finds the stored name's position.
    Close();
    TAPIAvailable = true;
    return true;
}

std::string TTAPIClass::DeviceNameOf() const {
    // Before a listing, or with a number outside it, the stored name has to do.
    return DeviceID >= 0 && DeviceID < static_cast<std::int32_t>(devices_.size())
               ? devices_[static_cast<std::size_t>(DeviceID)]
               : DeviceName;
}

std::string TTAPIClass::DeviceCaption() const {
    std::string name = DeviceNameOf();
    // A lone ampersand marks the shortcut key in a label, so "A & B" becomes "A && B"; a name that
    // already has a pair is left alone.
    if (name.find('&') != std::string::npos && name.find("&&") == std::string::npos) {
        if (auto at = name.find('&'); at != std::string::npos) name.insert(at, 1, '&');
    }
    return name;
}

void TTAPIClass::SaveDevice(std::int32_t id) {
    // DeviceName goes before the list entry, so whoever switches devices must set it first, as
    // CheckDevices() does when it falls back to device 0.
    std::string name = DeviceName;
    if (name.empty()) {
        const std::size_t at = static_cast<std::size_t>(id < 0 ? 0 : id);
        if (at < devices_.size()) name = devices_[at];
    }
    if (host_.ini) {
        host_.ini->Device.DEVICEID = id;
        host_.ini->Device.DeviceName = name;
    }
    if (host_.saveDevice) host_.saveDevice(id, name);
}

void TTAPIClass::Reinitialise() {
    // Read first, because Close() clears it.
    const bool wasOpen = Opened;
    if (TAPIAvailable) Close();
    CheckDevices();
    if (wasOpen) OpenLine();
}

bool TTAPIClass::GetDeviceCaps(LineDeviceCaps& caps) {
    const bool wasInit = initialised_;
    // Works with the layer shut down too: one started just for this question is closed again
    // below, a running one is left running.
    if (!wasInit && !initialise()) return false;
    const std::int32_t r = layer_->GetDevCaps(static_cast<std::uint32_t>(DeviceID), APIVersion, caps);
    // An operation that merely failed returns false without a box.
    if (r != 0 && r != kLineErrOperationFailed)
        message("Beim Zugriff auf das TAPI-Gerät #" + std::to_string(DeviceID) +
                    " ist ein Fehler aufgetreten. Fehler : " + TAPIErrorText(r),
                mkFehler);
    if (!wasInit) Close();
    if (r != 0) caps = {};
    return r == 0;
}

bool TTAPIClass::GetDeviceStatus(LineDeviceStatus& status) {
    const std::int32_t r = layer_->GetDevStatus(status);
    if (r != 0) {
        message("Beim Zugriff auf das TAPI-Gerät #" + std::to_string(DeviceID) +
                    " ist ein Fehler aufgetreten. Fehler : " + TAPIErrorText(r),
                mkFehler);
        status = {};
    }
    return r == 0;
}

void TTAPIClass::OpenLine() {
    if (Opened) return;
    Close();
    if (host_.setDeviceLabel) host_.setDeviceLabel(DeviceCaption());
    CallSeen = Recording = false;
    if (host_.memo) host_.memo->Clear();
    if (!initialise() || LineDeviceCount <= 0) {
        Close();
        ReportNoDevice();
        return;
    }
    // negotiate() decides which failures get a message, so none is added here.
    if (APIVersion == 0) {
        Close();
        return;
    }
    // Appended piece by piece: GCC 12 warns falsely of an oversized copy for "(" + a temporary.
    std::string named = "(";
    named.append(DeviceNameOf()).append(")");
    LineDeviceCaps caps;
    // Unreadable abilities do not stop the opening. Of the three tests only the missing data modem
    // does; the other two just inform.
    if (layer_->GetDevCaps(static_cast<std::uint32_t>(DeviceID), APIVersion, caps) == 0) {
        if (!(caps.lineFeatures & kFeatureMakeCall))
            message(fill("Von dem angeforderten Gerät %s kann kein Anruf getätigt werden.", named), mkInformation);
        if (!(caps.bearerModes & kBearerVoice))
            message(fill("Das angeforderte Gerät %s besitzt keine Voiceanwahl - Fähigkeiten.", named), mkInformation);
        if (!(caps.mediaModes & kMediaDataModemBit)) {
            message(fill("Das angeforderte Gerät %s besitzt nicht die Fähigkeiten eines Datenmodems.", named), mkFehler);
            Close();
            return;
        }
    }
    const auto device = static_cast<std::uint32_t>(DeviceID);
    std::int32_t r = layer_->Open(device, APIVersion, kMonitorPrivilege, kWatchedMedia);
    // The box gives the user time to switch the device on, then a single second attempt follows.
    // It has its own title, which message() cannot pass.
    if (r == kLineErrResourceUnavailable) {
        if (host_.closeStartWindow) host_.closeStartWindow();
        if (host_.messages)
            host_.messages->ProgMsgBox(
                "Schalten Sie Ihr Modem oder allgemein das zu nutzende Gerät ein, damit es beim System angemeldet wird "
                "und Kalmora es nutzen kann.\rSollten Sie das Gerät jetzt nicht einschalten, dann wird die Überwachung "
                "für dieses Gerät nicht durchgeführt!",
                "Kalmora TAPI MonitorInit failed. Reason: RESOURCEUNAVAIL", mkFehler, mbOK);
        r = layer_->Open(device, APIVersion, kMonitorPrivilege, kWatchedMedia);
    }
    if (r != 0) {
        if (r == kLineErrAllocated)
            message(fill("Das Gerät %s wird bereits von einer anderen Anwendung genutzt.", named), mkFehler);
        // Opened is still false here, so only the layer needs ending.
        layer_->Shutdown();
        initialised_ = false;
        AddMonitorLine("Fehler beim Öffnen der Verbindung! Angeschlossenes Gerät ist fehlerhaft / nicht vorhanden.");
        AddMonitorLine("TAPI konnte nicht initialisiert werden.");
        Opened = false;
        return;
    }
    if (const std::int32_t s = layer_->SetStatusMessages(kLineStates, kAddressStates); s != 0) errorBox(s);
    Opened = true;
    if (host_.showMonitorDeviceLine) host_.showMonitorDeviceLine();
}

void TTAPIClass::StopMonitoring() {
    Close();
    if (host_.memo) host_.memo->Clear();
    AddMonitorLine("TAPI-Überwachung unterbrochen.");
}

// ---- the callback --------------------------------------------------------------------------

void TTAPIClass::HandleMessage(const LineMessage& m) {
    // Device states skip the filter below, so they are told whichever device they concern.
    if (m.kind == LineMessage::DeviceState) return deviceState(m);
    if (!m.withInstance) return;
    // Only calls on the watched device.
    info_ = {};
    // A message without a call, or whose call cannot be read, counts as the watched device's.
    // info_ is kept for callState(), which takes names and numbers from it.
    std::uint32_t device = static_cast<std::uint32_t>(DeviceID);
    if (m.call != 0 && layer_->GetCallInfo(m.call, info_) == 0) device = info_.deviceId;
    if (device != static_cast<std::uint32_t>(DeviceID)) return;
    callState(m);
}

void TTAPIClass::deviceState(const LineMessage& m) {
    std::string text;
    switch (m.param1) {
    case kLineDevStateRinging:
        text = kText1000;
        if (host_.beep) host_.beep();
        break;
    case kLineDevStateReinit:
        // With another param2 the text stays empty and the message ends without a line.
        if (m.param2 == 0) {
            text = kText1001;
            if (host_.messages) host_.messages->ProgMsgBox(text, "", mkWarnung, mbOK);
        }
        break;
    case kLineDevStateOutOfService: text = "Das bisher benutzte Gerät wurde aus der Konfiguration entfernt."; break;
    case kLineDevStateDisconnected: text = "Das bisher benutzte Gerät wurde getrennt."; break;
    case kLineDevStateMaintenance: text = "Das bisher benutzte Gerät ist in der Instandhaltung."; break;
    case kLineDevStateRemoved: text = "Es wurde ein TAPI-Gerät aus der Konfiguration entfernt."; break;
    case kLineDevStateTranslateChange: text = "Die Wahlparameter wurden geändert."; break;
    case kLineDevStateConfigChange: text = "Die Konfiguration wurde geändert."; break;
    case kLineDevStateOpen: text = "Gerät geöffnet."; break;
    case kLineDevStateClose: text = "Gerät geschlossen."; break;
    default: break;
    }
    if (text.empty()) return;
    AddMonitorLine(text);
    if (m.param1 != kLineDevStateOpen && m.param1 != kLineDevStateClose && host_.showMonitorDeviceLine)
        host_.showMonitorDeviceLine();
}

std::string TTAPIClass::displayName(const std::string& app) const {
    if (app.empty() || !host_.applicationDisplayName) return app;
    // The lookup gets the name in capitals; if it knows none, the name is shown as it came.
    std::string shown = host_.applicationDisplayName(upper(app));
    return shown.empty() ? app : shown;
}

void TTAPIClass::buildTexts(const LineCallInfo& info, std::vector<std::string>& lines) {
    // Emptied first, or the last call's partner would appear again.
    withText_.clear();
    std::string number;
    if (!info.calledParty.empty()) {
        withText_ = " mit " + info.calledParty;
        number = info.calledParty;
        if (!number.empty() && number[0] == 'T') number.erase(0, 1); // tone dialing
    }
    // The displayable address replaces the called party as the number. From "T0123" alone the line
    // says " mit T0123" while CallNumber becomes "0123".
    if (!info.displayableAddress.empty()) number = info.displayableAddress;
    CallNumber = number;
    if (!number.empty()) lines.push_back("Telefonnummer: " + number);
    if (!info.userUserInfo.empty()) lines.push_back("Nutzerinfo: " + info.userUserInfo);
    if (info.rate > 0) {
        lines.push_back("Geschwindigkeit: " + std::to_string(info.rate) + "bps");
        if (host_.connectionSpeed) host_.connectionSpeed(info.rate);
    }
}

void TTAPIClass::writeLines(const std::vector<std::string>& lines, const std::string& withText) {
    const std::string head = "Verbindung durch " + CallApp;
    // "Verbindung durch " takes 17 bytes: with a program name of 10, 228 bytes of withText still
    // share the line and 229 go onto one of their own.
    if (head.size() + withText.size() >= 256) {
        AddMonitorLine(head);
        AddMonitorLine(withText);
    } else {
        AddMonitorLine(head + withText);
    }
    for (const auto& l : lines) AddMonitorLine(l);
}

// CallSeen: a dialed call is under way. Recording: a connection has started and its end is still
// to be reported. FaxCall: a fax program's call was noticed before it connected.
void TTAPIClass::clearFlags() { CallSeen = Recording = FaxCall = false; }

void TTAPIClass::startRecording(std::uint32_t media) {
    // Set before anything else, so a repeated connected message does not start a second time. The
    // controls locked here are released by the idle or disconnected state.
    Recording = true;
    if (host_.enableTapiModeItems) host_.enableTapiModeItems(false);
    if (host_.enableRealTime) host_.enableRealTime(false);
    if (host_.enableTapiModeMenu) host_.enableTapiModeMenu(false);
    if (host_.media) host_.media->Set(media);
}

void TTAPIClass::callState(const LineMessage& m) {
    // Idle and the two kinds of connected are settled first, the rest in the switch. Connected
    // with neither CallSeen nor FaxCall set, or while already recording, ends in default and does
    // nothing.
    const std::uint32_t state = m.param1;
    if (state == kLineCallIdle) {
        CallApp.clear();
        CallNumber.clear();
        // After a disconnected message CallSeen is already off, so the end is written once.
        if (CallSeen) AddMonitorLine("Verbindung getrennt.");
        if (m.call != 0) {
            layer_->DeallocateCall(m.call);
            // Kept before clearFlags(), since connectionEnded is called only after a recorded
            // start.
            const bool wasRecording = Recording;
            clearFlags();
            if (wasRecording && host_.connectionEnded) host_.connectionEnded();
            if (host_.enableTapiModeMenu) host_.enableTapiModeMenu(true);
            if (host_.enableRealTime) host_.enableRealTime(true);
            if (host_.enableTapiModeItems) host_.enableTapiModeItems(true);
        } else {
            clearFlags();
        }
        return;
    }
    if (state == kLineCallConnected && !Recording && CallSeen) {
        if (m.call == 0) return clearFlags();
        LineCallInfo info;
        std::vector<std::string> lines;
        // Used when the call's data cannot be read; the start is reported all the same.
        std::uint32_t media = kMediaDataModem;
        if (layer_->GetCallInfo(m.call, info) == 0) {
            media = info.mediaMode;
            buildTexts(info, lines);
        }
        startRecording(media);
        // Must be set before writeLines(), which puts it into the heading.
        CallApp = displayName(info.appName);
        writeLines(lines, withText_);
        if (host_.connectionStarted) host_.connectionStarted(kSourceTapi, false);
        return;
    }
    if (state == kLineCallConnected && !Recording && !CallSeen && FaxCall) {
        std::vector<std::string> lines;
        buildTexts(info_, lines);
        if (m.param2 == 0 && m.param3 == 0 && isFaxProgram(info_.appName)) {
            // Without a number the fax is written to the monitor but no recording starts. CallApp
            // carries the fixed name while the start is reported and the program's display name
            // afterwards.
            if (!CallNumber.empty()) {
                CallApp = "Microsoft Fax";
                startRecording(info_.mediaMode == 0 ? kMediaDataModem : info_.mediaMode);
                if (host_.connectionStarted) host_.connectionStarted(kSourceTapi, false);
            }
            if (!info_.appName.empty()) CallApp = displayName(info_.appName);
            writeLines(lines, withText_);
        }
        return;
    }
    switch (state) {
    case kLineCallUnknown:
        if (FaxCall) return;
        if (!info_.appName.empty()) CallApp = info_.appName;
        if (isFaxProgram(CallApp) && m.param3 == kMonitorPrivilege) {
            // CallSeen goes off so that the connected state takes the fax branch.
            FaxCall = true;
            CallSeen = false;
        }
        return;
    case kLineCallDialTone:
        if (host_.enableTapiModeItems) host_.enableTapiModeItems(false);
        if (host_.enableTapiModeMenu) host_.enableTapiModeMenu(false);
        AddMonitorLine("Freizeichen abwarten...");
        // From here on a connected state counts as the start of a connection.
        CallSeen = true;
        return;
    case kLineCallRingBack:
        AddMonitorLine("Rückruf wurde vereinbart.");
        CallSeen = Recording = false;
        return;
    case kLineCallBusy: {
        if (host_.enableTapiModeMenu) host_.enableTapiModeMenu(true);
        CallApp.clear();
        CallNumber.clear();
        AddMonitorLine("Besetzt.");
        CallSeen = Recording = false;
        // The line is opened anew after a busy call.
        const bool wasOpen = Opened;
        // Close() must run first: it clears Opened, and OpenLine() returns at once while that is
        // set.
        Close();
        if (wasOpen) OpenLine();
        return;
    }
    case kLineCallProceeding:
        if (host_.enableTapiModeItems) host_.enableTapiModeItems(false);
        AddMonitorLine("Anruf wird gestartet...");
        CallSeen = true;
        if (host_.enableRealTime) host_.enableRealTime(false);
        if (host_.enableTapiModeMenu) host_.enableTapiModeMenu(false);
        return;
    case kLineCallDialing: {
        // Gives "Wähle 0123" or "Wähle...". CallNumber holds this text, blank or dots included,
        // until buildTexts() sets the plain number.
        const std::string text = info_.displayableAddress.empty() ? "..." : " " + info_.displayableAddress;
        CallNumber = text;
        AddMonitorLine("Wähle" + text);
        if (host_.enableRealTime) host_.enableRealTime(false);
        CallSeen = true;
        if (host_.enableTapiModeItems) host_.enableTapiModeItems(false);
        return;
    }
    case kLineCallDisconnected: {
        CallApp.clear();
        CallNumber.clear();
        const bool wasRecording = Recording;
        if (m.call != 0) layer_->DeallocateCall(m.call);
        AddMonitorLine(TAPIDisconnectText(m.param2));
        // With the flags off, an idle message that follows writes no second end line and reports
        // no second end.
        clearFlags();
        if (wasRecording && host_.connectionEnded) host_.connectionEnded();
        if (host_.enableRealTime) host_.enableRealTime(true);
        if (host_.enableTapiModeMenu) host_.enableTapiModeMenu(true);
        if (host_.enableTapiModeItems) host_.enableTapiModeItems(true);
        if (host_.connectionOpenOff) host_.connectionOpenOff();
        return;
    }
    default: return;
    }
}

} // namespace kalmora
