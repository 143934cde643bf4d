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
    auto hive = RegistryHive::current();
    if (auto report = hive->takeReport()) messages.ProgMsgBox(*report, "", mkWarnung, mbOK);
    TTheRegIniFile reg(&messages, hive);

    TIniEntries ini;
    std::vector<std::int32_t> years;
    settings::SettingsEnvironment env;
    env.Registry = &reg;
    env.Years = &years;
    env.Messages = &messages;

    StartUpResult start;
    start.configurationComplete = settings::LoadSettings(ini, reg, "", env);

    CoreServices services;
    services.messages = &messages;
    TCalcFileIO engine(ini, services);
    engine.SaveDataPathOnly = [&] { settings::SaveDataPath(ini, reg); };
    start.dataFolder = engine.GetDataPath();
    engine.RemoveSortLeftovers();
    engine.SetTariffFolders(paths::programDir(), start.dataFolder);
    start.compiled = CompileShippedTariffs(engine, ini);
    engine.CollectTarifFiles(ini.PhoneFiles, start.dataFolder);
    engine.LoadTarifStructures();
    if (!start.configurationComplete || !start.compiled.empty()) settings::SaveSettingsOrReport(ini, env);

    StatusWindow window(engine, start);
    window.show();
    return app.exec();
}
