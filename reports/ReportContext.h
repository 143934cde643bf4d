#pragma once
// What a report window gets from its opener: the engine and settings, the logged-on user, the
// month view's lists and choice, and the program's services (the rights check, the housekeeping
// timer of the main window, which long report work stops and restores).

#include <string>
#include <vector>

#include "settings/Services.h"

namespace kalmora {
class TCalcFileIO;
class TProviderClass;
class TIniEntries;
}

namespace kalmora::reports {

// What a report window needs of the program besides its data: the rights check of the main window
// and its housekeeping timer. The program implements it once (shell/services/ShellReportServices); tests
// implement it with fakes.
class IReportServices {
public:
    virtual ~IReportServices() = default;
    // True when the logged-on user holds `right`; on a refusal the check has shown its message.
    virtual bool CheckUserRight(int right) = 0;
    // The housekeeping timer: whether it runs; stop or start it.
    virtual bool HousekeepingRunning() const = 0;
    virtual void SetHousekeeping(bool run) = 0;
    // Whether a connection is metered or starting (the timer stays off then).
    virtual bool ConnectionMetered() const = 0;
};

struct ReportContext {
    explicit ReportContext(IReportServices& program) : Program(program) {}
    IReportServices& Program;
    TCalcFileIO* Engine = nullptr;
    TProviderClass* Providers = nullptr; // may be null: no provider is known
    TIniEntries* Ini = nullptr;
    CoreServices Services;
    std::string LoggedOnUser;
    std::vector<std::string> MonthNames; // billing months 1..12
    std::vector<std::string> Years;      // four-digit year texts
    int ShownMonth = 1;                  // the month view's choice
    std::string ShownYear;
};

// Stops the housekeeping timer for its lifetime and restores it afterwards, unless a connection
// is metered by then.
class HousekeepingPause {
public:
    explicit HousekeepingPause(const ReportContext& ctx) : program_(ctx.Program) {
        wasRunning_ = program_.HousekeepingRunning();
        if (wasRunning_) program_.SetHousekeeping(false);
    }
    ~HousekeepingPause() {
        if (wasRunning_ && !program_.ConnectionMetered()) program_.SetHousekeeping(true);
    }
    HousekeepingPause(const HousekeepingPause&) = delete;
    HousekeepingPause& operator=(const HousekeepingPause&) = delete;

private:
    IReportServices& program_;
    bool wasRunning_ = false;
};

} // namespace kalmora::reports
