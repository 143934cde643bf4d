#pragma once
// The German texts of dial-up connection states, for the monitor memo, the logs, the
// remote-server client and the dial dialog.

#include <cstdint>
#include <string>

namespace kalmora {

// Connection states of the dial-up watch (the values the rest of the program compares with).
inline constexpr std::uint32_t kRasConnected = 0x2000;
inline constexpr std::uint32_t kRasDisconnected = 0x2001;
inline constexpr std::uint32_t kRasAuthenticate = 5;
inline constexpr std::uint32_t kRasErrorInvalidHandle = 6;
// Reported through the state event when the watched handle was declared invalid.
inline constexpr std::int32_t kRasStateHandleInvalid = -9999;

// Sets `text` to the state's text; any state without a text (0x2000 among them) leaves it unchanged.
void RASStateText(std::int32_t state, std::string& text);

} // namespace kalmora
