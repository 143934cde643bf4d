// The records of a bill read from period files that the engine wrote.

#include "engine/test_fileio_fixture.h"

#include "BillFixture.h"
#include "reports/PeriodRecords.h"

namespace kalmora::test {
namespace {

using reports::PeriodRequest;

class PeriodRecordsTest : public FileIOTest {
protected:
    // The charges are gross amounts at 19 percent: 1.19 stands for 1.00 net, 0.595 for 0.50 and
    // 0.119 for 0.10. The distinct start seconds let the tests tell the records apart.
    void SetUp() override {
        FileIOTest::SetUp();
        writeUsers({"Anna", "Bernd"});
        ASSERT_TRUE(io->LoadUsers(3, 2005));
        add("Anna", "14.03.2005", 100, 1.19);
        add("Bernd", "14.03.2005", 200, 2.38);
        add("Anna", "16.03.2005", 300, 0.595);
        add("Anna", "17.03.2005", 400, 0.119);
        add("Anna", "02.04.2005", 500, 11.9);
    }
    // Stores a one-minute connection of one unit. A failed ASSERT leaves this helper only; the
    // caller goes on.
    void add(const std::string& user, const std::string& date, int start, double charge) {
        ConnectionValues v;
        v.userName = user;
        v.date = date;
        v.start = start;
        v.end = start + 60;
        v.units = 1;
        v.charge = charge;
        v.zoneName = "Fern";
        ASSERT_TRUE(io->AddEntry(v, counts, sums));
    }
    // Index 0 selects every user, 1 Anna and 2 Bernd. The kind of period stays at its default,
    // which reads the single month.
    PeriodRequest request(int userIndex) const {
        PeriodRequest r;
        r.Users = {reports::AllUsersText, "Anna", "Bernd"};
        r.UserIndex = userIndex;
        r.Month = 3;
        r.Year = 2005;
        return r;
    }
    static std::vector<std::pair<std::string, std::int32_t>> who(const reports::PeriodRecords& p) {
        std::vector<std::pair<std::string, std::int32_t>> out;
        for (const auto& r : p.Records) out.emplace_back(ConstConnView(r).UserName(), ConstConnView(r).Start());
        return out;
    }
    TPeriodCounts counts{};
    TPeriodSums sums{};
};

TEST_F(PeriodRecordsTest, OneMonthEveryUserInListOrder) {
    auto p = reports::ReadPeriodRecords(*io, request(0));
    EXPECT_TRUE(p.Period.AllUsers);
    EXPECT_TRUE(p.Period.SingleMonth);
    EXPECT_EQ(p.Period.MonthCount, 1);
    using V = std::vector<std::pair<std::string, std::int32_t>>;
    // Users come one after the other in list order, so Bernd's record of the 14th follows Anna's
    // of the 17th. Anna's April record is left out.
    EXPECT_EQ(who(p), (V{{"Anna", 100}, {"Anna", 300}, {"Anna", 400}, {"Bernd", 200}}));

    p = reports::ReadPeriodRecords(*io, request(2));
    EXPECT_FALSE(p.Period.AllUsers);
    EXPECT_EQ(p.Period.UserName, "Bernd");
    EXPECT_EQ(who(p), (V{{"Bernd", 200}}));

    // The bill of what was read: net of the gross charges.
    TIniEntries tax;
    tax.TAX = 19;
    FakeLookups look;
    reports::BillCalculator calc(tax, look);
    auto m = calc.Compute(reports::ReadPeriodRecords(*io, request(1)), {});
    // 1.904 gross divided by 1.19 gives 1.60 net.
    EXPECT_NEAR(m.Phone.Net, (1.19 + 0.595 + 0.119) / 1.19, 1e-9);
    EXPECT_EQ(m.Phone.Rows.at(0).UnitsText, "3");
}

TEST_F(PeriodRecordsTest, SeveralMonthsAndRanges) {
    auto r = request(1);
    r.What = PeriodRequest::Kind::SeveralMonths;
    // The ticks count from zero: these are March, April and August. Anna has three records in
    // March and one in April, which makes the four below, and August counts as a month although it
    // is empty.
    r.Ticks[2] = r.Ticks[3] = r.Ticks[7] = true;
    r.TickYear = 2005;
    auto p = reports::ReadPeriodRecords(*io, r);
    EXPECT_EQ(p.Period.MonthCount, 3);
    EXPECT_EQ(p.Period.PeriodLabelFrom, "ausgewählte Monat(e)");
    EXPECT_EQ(p.Records.size(), 4u);

    r.What = PeriodRequest::Kind::DateRange;
    r.DateFrom = "16.03.2005";
    // The last day belongs to the range: the record of 02.04. is the third one, after those of the
    // 16th and 17th.
    r.DateTo = "02.04.2005";
    p = reports::ReadPeriodRecords(*io, r);
    EXPECT_EQ(p.Period.PeriodLabelFrom, "vom 16.03.2005");
    EXPECT_EQ(p.Period.PeriodLabelTo, " bis 02.04.2005");
    EXPECT_EQ(p.Period.MonthCount, 2); // two billing periods touched
    EXPECT_EQ(p.Records.size(), 3u);

    // Both ends on the same day must not read its period twice; Anna and Bernd have one record
    // each.
    r.DateFrom = r.DateTo = "14.03.2005"; // one day, read once
    r.UserIndex = 0;
    p = reports::ReadPeriodRecords(*io, r);
    EXPECT_EQ(p.Period.MonthCount, 1);
    EXPECT_EQ(p.Records.size(), 2u);
}

} // namespace
} // namespace kalmora::test
