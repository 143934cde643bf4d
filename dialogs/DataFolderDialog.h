#pragma once
// The folder dialog in which the user picks a new data folder.

#include <QString>

class QWidget;

namespace kalmora {

// The data folder for a chosen folder: the choice itself when its name holds "Kalmora" (in any
// case), else a folder "Kalmora" below it. An empty choice gives the empty text.
QString DataFolderOfChoice(const QString& chosen);

// Shows the folder dialog; the empty text on cancel (the caller then keeps the old folder).
QString BrowseForDataFolder(QWidget* owner);

} // namespace kalmora
