#pragma once
// Qt's own windows (the print and file dialogs, standard buttons, context menus of edit fields)
// speak the desktop's language unless told otherwise. The program's texts and formats are German,
// so Qt's German translation ("qtbase_de" from Qt's translations folder) is loaded and Qt's default
// locale is German (Germany) whatever the desktop's language is: dates, sizes, month and weekday
// names in Qt's widgets read German too. The desktop's own locale stays QLocale::system().

#include <QString>

namespace kalmora {

// Installs Qt's German texts into the running application and makes German Qt's default locale,
// once; later calls do nothing. True when the texts are installed (false without an application
// or when the translation is missing, Debian package qt6-translations-l10n).
bool InstallGermanQtTexts();

// The file of Qt's German translation that InstallGermanQtTexts loads.
QString GermanQtTextsFile();

} // namespace kalmora
