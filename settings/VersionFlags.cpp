/*
 * Keeps six Windows version flags at a fixed profile and turns Windows-style exit flags into one
 * request to the installed power service. The flags are filled during static initialisation; the
 * two setters can clear their flag but not set it again. setSystemPower has to come before
 * ShutdownWindows, which otherwise answers with a refusal at once.
 */
#include "settings/VersionFlags.h"

#include "settings/Services.h"

namespace kalmora {

std::uint8_t IsWin9x = 0;
std::uint8_t IsWin98OrME = 0;
std::uint8_t IsWinNT = 0;
std::uint8_t IsWinNT5 = 0;
std::uint8_t IsWinXP = 0;
std::uint8_t IsWinVista = 0;

namespace {
ISystemPower* gPower = nullptr;
// The flags above have constant initialisers, so their zeros are in place before this call
// overwrites them.
[[maybe_unused]] const bool gDetected = (DetectWindowsVersion(), true);
} // namespace

void DetectWindowsVersion() {
    IsWin9x = 0;
    IsWin98OrME = 0;
    IsWinNT = 1;
    IsWinNT5 = 1;
    IsWinXP = 1;
    IsWinVista = 1;
}

void SetIsWinNT(std::uint8_t keep) {
    if (keep == 0) IsWinNT = 0;
}

void SetIsWin98OrME(std::uint8_t keep) {
    if (keep == 0) IsWin98OrME = 0;
}

bool SetPrivilege(const std::string& /*name*/, bool /*on*/) { return true; }

void setSystemPower(ISystemPower* power) { gPower = power; }

void ShutdownWindows(unsigned flags, std::function<void(bool accepted, const std::string& refusal)> answered) {
    if (!gPower) {
        if (answered) answered(false, "Es ist kein Dienst zum Ausschalten des Rechners eingerichtet.");
        return;
    }
    ISystemPower::Action action = ISystemPower::LogOff;
    // EWX_LOGOFF is 0 and has no bit to test, so EWX_FORCE alone (4) stays a forced log-off.
    if (flags & EWX_REBOOT)
        action = ISystemPower::Reboot;
    else if (flags & (EWX_SHUTDOWN | EWX_POWEROFF))
        action = ISystemPower::PowerOff;
    SetPrivilege("SeShutdownPrivilege", true);
    gPower->endSession(action, (flags & EWX_FORCE) != 0, std::move(answered));
    SetPrivilege("SeShutdownPrivilege", false);
}

} // namespace kalmora
