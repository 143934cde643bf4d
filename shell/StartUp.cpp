/*
 * Compiles the tariff sources the engine reports as stale, fills an empty tariff list in the
 * settings, and shows the loaded state in a simple window. The window only reads: it takes the
 * structures already in the engine, so they must be loaded before it is built.
 */
#include "shell/StartUp.h"

#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/PhoneFile.h"
#include "engine/TCalcFileIO.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"

namespace kalmora {

std::vector<std::string> CompileShippedTariffs(TCalcFileIO& engine, TIniEntries& ini) {
    std::vector<std::string> compiled;
    std::vector<std::string> stale;
    engine.RateReader().ListStaleRateFiles(stale);
    for (const auto& source : stale) {
        // The first six characters are replaced: "abcdef12" becomes "Phone.12". A shorter name
        // would make substr throw. A source that fails to compile is left out of the result.
        std::string target = "Phone." + source.substr(6);
        if (engine.RateReader().CompileRates(source, target)) compiled.push_back(target);
    }
    // Every compiled file of the data folder is offered when the settings list none.
    if (ini.PhoneFiles.empty()) {
        std::error_code ec;
        // With the error code no exception is thrown: a folder that cannot be read, or an error on
        // the way, just ends the loop.
        for (std::filesystem::directory_iterator it(engine.RateReader().DataDir(), ec), end; !ec && it != end;
             it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (IsPhoneFileName(name)) ini.PhoneFiles.push_back(name);
        }
        // Directory order is unspecified, so sorting keeps the list the same from run to run.
        std::sort(ini.PhoneFiles.begin(), ini.PhoneFiles.end());
    }
    return compiled;
}

StatusWindow::StatusWindow(TCalcFileIO& engine, const StartUpResult& start, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Kalmora32"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    QString text = QStringLiteral("Einstellungen: %1\nDatenordner: %2\nProgrammordner: %3")
                       .arg(toQ((paths::configDir() / "registry.db").string()), toQ(start.dataFolder),
                            toQ(paths::programDir().string()));
    if (!start.configurationComplete) text += QStringLiteral("\nErster Start: die mitgelieferten Tarife wurden übersetzt.");
    layout->addWidget(new QLabel(text, central));

    auto* tree = new QTreeWidget(central);
    tree->setHeaderLabels({QStringLiteral("Tarifstruktur / Tarifzone"), QStringLiteral("Datei")});
    for (const auto& s : engine.Structures) {
        // The tree owns its items, and each zone hangs below its structure.
        auto* item = new QTreeWidgetItem(tree, {toQ(s->FileInfo.Title), toQ(s->FileName)});
        std::vector<std::string> zones;
        engine.GetZoneNames(s->FileName, zones);
        for (const auto& z : zones) new QTreeWidgetItem(item, {toQ(z)});
    }
    tree->expandAll();
    tree->resizeColumnToContents(0);
    layout->addWidget(tree);
    setCentralWidget(central);
    resize(640, 480);
}

} // namespace kalmora
