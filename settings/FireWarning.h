#pragma once
// The one entry point of the warning events. The code that detects an event calls FireWarning;
// the dispatcher plays the sound and opens the warning window as the event's settings say, and
// carries out what the window's buttons ask for.

#include <cstdint>

#include "settings/Services.h"
#include "settings/WarningModel.h"

namespace kalmora {

class THelpToolsClass;

// The budget layer's part in the budget warning.
class IBudgetWarningState {
public:
    virtual ~IBudgetWarningState() = default;
    virtual std::int32_t WarningMargin() const = 0;
    virtual void SetWarningMargin(std::int32_t margin) = 0;
    // LoadBudgetState for the current user and now.
    virtual void LoadBudgetStateNow() = 0;
};

class TWarningDispatcher : public IWarnings, public IWarningActions {
public:
    // The settings, the texts and the sound player, messages, connection and main window are
    // the helpers' (its Ini, Locale and Services). Any service may be null: no sound, no window,
    // no budget layer, no hang-up.
    TWarningDispatcher(THelpToolsClass& tools, IWarningPresenter* presenter, IBudgetWarningState* budget);

    void FireWarning(int event, std::int32_t extra, const TTariffChangeData* change, double value) override;

    bool CanHangUp() override;
    bool Disconnect() override;
    void BudgetPageClosed(int step) override;
    void WarningWindowClosed() override;

private:
    THelpToolsClass& tools_;
    IWarningPresenter* presenter_;
    IBudgetWarningState* budget_;
};

} // namespace kalmora
