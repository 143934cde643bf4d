// The connection printout against a memory sink: rows, grouping, subtotals, jobs.
#include <gtest/gtest.h>

#include "BillFixture.h"
#include "reports/ConnectionPrintout.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stand in the namespace of
// QString. The macro opens that namespace when Qt was built with one and is empty otherwise.
// Without the function, a failed comparison would list the string's characters one by one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace kalmora;
using namespace kalmora::reports;
using kalmora::test::FakeLookups;
using kalmora::test::Rec;

namespace {

// The category argument replaces the one in r. The medium is set last, through a view that writes
// into the finished record.
TConnectionRecord row(const Rec& r, const std::string& medium = "ISDN", std::uint8_t category = 0) {
    Rec copy = r;
    copy.category = category;
    TConnectionRecord rec = copy.make();
    ConnView(rec).SetMedium(medium);
    return rec;
}

struct Printout : ::testing::Test {
    FakeLookups lookups;
    MemoryTextSink sink;
    PrintoutContext ctx;
    void SetUp() override {
        // The context only points to the lookups. Both are members of the fixture, so the pointer
        // holds for the whole test.
        ctx.Lookups = &lookups;
        ctx.UserName = "Anna";
        // Category 0 has no entry here, and its group is headed "ohne Kategorie".
        lookups.categories = {{1, "Privat"}, {2, "Beruf"}, {3, "privat2"}};
    }
    // Expects success and returns the lines of the newest job, always for March 2005. A test of a
    // failing printer has to call PrintConnections itself.
    QStringList print(std::vector<TConnectionRecord> entries, bool heading, bool grouped) {
        EXPECT_TRUE(PrintConnections(sink, std::move(entries), 3, 2005, heading, grouped, ctx));
        return sink.Jobs.back().Lines;
    }
};

} // namespace

TEST(PrintoutPieces, CentringAlternatesFrontAndBack) {
    // Three blanks are missing here. They go to the front, the back and the front again, so an odd
    // one ends up in front.
    EXPECT_EQ(CentreText("10.03.2005", 13), "  10.03.2005 ");
    EXPECT_EQ(CentreText("1,00 €", 13), "    1,00 €   ");
    // A text one character short of the width gets no blank at all, so the result has 12
    // characters and not 13.
    EXPECT_EQ(CentreText("123456789012", 13), "123456789012"); // w characters stay
    EXPECT_EQ(CentreText("12345678901", 13), " 12345678901 ");
}

TEST_F(Printout, RowsCutMediumZoneAndBandAndCountMidnight) {
    Rec r;
    r.start = 86000;
    // An end before the start means the next day: 400 seconds up to midnight and 400 after it.
    r.end = 400; // past midnight: 800 seconds
    r.units = 7;
    r.charge = 1.5;
    r.providerCharge = 0.25;
    r.zone = "Regionalzone 50 bis 100";
    r.label = "Mondscheintarif lang";
    const QStringList lines = print({row(r, "ISDN-Karte 1"), row(r, "ISDN-Karte 12")}, false, false);
    ASSERT_EQ(sink.Jobs.size(), 1u);
    EXPECT_EQ(sink.Jobs[0].Title, "Kalmora druckt Verbindungen");
    EXPECT_EQ(lines[0], "Ausgewählte Verbindungen für Nutzer Anna");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Verbind.datum Verbind.dauer Medium      Einh. Tarifzone         Tarif                 "
                        "Gebühr            Providergebühr");
    EXPECT_EQ(lines[2].size(), 118);
    EXPECT_EQ(lines[3], QString(118, '-'));
    EXPECT_EQ(lines[4], "  15.03.2005  00:13:20 Std. ISDN-Karte 1    7 Regionalzone 50 b.Mondscheintari.     "
                        "    1,50 €              0,25 €   ");
    // Texts that are too long lose their end to a full stop and keep the column width. "ISDN-Karte
    // 1" just fits the 12 characters, while "ISDN-Karte 12" keeps 11 and the stop.
    EXPECT_TRUE(lines[5].contains("ISDN-Karte ." + QString("    7")));
    EXPECT_EQ(lines[6], QString(118, '-'));
    // Two rows of 800 seconds give 1600, printed as 00:26:40.
    EXPECT_EQ(lines[7], "**SUMMEN**    00:26:40 Std.                14" + QString(39, ' ') +
                            "    3,00 €              0,50 €   ");
    EXPECT_EQ(lines.size(), 8);
}

TEST_F(Printout, PeriodHeadingNamesThePeriodAndUser) {
    const QStringList lines = print({row(Rec{})}, true, false);
    // With the heading, period and user take a line each and the blank follows at index 2. Without
    // it, one sentence names the user and the blank is at index 1.
    EXPECT_EQ(lines[0], "Verbindungen vom 01.03.2005 bis 30.03.2005");
    EXPECT_EQ(lines[1], "Nutzer: Anna");
    EXPECT_EQ(lines[2], "");
}

TEST_F(Printout, GroupsByCategoryInCaseInsensitiveOrderWithSubtotals) {
    Rec r;
    r.charge = 1;
    const QStringList lines = print({row(r, "ISDN", 1), row(r, "ISDN", 0), row(r, "ISDN", 2)}, false, true);
    QStringList kinds;
    for (const QString& l : lines)
        if (l.startsWith("Kategorie: ") || l.startsWith("**")) kinds << l.left(l.indexOf("  ") > 0 ? l.indexOf("  ") : l.size());
    // The entries arrive as Privat, none, Beruf. Ignoring case, "ohne" sorts between "Beruf" and
    // "Privat"; by character code the capital P would come first.
    EXPECT_EQ(kinds, (QStringList{"Kategorie: Beruf", "**Z-SUMMEN**", "Kategorie: ohne Kategorie", "**Z-SUMMEN**",
                                  "Kategorie: Privat", "**Z-SUMMEN**", "**SUMMEN**"}));
    EXPECT_TRUE(lines.last().contains("3,00 €"));
    // each group has its own header
    EXPECT_EQ(lines.filter("Verbind.datum").size(), 3);
}

TEST_F(Printout, OneGroupGivesTheTotalOnlyAndDurationsPastADay) {
    Rec r;
    r.start = 0;
    r.end = 43500; // 12:05:00
    const QStringList lines = print({row(r, "ISDN", 2), row(r, "ISDN", 2)}, false, true);
    // A single group's subtotal would only repeat the total, and it is left out.
    EXPECT_EQ(lines.filter("**Z-SUMMEN**").size(), 0);
    // Twice 12:05:00 is 24:10:00: the hours run on past 24 instead of starting again at 0.
    EXPECT_TRUE(lines.last().startsWith("**SUMMEN**    24:10:00 Std."));
}

TEST_F(Printout, ProgressEndsAtHundredAndFailingPrinterReportsFalse) {
    std::vector<int> seen;
    ctx.Progress = [&](int p) { seen.push_back(p); };
    print({row(Rec{}), row(Rec{}), row(Rec{})}, false, false);
    // The comparison fixes number and order of the calls, so the repeated 100 at the end is part
    // of the expected behaviour.
    EXPECT_EQ(seen, (std::vector<int>{0, 100, 100}));
    sink.FailBegin = true;
    EXPECT_FALSE(PrintConnections(sink, {row(Rec{})}, 1, 2005, false, false, ctx));
}

TEST(TextPrinterDevice, LineBreaksFormFeedsAndRunsInOneLine) {
    MemoryTextSink sink;
    TextPrinter out(sink);
    ASSERT_TRUE(out.Begin("Job"));
    out.SetFont("Courier New", 10);
    out.Write("Nutzer : ", true);
    out.Write("Anna\nzweite");
    out.EndLine();
    // A form feed closes the open line and becomes a line of its own. The EndLine after it then
    // adds an empty line.
    out.Write("Ende\f");
    out.EndLine();
    out.Write("offen");
    // End also writes out the line still open, so "offen" is kept without an EndLine.
    EXPECT_TRUE(out.End());
    EXPECT_EQ(sink.Jobs[0].Lines, (QStringList{"Nutzer : Anna", "zweite", "Ende", "\f", "", "offen"}));
    const TextLine& first = sink.Jobs[0].Styled[0];
    // Pieces written with different weight stay separate runs of one line. The line break inside
    // the second Write ends that line after "Anna".
    ASSERT_EQ(first.Runs.size(), 2u);
    EXPECT_TRUE(first.Runs[0].Bold);
    EXPECT_FALSE(first.Runs[1].Bold);
    EXPECT_EQ(first.Font.Points, 10);
}
