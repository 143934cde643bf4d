// Kalmora: start-up of the program.
#include <QApplication>
#include <QLabel>
#include <QString>

#include "platform/Paths.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalmora32"));
    QLabel label(QStringLiteral("Kalmora\nEinstellungen: %1\nDaten: %2")
                     .arg(QString::fromStdString(kalmora::paths::configDir().string()),
                          QString::fromStdString(kalmora::paths::defaultDataDir().string())));
    label.setMargin(24);
    label.show();
    return app.exec();
}
