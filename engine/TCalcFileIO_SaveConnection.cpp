// The end of a connection: the running connection priced for the telephone and the provider,
// stored as a connection record, and booked into the budget, the CityPlus allowance and the
// provider's free time.

#include <algorithm>
#include <exception>

#include "engine/BookingJournal.h"
#include "engine/ConnDefFile.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/NumberRules.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {

constexpr const char* kInactiveToolTip = "Kalmora (inaktiv)";

// Share of the CityPlus seconds used that fall into the first billing period of a connection
// that crossed the end of the period; 0 without CityPlus units.
std::int32_t FirstPeriodShare(std::int32_t secondsUsed, std::int32_t units, std::int32_t unitsFirstPeriod) {
    if (units <= 0) return 0;
    return static_cast<std::int32_t>(Round(static_cast<double>(secondsUsed) / units * unitsFirstPeriod));
}

// Provider pricing of the whole connection.
struct ProviderCharge {
    double Total = 0, SingleChannel = 0;
    std::int32_t Units = 0;
    bool LimitReached = false;
    std::string DisplayName;
    std::int32_t MainFreeUsed = 0, MainBeforeMidnight = -1;
    std::int32_t SegmentFreeSum = 0, SegmentBeforeMidnightSum = 0;
};

} // namespace

std::string TAPIMediaModeText(std::int32_t mediaMode) {
    switch (mediaMode) {
    case 4: return "Voice";
    case 8: return "automatisch Voice";
    case 16: return "Modem";
    case 32: return "Fax G3";
    case 64: return "TDD";
    case 128: return "Fax G4";
    case 256: return "Digitale Daten";
    case 512: return "Teletext";
    case 1024: return "Videotext";
    case 2048: return "Telex";
    case 4096: return "Kommunikationsmix";
    case 8192: return "ADSI";
    case 16384: return "Voiceerkennung";
    case 0x4500: return "X.25 Verbindung";
    default: return "Unbekannt";
    }
}

void SplitSecondsOfDay(std::int32_t second, std::uint16_t& hours, std::uint16_t& minutes, std::uint16_t& seconds) {
    std::int32_t h = second / 3600;
    if (h == 24) h = 0;
    const std::int32_t rest = second % 3600;
    hours = static_cast<std::uint16_t>(h);
    minutes = static_cast<std::uint16_t>(rest / 60);
    seconds = static_cast<std::uint16_t>(rest % 60);
}

void TCalcFileIO::ShowConnectionEndLabels(double charge, double providerCharge, std::int32_t duration) {
    ConnectionView.ProviderCost = providerCharge;
    ConnectionView.CurrentValueLabel = CostText(charge + providerCharge);
    ConnectionView.CurrentConnectionTimeLabel = DurationText(duration);
    if (ConnectionView.LabelsChanged) ConnectionView.LabelsChanged();
}

void TCalcFileIO::ApplyNegativeLeadTime(RunningConnection& r, std::int32_t& lead, const std::string& user,
                                        std::int32_t providerIndex) {
    // The start moment and the moment moved later by the lead time, in seconds since the start
    // of the Julian day count.
    const ChargeDay startDay = ChargeDay::FromText(r.StartDate);
    std::uint16_t h = 0, m = 0, s = 0;
    SplitSecondsOfDay(r.StartSecond, h, m, s);
    const std::int64_t startMoment =
        static_cast<std::int64_t>(DateToJulianDay(startDay.Year, startDay.Month, startDay.Day)) * 86400 + h * 3600 +
        m * 60 + s;
    const std::int64_t moved = startMoment - lead;
    const LocalDateTime now = clock().now();
    const std::int64_t present =
        static_cast<std::int64_t>(DateToJulianDay(now.year, now.month, now.day)) * 86400 + now.secondOfDay();
    std::int64_t moment = startMoment;
    if (present > moved)
        moment = moved;
    else
        lead = 0;

    std::int64_t jd = moment / 86400;
    std::int32_t second = static_cast<std::int32_t>(moment % 86400);
    if (second < 0) {
        second += 86400;
        --jd;
    }
    std::uint16_t y = 0, mo = 0, d = 0;
    JulianDayToDate(static_cast<std::int32_t>(jd), y, mo, d);
    r.StartSecond = second;
    r.ProviderStartSecond = second;
    const std::string sep(1, Locale.DateSeparator);
    r.StartDate = IntToStr2(d) + sep + IntToStr2(mo) + sep + std::to_string(y);
    r.ProviderDate = r.StartDate;
    r.NextDate = NextDayText(r.StartDate);
    r.ProviderNextDate = NextDayText(r.ProviderDate);
    r.StartDate = RemoveDateSeparators(r.StartDate);
    r.NextDate = RemoveDateSeparators(r.NextDate);
    r.ProviderDate = RemoveDateSeparators(r.ProviderDate);
    r.ProviderNextDate = RemoveDateSeparators(r.ProviderNextDate);

    if (!Providers) return;
    std::int32_t period = 0, pyear = 0, nextPeriod = 0, nextYear = 0;
    GetPeriodOfDate(r.ProviderDate, period, pyear);
    Providers->GetRemainingFreeTime(period, pyear, user, providerIndex, r.ProviderFreeSecondsThis, r.ProviderDate);
    GetPeriodOfDate(r.ProviderNextDate, nextPeriod, nextYear);
    if (nextPeriod == period && nextYear == pyear)
        r.ProviderFreeSecondsNext = -1;
    else
        Providers->GetRemainingFreeTime(nextPeriod, nextYear, user, providerIndex, r.ProviderFreeSecondsNext,
                                        r.ProviderNextDate);
}

std::vector<TBookingJournal::CityPlus> TCalcFileIO::PlanCityPlusUse(const std::string& user, const std::string& date,
                                                                    std::int32_t secondsUsed, std::int32_t units,
                                                                    std::int32_t unitsFirstPeriod, bool periodChanged) {
    std::vector<TBookingJournal::CityPlus> planned;
    const std::string plain = RemoveDateSeparators(date);
    auto plan = [&](int period, int year, std::int32_t seconds) {
        std::int32_t value = CityPlusAsPlanned(period, year, user);
        if (value < 0) value = Ini.CityPlus.SUMSECONDS;
        planned.push_back({period, year, std::max(0, value - seconds)});
    };
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(plain, period, year);
    if (!periodChanged) {
        plan(period, year, secondsUsed);
        return planned;
    }
    const std::int32_t firstShare = FirstPeriodShare(secondsUsed, units, unitsFirstPeriod);
    plan(period, year, firstShare);
    std::int32_t nextPeriod = 0, nextYear = 0;
    GetPeriodOfDate(NextDayText(plain), nextPeriod, nextYear);
    plan(nextPeriod, nextYear, units > 0 ? secondsUsed - firstShare : 0);
    return planned;
}

void TCalcFileIO::SaveFinishedConnection(bool HolidayTariffOn, bool CityWeekendOn, bool CityPlusOn,
                                         bool SofortrabattOn, bool providerOn, const std::string& cityWeekendZone,
                                         const std::string& cityPlusZone, bool TwoChannels) {
    BookConnection(HolidayTariffOn, CityWeekendOn, CityPlusOn, SofortrabattOn, providerOn, cityWeekendZone,
                   cityPlusZone, TwoChannels, BookingOptions{});
}

bool TCalcFileIO::BookConnection(bool HolidayTariffOn, bool CityWeekendOn, bool CityPlusOn, bool SofortrabattOn,
                                 bool providerOn, const std::string& cityWeekendZone, const std::string& cityPlusZone,
                                 bool TwoChannels, const BookingOptions& options) {
    PricingBusy = 0;
    // What the data folder's absence refuses in here is the connection's (DataFolderLost).
    const StoreWrites store(*this);
    RunningConnection& r = options.Connection ? *options.Connection : Running;
    // Only the running connection has booked part of its charges into a period completed while
    // it ran; a connection of its own (an entry made by hand, a restored one) has booked nothing.
    const bool running = &r == &Running;
    const std::string user = !options.User.empty() ? options.User : LoggedOnUser ? LoggedOnUser() : std::string();
    // The zone the booking names, else the current one; chosen for this booking only.
    const std::int32_t structure = options.Structure == -2 ? CurrentStructure : options.Structure;
    const std::int32_t zone = options.Zone == -2 ? CurrentZone : options.Zone;
    TChargeBandList list;
    bool stored = false;
    // Stored, but its summaries or bookings are left to its note (told once with their cause).
    bool leftToNote = false;
    const int toldBefore = FailuresTold;
    std::optional<ConnDiscRequest> summary; // the summary to show once the record is stored
    StoredConnectionRef storedAs;
    // An earlier store that stayed open (its record could not be stored, or its bookings
    // failed) is completed first, so that this connection's values are planned on top of it;
    // it stays open (and its journal with it) while it still fails, its bookings set in memory
    // so that this connection is booked on top of them, and they complete together.
    if (!CompleteOpenStore()) BookOpenStore();

    try {
        // The provider entry of the user that is in use.
        std::int32_t providerIndex = -1;
        if (options.ProviderIndex != -2) {
            if (providerOn && Providers && options.ProviderIndex >= 0 &&
                Providers->HasUserProvider(user, options.ProviderIndex))
                providerIndex = options.ProviderIndex;
        } else if (providerOn && Providers && Providers->CurrentEntry) {
            providerIndex = Providers->CurrentEntry->ProviderIndex;
            if (!Providers->HasUserProvider(user, providerIndex)) providerIndex = -1;
        }

        std::int32_t lead = options.LeadTime;
        if (!options.KeepTimes) {
            // A negative lead time moves the start later (data connections only).
            lead = ConnectionView.LeadTimeSwitch ? r.LeadTime : 0;
            if (lead < 0) ApplyNegativeLeadTime(r, lead, user, providerIndex);

            // The end second: the one the caller saw the end at; else the last metering tick's,
            // unless it lags behind the present second by anything but 0 or 2 seconds.
            const std::int32_t now = clock().now().secondOfDay();
            if (options.EndSecond) {
                r.EndSecond = *options.EndSecond;
                if (r.EndSecond == r.StartSecond) ++r.EndSecond;
            } else if (r.EndSecond > 0) {
                if (r.EndSecond != now && r.EndSecond != now - 2) r.EndSecond = now;
            } else {
                r.EndSecond = now;
                if (r.EndSecond == r.StartSecond) ++r.EndSecond;
            }
        }
        const std::int32_t start = r.StartSecond, end = r.EndSecond;

        // A change: what the old entry used goes back first, planned and not written, so that the
        // new values are priced on it; the change books both after its record (ChangeEntry).
        PlannedAccounts givenBack;
        std::vector<std::string> changeLines;
        bool samePeriod = true;
        std::optional<StoredCharges::Record> replaced;
        if (options.ChangeSerial) {
            TConnectionRecord old{};
            std::int32_t oldPeriod = 0, oldYear = 0, newPeriod = 0, newYear = 0;
            GetPeriodOfDate(RemoveDateSeparators(options.ChangeDate), oldPeriod, oldYear);
            GetPeriodOfDate(RemoveDateSeparators(r.StartDate), newPeriod, newYear);
            samePeriod = oldPeriod == newPeriod && oldYear == newYear;
            if (GetEntry(user, options.ChangeDate, *options.ChangeSerial, old)) {
                changeLines = ChangeGiveBackLines(old, *options.ChangeSerial, user, samePeriod, givenBack);
                const auto c = Conn(old);
                replaced = StoredCharges::Record{c.Date(), c.Charge(), c.ProviderCharge()};
            }
            if (providerIndex >= 0) {
                const std::string account = "freetime " + std::to_string(providerIndex);
                auto freeTime = [&](const std::string& date, std::int32_t& seconds) {
                    std::int32_t period = 0, year = 0;
                    GetPeriodOfDate(RemoveDateSeparators(date), period, year);
                    const auto at = givenBack.find({account, user, period, year});
                    if (at != givenBack.end()) seconds = static_cast<std::int32_t>(at->second);
                    return std::make_pair(period, year);
                };
                const auto first = freeTime(r.ProviderDate, r.ProviderFreeSecondsThis);
                std::int32_t next = r.ProviderFreeSecondsNext;
                if (freeTime(r.ProviderNextDate, next) != first) r.ProviderFreeSecondsNext = next;
            }
        }
        // The accounts as given back, only while the change is priced and planned: no box shows.
        struct AsGivenBack {
            const PlannedAccounts*& slot;
            AsGivenBack(const PlannedAccounts*& s, const PlannedAccounts* accounts) : slot(s) { slot = accounts; }
            ~AsGivenBack() { slot = nullptr; }
        };

        // Telephone charge, as the metering tick prices it.
        ChargeResult t;
        std::uint8_t flags = 0;
        const LiveChargeSwitches switches{.SofortrabattOn = SofortrabattOn,
                                          .HolidayTariffOn = HolidayTariffOn,
                                          .CityWeekendOn = CityWeekendOn,
                                          .CityPlusOn = CityPlusOn,
                                          .TwoChannels = TwoChannels,
                                          .CityWeekendZone = cityWeekendZone,
                                          .CityPlusZone = cityPlusZone};
        bool chargeError = false;
        {
            const AsGivenBack planning(givenBack_, options.ChangeSerial ? &givenBack : nullptr);
            const bool allowance = CityPlusOn && GetCityPlusBalance(user, r.StartDate) > 0;
            if (allowance) flags |= cfCityPlus;
            chargeError = RunningCharge(switches, allowance ? &user : nullptr, list, t,
                                        PricedConnection{.Connection = &r, .Structure = structure, .Zone = zone,
                                                         .User = &user});
        }

        if (chargeError) {
            if (Services.messages)
                Services.messages->ProgMsgBox("Für den Bereich " + SecondsToTimeText(true, start) + " - " +
                                                  SecondsToTimeText(true, end) +
                                                  " existiert kein gültiger Tarifeintrag. Eintrag wird nicht "
                                                  "gespeichert.",
                                              "Fehler in Tarifstruktur", mkFehler, mbOK);
        }
        if (Services.shell && !options.Quiet) Services.shell->SetTrayToolTip(kInactiveToolTip);
        if (chargeError) return false; // nothing stored; the crash-recovery file is the caller's

        const double charge = RoundCosts(structure, zone, t.Amount);

        // Provider charge. A connection the provider tariff cannot price is not stored either:
        // the provider's message has said so.
        ProviderCharge p;
        bool providerError = false;
        if (providerOn && providerIndex != -1 && Providers) {
            double monthCosts = -1;
            if (Providers->GetCostLimit(providerIndex) != -1) {
                std::int32_t period = 0, year = 0;
                GetPeriodOfDate(r.ProviderDate, period, year);
                std::array<double, 12> values{};
                Providers->GetMonthValues(period, year, user, values, providerIndex);
                if (period >= 1 && period <= 12) monthCosts = values[static_cast<std::size_t>(period - 1)];
            }
            auto costsSoFar = [&] { return monthCosts == -1 ? -1.0 : monthCosts + p.Total; };
            const bool bundling = Providers->GetChannelBundling(user, providerIndex);
            ProviderBandList bands;
            std::int32_t bandIndex = -1, secondsLeft = -99, percent = 0;
            struct Step {
                double Total = 0, Single = 0;
                std::int32_t Units = 0, FreeUsed = 0, BeforeMidnight = -1;
                bool Limit = false;
            };
            auto price = [&](std::int32_t from, std::int32_t to, bool bundlingFlag, bool secondChannel) {
                Step s;
                std::int32_t index = providerIndex;
                providerError |= !Providers->CalcConnectionCosts(user, r.ProviderDate, r.ProviderNextDate, HolidayTariffOn, from, to,
                                               s.Total, s.Single, s.Units, index, s.FreeUsed, s.BeforeMidnight,
                                               r.ProviderFreeSecondsThis, r.ProviderFreeSecondsNext, secondsLeft,
                                               percent, p.DisplayName, bundlingFlag, costsSoFar(), s.Limit, bands,
                                               bandIndex, secondChannel);
                p.Total += s.Total;
                p.SingleChannel += s.Single;
                p.Units += s.Units;
                return s;
            };
            if (!r.Segments.empty() && (bundling || Providers->GetFreeHoursAssigned(user, providerIndex))) {
                for (const ConnectionSegment& seg : r.Segments) {
                    Step s = price(seg.Start, seg.End == 0 ? end : seg.End, false, true);
                    if (providerError) break;
                    if (!bundling && s.FreeUsed > 0) r.ProviderFreeSecondsThis -= s.FreeUsed;
                    p.SegmentFreeSum += s.FreeUsed;
                    if (s.BeforeMidnight > 0) {
                        // Only the part after midnight comes off the next period.
                        if (r.ProviderFreeSecondsNext > 0) r.ProviderFreeSecondsNext -= s.FreeUsed - s.BeforeMidnight;
                        p.SegmentBeforeMidnightSum += s.BeforeMidnight;
                    }
                    if (s.Limit) {
                        p.LimitReached = true;
                        break;
                    }
                }
            }
            if (!p.LimitReached && !providerError) {
                Step s = price(r.ProviderStartSecond, end, TwoChannels && r.Segments.empty(), false);
                p.MainFreeUsed = s.FreeUsed;
                p.MainBeforeMidnight = s.BeforeMidnight;
                p.LimitReached = s.Limit;
            }
        }

        if (providerError) return false; // nothing stored; the crash-recovery file is the caller's

        // CityPlus seconds that fall into the next billing period.
        NextPeriodCityPlusSeconds =
            t.PeriodChanged ? t.CityPlusSecondsUsed -
                                  FirstPeriodShare(t.CityPlusSecondsUsed, t.CityPlusUnits, t.CityPlusUnitsFirstPeriod)
                            : t.CityPlusSecondsUsed;

        // Record flags.
        std::int32_t cityPlusUnitsNext = 0;
        if (t.PeriodChanged) {
            flags |= cfCityPlusSplit;
            cityPlusUnitsNext = t.CityPlusUnits - t.CityPlusUnitsFirstPeriod;
        }
        if (CityWeekendOn) flags |= cfCityWeekend;
        if (HolidayTariffOn) flags |= cfHoliday;
        const ChargeBand* band = t.BandIndex >= 0 && static_cast<std::size_t>(t.BandIndex) < list.size()
                                     ? list[static_cast<std::size_t>(t.BandIndex)]
                                     : nullptr;
        if (band && band->ConnectPrice > 0) flags |= cfConnectPrice;
        if (providerOn && (p.Units > 0 || p.LimitReached)) flags |= cfProviderCharged;
        if (SofortrabattOn) flags |= cfSofortrabatt;
        if (TwoChannels) flags |= cfIsdnBundling;

        if (!options.Quiet) ShowConnectionEndLabels(charge, p.Total, t.Duration);

        ConnectionValues v;
        // The record and every booking it brings, planned before the record is stored, so that
        // the store can be completed after a crash (BookingJournal.h).
        TBookingJournal journal;
        try {
            // Record texts.
            const TTariffZoneRecord* zoneRecord = ZoneRecord(structure, zone);
            v.zoneName = options.ZoneName ? *options.ZoneName
                                          : zoneRecord ? StripAmpersand(zoneRecord->Name()) : CurrentZoneNameStripped;
            v.bandLabel = band ? band->Label : "N/A";
            if (t.CityPlusUnits > 0 && v.bandLabel.find("CityPlus") == std::string::npos) v.bandLabel += "/CityPlus";
            r.StartDate = InsertDateSeparators(r.StartDate);

            // Provider free time.
            v.freeSecondsThis = 0;
            v.freeSecondsNext = -1;
            if (flags & cfProviderCharged) {
                v.bandLabel += "/" + Providers->GetProviderName(providerIndex);
                const std::int32_t freeUsed = p.MainFreeUsed + p.SegmentFreeSum;
                std::int32_t beforeMidnight = p.MainBeforeMidnight;
                if (p.SegmentBeforeMidnightSum > 0)
                    beforeMidnight = beforeMidnight > 0 ? beforeMidnight + p.SegmentBeforeMidnightSum
                                                        : p.SegmentBeforeMidnightSum;
                if (beforeMidnight < 1) {
                    v.freeSecondsThis = freeUsed;
                    v.freeSecondsNext = -1;
                    r.ProviderFreeSecondsThis = std::max(0, r.ProviderFreeSecondsThis - (freeUsed - p.SegmentFreeSum));
                } else {
                    v.freeSecondsThis = beforeMidnight;
                    v.freeSecondsNext = freeUsed - beforeMidnight;
                    r.ProviderFreeSecondsThis =
                        std::max(0, r.ProviderFreeSecondsThis - beforeMidnight +
                                        (p.SegmentBeforeMidnightSum >= 1 ? p.SegmentBeforeMidnightSum : 0));
                    r.ProviderFreeSecondsNext = std::max(0, r.ProviderFreeSecondsNext - v.freeSecondsNext);
                }
                // The provider's free time left after the connection, set once the record is stored.
                journal.ProviderIndex = providerIndex;
                std::int32_t freePeriod = 0, freeYear = 0;
                GetPeriodOfDate(r.ProviderDate, freePeriod, freeYear);
                journal.FreeTimes.push_back({freePeriod, freeYear, r.ProviderFreeSecondsThis, r.ProviderDate});
                if (v.freeSecondsNext >= 0) {
                    GetPeriodOfDate(r.ProviderNextDate, freePeriod, freeYear);
                    journal.FreeTimes.push_back({freePeriod, freeYear, r.ProviderFreeSecondsNext, r.ProviderNextDate});
                }
            }

            // Category: the summary's, unless the target has one fixed. The record is stored with
            // what the summary gives untouched; the summary follows once it is stored.
            std::int32_t category = 0;
            if (options.Category) {
                category = *options.Category;
            } else if (Ini.ShowConnDiscDlg && FixedCategory < 1) {
                ConnDiscRequest request;
                request.ConnTarget = r.Target;
                request.ConnTime = DurationText(t.Duration);
                request.ConnCost = CostText(charge + p.Total);
                request.PreselectedCategory = Ini.LastSelectedCategory;
                request.EverUseThisCatEnabled = ConnectionView.NewDefaults;
                const ConnDiscAnswer untouched =
                    UntouchedConnDiscAnswer ? UntouchedConnDiscAnswer(request) : ConnDiscAnswer{};
                if (untouched.SelectedIndex > 0) category = untouched.SelectedCategory;
                summary = request;
            } else {
                category = static_cast<std::uint8_t>(FixedCategory);
            }

            v.userName = user;
            v.date = r.StartDate;
            v.start = start;
            v.end = end;
            v.medium = options.Medium ? *options.Medium : TAPIMediaModeText(ConnectionView.MediaMode);
            v.units = t.Units + t.CityPlusUnits;
            v.cityWeekendUnits = t.CityWeekendUnits;
            v.charge = charge;
            v.cityPlusUnits = t.CityPlusUnits;
            v.cityPlusUnitsNext = cityPlusUnitsNext;
            v.unspentPercent = t.LastUnitRestPercent;
            v.flags = flags;
            v.providerCharge = p.Total;
            v.providerUnits = p.Units;
            v.providerIndex = providerIndex;
            v.providerName = p.DisplayName;
            v.leadTime = lead;
            v.sofortrabatt = SofortrabattOn ? 1 : 0;
            const TPhoneProviderInfo* tariff = structureAt(structure);
            v.tariffName = tariff ? tariff->FileName : CurrentFileName;
            v.target = r.Target;
            v.categoryId = category;

            journal.Values = v;
            storedAs = StoredConnectionRef{user, RemoveDateSeparators(v.date), start, category, r.Target};
            std::optional<BudgetUseAfter> budget;
            {
                const AsGivenBack planning(givenBack_, options.ChangeSerial ? &givenBack : nullptr);
                budget = PlanBudgetUse(user, r.StartDate, running, charge + p.Total);
                if (const auto back = budget ? GivenBack("budget", user, budget->Period, budget->Year) : std::nullopt) {
                    budget->Used += *back - budget->Before;
                    budget->Before = *back;
                }
                if (budget) journal.Budget = TBookingJournal::BudgetUse{budget->Period, budget->Year, budget->Used};
                PlanProviderMonthCosts(journal);
                // The allowance seconds used come off the balance of the period (of both periods
                // when the connection crossed the end of one).
                if (flags & cfCityPlus)
                    journal.CityPlusValues = PlanCityPlusUse(user, r.StartDate, t.CityPlusSecondsUsed, t.CityPlusUnits,
                                                             t.CityPlusUnitsFirstPeriod, t.PeriodChanged);
                // A change books the new values as an added entry books them, on what the old
                // entry gave back. One into another billing period leaves the used budget to the
                // rebuild, which counts it from the records; the provider's free time and the
                // CityPlus balances it leaves as they are, so the change books them.
                if (options.ChangeSerial)
                    for (std::string& line : AddBookingLines(journal, samePeriod ? budget : std::nullopt))
                        changeLines.push_back(std::move(line));
            }

            // The states that hold the connection say, before anything is written, which record
            // its store appends; once it is appended, that it is stored (StoreRecord). A later
            // start asks them, never the start second alone, whether the connection is stored.
            struct States {
                std::vector<std::filesystem::path>& slot;
                std::vector<std::filesystem::path> before;
                ~States() { slot = std::move(before); }
            } states{storeStates_, std::exchange(storeStates_, {})};
            if (options.UseJournal && !options.ChangeSerial) {
                storeStates_ = options.StateFiles;
                if (running && CrashKeeper && !CrashKeeper->Kept()) storeStates_.push_back(CrashKeeper->File().Path());
                // The date and times as the record keeps them.
                ConnectionValues plain = v;
                plain.date = RemoveDateSeparators(v.date);
                const TConnectionRecord record = BuildConnectionRecord(plain);
                const auto c = Conn(record);
                MarkStoreStates({StoreMark::State::Storing, c.Date(), c.Start(), c.End()});
            }
            // The crash-recovery file stays until the record is stored and booked.
            if (options.ChangeSerial) {
                // The file store books the provider's month costs of a change itself, and the
                // lines planned here after the record; a change that moved the entry into another
                // period rebuilt the year summaries, used budgets and month costs from the records.
                journal.Month.reset();
                bool rebuilt = false;
                NoteWithNextChange = std::move(changeLines);
                stored = ChangeEntry(*options.ChangeSerial, user, options.ChangeDate, journal.Values, r.Counts,
                                     r.Sums, rebuilt);
                NoteWithNextChange.clear();
                // The record is the change's: what failed after it is completed from its note.
                if (!stored && EntryRewritten) stored = leftToNote = true;
                // An open store books on top of what the change booked, its summaries and
                // bookings left to the note or not.
                if (stored && !rebuilt) BookedBehindOpenStore(journal);
            } else if (options.UseJournal) {
                stored = StoreWithBookings(journal, r.Counts, r.Sums);
            } else {
                // No journal: the bookings are noted with the summaries, so that the next start
                // books them when the program ended between the record and its bookings.
                NoteWithNextAdd = AddBookingLines(journal, budget);
                AddNoteOpen = 0;
                stored = StoreRecord(journal, r.Counts, r.Sums);
                NoteWithNextAdd.clear();
                if (stored) {
                    const bool booked = ApplyBookings(journal);
                    BookedBehindOpenStore(journal);
                    // A booking that failed keeps the note: its completion sets it.
                    if (booked && AddNoteOpen) SummariesWritten(AddNoteOpen);
                    leftToNote = !booked;
                } else if (EntryAppended) {
                    // The record is stored; its summary and bookings are completed from its note.
                    stored = leftToNote = true;
                }
                AddNoteOpen = 0;
            }
            // The budget state read last counts it (the budget warning behind an operation).
            if (stored && journal.Budget)
                BudgetUseStored(user, journal.Budget->Period, journal.Budget->Year, journal.Budget->Used);
            // A change whose old record could not be read has nothing to take out of the sums.
            if (stored && options.Stored && (!options.ChangeSerial || replaced))
                options.Stored(StoredCharges{journal.Values.userName, journal.Values.date, journal.Values.charge,
                                             journal.Values.providerCharge, journal.Budget, replaced});
        } catch (const std::exception&) {
            // reported below
        }
        // Told once: a failure an operation told itself (a rebuild that stopped) is not told again.
        if (FailuresTold == toldBefore && !stored && options.FailureText) {
            // The caller tells it with what becomes of the connection: one message.
            *options.FailureText = StoreFailureText();
            if (options.FailureCaption) *options.FailureCaption = StoreFailureCaption();
        } else if (FailuresTold == toldBefore && Services.messages) {
            if (!stored)
                // An entry added by hand is kept nowhere else: the user learns that it is not there.
                Services.messages->ProgMsgBox(StoreFailureText() + (options.UseJournal || options.ChangeSerial
                                                                        ? std::string()
                                                                        : " Der Eintrag wurde nicht hinzugefügt; "
                                                                          "geben Sie ihn noch einmal ein, sobald das "
                                                                          "Schreiben wieder gelingt."),
                                              StoreFailureCaption(),
                                              mkFehler, mbOK);
            else if (leftToNote)
                Services.messages->ProgMsgBox(
                    "Der Verbindungseintrag ist gespeichert, seine Summen und Buchungen konnten aber noch nicht "
                    "vollständig geschrieben werden" +
                        (WriteFailure ? ": " + WriteFailureReason() : std::string()) +
                        ". Kalmora holt das nach, sobald das Schreiben wieder gelingt.",
                    "Fehler beim Speichern", mkFehler, mbOK);
        }

        if (running) BookedAmount = 0;
        std::int32_t period = 0, year = 0;
        GetPeriodOfDate(RemoveDateSeparators(r.StartDate), period, year);
        NextPeriodCityPlusSeconds = 0;
        // A record stored later gets its summary then.
        if (!stored && summary && open_ && open_->Journal.Values.start == storedAs.StartSecond &&
            RemoveDateSeparators(open_->Journal.Values.date) == storedAs.Date)
            open_->Summary.emplace(*summary, storedAs);
        if (options.UseJournal && !options.ChangeSerial) EndStore(stored);

        if (options.Quiet) return stored;
        if (ShownPeriod == period && ShownYear == year && Services.shell) Services.shell->LoadMonthView(false);
        ShowConnectionEndLabels(charge, p.Total, t.Duration);
        if (stored && summary && ShowConnDiscDlg) ShowConnDiscDlg(*summary, storedAs);
    } catch (const std::exception&) {
        // ends quietly
    }
    return stored;
}

bool TCalcFileIO::ApplyConnDiscAnswer(const StoredConnectionRef& stored, const ConnDiscAnswer& answer) {
    Ini.ShowConnDiscDlg = !answer.NShowAgain;
    std::int32_t category = 0;
    if (answer.SelectedIndex > 0) {
        Ini.LastSelectedCategory = static_cast<std::uint8_t>(answer.SelectedCategory);
        category = answer.SelectedCategory;
    }
    if (ConnectionView.SaveCategorySelection) ConnectionView.SaveCategorySelection();
    // The connection's defaults entry, made at its end, keeps the category from now on.
    if (answer.EverUseThisCat) {
        TConnectionDefault entry = NewConnectionDefault(stored.Target, stored.User);
        std::int32_t index = -1;
        if (FindConnectionDefault(index, entry, false)) {
            ConnDef(entry).SetCategory(static_cast<std::uint8_t>(category));
            ChangeConnectionDefault(index, entry);
        }
    }
    if (category == stored.Category) return true;
    const CategoryWrite written = SetEntryCategory(stored.User, stored.Date, stored.StartSecond,
                                                   static_cast<std::uint8_t>(stored.Category),
                                                   static_cast<std::uint8_t>(category));
    if (written != CategoryWrite::Written) {
        // The choice is not lost without a word.
        std::string name = "Keine Kategorie";
        for (int i = 0; i < GetCategoryCount(); ++i)
            if (const TCategory c = GetCategory(i); c.id == category) name = c.Name;
        std::string why;
        switch (written) {
        case CategoryWrite::Missing:
            why = "Ihr Eintrag wurde nicht mehr gefunden: Er wurde inzwischen geändert, einem anderen Nutzer "
                  "zugeordnet oder gelöscht, oder die Abrechnungsperioden wurden geändert.";
            break;
        case CategoryWrite::Changed:
            why = "Dem Eintrag wurde inzwischen eine andere Kategorie zugeordnet.";
            break;
        default:
            why = "Die Datei " + PeriodFileOfDate(stored.Date) + " konnte nicht geschrieben werden.";
            break;
        }
        ShowMessage("Die Kategorie \"" + name + "\" konnte der Verbindung vom " + InsertDateSeparators(stored.Date) +
                        " um " + SecondsToTimeText(true, stored.StartSecond) + " (" + stored.Target +
                        ") nicht zugeordnet werden.\r\r" + why,
                    mkFehler, "Kategorie nicht gespeichert");
        return false;
    }
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(stored.Date, period, year);
    if (ShownPeriod == period && ShownYear == year && Services.shell) Services.shell->LoadMonthView(false);
    return true;
}

} // namespace kalmora
