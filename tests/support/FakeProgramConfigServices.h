#pragma once
// Fakes of the program's services for "Programmkonfiguration" and its extended settings
// (header-only): what the program has is set in plain fields, what the dialog asks for is
// recorded; a service left as it is answers "nothing there" or "cancelled".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/TProgCfgDlg.h"
#include "platform/qt/GlobalHotKey.h"
#include "support/WarningFakes.h"

namespace kalmora::test {

// A global key that records its registrations (the shortcut value; -1 for an unregister) and
// refuses them when `accept` is off, as a desktop without global keys does.
class RecordingHotKey : public IGlobalHotKey {
public:
    bool accept = true;
    std::vector<int> registered;
    bool Register(std::uint16_t shortcut) override {
        registered.push_back(shortcut);
        return accept;
    }
    void Unregister() override { registered.push_back(-1); }
};

class FakeProgramConfigServices : public IProgramConfigServices {
public:
    explicit FakeProgramConfigServices(IMessages& messages) : messages_(messages) {}

    // The program's state.
    bool autoStart = false;
    bool capiRas = true;
    std::vector<int> comPorts;
    std::string currentStructure;
    std::vector<std::string> zones;
    RecordingHotKey mainKey;
    RecordingSound sound;
    // The next test key; empty: one that accepts.
    std::function<std::unique_ptr<IGlobalHotKey>()> makeTestKey;
    // The windows behind the dialog; empty: cancelled.
    std::function<bool(TIniEntries& copy)> advancedMonitoring;
    std::function<bool(TEXTENDEDCFG& block)> editPorts;
    std::function<bool(std::string& structure, std::string& zone)> selectTariffs;
    QString browsedFolder;
    std::function<bool(const std::string& file)> exportSettings, importSettings;

    // What was asked for.
    std::vector<bool> autoStartSet;
    int holidaysShown = 0;

    IMessages& Messages() override { return messages_; }
    bool EditPorts(TEXTENDEDCFG& block, QWidget*) override { return editPorts && editPorts(block); }
    QString BrowseDataFolder(QWidget*) override { return browsedFolder; }
    ISound& Sound() override { return sound; }
    bool IsAutoStartEnabled() override { return autoStart; }
    void SetAutoStart(bool on) override {
        autoStartSet.push_back(on);
        autoStart = on;
    }
    bool AnyCapiRasSource() override { return capiRas; }
    std::vector<int> ComPorts() override { return comPorts; }
    bool EditAdvancedMonitoring(TIniEntries& copy, QWidget*) override {
        return advancedMonitoring && advancedMonitoring(copy);
    }
    std::string CurrentStructure() override { return currentStructure; }
    std::vector<std::string> ZoneNames(const std::string&) override { return zones; }
    bool SelectTariffs(std::string& structure, std::string& zone, QWidget*) override {
        return selectTariffs && selectTariffs(structure, zone);
    }
    void ShowHolidays(QWidget*) override { ++holidaysShown; }
    IGlobalHotKey& MainHotKey() override { return mainKey; }
    std::unique_ptr<IGlobalHotKey> MakeTestHotKey() override {
        return makeTestKey ? makeTestKey() : std::make_unique<RecordingHotKey>();
    }
    bool ExportSettings(const std::string& file) override { return exportSettings && exportSettings(file); }
    bool ImportSettings(const std::string& file) override { return importSettings && importSettings(file); }

private:
    IMessages& messages_;
};

} // namespace kalmora::test
