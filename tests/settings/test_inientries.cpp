#include "settings/TIniEntries.h"

#include <gtest/gtest.h>

using namespace kalmora;

TEST(TIniEntriesTest, FreshObjectIsEmptyExceptVermittlaPort) {
    TIniEntries ini;
    EXPECT_TRUE(ini.PhoneFiles.empty());
    EXPECT_EQ(ini.Vermittla.Port, "4300");
}
