#pragma once
// The platform flags that older code consults to behave differently per Windows family.
// On Linux the profile is fixed: the NT family up to Vista, never Windows 9x. Two command-line
// switches can clear IsWinNT and IsWin98OrME for testing the other code paths.

#include <cstdint>
#include <functional>
#include <string>

namespace kalmora {

class ISystemPower;

extern std::uint8_t IsWin9x;
extern std::uint8_t IsWin98OrME;
extern std::uint8_t IsWinNT;
extern std::uint8_t IsWinNT5;
extern std::uint8_t IsWinXP;
extern std::uint8_t IsWinVista;

// Sets the six flags; runs once when the module is initialised.
void DetectWindowsVersion();
// A flag of 0 clears the version flag; 1 changes nothing.
void SetIsWinNT(std::uint8_t keep);
void SetIsWin98OrME(std::uint8_t keep);

// Process privileges do not exist here: switching one always succeeds and changes nothing.
bool SetPrivilege(const std::string& name, bool on);

// Flags of ShutdownWindows, as the callers pass them.
enum : unsigned { EWX_LOGOFF = 0, EWX_SHUTDOWN = 1, EWX_REBOOT = 2, EWX_FORCE = 4, EWX_POWEROFF = 8 };
// Asks the installed power service to end the session; nothing waits for its answer.
// `answered` (may be empty) gets true when it accepted, otherwise false with the German reason
// for the caller's message (at once when there is no service).
// EWX_REBOOT restarts (with or without EWX_SHUTDOWN); EWX_SHUTDOWN or EWX_POWEROFF power off.
void ShutdownWindows(unsigned flags, std::function<void(bool accepted, const std::string& refusal)> answered);
void setSystemPower(ISystemPower* power);

} // namespace kalmora
