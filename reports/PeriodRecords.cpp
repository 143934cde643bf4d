/*
 * Gathers the connection records of one or all users for a month, a set of ticked months or a
 * range of days, together with the labels that describe the period. The request is first turned
 * into a list of users, then its kind decides whether TFileIO is asked month by month or day by
 * day. Records are appended in reading order, and ResetEntryCache follows each read.
 */
#include "reports/PeriodRecords.h"

#include "engine/TFileIO.h"

namespace kalmora::reports {

// Expects two, two and four digits at offsets 0, 3 and 6; the characters between them are not
// examined. The outputs may be changed even when the result is false. The month is checked before
// DaysInMonth is asked about it.
bool ParseDateText(const std::string& text, int& day, int& month, int& year) {
    if (text.size() != 10) return false;
    auto num = [&](std::size_t at, std::size_t n, int& out) {
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    if (!num(0, 2, day) || !num(3, 2, month) || !num(6, 4, year)) return false;
    return month >= 1 && month <= 12 && day >= 1 && day <= THelpToolsClass::DaysInMonth(year, month);
}

PeriodRecords ReadPeriodRecords(TFileIO& io, const PeriodRequest& request,
                                const std::function<void(const std::string&, int)>& progress) {
    PeriodRecords out;
    BillPeriod& p = out.Period;
    // Calling an empty std::function would throw, so progress is optional here.
    auto say = [&](const std::string& text, int percent) {
        if (progress) progress(text, percent);
    };
    std::vector<std::string> users;
    // Entry 0 of Users is the label for all users, so real names start at 1. An index past the end
    // leaves the user list empty: the period is still described, but no records are read.
    if (request.UserIndex < 1) {
        p.AllUsers = true;
        for (std::size_t i = 1; i < request.Users.size(); ++i) users.push_back(request.Users[i]);
        p.UserText = request.Users.empty() ? std::string(AllUsersText) : request.Users[0];
    } else if (static_cast<std::size_t>(request.UserIndex) < request.Users.size()) {
        p.UserName = request.Users[static_cast<std::size_t>(request.UserIndex)];
        p.UserText = p.UserName;
        users.push_back(p.UserName);
    }
    p.Month = request.Month;
    p.Year = request.Year;
    p.MonthText = request.MonthText;
    p.YearText = request.YearText;

    // Records are taken from the entries before ResetEntryCache is called, and the list is not
    // touched afterwards.
    auto readMonth = [&](int month, int year) {
        for (const auto& user : users) {
            std::vector<TFileRecordClass*> list;
            io.GetPeriodEntries(user, month, year, list);
            for (const TFileRecordClass* e : list)
                if (e) out.Records.push_back(e->record);
            io.ResetEntryCache(false);
        }
    };

    switch (request.What) {
    case PeriodRequest::Kind::OneMonth:
        say("Lese Monatswerte...", 0);
        readMonth(request.Month, request.Year);
        p.SingleMonth = true;
        p.MonthCount = 1;
        break;
    case PeriodRequest::Kind::SeveralMonths:
        p.SingleMonth = false;
        p.MonthCount = 0;
        // Replaces the year set above, since the ticked months belong to TickYear.
        p.Year = request.TickYear;
        for (int i = 1; i <= 12; ++i) {
            if (!request.Ticks[static_cast<std::size_t>(i - 1)]) continue;
            ++p.MonthCount;
            // Dividing by 11 runs the gauge from 0 for January to 100 for December; July gives 600
            // / 11 = 54.
            say("Lese Monatwerte für Monat " + std::to_string(i) + "...", (i - 1) * 100 / 11);
            readMonth(i, request.TickYear);
        }
        p.PeriodLabelFrom = "ausgewählte Monat(e)";
        break;
    case PeriodRequest::Kind::DateRange: {
        p.SingleMonth = false;
        p.PeriodLabelFrom = "vom " + request.DateFrom;
        p.PeriodLabelTo = " bis " + request.DateTo;
        p.RangeFrom = request.DateFrom;
        p.RangeTo = request.DateTo;
        int d1, m1, y1, d2, m2, y2;
        // The labels and range texts are already set, so an unreadable date returns a described
        // period without records.
        if (!ParseDateText(request.DateFrom, d1, m1, y1) || !ParseDateText(request.DateTo, d2, m2, y2)) break;
        // The billing periods the range touches: the steps between the first and last period, plus one.
        p.MonthCount = io.MonthsBetween(request.DateFrom, request.DateTo) + 1;
        // Day numbers let the loop step across month and year ends by adding 1. If the range is
        // reversed, the loop does not run.
        const std::int32_t first = THelpToolsClass::DateToJulianDay(y1, m1, d1);
        const std::int32_t last = THelpToolsClass::DateToJulianDay(y2, m2, d2);
        for (const auto& user : users) {
            for (std::int32_t jd = first; jd <= last; ++jd) {
                std::uint16_t y, m, d;
                THelpToolsClass::JulianDayToDate(jd, y, m, d);
                // The percentage starts again for each user. From the 1st to the 11th, the 6th
                // gives 5 * 100 / 10 = 50; a single day would divide by zero and reports 100
                // instead.
                say("Lese Tageswerte " + THelpToolsClass::IntToStr2(d) + io.Locale.DateSeparator +
                        THelpToolsClass::IntToStr2(m) + io.Locale.DateSeparator + std::to_string(y) + "...",
                    last > first ? static_cast<int>((jd - first) * 100 / (last - first)) : 100);
                TFileIO::TEntryList list;
                io.CollectPeriodRangeEntries(user, d, m, y, list, true);
                for (int i = 0; i < list.Count(); ++i)
                    if (const TFileRecordClass* e = list.Objects(i)) out.Records.push_back(e->record);
                io.ResetEntryCache(false);
            }
        }
        break;
    }
    }
    return out;
}

} // namespace kalmora::reports
