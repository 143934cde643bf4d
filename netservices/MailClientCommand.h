#pragma once
// The user's e-mail program: the command of the desktop's default mail program, and the start
// of a stored command line without a shell.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QObject;

namespace kalmora {

class IProcessLauncher;

// What the desktop said about its mail program.
struct MailClientAnswer {
    // The Exec line of the desktop file that `xdg-mime query default x-scheme-handler/mailto`
    // names, without its field codes; empty when there is none.
    std::string command;
    // False: xdg-mime did not answer within its time (it was ended); nothing is known.
    bool answered = true;
};

// Asks the desktop for its mail program without waiting: `done` runs on the main thread with
// the answer, unless `context` has gone by then. xdg-mime is asked once for the run: an answer
// is kept and handed at once (before this returns) to later requests; requests made while the
// question runs get its answer. One that does not come within the deadline ends the question
// (xdg-mime is ended) and is not kept: the next request asks again.
void RequestEMailClientCommand(QObject* context, std::function<void(const MailClientAnswer&)> done);
// The answer kept for the run; nothing while none came.
std::optional<std::string> KnownEMailClientCommand();
// How long xdg-mime may take (ms); tests shorten it.
inline constexpr int kMailClientQueryMs = 5000;
void SetEMailClientQueryDeadline(int ms);
// Tests replace where the command comes from: the function answers every request at once (an
// empty function restores the system's, and forgets the kept answer).
void SetEMailClientCommandSource(std::function<std::string()> source);
// The message when the mail program could not be asked for.
inline constexpr const char* kMailClientUnknown =
    "Das E-Mail-Programm des Desktops konnte nicht ermittelt werden: xdg-mime hat nicht rechtzeitig "
    "geantwortet.";

// The Exec value of a desktop file's [Desktop Entry] group, empty when none.
std::string ExecLineOfDesktopFile(std::string_view text);
// An Exec value without the field codes (%f, %u, ... as whole arguments; %% becomes %).
std::string CleanExecLine(std::string_view exec);

// Splits a command line as a Windows command line is split and starts it without a shell;
// false when it is empty or did not start.
bool StartCommandLine(IProcessLauncher& launcher, const std::string& commandLine);

} // namespace kalmora
