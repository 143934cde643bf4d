#pragma once
// Where the monitors write: the main window's monitor memo and the diagnostic logs.

#include <string>

#include "settings/LogFiles.h"

namespace kalmora {

// The main window's monitor memo.
class IMonitorMemo {
public:
    virtual ~IMonitorMemo() = default;
    virtual int LineCount() const = 0;
    virtual void Clear() = 0;
    virtual void Append(const std::string& line) = 0;
};

// Appends a line to the memo; a memo of more than 100 lines is cleared first.
inline void AddMemoLine(IMonitorMemo& memo, const std::string& line) {
    if (memo.LineCount() > 100) memo.Clear();
    memo.Append(line);
}

// The diagnostic logs the monitors write ("RAS.log", "CAPI.log", ...).
class IMonitorLogs {
public:
    virtual ~IMonitorLogs() = default;
    virtual void open(LogKind kind) = 0;
    virtual void close(LogKind kind) = 0;
    virtual void write(LogKind kind, const std::string& text) = 0;
};

// The logs of the data folder.
class TDiagnosticLogsSink : public IMonitorLogs {
public:
    explicit TDiagnosticLogsSink(TDiagnosticLogs& logs) : logs_(logs) {}
    void open(LogKind kind) override { logs_.open(kind); }
    void close(LogKind kind) override { logs_.close(kind); }
    void write(LogKind kind, const std::string& text) override { logs_.write(kind, text); }

private:
    TDiagnosticLogs& logs_;
};

} // namespace kalmora
