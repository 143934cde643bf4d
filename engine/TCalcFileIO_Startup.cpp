// Tariff data at start-up: the check of the connection-defaults file, the tariff structures
// loaded and the first zone selected; a single compiled tariff file made on demand.

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace fs = std::filesystem;

ConnDefProviderLookup TCalcFileIO::ConnDefProviders() {
    ConnDefProviderLookup lookup;
    if (!Providers) return lookup;
    TProviderClass* p = Providers;
    lookup.IndexOfProvider = [p](const std::string& name) { return p->IndexOfProvider(name); };
    lookup.GetProviderName = [p](int index) { return p->GetProviderName(index); };
    lookup.HasUserProvider = [p](const std::string& user, int index) { return p->HasUserProvider(user, index); };
    lookup.AppendUserProvider = [p](std::unique_ptr<TUserProviderEntry> entry) { p->AppendUserProvider(std::move(entry)); };
    return lookup;
}

bool TCalcFileIO::CheckDataAtStartup() {
    // 1. The connection defaults.
    const fs::path connDef = ConnDefPath();
    std::error_code ec;
    if (fs::is_regular_file(connDef, ec)) {
        const auto size = fs::file_size(connDef, ec);
        if (!ec && size % ConnDefRecordSize != 0) {
            if (size % OldConnDefRecordSize == 0) {
                ConvertConnDefFile(ConnDefProviders());
            } else {
                // A file cut short by a crash keeps its records for the user: a copy is kept
                // aside before the file goes.
                const fs::path aside = paths::asidePath(connDef);
                const bool kept = paths::copyToNewFile(connDef, aside) || errno == EEXIST;
                if (Services.shell) Services.shell->CloseStartWindow(true);
                ShowMessage("Die Datei zur Speicherung der Voreinstellungen für Verbindungen besitzt eine ungültige "
                            "Größe. Die Datei wird gelöscht!",
                            mkFehler);
                if (kept) fs::remove(connDef, ec);
                ConnDefImage.clear();
                ConnDefFileSize = -1;
            }
        }
    }

    // 2. and 3. The chosen tariff files that exist, loaded.
    CollectTarifFiles(Ini.PhoneFiles, GetDataPath());
    const bool loaded = LoadTarifStructures();

    // 4. The zone menu and the first zone.
    if (loaded) {
        BuildTariffMenu();
        if (!Services.shell || !Services.shell->SelectTariffZone(0, 0, true)) CheckZone(0, 0);
        if (CurrentFileInfo && CurrentFileInfo->Activate10plus != 0 && !Ini.RabatteActive) {
            Ini.RabatteActive = true;
            if (SaveSettings) SaveSettings();
        }
    }

    // 5. At least one chosen file exists.
    if (!TitleList.empty()) return loaded;

    // 6. Without any tariff the program cannot run.
    if (Services.shell) Services.shell->CloseStartWindow(true);
    ShowMessage("Kalmora konnte keine Tarifinformationen finden. Anwendung wird beendet!", mkFehler);
    Ini.PhoneFiles.clear();
    if (SaveSettings) SaveSettings();
    if (Services.shell) Services.shell->RequestTerminateWithCode(1);
    return false;
}

bool TCalcFileIO::EnsurePhoneFile(const std::string& compiledFileName) {
    if (!IsPhoneFileName(compiledFileName)) return false;
    const fs::path data = RateReader().DataDir();
    if (paths::findFileNoCase(data, compiledFileName)) return true;
    TRateReaderClass reader(RateReader().ProgramDir(), data, Services);
    return reader.CompileRateFile(compiledFileName);
}

} // namespace kalmora
