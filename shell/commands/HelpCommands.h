#pragma once
// The small information windows the menus open: the command-line switches and the about box.

#include <QObject>

#include "shell/main/ShellContext.h"

namespace kalmora {

class IHelp;
class IProcessLauncher;
class ISound;
struct AboutInfo;

class HelpCommands : public QObject {
    Q_OBJECT
public:
    HelpCommands(ShellContext& ctx, IHelp* help, IProcessLauncher* launcher, ISound* sound);

    // "Kommandozeilenparameter...": the list of the command-line switches.
    void Kommandozeilenparameter1Click();
    // "Info...": the about box.
    void Info1Click();

    // What the about box shows of the program: its version and compile date; the support and
    // homepage addresses when known.
    AboutInfo AboutFacts() const;

private:
    ShellContext& ctx_;
    IHelp* help_;
    IProcessLauncher* launcher_;
    ISound* sound_;
};

} // namespace kalmora
