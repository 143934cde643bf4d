#pragma once
// The settings as the program keeps them in its hive (in the configuration folder that the
// environment names), loaded and saved with the project's own readers and writers: for tests
// that prepare or judge what a program run leaves. Header-only.

#include <chrono>
#include <string>

#include "platform/RegistryHive.h"
#include "settings/SettingsIO.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "support/Fakes.h"

namespace kalmora::test {

// Runs `use(store, env)` over the hive with a settings environment for `ini`.
template <class Use>
bool WithStoredSettings(TIniEntries& ini, const std::string& programFolder, Use use) {
    OkMessages messages;
    TTheRegIniFile registry(&messages, RegistryHive::current());
    settings::SettingsEnvironment env;
    env.Registry = &registry;
    env.Years = &ini.Years;
    env.Messages = &messages;
    env.ProgramFolder = programFolder;
    return use(registry, env);
}

// The settings as the program loads them at its start; false when they are not complete.
inline bool LoadStoredSettings(TIniEntries& ini, const std::string& programFolder = {}) {
    return WithStoredSettings(ini, programFolder, [&](TTheRegIniFile& store, settings::SettingsEnvironment& env) {
        return settings::LoadSettings(ini, store, "", env);
    });
}

// Writes `ini` as the program saves its whole settings; in the file when it returns (a save
// that found a running program holding the lock waits here for the hive's writer).
inline bool SaveStoredSettings(TIniEntries& ini, const std::string& programFolder = {}) {
    return WithStoredSettings(ini, programFolder, [&](TTheRegIniFile& store, settings::SettingsEnvironment& env) {
        RegistryHive& hive = store.Hive();
        return settings::SaveSettings(ini, store, "", env) && hive.waitForWrites(std::chrono::minutes(2)) &&
               !hive.tellWriteFailure();
    });
}

} // namespace kalmora::test
