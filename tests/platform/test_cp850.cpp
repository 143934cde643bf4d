// Code page 850: every byte round-trips, Windows-1252 bytes are read as such, and characters
// without a DOS code become "?".
#include <gtest/gtest.h>

#include "platform/Cp850.h"

using namespace kalmora;

TEST(Cp850, EveryByteRoundTripsAndGermanLettersHaveTheirCodes) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(cp850::fromUtf8(cp850::toUtf8(all)), all);
    EXPECT_EQ(cp850::fromUtf8("äöüÄÖÜß"), "\x84\x94\x81\x8E\x99\x9A\xE1");
    EXPECT_EQ(cp850::toUtf8("\x84\xB3\xFE"), "ä│■");
    EXPECT_EQ(cp850::fromUtf8("5 € – ok"), "5 ? ? ok");
    // Bytes that are no UTF-8 are Windows-1252: 0xE4 is "ä".
    EXPECT_EQ(cp850::fromUtf8("B\xE4r"), "B\x84r");
    EXPECT_EQ(cp850::fromUtf8("\xF0\x9D\x84\x9E"), "?"); // beyond the basic plane
}
