#pragma once
// The operating system's services as the program sees them: the message box, sound, help,
// process start and the end of the session. The stand-ins in platform/qt implement them; the
// core reaches them through settings/Services.h, which bundles them with the program's own.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kalmora {

// Message kinds of ProgMsgBox.
enum MsgKind : int { mkFehler = 0, mkInformation = 1, mkFrage = 2, mkWarnung = 3, mkBestaetigung = 4 };
// Button sets (the caller gives one bit).
enum MsgButtons : int {
    mbAbortRetryIgnore = 1, mbOK = 2, mbOKCancel = 4, mbRetryCancel = 8, mbYesNo = 16, mbYesNoCancel = 32
};
// Results: the number of the button pressed.
enum MsgResult : int { mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

class IMessages {
public:
    virtual ~IMessages() = default;
    // The one message box of the program: text, caption (empty: the kind's default caption),
    // kind (0..4, any other: no icon, empty caption), button set; returns the button pressed.
    virtual int ProgMsgBox(const std::string& text, const std::string& caption, int kind, int buttons) = 0;
};

class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void setStepText(const std::string& text) = 0;   // the main window's reading label
    virtual void setPercent(int percent) = 0;                // the status gauge, 0..100
    virtual void pump() = 0;                                 // let the user interface breathe
};

class ISound {
public:
    virtual ~ISound() = default;
    // Plays a sound file asynchronously; ".Default" or an empty name plays the desktop's default sound.
    virtual void play(const std::string& fileOrAlias) = 0;
    virtual void beep() = 0;
};

// The help commands that callers hand to IHelp::HelpCommand.
enum HelpCommandCode : int {
    hcContext = 1,      // show the topic of a context number
    hcQuit = 2,         // close the help viewer
    hcContents = 3,     // show the contents
    hcContextPopup = 8, // show a context as a pop-up
    hcFinder = 11,      // show the contents with the topic list
};

// The program's help, asked for the contexts of the program's help topics.
class IHelp {
public:
    virtual ~IHelp() = default;
    virtual bool ShowHelpContext(std::uint32_t context) = 0;
    virtual bool HelpCommand(int command, std::uint32_t data) = 0;
};

class IProcessLauncher {
public:
    virtual ~IProcessLauncher() = default;
    // Starts a program with an argument list, never through a shell. Returns false when it did not start.
    virtual bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& workingDir) = 0;
    // Opens a document or address with the desktop's default application without waiting for
    // it. `failed` (may be empty) runs once when the desktop could not open it (no opener, no
    // application for the document, no browser): later, on the main thread, never before this
    // returns.
    virtual void openDocument(const std::string& fileOrUrl, std::function<void()> failed) = 0;
};

// Ends the desktop session or the machine (systemd-logind on Linux).
class ISystemPower {
public:
    virtual ~ISystemPower() = default;
    enum Action { LogOff = 0, Reboot = 1, PowerOff = 2 };
    // true when the request was accepted; otherwise why it was refused, in German.
    using Answer = std::function<void(bool accepted, const std::string& refusal)>;
    // Asks for `action` without waiting for the service: `answered` (may be empty) gets the
    // answer later, on the caller's thread.
    virtual void endSession(Action action, bool force, Answer answered) = 0;
};

} // namespace kalmora
