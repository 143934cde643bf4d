#pragma once
// The program's services for the report windows: the main window's rights check and its
// housekeeping timer, which long report work stops and restores.

#include "reports/ReportContext.h"

namespace kalmora {

class TMainMoreDlgs;
class TMyTimer32;
struct MainState;

class ShellReportServices final : public reports::IReportServices {
public:
    ShellReportServices(TMainMoreDlgs& more, const MainState& state, TMyTimer32& housekeeping, TMyTimer32& rateTimer)
        : more_(more), state_(state), housekeeping_(housekeeping), rateTimer_(rateTimer) {}

    bool CheckUserRight(int right) override;
    bool HousekeepingRunning() const override;
    void SetHousekeeping(bool run) override;
    bool ConnectionMetered() const override;

private:
    TMainMoreDlgs& more_;
    const MainState& state_;
    TMyTimer32& housekeeping_;
    TMyTimer32& rateTimer_;
};

} // namespace kalmora
