#pragma once
// The commands of the menu "Datei" and the tray menu's "Kalmora beenden".

#include <QObject>

#include "shell/ShellContext.h"

namespace kalmora {

class FileCommands : public QObject {
    Q_OBJECT
public:
    explicit FileCommands(ShellContext& ctx);

    // Ends the program when the main window is not busy.
    void Beenden1Click();

private:
    ShellContext& ctx_;
};

} // namespace kalmora
