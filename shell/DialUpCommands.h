#pragma once
// The dial-up menus, their entry commands and the least-cost-routing commands.

#include <QObject>

#include "shell/ShellContext.h"

namespace kalmora {

class DialUpCommands : public QObject {
    Q_OBJECT
public:
    explicit DialUpCommands(ShellContext& ctx);

private:
    ShellContext& ctx_;
};

} // namespace kalmora
