#pragma once
// The left bar and the window, tray and web commands of the main window.

#include <QObject>

#include "shell/ShellContext.h"

namespace kalmora {

class NavigationCommands : public QObject {
    Q_OBJECT
public:
    explicit NavigationCommands(ShellContext& ctx);

private:
    ShellContext& ctx_;
};

} // namespace kalmora
