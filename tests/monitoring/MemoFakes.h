/*
 * Implements the monitors' output interfaces in memory, so a test can look up a written line by
 * its exact text.
 */
#pragma once
// A memo and a set of logs that keep what the monitors write.

#include <algorithm>
#include <string>
#include <vector>

#include "monitoring/MonitorOutput.h"

namespace kalmora::test {

struct ListMemoLines : IMonitorMemo {
    std::vector<std::string> lines;
    int LineCount() const override { return static_cast<int>(lines.size()); }
    // Earlier lines are lost here, so has and count see only what was appended since.
    void Clear() override { lines.clear(); }
    void Append(const std::string& l) override { lines.push_back(l); }
    bool has(const std::string& l) const { return std::find(lines.begin(), lines.end(), l) != lines.end(); }
    // Compares whole lines: a line appended twice gives 2, a longer line that merely contains the
    // text adds nothing.
    int count(const std::string& l) const { return static_cast<int>(std::count(lines.begin(), lines.end(), l)); }
};

struct ListLogs : IMonitorLogs {
    std::vector<std::string> lines;
    // Opens and closes share one list, which keeps their order across kinds.
    std::vector<std::string> events; // "open 5", "close 5"
    void open(LogKind k) override { events.push_back("open " + std::to_string(static_cast<int>(k))); }
    void close(LogKind k) override { events.push_back("close " + std::to_string(static_cast<int>(k))); }
    // Drops the kind, so has cannot tell which log a line went to.
    void write(LogKind, const std::string& t) override { lines.push_back(t); }
    bool has(const std::string& l) const { return std::find(lines.begin(), lines.end(), l) != lines.end(); }
};

} // namespace kalmora::test
