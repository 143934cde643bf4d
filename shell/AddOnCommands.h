#pragma once
// User switch, set-up assistant, online update and the add-on libraries.

#include <QObject>

#include "shell/ShellContext.h"

namespace kalmora {

class AddOnCommands : public QObject {
    Q_OBJECT
public:
    explicit AddOnCommands(ShellContext& ctx);

private:
    ShellContext& ctx_;
};

} // namespace kalmora
