#include "settings/LogFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/DataFolderGuard.h"
#include "platform/Paths.h"

#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"

namespace kalmora {

const char* LogFileName(LogKind kind) {
    switch (kind) {
    case LogKind::Connects: return "Connects.log";
    case LogKind::TAPI: return "TAPI.log";
    case LogKind::RAS: return "RAS.log";
    case LogKind::COM: return "COM.log";
    case LogKind::CAPI: return "CAPI.log";
    case LogKind::Vermittla: return "Vermittla.log";
    }
    return "";
}

std::string LogTimeStamp(const LocalDateTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute,
                  t.second);
    return buf;
}

std::string PadRight40(const std::string& value) {
    return text::padRight(text::charSlice(value, 0, 40), 40);
}

std::string ConnectionLogText(const ConnectionLogView& c, const THelpToolsClass& tools) {
    return PadRight40(c.UserName) + " " + tools.SecondsToTimeText(true, c.StartSecond) + " - " +
           tools.SecondsToTimeText(true, c.EndSecond) + " Uhr " +
           tools.SecondsToTimeText(false, c.EndSecond - c.StartSecond) + "h " + text::padRight(c.Medium, 20) + " " +
           c.ZoneName + " " + c.BandLabel + " " + tools.CostText(c.Charge) + " " + tools.CostText(c.ProviderCharge);
}

std::string CAPIMessageText(const std::string& text, std::uint8_t command, std::uint8_t subcommand) {
    if (!text.empty()) return text;
    char buf[64];
    std::snprintf(buf, sizeof buf, "Message: cmd: 0x%02X subcmd: 0x%02X", command, subcommand);
    return buf;
}

TDiagnosticLogs::TDiagnosticLogs(THelpToolsClass& tools, const IClock* clk)
    : tools_(tools), clock_(clk) {}

TDiagnosticLogs::~TDiagnosticLogs() {
    for (std::FILE* f : files_)
        if (f) std::fclose(f);
}

bool TDiagnosticLogs::flag(LogKind kind) const {
    const TIniEntries& ini = tools_.Ini;
    switch (kind) {
    case LogKind::Connects: return ini.LOGCONNECTIONS;
    case LogKind::TAPI: return ini.LOGTAPI;
    case LogKind::RAS: return ini.LOGRAS;
    case LogKind::COM: return ini.LOGCOM;
    case LogKind::CAPI: return ini.LOGCAPI;
    case LogKind::Vermittla: return ini.LOGVermittla;
    }
    return false;
}

void TDiagnosticLogs::open(LogKind kind) {
    if (!flag(kind)) return;
    close(kind); // a reopening after a change of the configuration starts cleanly
    if (off_[index(kind)]) return;
    const std::string file = tools_.GetDataPath() + LogFileName(kind);
    // A data folder not in its place is told once there; the log opens at its next opening. A
    // line of a log it keeps from the file loses no data: not counted as a write refused.
    if (tools_.InGoneDataFolder(file, false)) return;
    paths::makeOwnerWritable(file); // a read-only log is made writable
    // Appends, or creates the file; the user's alone, and never through a link at its name.
    files_[index(kind)] = paths::openOwnStream(file, true);
    if (files_[index(kind)]) return;
    const int err = errno;
    off_[index(kind)] = true;
    // A log that is not the user's file (a link planted by someone else) was told at the start.
    if (tools_.Services.messages && paths::writeTarget(file))
        tools_.Services.messages->ProgMsgBox(paths::openFailureText(file, err) +
                                                 "\nDie Protokollierung in diese Datei bleibt bis zum nächsten "
                                                 "Programmstart ausgeschaltet.",
                                             "Zugriffsfehler", mkFehler, mbOK);
}

void TDiagnosticLogs::write(LogKind kind, const std::string& text) {
    if (!flag(kind)) return;
    std::FILE* f = files_[index(kind)];
    if (!f) return; // a log that is not open loses the line
    // Nor is a line written into the data folder moved away while it is not in its place.
    if (paths::dataFolderRefuses(paths::heldDataFolder(), false)) return;
    const LocalDateTime now = clock_ ? clock_->now() : clock().now();
    const std::string line = LogTimeStamp(now) + " - " + text + "\r\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fflush(f);
    std::clearerr(f);
}

void TDiagnosticLogs::WriteConnectsLog(const ConnectionLogView& c) {
    write(LogKind::Connects, ConnectionLogText(c, tools_));
}

void TDiagnosticLogs::WriteConnectsLogOnce(const ConnectionLogView& c) {
    if (!flag(LogKind::Connects)) return;
    const std::string text = " - " + ConnectionLogText(c, tools_) + "\r\n";
    const int fd = paths::openOwnFile(tools_.GetDataPath() + LogFileName(LogKind::Connects), O_RDONLY);
    if (fd >= 0) {
        constexpr off_t kTail = 64 * 1024;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const off_t from = size > kTail ? size - kTail : 0;
        std::string tail(static_cast<std::size_t>(size > 0 ? size - from : 0), '\0');
        const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
        ::close(fd);
        tail.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        if (tail.find(text) != std::string::npos) return;
    }
    WriteConnectsLog(c);
}

void TDiagnosticLogs::close(LogKind kind) {
    if (kind != LogKind::Connects && flag(kind)) write(kind, "Logdatei geschlossen");
    std::FILE*& f = files_[index(kind)];
    if (f) std::fclose(f); // errors are dropped
    f = nullptr;
}

void TDiagnosticLogs::CloseAll() {
    for (int i = 0; i < kLogCount; ++i) close(static_cast<LogKind>(i));
}

} // namespace kalmora
