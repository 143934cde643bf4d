/*
 * Builds one complete environment for loading and saving settings, all inside temporary folders. A
 * test writes registry values with put(), loads them with loadRegistry() and looks at the entries,
 * at stored() or at movedTo. The hive is shared between the fixture and reg, and env holds a plain
 * pointer to reg, so a test that reopens the hive must release both and set env.Registry again.
 */
#pragma once
// A fresh hive, INI store and data folder per test, with a fixed date for the defaults.

#include "settings/SettingsIO.h"
#include "settings/TTheIniFile.h"
#include "settings/TTheRegIniFile.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace kalmora::test {

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture() {
        dataDir = dirs.root / "KalmoraData";
        std::filesystem::create_directories(dataDir);
        hive = std::make_shared<RegistryHive>(dirs.config / "registry.db");
        reg = std::make_unique<TTheRegIniFile>(&messages, hive);
        iniStore = std::make_unique<TTheIniFile>(&messages);
        env.Registry = reg.get();
        env.Years = &years;
        env.Messages = &messages;
        env.CurrentYear = 2026;
        env.Defaults.now = 46000.5;
        env.Defaults.homePage = "https://kalmora.example";
        env.ProgramFolder = (dirs.root / "program").string();
        env.AppDataFolder = [this] { return dataDir.string(); };
        // No file is moved here; the call is only noted, so a test can tell whether and where a
        // move was asked for.
        env.MoveDataFiles = [this](const std::string& folder) { movedTo.push_back(folder); };
    }

    // Writes a value into a section below the Initialization key (or another area).
    void put(const std::string& section, const std::string& name, const std::string& value,
             const std::string& area = "Software\\Ostrel Software\\Kalmora\\Initialization") {
        // A failed assertion leaves only this helper, and the test goes on.
        ASSERT_TRUE(hive->writeValue(RegRoot::CurrentUser, area + "\\" + section, name, RegType::Text, value));
    }
    std::optional<std::string> stored(const std::string& section, const std::string& name,
                                      const std::string& area = "Software\\Ostrel Software\\Kalmora\\Initialization") {
        // A missing value gives nullopt and an empty one gives an empty text, so tests can tell
        // them apart.
        auto v = hive->readValue(RegRoot::CurrentUser, area + "\\" + section, name);
        if (!v) return std::nullopt;
        return v->data;
    }
    std::vector<std::string> names(const std::string& section,
                                   const std::string& area = "Software\\Ostrel Software\\Kalmora\\Initialization") {
        // When the hive has no answer for the key, the list is empty.
        return hive->valueNames(RegRoot::CurrentUser, area + "\\" + section).value_or(std::vector<std::string>{});
    }
    void touchDataFile(const std::string& name) { std::ofstream(dataDir / name) << "x"; }

    // A configuration that counts as complete: start-up values, a data folder and one tariff file.
    void putCompleteBase() {
        put("StartUp", "TAPISTART", "YES");
        put("StartUp", "CAPIRASSTART", "NO");
        put("StartUp", "VermittlaStart", "NO");
        put("StartUp", "NoMonitoring", "NO");
        put("PROGPARAMS", "USERDEFDATAPATH", dataDir.string());
        // The list says PHONE.TKM and the file is Phone.tkm: the load matches names in any case.
        put("PhoneFiles", "0", "PHONE.TKM");
        touchDataFile("Phone.tkm");
    }

    bool loadRegistry(TIniEntries& ini) { return settings::LoadSettings(ini, *reg, "", env); }

    // Declared first, so it is destroyed last, after the hive whose file lies inside.
    TempDirs dirs;
    std::filesystem::path dataDir;
    ScriptedMessages messages;
    std::shared_ptr<RegistryHive> hive;
    std::unique_ptr<TTheRegIniFile> reg;
    std::unique_ptr<TTheIniFile> iniStore;
    TYearList years;
    std::vector<std::string> movedTo;
    settings::SettingsEnvironment env;
};

} // namespace kalmora::test
