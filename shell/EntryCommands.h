#pragma once
// The commands on the month view's connections: entries, sorting, checks and the list's outputs.

#include <QObject>

#include "shell/ShellContext.h"

namespace kalmora {

class EntryCommands : public QObject {
    Q_OBJECT
public:
    explicit EntryCommands(ShellContext& ctx);

private:
    ShellContext& ctx_;
};

} // namespace kalmora
