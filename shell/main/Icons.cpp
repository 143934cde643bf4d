#include "shell/main/Icons.h"

#include <QIcon>
#include <QString>

namespace kalmora {

const std::vector<IconFile>& IconTable() {
    static const std::vector<IconFile> table{
        {kProgramIconName, "apps", "kalmora"},
        // The main tray icon: idle, and the frames while a connection is metered.
        {"MAINICON", "status", "kalmora-idle"},
        {"TELMID", "status", "kalmora-metering-1"},
        {"TELUP", "status", "kalmora-metering-2"},
        // The same on 24 to 26 December.
        {"Z1", "status", "kalmora-christmas-idle"},
        {"Z2", "status", "kalmora-christmas-metering-1"},
        {"Z3", "status", "kalmora-christmas-metering-2"},
        // New mail: the letter blinks.
        {"WMAIL1", "status", "kalmora-mail"},
        {"WMAILBLANK", "status", "kalmora-mail-blank"},
        {"WMAIL2", "status", "kalmora-mail-new"},
        // The automatic disconnects and the dial-up icons.
        {"ZDISCTIME", "status", "kalmora-disconnect-time"},
        {"ZDISCTIME1", "status", "kalmora-disconnect-time-1"},
        {"ZDISCDOWN", "status", "kalmora-disconnect-download"},
        {"ZDISCDOWN1", "status", "kalmora-disconnect-download-1"},
        {"ZDISCNOW", "status", "kalmora-disconnect-now"},
        {"ZKALMORADNCONN", "status", "kalmora-connect-favourite"},
        // Least-cost routing.
        {"ZLCRICON", "status", "kalmora-least-cost"},
        {"ZLCRICON1", "status", "kalmora-least-cost-1"},
        // The busy B channels: none, the first, the second, both; red and green.
        {"ZRISDN", "status", "kalmora-isdn-red-free"},
        {"ZRISDN1", "status", "kalmora-isdn-red-b1"},
        {"ZRISDN2", "status", "kalmora-isdn-red-b2"},
        {"ZRISDN3", "status", "kalmora-isdn-red-both"},
        {"ZGISDN", "status", "kalmora-isdn-green-free"},
        {"ZGISDN1", "status", "kalmora-isdn-green-b1"},
        {"ZGISDN2", "status", "kalmora-isdn-green-b2"},
        {"ZGISDN3", "status", "kalmora-isdn-green-both"},
    };
    return table;
}

const IconFile* FindIcon(const std::string& resource) {
    for (const IconFile& icon : IconTable())
        if (resource == icon.resource) return &icon;
    return nullptr;
}

std::string IconResourcePath(const IconFile& icon) {
    return std::string(":/icons/") + icon.context + "/" + icon.file + ".svg";
}

QIcon ShellIcon(const std::string& resource) {
    const IconFile* icon = FindIcon(resource);
    if (!icon) return {};
    return QIcon(QString::fromStdString(IconResourcePath(*icon)));
}

QIcon ProgramIcon() { return ShellIcon(kProgramIconName); }

} // namespace kalmora
