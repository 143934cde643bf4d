/*
 * Checks byte by byte how numbers and text are laid into fixed-size records, and how text and
 * fractions are converted. The record tests write at an offset, look at the raw array and read the
 * value back, so an error shared by setter and getter still shows. The later tests run over a
 * whole code table and over rows of rounding results.
 */
#include <gtest/gtest.h>

#include "platform/ByteRecord.h"
#include "platform/Cp1252.h"
#include "platform/NumberRules.h"

using namespace kalmora;

TEST(ByteRecord, IntegersAreLittleEndianAndUnaligned) {
    ByteRecord<16> r;
    bytes::setI32(r.span(), 1, -2);
    bytes::setU16(r.span(), 5, 0x1234);
    bytes::setDouble(r.span(), 7, 1.5);
    EXPECT_EQ(r.data[1], 0xFE);
    EXPECT_EQ(r.data[4], 0xFF);
    EXPECT_EQ(r.data[5], 0x34);
    EXPECT_EQ(r.data[6], 0x12);
    EXPECT_EQ(bytes::getI32(r.span(), 1), -2);
    EXPECT_EQ(bytes::getU16(r.span(), 5), 0x1234);
    EXPECT_EQ(bytes::getDouble(r.span(), 7), 1.5);
    EXPECT_EQ(r.data[13], 0xF8); // 1.5 = 0x3FF8000000000000
    EXPECT_EQ(r.data[14], 0x3F);
    // Eight bytes from offset 9 would end at 17, one past the record; so would four from 13.
    EXPECT_THROW(bytes::getDouble(r.span(), 9), RecordError);
    EXPECT_THROW(bytes::setI32(r.span(), 13, 0), RecordError);
}

TEST(ByteRecord, ZeroTerminatedTextIsCutToWidthMinusOne) {
    ByteRecord<8> r;
    // The filling shows which bytes the call has touched.
    r.data.fill(0xAA);
    bytes::setZText(r.span(), 0, 6, "Müller");
    EXPECT_EQ(r.data[1], 0xFC); // ü in Windows-1252
    EXPECT_EQ(r.data[5], 0);
    EXPECT_EQ(r.data[6], 0xAA); // outside the field
    EXPECT_EQ(bytes::getZText(r.span(), 0, 6), "Mülle");
    r.data.fill('x');
    EXPECT_EQ(bytes::getZText(r.span(), 0, 4), "xxx"); // no terminator: never read past the field
}

TEST(ByteRecord, ShortStringLengthIsChecked) {
    ByteRecord<6> r;
    bytes::setShortString(r.span(), 0, 6, "Tarif €");
    // One of the six bytes holds the length, so five characters remain and the rest is cut.
    EXPECT_EQ(r.data[0], 5);
    EXPECT_EQ(bytes::getShortString(r.span(), 0, 6), "Tarif");
    // A length of 6 would need seven bytes.
    r.data[0] = 6;
    EXPECT_THROW(bytes::getShortString(r.span(), 0, 6), RecordError);
}

TEST(Cp1252, RoundTripsTheWholeTable) {
    std::string all;
    for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
    std::string utf8 = cp1252::toUtf8(all);
    EXPECT_TRUE(cp1252::isValidUtf8(utf8));
    EXPECT_EQ(cp1252::fromUtf8(utf8), all);
    EXPECT_EQ(cp1252::toUtf8("\x80"), "€");
    EXPECT_EQ(cp1252::fromUtf8("ÄÖÜäöüß€"), "\xC4\xD6\xDC\xE4\xF6\xFC\xDF\x80");
    EXPECT_EQ(cp1252::fromUtf8("Ω"), "?");
    EXPECT_EQ(cp1252::fromUtf8("\xE4"), "\xE4"); // a stray Windows-1252 byte stays
}

TEST(NumberRules, TruncIntRoundCeil) {
    struct Case { double v; long trunc; long round; long ceil; };
    // Round takes halves to the even neighbour: 2.5 gives 2, 3.5 gives 4. Trunc goes towards zero,
    // so -2.7 gives -2.
    const Case cases[] = {{2.5, 2, 2, 3}, {3.5, 3, 4, 4}, {-2.5, -2, -2, -2}, {-2.7, -2, -3, -2},
                          {0.49999, 0, 0, 1}, {7.0, 7, 7, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(Trunc(c.v), c.trunc) << c.v;
        EXPECT_EQ(Int(c.v), static_cast<double>(c.trunc)) << c.v;
        EXPECT_EQ(Round(c.v), c.round) << c.v;
        EXPECT_EQ(Ceil(c.v), c.ceil) << c.v;
    }
}
