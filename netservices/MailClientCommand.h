#pragma once
// The user's e-mail program: the command of the desktop's default mail program, and the start
// of a stored command line without a shell.

#include <functional>
#include <string>
#include <string_view>

namespace kalmora {

class IProcessLauncher;

// The Exec line of the desktop file that `xdg-mime query default x-scheme-handler/mailto`
// names, without its field codes; empty when there is none.
std::string GetEMailClientCommand();
// Tests replace where the command comes from (an empty function restores the system's).
void SetEMailClientCommandSource(std::function<std::string()> source);

// The Exec value of a desktop file's [Desktop Entry] group, empty when none.
std::string ExecLineOfDesktopFile(std::string_view text);
// An Exec value without the field codes (%f, %u, ... as whole arguments; %% becomes %).
std::string CleanExecLine(std::string_view exec);

// Splits a command line as a Windows command line is split and starts it without a shell;
// false when it is empty or did not start.
bool StartCommandLine(IProcessLauncher& launcher, const std::string& commandLine);

} // namespace kalmora
