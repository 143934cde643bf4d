#pragma once
// The commands of the menu "Ansicht" that the window itself carries out.

#include <QObject>

#include "shell/main/ShellContext.h"

namespace kalmora {

class ViewCommands : public QObject {
    Q_OBJECT
public:
    explicit ViewCommands(ShellContext& ctx);

    // Shows the tool bar as stored and checks its action.
    void ApplyToolbarSetting();
    // "Leiste sichtbar": the tool bar follows the check mark, which is stored.
    void MainMenuToolbar1ActiveClick();

private:
    ShellContext& ctx_;
};

} // namespace kalmora
