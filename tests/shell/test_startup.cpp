/*
 * Takes a first start through an empty temporary data folder: the shipped tariffs are compiled,
 * the results are collected and loaded into the engine, and the status window builds its tree from
 * the loaded structures. The order matters, because the tree can only show what was loaded before
 * it.
 */
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "engine/TCalcFileIO.h"
#include "settings/TIniEntries.h"
#include "shell/StartUp.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"

using namespace kalmora;

TEST(StartUp, FirstStartCompilesTheShippedTariffsOnceAndShowsTheirZones) {
    test::qtApp();
    test::TempDirs dirs;
    TIniEntries ini;
    test::ScriptedMessages messages;
    CoreServices services;
    services.messages = &messages;
    TCalcFileIO engine(ini, services);
    engine.SetTariffFolders(KALMORA_SOURCE_RESOURCES, dirs.data);

    auto compiled = CompileShippedTariffs(engine, ini);
    EXPECT_FALSE(compiled.empty());
    EXPECT_EQ(ini.PhoneFiles.size(), compiled.size());
    EXPECT_TRUE(CompileShippedTariffs(engine, ini).empty()); // nothing stale the second time

    engine.CollectTarifFiles(ini.PhoneFiles, dirs.data);
    ASSERT_TRUE(engine.LoadTarifStructures());
    StartUpResult start;
    start.dataFolder = dirs.data.string();
    StatusWindow window(engine, start);
    auto* tree = window.findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    // A compiled file that failed to load would leave the tree short of a top-level item here.
    ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(compiled.size()));
    EXPECT_GT(tree->topLevelItem(0)->childCount(), 0); // the zones of the structure
}
