#pragma once
// Starting the program with the desktop session: an XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/kalmora.desktop" (else "~/.config/autostart/..."), a copy of the
// program's desktop entry (resources/kalmora.desktop) whose "Exec" names the program file by its
// absolute path, with no argument: the session starts it as the menu does. The autostart is "on"
// when that file names this program; switching it off removes only such a file, so an entry of
// another program (another installation) is left alone.

#include <filesystem>
#include <string>

namespace kalmora {

class IMessages;

// The autostart entry's path.
std::filesystem::path AutoStartFile();
// The absolute path of the running program file.
std::string RunningProgramPath();

// Whether a desktop session can start the program file at `programPath` from an entry: a
// session that follows GLib starts none whose path holds a "%" or bytes that are no UTF-8.
bool SessionCanStart(const std::string& programPath);
// Whether the autostart entry names `programPath` (empty: the running program).
bool IsAutoStartEnabled(const std::string& programPath = {});
// Writes (atomically) or removes the entry; a path the session cannot start is refused. A
// failure is told through `messages` (kind "Fehler", caption "Kalmora - AutoStart") when given.
// True when the entry is as asked.
bool SetAutoStart(bool on, IMessages* messages = nullptr, const std::string& programPath = {});

// The autostart entry for a program file, and the program file an entry's "Exec" names (its
// first word, quotes and the desktop-entry escapes undone; empty when there is none).
std::string AutoStartEntryText(const std::string& programPath);
std::string ExecProgramOfEntry(const std::string& entryText);

} // namespace kalmora
