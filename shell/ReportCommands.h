#pragma once
// The report windows: monthly bills, overview, statistics, printing, export and calendar.

#include <QObject>

#include "shell/ShellContext.h"

namespace kalmora {

class ReportCommands : public QObject {
    Q_OBJECT
public:
    explicit ReportCommands(ShellContext& ctx);

private:
    ShellContext& ctx_;
};

} // namespace kalmora
