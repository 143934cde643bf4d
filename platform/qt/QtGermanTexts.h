#pragma once
// Qt's own windows (the print and file dialogs, standard buttons, context menus of edit fields)
// speak the desktop's language unless told otherwise. The program's texts are German, so Qt's
// German translation ("qtbase_de" from Qt's translations folder) is loaded whatever the desktop's
// language is.

#include <QString>

namespace kalmora {

// Installs Qt's German texts into the running application, once; later calls do nothing. True
// when they are installed (false without an application or when the translation is missing,
// Debian package qt6-translations-l10n).
bool InstallGermanQtTexts();

// The file of Qt's German translation that InstallGermanQtTexts loads.
QString GermanQtTextsFile();

} // namespace kalmora
