#include "platform/qt/DocumentsFolder.h"

#include <QStandardPaths>

#include "platform/Paths.h"
#include "platform/qt/QtText.h"

namespace kalmora {

std::filesystem::path DocumentsFolder() {
    // Qt names "~/Documents" when the desktop names no folder, whether or not it exists: the
    // program never makes an English-named folder, nor opens a chooser on a missing one.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    std::error_code ec;
    if (folder.isEmpty() || !std::filesystem::is_directory(pathFromQ(folder), ec)) return paths::homeDir();
    return pathFromQ(folder);
}

} // namespace kalmora
