/*
 * Implements the classifier's host interface by passing each request on to the engine, the tariff
 * commands, the message box or the main window, and builds the classifier on top of it. The host
 * keeps almost no state of its own: answers are read from the shell context at the moment of the
 * call, so they follow changes made elsewhere. Its one own resource is the small info window.
 * ConnectionClassifier ties host, store, name source, checker and lead times together, and their
 * order of construction matters.
 */
#include "shell/commands/ConnectionClassifier.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "dialogs/TCDefaultsUserInfoWnd.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/qt/QtText.h"
#include "settings/TTheRegIniFile.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TIniEntries.h"
#include "shell/main/MainState.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/commands/TariffCommands.h"

namespace kalmora {

// The info window may still be open when the host goes; deleting a null pointer does nothing.
ShellClassifierHost::~ShellClassifierHost() { delete info_; }

void ShellClassifierHost::ShowDefaultsInfo(bool show) {
    if (show) {
        // The window is created on the first request and reused while it exists, so repeated calls
        // with true never open a second one.
        if (!info_) info_ = new TCDefaultsUserInfoWnd;
        info_->show();
        info_->raise();
        // show() only queues the painting. Without this the window could stay blank while the
        // caller works on; user input is left in the queue meanwhile.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else {
        delete info_;
        // Resetting the pointer makes a second hide harmless and lets the next show create a new
        // window.
        info_ = nullptr;
    }
}

namespace {
// Monitors that know no names: every source is named by its default.
class NoConnectionNames final : public IConnectionNameSource {
public:
    std::string RASConnectionName() override { return {}; }
    bool IsOneTarget(const std::string&) override { return false; }
    std::string CalledNumber() override { return {}; }
    std::string RASNumber() override { return {}; }
    std::string FritzName() override { return {}; }
    std::string RouterName() override { return {}; }
    std::string TapiCallNumber() override { return {}; }
    std::string TapiCallApp() override { return {}; }
    std::string VermittlaName() override { return {}; }
};
} // namespace

std::string ShellClassifierHost::CurrentUser() { return ctx_.state.CurrentUser; }
std::string ShellClassifierHost::CurrentTariffFile() { return ctx_.engine.CurrentFileName; }
std::string ShellClassifierHost::CurrentZoneName() { return ctx_.engine.CurrentZoneName; }

bool ShellClassifierHost::SelectZone(const std::string& tariffFile, const std::string& zone, bool) {
    // Any index that FindTarifZone leaves alone reaches SelectTariffZone as -1. The unnamed last
    // parameter has no influence here.
    std::int32_t s = -1, z = -1;
    ctx_.engine.FindTarifZone(tariffFile, zone, s, z);
    return tariffs_.SelectTariffZone(s, z);
}

bool ShellClassifierHost::IsCurrentZoneFree() { return ctx_.engine.IsCurrentZoneFree(); }
std::string ShellClassifierHost::CurrencySymbol() { return ctx_.engine.Locale.CurrencyString; }

bool ShellClassifierHost::CurrentProvider(std::int32_t& index, std::string& name) {
    const TProviderClass* p = ctx_.engine.Providers;
    // On false, index and name keep the caller's values, so they may be read only after true.
    if (!p || !p->CurrentEntry) return false;
    index = p->CurrentEntry->ProviderIndex;
    name = p->CurrentEntry->ProviderName;
    return true;
}

void ShellClassifierHost::SelectUserProviderByName(const std::string& user, bool active, const std::string& name) {
    if (ctx_.engine.Providers) ctx_.engine.Providers->SelectUserProviderByName(user, active, name);
}

bool ShellClassifierHost::HasUserProviderByName(const std::string& user, const std::string& name) {
    return ctx_.engine.Providers && ctx_.engine.Providers->HasUserProviderByName(user, name);
}

void ShellClassifierHost::AddUserProvider(const std::string& user, const std::string& name) {
    if (ctx_.engine.Providers) ctx_.engine.Providers->AddUserProvider(user, name);
}

void ShellClassifierHost::UpdateTariffMenus() { tariffs_.UpdateTariffOptionChecks(); }

std::uint8_t ShellClassifierHost::ConnectionCategory() {
    // A negative FixedCategory is reported as 0, since the return type is unsigned: -1 gives 0, 3
    // gives 3. The caller cannot tell an unset category from category 0.
    return ctx_.engine.FixedCategory < 0 ? 0 : static_cast<std::uint8_t>(ctx_.engine.FixedCategory);
}

void ShellClassifierHost::SetConnectionCategory(std::uint8_t category) { ctx_.engine.FixedCategory = category; }

void ShellClassifierHost::SaveTariffOptions() {
    SaveSettingsPart(ctx_, [this](TTheRegIniFile& reg) { return settings::SaveTariffOptions(ctx_.ini, reg); });
}

void ShellClassifierHost::AddMonitorLine(const std::string& line) { ctx_.main.AddMonitorLine(toQ(line)); }

int ShellClassifierHost::MessageBox(const std::string& text, const std::string& caption, int kind, int buttons) {
    return ctx_.messages.ProgMsgBox(text, caption, kind, buttons);
}

void ShellClassifierHost::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

bool ShellClassifierHost::ProviderExists(const std::string& name) {
    // Without a provider list no name exists, so the answer is false.
    return ctx_.engine.Providers && ctx_.engine.Providers->ProviderExists(name);
}

bool ShellClassifierHost::EnsurePhoneFile(const std::string& tariffFile) { return ctx_.engine.EnsurePhoneFile(tariffFile); }

void ShellClassifierHost::SavePhoneFiles() {
    SaveSettingsPart(ctx_, [this](TTheRegIniFile& reg) { return settings::SavePhoneFiles(ctx_.ini, reg); });
}

bool ShellClassifierHost::ReloadTariffs() { return more_.ReloadTariffs(false); }

// The checker receives references to the host, the store and the name source, so these must be
// declared before it in the class. The empty name source is created only when names is null.
ConnectionClassifier::ConnectionClassifier(ShellContext& ctx, TariffCommands& tariffs, TMainMoreDlgs& more,
                                           IConnectionNameSource* names, INewConnectionWizard* wizard)
    : host_(ctx, tariffs, more), store_(ctx.engine),
      noNames_(names ? nullptr : std::make_unique<NoConnectionNames>()),
      checker_(std::make_unique<TConnectionsDefaultsChecker>(ctx.ini, host_, names ? *names : *noNames_, store_,
                                                             wizard)),
      leadTimes_(*checker_) {}

// Members go in reverse order of declaration: lead times and checker first, then the name source,
// store and host they were built on.
ConnectionClassifier::~ConnectionClassifier() = default;

} // namespace kalmora
