// The "&Tarifzonen" menu filled through the engine's tariff-menu sink.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "dialogs/TariffZoneMenu.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

TEST(TariffZoneMenu, StructuresAndZonesFollowTheEngine) {
    test::qtApp();
    QMenu menu(QStringLiteral("&Tarifzonen"));
    menu.addAction(QStringLiteral("&Tarifzone wählen..."));
    menu.addSeparator();
    std::vector<std::pair<int, int>> chosen;
    QtTariffMenuSink sink(&menu, [&](std::int32_t s, std::int32_t z) { chosen.push_back({s, z}); });

    auto build = [&] {
        sink.ClearStructures();
        sink.AddStructure(0, "Telekom");
        sink.AddZone(0, 0, "City");
        sink.AddZone(0, 1, "Region &50");
        sink.AddStructure(1, "City DM Test");
        sink.AddZone(1, 0, "Fern");
    };
    build();
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_EQ(menu.actions()[2]->text(), QStringLiteral("Telekom"));
    EXPECT_EQ(menu.actions()[2]->property("tag").toInt(), 0);
    EXPECT_EQ(menu.actions()[3]->property("tag").toInt(), 1);
    QAction* region = sink.ZoneAction(0, 1);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->text(), QStringLiteral("Region &50"));
    EXPECT_EQ(region->property("helpContext").toInt(), 4100);
    EXPECT_EQ(sink.StructureMenu(1)->actions().size(), 1);

    // Choosing a zone asks the main window; the check mark is the engine's to set.
    region->trigger();
    EXPECT_EQ(chosen, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_FALSE(region->isChecked());
    sink.SetZoneChecked(0, 1, true);
    EXPECT_TRUE(region->isChecked());
    sink.ZoneAction(1, 0)->trigger();
    EXPECT_EQ(chosen.back(), (std::pair<int, int>{1, 0}));
    sink.SetZoneChecked(0, 1, false);
    EXPECT_FALSE(region->isChecked());
    sink.SetZoneChecked(5, 5, true); // no such zone: nothing happens

    // A rebuild keeps the menu's own command and separator and replaces the rest.
    build();
    EXPECT_EQ(menu.actions().size(), 4);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("&Tarifzone wählen..."));
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    sink.ClearStructures();
    EXPECT_EQ(menu.actions().size(), 2);
}

} // namespace
} // namespace kalmora
