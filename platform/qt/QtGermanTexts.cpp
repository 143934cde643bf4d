/*
 * Loads Qt's German translation into the application object and switches the default locale, using
 * a named child translator as the mark that this is done.
 */
#include "platform/qt/QtGermanTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kalmora {

namespace {
const char* const kTranslatorName = "kalmora-qt-german";
} // namespace

QString GermanQtTextsFile() {
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_de.qm"));
}

bool InstallGermanQtTexts() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // A failed attempt deletes its translator, so the next call finds none and tries again.
    if (app->findChild<QTranslator*>(QLatin1String(kTranslatorName), Qt::FindDirectChildrenOnly)) return true;
    // Set before loading, so it stays German even when the translation is missing.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto* translator = new QTranslator(app); // lives as long as the application
    translator->setObjectName(QLatin1String(kTranslatorName));
    if (!translator->load(GermanQtTextsFile()) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace kalmora
