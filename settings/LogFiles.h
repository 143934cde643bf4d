#pragma once
// The six diagnostic logs of the data folder: one line per stored connection, and the events
// of the TAPI, RAS, serial-port and CAPI monitors and of the remote-server client. Each log is
// switched on by its own flag of the settings section "LOG"; lines are appended across runs.
//
// A log that cannot be opened does not end the program: the access message is shown once, the
// log stays off for the rest of the run, and the program goes on.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Clock.h"

namespace kalmora {

class THelpToolsClass;

enum class LogKind : int { Connects = 0, TAPI, RAS, COM, CAPI, Vermittla };
inline constexpr int kLogCount = 6;

// "Connects.log", "TAPI.log", "RAS.log", "COM.log", "CAPI.log", "Vermittla.log".
const char* LogFileName(LogKind kind);

// "03/07/2005 14:05:09": month/day/year hours:minutes:seconds, whatever the locale.
std::string LogTimeStamp(const LocalDateTime& t);
// The text cut or padded with blanks to exactly 40 characters.
std::string PadRight40(const std::string& text);

// What the connections log writes of a stored connection record; the file layer fills it.
struct ConnectionLogView {
    std::string UserName;
    std::int64_t StartSecond = 0; // seconds of the day
    std::int64_t EndSecond = 0;   // seconds of the day; past midnight it may carry 86400 more
    std::string Medium;           // "Voice", "Fax", "Unbekannt" or the device's text
    std::string ZoneName;
    std::string BandLabel;
    double Charge = 0;
    double ProviderCharge = 0;
};
// The view of a stored connection record, read through the file layer's typed record view
// (UserName(), Start(), End(), Medium(), ZoneName(), BandLabel(), Charge(), ProviderCharge()).
template <class RecordView>
ConnectionLogView ConnectionLogViewOf(const RecordView& r) {
    return {r.UserName(), r.Start(), r.End(), r.Medium(), r.ZoneName(), r.BandLabel(), r.Charge(), r.ProviderCharge()};
}
// The connection line's text after the time stamp: user (40 wide), start - end "Uhr", duration
// "h", medium (at least 20 wide), zone, band, telephone and provider charge.
std::string ConnectionLogText(const ConnectionLogView& c, const THelpToolsClass& tools);

// "Message: cmd: 0x02 subcmd: 0x82" for a CAPI message without text.
std::string CAPIMessageText(const std::string& text, std::uint8_t command, std::uint8_t subcommand);

class TDiagnosticLogs {
public:
    // The flags come from the live settings of `tools`, the folder from its data folder, the
    // access message goes through its message box; the time from `clk` (the process clock when null).
    explicit TDiagnosticLogs(THelpToolsClass& tools, const IClock* clk = nullptr);
    ~TDiagnosticLogs(); // closes every log
    TDiagnosticLogs(const TDiagnosticLogs&) = delete;
    TDiagnosticLogs& operator=(const TDiagnosticLogs&) = delete;

    void OpenConnectsLog() { open(LogKind::Connects); }
    void WriteConnectsLog(const ConnectionLogView& c);
    // Writes the connection's line unless one of the log's last lines (its last 64 KiB) is it:
    // a store completed after the program ended between its record and its line.
    void WriteConnectsLogOnce(const ConnectionLogView& c);
    void CloseConnectsLog() { close(LogKind::Connects); }

    void OpenTAPILog() { open(LogKind::TAPI); }
    void WriteTAPILog(const std::string& text) { write(LogKind::TAPI, text); }
    void CloseTAPILog() { close(LogKind::TAPI); }

    void OpenRASLog() { open(LogKind::RAS); }
    void WriteRASLog(const std::string& text) { write(LogKind::RAS, text); }
    void CloseRASLog() { close(LogKind::RAS); }

    void OpenCOMLog() { open(LogKind::COM); }
    void WriteCOMLog(const std::string& text) { write(LogKind::COM, text); }
    void CloseCOMLog() { close(LogKind::COM); }

    void OpenCAPILog() { open(LogKind::CAPI); }
    void WriteCAPILog(const std::string& text, std::uint8_t command, std::uint8_t subcommand) {
        write(LogKind::CAPI, CAPIMessageText(text, command, subcommand));
    }
    void CloseCAPILog() { close(LogKind::CAPI); }

    void OpenVermittlaLog() { open(LogKind::Vermittla); }
    void WriteVermittlaLog(const std::string& text) { write(LogKind::Vermittla, text); }
    void CloseVermittlaLog() { close(LogKind::Vermittla); }

    // The main window closes every log when it ends.
    void CloseAll();

    bool IsOpen(LogKind kind) const { return files_[index(kind)] != nullptr; }
    // The log could not be opened in this run and stays off until the next start.
    bool IsOff(LogKind kind) const { return off_[index(kind)]; }

    // Opens, writes a line to and closes the log `kind` by its kind.
    void open(LogKind kind);
    void write(LogKind kind, const std::string& text);
    void close(LogKind kind);

private:
    static std::size_t index(LogKind kind) { return static_cast<std::size_t>(kind); }
    bool flag(LogKind kind) const;
    THelpToolsClass& tools_;
    const IClock* clock_;
    std::array<std::FILE*, kLogCount> files_{};
    std::array<bool, kLogCount> off_{};
};

} // namespace kalmora
