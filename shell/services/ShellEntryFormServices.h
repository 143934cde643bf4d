#pragma once
// The entry form's services in the program: lead times from the connection defaults, the main
// window's structure and zone selection and its provider configuration.

#include <string>
#include <vector>

#include "dialogs/EntryDialogs.h"

namespace kalmora {

struct ShellContext;
class TMainMoreDlgs;

class ShellEntryFormServices final : public IEntryFormServices {
public:
    // `user`: the user whose entry the form holds.
    ShellEntryFormServices(ShellContext& ctx, TMainMoreDlgs& more, std::string user)
        : ctx_(ctx), more_(more), user_(std::move(user)) {}
    int LeadTimeOf(const std::string& target) override;
    bool SelectTariffs(std::string& tariffFile, std::string& zone) override;
    std::vector<std::string> ConfigureProviders() override;

private:
    ShellContext& ctx_;
    TMainMoreDlgs& more_;
    std::string user_;
};

} // namespace kalmora
