#pragma once
// The special-tariffs dialog's services in the program: the engine's structures, zones and the
// logged-on user's CityPlus allowance, the main window's zone tree, the account correction with
// the main window's periods and years under user right 10.

#include "dialogs/TSonderTarifeDlg.h"

namespace kalmora {

struct ShellContext;
class TMainMoreDlgs;

class ShellSpecialTariffsServices final : public ISpecialTariffsServices {
public:
    ShellSpecialTariffsServices(ShellContext& ctx, TMainMoreDlgs& more) : ctx_(ctx), more_(more) {}
    std::string CurrentFile() override;
    std::vector<std::string> ZoneNames(const std::string& file) override;
    bool Prepared(const std::string& file, int zone, bool cityPlus) override;
    std::int32_t CityPlusBalance() override;
    void SetCityPlusBalance(std::int32_t seconds) override;
    bool SelectZone(std::string& file, std::string& zone) override;
    bool MayCorrectAccount() override;
    void CorrectAccount(const std::vector<std::string>& zoneNames, const std::string& file) override;
    IMessages& Messages() override;
    IHelp& Help() override;

private:
    ShellContext& ctx_;
    TMainMoreDlgs& more_;
};

} // namespace kalmora
