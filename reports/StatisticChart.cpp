/*
 * Turns the figures of one statistics run into a drawable chart description: texts, bars or
 * slices, axis range, tick labels and colours. BuildChartModel lets buildChart choose everything
 * that depends on view, variant and outcome, then labels the bars and computes the left axis from
 * the tallest one. Value formats are small pattern strings that numberPart takes apart, so bar
 * marks and axis ticks share one format and read alike. Axis settings are made before the outcome
 * is looked at, so an empty or failed run still gets its frame. WrapTitle stands apart and leaves
 * text measuring to its caller.
 */
#include "reports/StatisticChart.h"

#include <algorithm>
#include <cmath>

#include "reports/ReportText.h"

namespace kalmora::reports {

namespace {

// What the title names, between the view's word and the period.
std::string titleSubject(StatView view, int variant, int sub) {
    // Expects an effective sub-variant, as ChartTitlePrefix passes it; a raw one would land in the
    // fallback names of variants 5, 10 and 11. An empty result means that the view has no title
    // for the variant.
    switch (variant) {
    case -1: return "Gesamtverbindungsgebühren";
    case 1: return view == StatView::Year ? "Telefongebühren" : "Gebühren";
    case 2: return "Providergebühren";
    case 3: return "Anteile Telefon/Provider";
    case 4: return "Verbindungen";
    case 5:
        if (sub >= 987 && sub <= 989) return "Verbindungszeit Provider";
        if (sub >= 977 && sub <= 979) return "Verbindungszeit";
        return "Verbindungszeit Telefon";
    case 6: return "Verbindungsziele";
    case 7: return "CityPlus";
    case 8: return "øTE-Ausnutzung";
    case 9: return view == StatView::Year ? "Budgetverbrauch" : "";
    case 10:
        switch (sub) {
        case 693: return "Verteilung Verbindungsanzahl";
        case 694: return "Verteilung Verbindungszeit";
        case 695: return "Verteilung Verbindungszeit Provider";
        case 696: return "Verteilung Verbindungszeit Telefon";
        case 697: return "Verteilung Gebühren";
        case 698: return "Verteilung Providergebühren";
        default: return "Verteilung Telefongebühren";
        }
    case 11: return sub == 501 ? "Telefontarifeinheiten" : "Providertarifeinheiten";
    default: return "";
    }
}

std::string unitSuffix(int unit, bool minutesAsMin) {
    switch (unit) {
    case UnitHours: return " h";
    case UnitMinutes: return minutesAsMin ? " min" : " m";
    default: return " s";
    }
}

// The number part of a chart format: where it stands, its decimals and whether it groups.
struct NumberPart {
    std::size_t first = std::string::npos, last = std::string::npos;
    int decimals = 0;
    bool grouped = false;
};

// Finds the number between the literal texts: in "#,##0.00 €" it spans the first eight characters,
// with two decimals and grouping. The search starts at '#' or '0', so a dot inside a leading
// currency symbol isn't taken for the decimal point. Without a number part, first stays npos and
// FormatChartValue returns the pattern unchanged.
NumberPart numberPart(const std::string& pattern) {
    NumberPart p;
    p.first = pattern.find_first_of("#0");
    if (p.first == std::string::npos) return p;
    p.last = pattern.find_first_not_of("#0,.", p.first);
    if (p.last == std::string::npos) p.last = pattern.size();
    const std::string number = pattern.substr(p.first, p.last - p.first);
    const auto dot = number.find('.');
    p.decimals = dot == std::string::npos ? 0 : static_cast<int>(number.size() - dot - 1);
    p.grouped = number.find(',') != std::string::npos;
    return p;
}

} // namespace

std::string ChartTitlePrefix(StatView view, int variant, int subVariant) {
    const std::string subject = titleSubject(view, variant, EffectiveSubVariant(variant, subVariant));
    if (subject.empty()) return "";
    switch (view) {
    case StatView::Year: return "Jahresübersicht " + subject + " Januar ";
    case StatView::Month: return "Monatsübersicht " + subject + " ";
    case StatView::Day: return "Tagesübersicht " + subject + " ";
    }
    return "";
}

std::string CurrencyValueFormat(const std::string& numberFormat, const LocaleFormats& locale) {
    switch (locale.CurrencyFormat) {
    case 3: return numberFormat + " " + locale.CurrencyString;
    case 2: return locale.CurrencyString + " " + numberFormat;
    default: return locale.CurrencyString + numberFormat;
    }
}

// A minus sign stays with the number here, so -5 in format 2 reads "€ -5,00", whereas WithCurrency
// puts the sign before the symbol.
std::string CurrencyAmountText(const LocaleFormats& locale, double amount) {
    const std::string n = FormatMoney(locale, amount);
    switch (locale.CurrencyFormat) {
    case 0: return locale.CurrencyString + n;
    case 1: return n + locale.CurrencyString;
    case 2: return locale.CurrencyString + " " + n;
    default: return n + " " + locale.CurrencyString;
    }
}

std::string FormatChartValue(const std::string& pattern, double value, const LocaleFormats& locale) {
    const NumberPart p = numberPart(pattern);
    if (p.first == std::string::npos) return pattern;
    return pattern.substr(0, p.first) + FormatNumber(locale, value, p.decimals, p.grouped) + pattern.substr(p.last);
}

// Example for top 100 with "#,##0": the target is 110, a fifth of it 22, the next round step 50,
// and three steps give 0, 50, 100 and 150.
std::vector<AxisTick> ValueAxisTicks(double top, const std::string& pattern, const LocaleFormats& locale) {
    const double finest = std::pow(10.0, -numberPart(pattern).decimals);
    // Room above the highest bar for its value mark; without values, an axis up to about 1.
    const double target = (std::isfinite(top) && top > 0 ? top : 1) * 1.1;
    // At most five steps.
    const double raw = target / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // Holds when the raw step exceeds 5 magnitudes. For top 3 the raw step is 0.66 and the
    // magnitude 0.1, so none of the three factors reaches it and the step becomes 1.
    double step = 10 * magnitude;
    for (double factor : {1.0, 2.0, 5.0}) {
        // The small tolerance keeps a raw step that is a round number, but computed a hair too
        // high, from jumping to the next factor.
        if (factor * magnitude >= raw * (1 - 1e-12)) {
            step = factor * magnitude;
            break;
        }
    }
    // With whole-number labels and no values the step would be 0.5, and neighbouring ticks could
    // round to the same text; raising it to 1 gives 0, 1, 2.
    step = std::max(step, finest);
    // Subtracting 1e-9 stops rounding residue from adding a surplus step when target is an exact
    // multiple of step.
    const int steps = std::max(1, static_cast<int>(std::ceil(target / step - 1e-9)));
    std::vector<AxisTick> ticks;
    ticks.reserve(static_cast<std::size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        // Whole multiples of the finest step, so that the values carry no binary residue.
        const double value = std::round(i * step / finest) * finest;
        ticks.push_back({value, FormatChartValue(pattern, value, locale)});
    }
    return ticks;
}

std::vector<std::string> WrapTitle(const std::string& title, double width,
                                   const std::function<double(const std::string&)>& measure) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < title.size()) {
        const auto blank = title.find(' ', at);
        const std::string word = title.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        at = blank == std::string::npos ? title.size() : blank + 1;
        // Leading, doubled and trailing blanks yield empty words, which are dropped, so a line
        // never starts or ends with a blank.
        if (word.empty()) continue;
        const std::string joined = line.empty() ? word : line + " " + word;
        // The first word of a line is taken unmeasured; otherwise a word wider than the limit
        // would push out an empty line.
        if (line.empty() || measure(joined) <= width) {
            line = joined;
        } else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

namespace {

// Fills all but the bar labels and the left ticks, which BuildChartModel adds afterwards. Several
// returns leave early, so settings needed for every outcome must stand above the first switch on
// r.What.
ChartModel buildChart(const StatisticResult& r, const ChartTexts& texts) {
    ChartModel m;
    const int variant = r.Variant;
    const int sub = r.SubVariant;
    const auto& locale = texts.Locale;
    m.Variant = variant;
    m.BarsActive = !IsPieVariant(variant);
    m.LegendVisible = variant == 6 || variant == 10;
    m.ZoomAllowed = m.BarsActive;

    // The bottom axis: the year view keeps 1 to 12; the month and day views set their range for
    // every variant but the budget and the categories, records or not.
    switch (r.View) {
    case StatView::Year:
        m.SetsBottomRange = true;
        m.BottomMin = 1;
        m.BottomMax = 12;
        break;
    case StatView::Month:
        if (variant != 9 && variant != 10) {
            m.SetsBottomRange = true;
            m.BottomMin = 1;
            // A LastDay below 1 would put the end of the axis before its start.
            m.BottomMax = std::max(1, r.LastDay);
        }
        break;
    case StatView::Day:
        if (variant != 9 && variant != 10) {
            m.SetsBottomRange = true;
            m.BottomMin = 0;
            m.BottomMax = 23;
        }
        break;
    }

    // Axis caption, value format and colour of the bar variants.
    const std::string money = CurrencyValueFormat("#,##0.00", locale);
    std::uint32_t colour = chartcolor::Fuchsia;
    switch (variant) {
    case -1: m.LeftAxisTitle = "Verbindungsgebühren", m.BarValueFormat = money, colour = chartcolor::Yellow; break;
    case 1: m.LeftAxisTitle = "Telefongebühren", m.BarValueFormat = money, colour = chartcolor::Fuchsia; break;
    case 2: m.LeftAxisTitle = "Providergebühren", m.BarValueFormat = money, colour = chartcolor::Blue; break;
    case 4: m.LeftAxisTitle = "Anzahl Verbindungen", m.BarValueFormat = "#,##0", colour = chartcolor::Red; break;
    case 5:
        m.LeftAxisTitle = r.TimeUnit == UnitHours     ? "Verbindungszeit in Stunden"
                          : r.TimeUnit == UnitMinutes ? "Verbindungszeit in Minuten"
                                                      : "Verbindungszeit in Sekunden";
        m.BarValueFormat = "#,##0";
        colour = sub >= 987 && sub <= 989 ? chartcolor::Blue : chartcolor::Fuchsia;
        break;
    case 7:
        m.LeftAxisTitle = "Angefallene Telefongebühren - CityPlus";
        m.BarValueFormat = money;
        colour = chartcolor::Fuchsia;
        break;
    case 8: m.LeftAxisTitle = "Tarifeinheitenausnutzung in %", m.BarValueFormat = "#,##0%", colour = chartcolor::Lime; break;
    case 9: m.LeftAxisTitle = "Budgetverbrauch in %", m.BarValueFormat = "#,##0%", colour = chartcolor::Green; break;
    case 11:
        m.LeftAxisTitle = sub == 501 ? "Anzahl Telefon-TEs" : "Anzahl Provider-TEs";
        m.BarValueFormat = "#,##0";
        colour = sub == 501 ? chartcolor::Fuchsia : chartcolor::Blue;
        break;
    default: break;
    }
    if (variant == 5 && r.BothTimes) m.BarSets = 2;

    switch (r.What) {
    case StatisticResult::Kind::NoData:
        // Returns with axis captions, formats and ranges already set, so only the title tells the
        // user that there is nothing to show.
        m.Title = variant == 9 ? NoBudgetTitle : NoConnectionsTitle;
        return m;
    default: break;
    }

    // The bars of a slot variant, one set per value (two with both times).
    auto addBars = [&] {
        for (std::size_t i = 0; i < r.Values.size(); ++i) {
            // Position i belongs to slot FirstSlot + i: the first value stands at 0 for the hours
            // of a day and at 1 for days and months.
            const double x = r.FirstSlot + static_cast<double>(i);
            if (r.BothTimes) {
                m.Points.push_back({x, r.Values[i], chartcolor::Fuchsia, 0, {}});
                // Values2 should run parallel to Values; if it is shorter, the second bar is 0
                // high, so both sets keep the same number of points.
                m.Points.push_back({x, i < r.Values2.size() ? r.Values2[i] : 0.0, chartcolor::Blue, 1, {}});
            } else {
                m.Points.push_back({x, r.Values[i], colour, 0, {}});
            }
        }
    };
    if (r.What == StatisticResult::Kind::Failed) {
        // No title; the bars made before the failure stay.
        m.Title.clear();
        addBars();
        return m;
    }

    // sub is already effective, and mapping it again inside ChartTitlePrefix returns the same
    // number.
    const std::string prefix = ChartTitlePrefix(r.View, variant, sub);
    const std::string year = std::to_string(texts.Year);
    switch (r.View) {
    // The year view's prefix ends in "Januar ", so the first year completes the start of the
    // period and the second its end.
    case StatView::Year: m.Title = prefix + year + " - Dezember " + year + " für Nutzer " + texts.UserText; break;
    case StatView::Month: m.Title = prefix + texts.MonthName + " " + year + " für Nutzer " + texts.UserText; break;
    case StatView::Day: m.Title = prefix + texts.DateText + " für Nutzer " + texts.UserText; break;
    }

    switch (r.What) {
    case StatisticResult::Kind::Bars:
        if (variant == 9) {
            // One bar per value in list order; the range grows when every user's twelve values follow.
            for (std::size_t i = 0; i < r.Values.size(); ++i)
                m.Points.push_back({static_cast<double>(i + 1), r.Values[i], colour, 0, {}});
            // Two users with twelve values each need 24 places; a shorter list still shows the
            // full 1 to 12.
            m.BottomMax = std::max(12.0, static_cast<double>(r.Values.size()));
            break;
        }
        addBars();
        break;
    case StatisticResult::Kind::Shares:
        // The slice labels already carry the amount or percentage as text, so the pie's own value
        // format isn't needed.
        m.KeepPieValueFormat = true;
        if (r.SharesInCurrency) {
            m.Slices.push_back({r.PhoneSlice, "Telefongebühren " + CurrencyAmountText(locale, r.PhoneSum), false,
                                chartcolor::Fuchsia});
            m.Slices.push_back({r.ProviderSlice, "Providergebühren " + CurrencyAmountText(locale, r.ProviderSum),
                                false, chartcolor::Blue});
        } else {
            // The slice keeps its exact share while the label shows the separately rounded whole
            // percent: 12.5 is drawn as 12.5 and written as 12.
            m.Slices.push_back({r.PhoneSlice, "Telefongebühren " + std::to_string(r.PhoneLabel) + " %", false,
                                chartcolor::Fuchsia});
            m.Slices.push_back({r.ProviderSlice, "Providergebühren " + std::to_string(r.ProviderLabel) + " %", false,
                                chartcolor::Blue});
        }
        break;
    case StatisticResult::Kind::Groups:
        if (variant == 6) {
            // Sub-variant 899 counts connections and has no unit; the others sum times, in the
            // unit the run computed them in.
            m.PieValueFormat = sub == 899 ? "#,##0" : "#,##0" + unitSuffix(r.TimeUnit, false);
        } else if (sub == 693) {
            m.PieValueFormat = "#,##0";
        } else if (sub >= 694 && sub <= 696) {
            // Must match the unit chosen in Run::categories, which computes hours for the year
            // view and minutes otherwise; changing only one side would mislabel the values.
            m.PieValueFormat = "#,##0" + unitSuffix(r.View == StatView::Year ? UnitHours : UnitMinutes, true);
        } else {
            m.PieValueFormat = "#,##0.00 " + locale.CurrencyString;
        }
        // These slices take their colours from the palette, so the colour value 0 isn't used.
        for (const auto& [name, value] : r.Groups) m.Slices.push_back({value, name, true, 0});
        break;
    default: break;
    }
    return m;
}

} // namespace

ChartModel BuildChartModel(const StatisticResult& r, const ChartTexts& texts) {
    ChartModel m = buildChart(r, texts);
    // The value marks and the left axis in the bar value format.
    if (m.BarsActive) {
        // Starting at 0 lets a chart without bars, or with only negative ones, get the default
        // axis from ValueAxisTicks. Failed runs pass through here too, so the bars they kept are
        // labelled and scaled like the others.
        double top = 0;
        for (auto& p : m.Points) {
            p.Label = FormatChartValue(m.BarValueFormat, p.Y, texts.Locale);
            top = std::max(top, p.Y);
        }
        m.LeftAxisTicks = ValueAxisTicks(top, m.BarValueFormat, texts.Locale);
    }
    return m;
}

} // namespace kalmora::reports
