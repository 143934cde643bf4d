#include "platform/qt/DocumentsFolder.h"

#include <QStandardPaths>

#include "platform/Paths.h"
#include "platform/qt/QtText.h"

namespace kalmora {

std::filesystem::path DocumentsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) return paths::homeDir();
    return pathFromQ(folder);
}

} // namespace kalmora
