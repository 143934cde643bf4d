#pragma once
// The connection-defaults windows' services in the program: the live settings, the tariff
// manager, the provider tariffs, the categories, the users and the phonebook of the engine, and
// the main window's structure and zone selection and provider configuration.

#include "monitoring/ui/TConnectionDefaultsDlg.h"

namespace kalmora {

struct ShellContext;
class TMainMoreDlgs;

class ShellConnectionDefaultsServices final : public IConnectionDefaultsServices {
public:
    ShellConnectionDefaultsServices(ShellContext& ctx, TMainMoreDlgs& more) : ctx_(ctx), more_(more) {}
    ConnectionDefaultsStart LiveSettings() override;
    std::vector<std::string> Zones(const std::string& tariffFile) override;
    std::string TariffTitle(const std::string& tariffFile) override;
    std::vector<std::pair<std::int32_t, std::string>> UserProviders(const std::string& user) override;
    std::string ProviderName(std::int32_t index) override;
    std::vector<std::pair<std::uint8_t, std::string>> Categories() override;
    void EditCategories(QWidget* owner) override;
    std::string EntryNameOfNumber(const std::string& number) override;
    std::vector<std::string> Users() override;
    bool SelectTariffs(std::string& tariffFile, std::string& zone) override;
    void ConfigureProviders() override;
    IMessages& Messages() override;
    IHelp& Help() override;
    bool Office97Font() override;

private:
    ShellContext& ctx_;
    TMainMoreDlgs& more_;
};

} // namespace kalmora
