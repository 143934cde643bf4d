#pragma once
// The tariff option switches and the configuration commands of the menu "Verwaltung".

#include <QObject>

#include "shell/ShellContext.h"

namespace kalmora {

class OptionCommands : public QObject {
    Q_OBJECT
public:
    explicit OptionCommands(ShellContext& ctx);

private:
    ShellContext& ctx_;
};

} // namespace kalmora
