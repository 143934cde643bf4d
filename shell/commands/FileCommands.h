#pragma once
// The commands of the menu "Datei".

#include <QObject>

#include "shell/main/ShellContext.h"

namespace kalmora {

class FileCommands : public QObject {
    Q_OBJECT
public:
    explicit FileCommands(ShellContext& ctx);

private:
    ShellContext& ctx_;
};

} // namespace kalmora
