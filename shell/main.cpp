// Kalmora: start-up of the program.
#include <QApplication>

#include <optional>

#include "dialogs/ProgMsgBox.h"
#include "dialogs/TTarifConvertUserInfoWnd.h"
#include "engine/TCalcFileIO.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "shell/StartUp.h"

using namespace kalmora;

namespace {

// What the engine asks of the program before the main window exists: the end of the program.
class StartShell : public IShell {
public:
    void RequestTerminate() override { RequestTerminateWithCode(0); }
    void RequestTerminateWithCode(int code) override { exitCode = code; }
    std::optional<int> exitCode;
};

} // namespace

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

    StartShell shell;
    CoreServices services;
    services.messages = &messages;
    services.shell = &shell;
    TCalcFileIO engine(ini, services);
    engine.SaveDataPathOnly = [&] { settings::SaveDataPath(ini, reg); };
    // A change of the one year list (a new year, a deleted year) reaches "YEARS" at once.
    engine.SaveSettings = [&] { settings::SaveSettingsOrReport(ini, env); };
    engine.RemoveInterruptedWrites();
    engine.SaveTariffUpdatesAvail = [&] { settings::SaveTariffUpdatesAvail(ini, reg); };
    engine.LoadOldProviderSettings = [&](TOwningStringList<TProviderForOneUser2x>& list) {
        settings::LoadProviderSettings(reg, list);
    };
    TariffConvertWindow waitWindow(ini, services);
    engine.CompileWindow = &waitWindow;
    start.dataFolder = engine.GetDataPath();
    engine.SetTariffFolders(paths::programDir(), start.dataFolder);
    if (ini.PhoneFiles.empty()) {
        // First start: the shipped sources compiled through the wait window, every compiled file chosen.
        engine.CheckRateFiles();
        engine.ListPhoneFiles(ini.PhoneFiles);
    }
    engine.CheckDataAtStartup();
    if (shell.exitCode) return *shell.exitCode;
    if (!start.configurationComplete) settings::SaveSettingsOrReport(ini, env);

    StatusWindow window(engine, start);
    window.show();
    return app.exec();
}
