#include "settings/FireWarning.h"

#include <exception>

#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"

namespace kalmora {

TWarningDispatcher::TWarningDispatcher(THelpToolsClass& tools, IWarningPresenter* presenter,
                                       IBudgetWarningState* budget)
    : tools_(tools), presenter_(presenter), budget_(budget) {}

void TWarningDispatcher::FireWarning(int event, std::int32_t extra, const TTariffChangeData* change, double value) {
    if (event < 0 || event > kWarnTariffChange) return;
    const TWarningEntry entry = tools_.Ini.GetWarning(event);
    WarningDecision d;
    try {
        d = DecideWarning(event, entry, extra, change, value, tools_.Ini.ExtendedCfg.CURRENCYBASE, tools_);
    } catch (const std::exception&) {
        // A text that cannot be made leaves the window out; the sound still plays.
        d = {};
        d.Sound = WarningSound(entry);
    }
    if (d.Sound && tools_.Services.sound) tools_.Services.sound->play(*d.Sound);
    try {
        if (d.BudgetMargin && budget_) budget_->SetWarningMargin(*d.BudgetMargin);
        if (d.Window && presenter_) presenter_->ShowWarning(*d.Window, *this);
    } catch (const std::exception&) {
        // An error while a window is prepared leaves no message.
    }
}

bool TWarningDispatcher::CanHangUp() {
    try {
        return tools_.Services.connection && tools_.Services.connection->IsConnected();
    } catch (const std::exception&) {
        return false;
    }
}

bool TWarningDispatcher::Disconnect() {
    if (CanHangUp()) {
        IMessages* messages = tools_.Services.messages;
        bool hungUp = false;
        try {
            // Whether the link went is known later: a link that stays is told then.
            hungUp = tools_.Services.connection->HangUp([messages](bool ended) {
                if (!ended && messages) messages->ProgMsgBox(kLinkNotEnded, "", mkFehler, mbOK);
            });
        } catch (const std::exception&) {
        }
        if (!hungUp) {
            if (messages) messages->ProgMsgBox(kLinkNotEnded, "", mkFehler, mbOK);
            return false;
        }
    }
    return true;
}

void TWarningDispatcher::BudgetPageClosed(int step) {
    const bool again = step == 5 || step == 10 || step == 15 || step == 20;
    if (budget_) {
        budget_->SetWarningMargin(again ? budget_->WarningMargin() + step : 0);
        budget_->LoadBudgetStateNow();
    }
    // With a new step the budget warning comes again at the new percentage; switched off, it
    // stays silent for the rest of the connection.
    if (static_cast<std::size_t>(kWarnBudget) < tools_.Ini.Warnings.size()) tools_.Ini.Warnings[kWarnBudget].Warned = !again;
}

void TWarningDispatcher::WarningWindowClosed() {
    if (tools_.Services.shell) tools_.Services.shell->HideTaskbarButton();
}

} // namespace kalmora
