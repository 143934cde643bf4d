#pragma once
// The telephone line monitor: watches one line device in monitor privilege and reports the
// calls other programs make through it. A watched outgoing call (dial tone, dialing or
// proceeding seen) that is connected starts a metered connection with source bit 1; idle or
// disconnected ends it. The device is chosen in the settings section DEVICE.
//
// It works over ILineDeviceLayer (platform/LineDevices.h). This system has no line devices:
// then the monitor is not usable; the main window is told once (the no-device window), the start
// value TAPISTART is deleted and the program goes on with another monitor.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/LineDevices.h"

namespace kalmora {

class IMessages;
class IMonitorMemo;
class IMonitorLogs;
class TIniEntries;
class TMediaMode;

// What the monitor reaches of the main window.
struct TapiHost {
    IMonitorMemo* memo = nullptr;
    IMonitorLogs* logs = nullptr;    // "TAPI.log"
    IMessages* messages = nullptr;
    TIniEntries* ini = nullptr;      // Device.DEVICEID, Device.DeviceName
    TMediaMode* media = nullptr;
    std::function<void(std::int16_t source, bool resumed)> connectionStarted;
    std::function<void()> connectionEnded;
    std::function<void(bool on)> enableTapiModeItems;
    std::function<void(bool on)> enableTapiModeMenu;
    std::function<void(bool on)> enableRealTime;     // the manual recording and its pop-up item
    std::function<void()> showMonitorDeviceLine;
    std::function<void(const std::string&)> setDeviceLabel;
    std::function<void()> connectionOpenOff;
    std::function<void(std::uint32_t rate)> connectionSpeed;
    // The display name of a program (upper-case name) from the tariff's application table.
    std::function<std::string(const std::string& upperName)> applicationDisplayName;
    std::function<void()> closeStartWindow;
    // Writes DEVICEID and DeviceName (section DEVICE).
    std::function<void(std::int32_t id, const std::string& name)> saveDevice;
    // Deletes TAPISTART (section StartUp).
    std::function<void()> deleteTapiStart;
    // Shows the no-device window (TTAPIErrorMsgWnd).
    std::function<void()> showNoDeviceWindow;
    std::function<void()> beep;
};

class TTAPIClass {
public:
    TTAPIClass(std::unique_ptr<ILineDeviceLayer> layer, TapiHost host, bool checkNow);
    ~TTAPIClass();

    // The device list; usable with at least one device. Without one, `reportFailure` tells the
    // user (ReportNoDevice).
    bool CheckDevices(bool reportFailure = true);
    // TAPISTART deleted and the no-device window shown; nothing ends.
    void ReportNoDevice();
    // The hooks of the main window, bound once it exists.
    TapiHost& Host() { return host_; }
    void OpenLine();
    void StopMonitoring();
    void Close();
    void Reinitialise();

    // Device names and the chosen device.
    const std::vector<std::string>& Devices() const { return devices_; }
    std::string DeviceNameOf() const;
    // The name with a single "&" doubled, for captions.
    std::string DeviceCaption() const;
    void SaveDevice(std::int32_t id);
    bool GetDeviceCaps(LineDeviceCaps& caps);
    bool GetDeviceStatus(LineDeviceStatus& status);
    void AddMonitorLine(const std::string& text);

    // The layer's messages (the callback; tests drive the fake layer, which calls it).
    void HandleMessage(const LineMessage& m);

    std::int32_t LineDeviceCount = 0;
    bool TAPIAvailable = false;
    bool Opened = false;
    bool CallSeen = false, Recording = false, FaxCall = false;
    std::int32_t DeviceID = 0;
    std::string DeviceName;
    std::uint32_t APIVersion = 0;
    std::string CallApp, CallNumber;
    ILineDeviceLayer& Layer() { return *layer_; }

private:
    bool initialise();
    std::uint32_t negotiate(std::uint32_t device, bool report);
    void loadDeviceSetting();
    void errorBox(std::int32_t code);
    void message(const std::string& text, int kind);
    void deviceState(const LineMessage& m);
    void callState(const LineMessage& m);
    void buildTexts(const LineCallInfo& info, std::vector<std::string>& lines);
    std::string displayName(const std::string& app) const;
    void writeLines(const std::vector<std::string>& lines, const std::string& withText);
    void clearFlags();
    void startRecording(std::uint32_t media);

    std::unique_ptr<ILineDeviceLayer> layer_;
    TapiHost host_;
    std::vector<std::string> devices_;
    bool initialised_ = false;
    std::shared_ptr<bool> alive_;
    LineCallInfo info_; // of the message being handled
    std::string withText_;
};

// "TAPI-ERROR (LINE): ..." for a line error, empty for 0, the unknown text otherwise.
std::string TAPIErrorText(std::int32_t code);
// The medium choice 1..14 of manual entries as media-mode bits.
std::int32_t TAPIMediumCode(int choice);
std::string TAPIMediumText(int choice);
// "Verbindung getrennt" and the disconnect mode's text.
std::string TAPIDisconnectText(std::uint32_t mode);

} // namespace kalmora
