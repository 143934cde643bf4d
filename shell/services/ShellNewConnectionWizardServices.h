#pragma once
// The new-connection wizard's services in the program: the templates of the program folder's
// "ConnTempEx.dat" for the tariff files compiled in the data folder, the tariff in force, the
// user's providers, the main window's zone tree and its provider configuration.

#include <filesystem>

#include "monitoring/ui/TNewConnectionFoundDlg.h"

namespace kalmora {

struct ShellContext;
class TMainMoreDlgs;
class TariffZoneChoice;

class ShellNewConnectionWizardServices final : public INewConnectionWizardServices {
public:
    ShellNewConnectionWizardServices(ShellContext& ctx, TMainMoreDlgs& more, TariffZoneChoice& zones,
                                     std::filesystem::path programDir)
        : ctx_(ctx), more_(more), zones_(zones), programDir_(std::move(programDir)) {}
    bool LoadTemplates(std::vector<TConnectionTemplate>& templates) override;
    WizardTariffState CurrentTariff() override;
    std::vector<std::string> UserProviders() override;
    // The zone tree over the current structure and zone; a confirmed pair becomes the main
    // window's at once. Without the provider charged, a zone without prices is pointed out.
    std::pair<std::string, std::string> ChangeTariff(bool calcProvider) override;
    std::vector<std::string> ConfigureProviders() override;
    IMessages& Messages() override;
    IHelp& Help() override;
    bool Office97Font() override;

private:
    ShellContext& ctx_;
    TMainMoreDlgs& more_;
    TariffZoneChoice& zones_;
    std::filesystem::path programDir_;
};

} // namespace kalmora
