#pragma once
// The connection classifier as the main window runs it: its host over the window, the tariff
// manager and the provider tariffs, the defaults file of the engine, the monitors' names of the
// connection and the new-connection wizard; and the lead times of the connection defaults for
// the recalculation (ILeadTimes).

#include <memory>
#include <string>
#include <utility>

#include "engine/TRecalculation.h"
#include "monitoring/TConnectionsDefaultsChecker.h"
#include "shell/ShellContext.h"

namespace kalmora {

class TariffCommands;
class TCDefaultsUserInfoWnd;

// The main window's side of the classifier.
class ShellClassifierHost final : public IClassifierHost {
public:
    ShellClassifierHost(ShellContext& ctx, TariffCommands& tariffs) : ctx_(ctx), tariffs_(tariffs) {}
    ~ShellClassifierHost() override;
    ShellClassifierHost(const ShellClassifierHost&) = delete;
    ShellClassifierHost& operator=(const ShellClassifierHost&) = delete;

    std::string CurrentUser() override;
    std::string CurrentTariffFile() override;
    std::string CurrentZoneName() override;
    bool SelectZone(const std::string& tariffFile, const std::string& zone, bool byRouter) override;
    bool IsCurrentZoneFree() override;
    std::string CurrencySymbol() override;
    bool CurrentProvider(std::int32_t& index, std::string& name) override;
    void SelectUserProviderByName(const std::string& user, bool active, const std::string& name) override;
    bool HasUserProviderByName(const std::string& user, const std::string& name) override;
    void AddUserProvider(const std::string& user, const std::string& name) override;
    void UpdateTariffMenus() override;
    std::uint8_t ConnectionCategory() override;
    void SetConnectionCategory(std::uint8_t category) override;
    void SaveTariffOptions() override;
    void AddMonitorLine(const std::string& line) override;
    int MessageBox(const std::string& text, const std::string& caption, int kind, int buttons) override;
    void ProcessMessages() override;
    bool ProviderExists(const std::string& name) override;
    // "Kalmora führt die Konfiguration für diese Verbindung durch..." while a template is applied.
    void ShowDefaultsInfo(bool show) override;
    bool EnsurePhoneFile(const std::string& tariffFile) override;
    void SavePhoneFiles() override;
    bool ReloadTariffs() override;

    // Saves the tariff options of the settings (the classifier's snapshot while it holds one).
    std::function<void()> saveTariffOptions;
    std::function<void()> savePhoneFiles;

private:
    ShellContext& ctx_;
    TariffCommands& tariffs_;
    TCDefaultsUserInfoWnd* info_ = nullptr;
};

// The lead time of a target in the user's connection defaults.
class ClassifierLeadTimes final : public ILeadTimes {
public:
    explicit ClassifierLeadTimes(TConnectionsDefaultsChecker& checker) : checker_(checker) {}
    std::int32_t GetLeadTime(const std::string& target, const std::string& user) override {
        return checker_.GetLeadTime(target, user);
    }

private:
    TConnectionsDefaultsChecker& checker_;
};

// Owns the classifier and what it runs on.
class ConnectionClassifier {
public:
    // `names` null: the monitors know no names (every source gets its default name).
    ConnectionClassifier(ShellContext& ctx, TariffCommands& tariffs, IConnectionNameSource* names,
                         INewConnectionWizard* wizard);
    ~ConnectionClassifier();

    TConnectionsDefaultsChecker& Checker() { return *checker_; }
    ShellClassifierHost& Host() { return host_; }
    ILeadTimes& LeadTimes() { return leadTimes_; }

private:
    ShellClassifierHost host_;
    FileIOConnDefStore store_;
    std::unique_ptr<IConnectionNameSource> noNames_;
    std::unique_ptr<TConnectionsDefaultsChecker> checker_;
    ClassifierLeadTimes leadTimes_;
};

} // namespace kalmora

namespace kalmora {
struct NewConnectionWizardContext;
class TMainMoreDlgs;
class TariffZoneChoice;
// What the new-connection wizard offers: the usable templates of the program folder's
// "ConnTempEx.dat", the current tariff and options, the user's providers, and the change of the
// main window's tariff structure and zone (ChangeWizardTariff).
NewConnectionWizardContext WizardContextOf(ShellContext& ctx, const std::string& programDir, TMainMoreDlgs& more,
                                           TariffZoneChoice& zones);
// The wizard's "Ändern": the zone tree over the current structure and zone; a confirmed pair
// becomes the main window's at once. Without the provider charged, a zone without prices is
// pointed out. Gives the structure title and zone in force afterwards.
std::pair<std::string, std::string> ChangeWizardTariff(ShellContext& ctx, TMainMoreDlgs& more, TariffZoneChoice& zones,
                                                       bool calcProvider);
} // namespace kalmora
