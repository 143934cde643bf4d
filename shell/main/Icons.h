#pragma once
// The program's pictures, looked up by name through one table. Each is an SVG file of
// resources/icons/<context>/<file>.svg, compiled into the program (so it runs from the source
// tree as installed) and installed under the same name into the desktop's icon theme
// (share/icons/hicolor/scalable/<context>/): the program icon as "apps/kalmora", which the desktop
// entry names, the tray pictures under "status".

#include <string>
#include <vector>

class QIcon;

namespace kalmora {

struct IconFile {
    const char* resource; // the name the program asks for ("MAINICON", "TELMID", "ZGISDN1", ...)
    const char* context;  // "apps" or "status"
    const char* file;     // the file name without ".svg"
};

// The name of the program icon in the table (the desktop entry's "Icon").
inline constexpr const char* kProgramIconName = "kalmora";

// Every picture of the program, the program icon first.
const std::vector<IconFile>& IconTable();
// The table's entry for `resource`; null when the table has none.
const IconFile* FindIcon(const std::string& resource);
// The resource path of an entry (":/icons/<context>/<file>.svg").
std::string IconResourcePath(const IconFile& icon);

// The picture of an icon resource; a null icon for a name that the table does not hold.
QIcon ShellIcon(const std::string& resource);
// The program's own icon: the window's and every dialog's.
QIcon ProgramIcon();

} // namespace kalmora
