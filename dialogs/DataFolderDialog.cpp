/*
 * Asks for a folder and turns an existing one into the path of the data folder.
 */
#include "dialogs/DataFolderDialog.h"

#include <QDir>
#include <QFileInfo>

#include "dialogs/ModalRun.h"

namespace kalmora {

QString DataFolderOfChoice(const QString& chosen) {
    if (chosen.isEmpty()) return {};
    // The whole path is searched, so "/srv/kalmora/x" stays as it is, while "/srv" becomes
    // "/srv/Kalmora" and "/" becomes "/Kalmora".
    if (chosen.contains(QStringLiteral("KALMORA"), Qt::CaseInsensitive)) return chosen;
    return chosen.endsWith(QLatin1Char('/')) ? chosen + QStringLiteral("Kalmora") : chosen + QStringLiteral("/Kalmora");
}

QString BrowseForDataFolder(QWidget* owner) {
    const QString chosen = ChooseFolder(
        owner, QStringLiteral("Wählen Sie einen Ordner, in dem zukünftig die Datendateien abgelegt werden sollen."),
        QDir::homePath());
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) return {}; // cancel, or no file-system folder
    return DataFolderOfChoice(QDir::cleanPath(chosen));
}

} // namespace kalmora
