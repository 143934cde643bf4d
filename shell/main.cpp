// Kalmora: start-up of the program.
#include <QApplication>

#include "dialogs/ProgMsgBox.h"
#include "engine/TCalcFileIO.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "shell/StartUp.h"

using namespace kalmora;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalmora32"));

    QtMessages messages;
    // Temporaries of settings writes that a crash interrupted are never read as settings.
    paths::removeInterruptedWrites(paths::configDir());
    auto hive = RegistryHive::current();
    if (auto report = hive->takeReport()) messages.ProgMsgBox(*report, "", mkWarnung, mbOK);
    TTheRegIniFile reg(&messages, hive);

    TIniEntries ini;
    settings::SettingsEnvironment env;
    env.Registry = &reg;
    env.Years = &ini.Years;
    env.Messages = &messages;

    StartUpResult start;
    start.configurationComplete = settings::LoadSettings(ini, reg, "", env);

    CoreServices services;
    services.messages = &messages;
    TCalcFileIO engine(ini, services);
    engine.SaveDataPathOnly = [&] { settings::SaveDataPath(ini, reg); };
    // A change of the one year list (a new year, a deleted year) reaches "YEARS" at once.
    engine.SaveSettings = [&] { settings::SaveSettingsOrReport(ini, env); };
    engine.RemoveInterruptedWrites();
    start.dataFolder = engine.GetDataPath();
    engine.SetTariffFolders(paths::programDir(), start.dataFolder);
    start.compiled = CompileShippedTariffs(engine, ini);
    engine.CollectTarifFiles(ini.PhoneFiles, start.dataFolder);
    engine.LoadTarifStructures();
    if (!start.configurationComplete || !start.compiled.empty()) settings::SaveSettingsOrReport(ini, env);

    StatusWindow window(engine, start);
    window.show();
    return app.exec();
}
