/*
 * Hands one partial save of the settings to settings::SavePartOrReport, together with the way to
 * read that part back.
 */
#include "shell/main/ShellContext.h"

#include "settings/SettingsIO.h"
#include "settings/TTheRegIniFile.h"

namespace kalmora {

bool SaveSettingsPart(ShellContext& ctx, const std::function<bool(TTheRegIniFile&)>& save,
                      const std::function<void(TTheRegIniFile&)>& reload) {
    TTheRegIniFile* reg = ctx.settingsEnv.Registry;
    if (!reg) return true;
    return settings::SavePartOrReport(
        *reg, &ctx.messages, [&] { return save(*reg); },
        [&] {
            // Calling an empty std::function would throw, and `reload` is empty by default.
            if (reload) reload(*reg);
        });
}

} // namespace kalmora
