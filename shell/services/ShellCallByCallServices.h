#pragma once
// The cheapest-provider search's services in the program: the logged-on user, the metering and
// budget state, the least-cost router, the tariff files, and the monitors' dial-up service
// (entries, a new entry for a by-call zone, dialing).

#include "dialogs/TCallbyCallProviderDlg.h"

namespace kalmora {

struct ShellContext;
class TMainMoreDlgs;
class TLCRClass;
class TRAS;

class ShellCallByCallServices final : public ICallByCallServices {
public:
    // `router`: the least-cost router of the logged-on user.
    ShellCallByCallServices(ShellContext& ctx, TMainMoreDlgs& more, TLCRClass& router)
        : ctx_(ctx), more_(more), router_(router) {}
    std::string CurrentUserName() override;
    bool ConnectionActive() override;
    bool BudgetExceeded() override;
    std::vector<TLCRCandidate> RoutingCandidates(const std::string& user, std::int32_t seconds) override;
    bool ReloadTariffs() override;
    void SavePhoneFiles() override;
    // Without a dial-up service (none on this system) there are no entries and nothing dials.
    std::string EntryNameOfNumber(const std::string& text) override;
    std::string EntryPhoneNumber(const std::string& entry) override;
    std::string PhoneNumberOfConnection(const std::string& entry) override;
    bool CreateProviderEntry(std::string& entry, const std::string& phoneNumber, const std::string& userName,
                             const std::string& password) override;
    void ReadEntries() override;
    bool DialEntry(const std::string& entry) override;

private:
    TRAS* ras() const;
    ShellContext& ctx_;
    TMainMoreDlgs& more_;
    TLCRClass& router_;
};

} // namespace kalmora
