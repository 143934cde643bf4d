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
#include "shell/main/ShellContext.h"

namespace kalmora {

class TariffCommands;
class TCDefaultsUserInfoWnd;
class TMainMoreDlgs;

// The main window's side of the classifier.
class ShellClassifierHost final : public IClassifierHost {
public:
    ShellClassifierHost(ShellContext& ctx, TariffCommands& tariffs, TMainMoreDlgs& more)
        : ctx_(ctx), tariffs_(tariffs), more_(more) {}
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
    // The main window's reload of the chosen tariff structures: a choice that cannot be loaded
    // leaves the structures loaded before in use.
    bool ReloadTariffs() override;

private:
    ShellContext& ctx_;
    TariffCommands& tariffs_;
    TMainMoreDlgs& more_;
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
    ConnectionClassifier(ShellContext& ctx, TariffCommands& tariffs, TMainMoreDlgs& more, IConnectionNameSource* names,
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
