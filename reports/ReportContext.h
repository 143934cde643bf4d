#pragma once
// What a report window gets from its opener: the engine and settings, the logged-on user and
// the rights check, the month view's lists and choice, and the housekeeping timer of the main
// window, which long report work stops and restores.

#include <functional>
#include <string>
#include <vector>

#include "settings/Services.h"

namespace kalmora {
class TCalcFileIO;
class TProviderClass;
class TIniEntries;
}

namespace kalmora::reports {

struct ReportContext {
    TCalcFileIO* Engine = nullptr;
    TProviderClass* Providers = nullptr; // may be null: no provider is known
    TIniEntries* Ini = nullptr;
    CoreServices Services;
    std::string LoggedOnUser;
    // The rights check of the main window: true when granted; on refusal it has shown its message.
    std::function<bool(int right)> CheckUserRight;
    std::vector<std::string> MonthNames; // billing months 1..12
    std::vector<std::string> Years;      // four-digit year texts
    int ShownMonth = 1;                  // the month view's choice
    std::string ShownYear;
    // The main window's housekeeping timer: whether it runs, stop, start; and whether a
    // connection is metered (the timer stays off then).
    std::function<bool()> HousekeepingRunning;
    std::function<void(bool run)> SetHousekeeping;
    std::function<bool()> ConnectionMetered;
};

// Stops the housekeeping timer for its lifetime and restores it afterwards, unless a connection
// is metered by then.
class HousekeepingPause {
public:
    explicit HousekeepingPause(const ReportContext& ctx) : ctx_(ctx) {
        wasRunning_ = ctx_.HousekeepingRunning && ctx_.HousekeepingRunning();
        if (wasRunning_ && ctx_.SetHousekeeping) ctx_.SetHousekeeping(false);
    }
    ~HousekeepingPause() {
        const bool metered = ctx_.ConnectionMetered && ctx_.ConnectionMetered();
        if (wasRunning_ && !metered && ctx_.SetHousekeeping) ctx_.SetHousekeeping(true);
    }
    HousekeepingPause(const HousekeepingPause&) = delete;
    HousekeepingPause& operator=(const HousekeepingPause&) = delete;

private:
    const ReportContext& ctx_;
    bool wasRunning_ = false;
};

} // namespace kalmora::reports
