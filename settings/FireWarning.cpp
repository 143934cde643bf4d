#include "settings/FireWarning.h"

#include <exception>

#include "settings/TIniEntries.h"

namespace kalmora {

TWarningDispatcher::TWarningDispatcher(TIniEntries& ini, const IWarningTexts& texts, IWarningPresenter* presenter,
                                       ISound* sound, IBudgetWarningState* budget, IConnectionControl* connection,
                                       IMessages* messages, IShell* shell)
    : ini_(ini), texts_(texts), presenter_(presenter), sound_(sound), budget_(budget), connection_(connection),
      messages_(messages), shell_(shell) {}

void TWarningDispatcher::FireWarning(int event, std::int32_t extra, const TTariffChangeData* change, double value) {
    if (event < 0 || event > kWarnTariffChange) return;
    const TWarningEntry entry = ini_.GetWarning(event);
    WarningDecision d;
    try {
        d = DecideWarning(event, entry, extra, change, value, ini_.ExtendedCfg.CURRENCYBASE, texts_);
    } catch (const std::exception&) {
        // A text that cannot be made leaves the window out; the sound still plays.
        d = {};
        d.Sound = WarningSound(entry);
    }
    if (d.Sound && sound_) sound_->play(*d.Sound);
    try {
        if (d.BudgetMargin && budget_) budget_->SetWarningMargin(*d.BudgetMargin);
        if (d.Window && presenter_) presenter_->ShowWarning(*d.Window, *this);
    } catch (const std::exception&) {
        // An error while a window is prepared leaves no message.
    }
}

bool TWarningDispatcher::CanHangUp() {
    try {
        return connection_ && connection_->IsConnected();
    } catch (const std::exception&) {
        return false;
    }
}

bool TWarningDispatcher::Disconnect() {
    if (CanHangUp()) {
        bool hungUp = false;
        try {
            hungUp = connection_->HangUp();
        } catch (const std::exception&) {
        }
        if (!hungUp) {
            if (messages_) messages_->ProgMsgBox("Die Verbindung konnte nicht getrennt werden!", "", mkFehler, mbOK);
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
    if (static_cast<std::size_t>(kWarnBudget) < ini_.Warnings.size()) ini_.Warnings[kWarnBudget].Warned = !again;
}

void TWarningDispatcher::WarningWindowClosed() {
    if (shell_) shell_->HideTaskbarButton();
}

} // namespace kalmora
